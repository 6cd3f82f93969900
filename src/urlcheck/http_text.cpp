// The parts of HTTP requests that every system's client shares: the status
// line of a response head, and the URL put on the wire.
#include "urlcheck/http.h"

// ---- Status line -------------------------------------------------------------

HttpStatusLine http_parse_status(String head) {
    HttpStatusLine result = {};
    u64 start = 0;
    while (start < head.size && char_is_whitespace(head.str[start])) start += 1;
    String text = string_skip(head, start);

    u64 line_end = string_find(text, S("\r\n"), 0, 0);
    String line = string_prefix(text, line_end);
    if (line_end < text.size) result.rest = string_skip(text, line_end + 2);
    if (!string_starts_with(line, S("HTTP/"), 0)) {
        result.rest = String{};
        return result;
    }

    String after = string_skip(line, 5);
    u64 space = string_find_byte(after, ' ', 0);
    result.version = string_prefix(after, space);
    u64 status = 0;
    for (u64 i = space + 1; i < after.size && char_is_digit(after.str[i]); i += 1) {
        status = status * 10 + (after.str[i] - '0');
        if (status > 0xFFFFFFFFull) status = 0xFFFFFFFFull;  // saturate on absurd digit runs
    }
    result.status = (u32)status;
    return result;
}

// ---- Wire URL ----------------------------------------------------------------

struct HttpSchemePort {
    String scheme;
    u32 port;
};
static const HttpSchemePort http_scheme_ports[] = {
    {S("https://"), 443},
    {S("http://"), 80},
    {S("ftp://"), 21},
    {S("ssh://"), 22},
};
static_assert(ARRAY_COUNT(http_scheme_ports) == 4, "one default port per known scheme");

String http_wire_url(Arena* arena, String url, u32 no_redirect) {
    String scheme = {};
    String rest = url;
    u64 sep = string_find(url, S("://"), 0, 0);
    if (sep < url.size) {
        scheme = string_prefix(url, sep + 3);
        rest = string_skip(url, sep + 3);
    }
    u32 port = 0;
    for (const HttpSchemePort& row : http_scheme_ports) {
        if (string_match(scheme, row.scheme, MATCH_CASE_INSENSITIVE)) port = row.port;
    }
    bool secure = string_match(scheme, S("https://"), MATCH_CASE_INSENSITIVE) ||
                  (!string_match(scheme, S("http://"), MATCH_CASE_INSENSITIVE) && !no_redirect);

    // The authority ends where the path, query or fragment begins.
    u64 authority_end = rest.size;
    for (u64 i = 0; i < rest.size; i += 1) {
        u8 c = rest.str[i];
        if (c == '/' || c == '?' || c == '#') {
            authority_end = i;
            break;
        }
    }
    String authority = string_prefix(rest, authority_end);
    String path = string_skip(rest, authority_end);

    String host = authority;
    String port_text = {};
    u64 host_end = authority.size;
    if (authority.size && authority.str[0] == '[') {
        u64 close = string_find_byte(authority, ']', 0);
        if (close < authority.size) host_end = close + 1;
    } else {
        host_end = string_find_byte(authority, ':', 0);
    }
    host = string_prefix(authority, host_end);
    if (host_end < authority.size && authority.str[host_end] == ':') port_text = string_skip(authority, host_end + 1);

    bool digits = port_text.size > 0;
    u64 explicit_port = 0;
    for (u64 i = 0; i < port_text.size; i += 1) {
        if (!char_is_digit(port_text.str[i])) {
            digits = false;
            break;
        }
        // Anything past 65535 is refused by libcurl; keep the number bounded.
        if (explicit_port < 100000) explicit_port = explicit_port * 10 + (port_text.str[i] - '0');
    }
    if (digits) port = (u32)explicit_port;

    u32 protocol_port = secure ? 443 : 80;
    if (port == 0) port = protocol_port;
    const char* wire_scheme = secure ? "https://" : "http://";
    const char* slash = (path.size && path.str[0] == '/') ? "" : "/";
    if (port == protocol_port)
        return string_format(arena, "%s%.*s%s%.*s", wire_scheme, STR_ARG(host), slash, STR_ARG(path));
    return string_format(arena, "%s%.*s:%u%s%.*s", wire_scheme, STR_ARG(host), port, slash, STR_ARG(path));
}
