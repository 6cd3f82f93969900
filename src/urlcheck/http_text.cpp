// The parts of HTTP requests that every system's client shares: the status
// line of a response head, its header values, and the URL put on the wire.
#include "urlcheck/http.h"

#include "base/url.h"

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
    u64 reason_start = space + 1;
    while (reason_start < after.size && char_is_digit(after.str[reason_start])) reason_start += 1;
    result.reason = string_trim_whitespace(string_skip(after, reason_start));
    return result;
}

String http_header_value(String headers, String name) {
    u64 at = 0;
    while (at < headers.size) {
        u64 end = string_find(headers, S("\r\n"), at, 0);
        String line = string_substr(headers, at, end);
        if (line.size > name.size && line.str[name.size] == ':' &&
            string_match(string_prefix(line, name.size), name, MATCH_CASE_INSENSITIVE)) {
            return string_trim_whitespace(string_skip(line, name.size + 1));
        }
        at = end + 2;
    }
    return String{};
}

// ---- Wire URL ----------------------------------------------------------------

String http_wire_url(Arena* arena, String url) {
    UrlParts parts = url_split(url);
    // url_split drops a trailing "/": the path is taken from the text itself.
    if (!url_scheme_is_http(parts.scheme) || !parts.host.size) return String{};
    if (parts.port.size && !url_port(parts)) return String{};
    bool secure = string_match(parts.scheme, S("https://"), MATCH_CASE_INSENSITIVE);
    u64 authority_start = parts.scheme.size;
    u64 authority_end = authority_start;
    while (authority_end < url.size && url.str[authority_end] != '/' && url.str[authority_end] != '?' &&
           url.str[authority_end] != '#') {
        authority_end += 1;
    }
    u64 fragment = string_find_byte(url, '#', authority_end);
    String rest = string_substr(url, authority_end, fragment);
    u32 port = url_port(parts);
    u32 protocol_port = secure ? 443 : 80;
    String user = parts.user_info;
    const char* at = user.size ? "@" : "";
    const char* slash = (rest.size && rest.str[0] == '/') ? "" : "/";
    const char* scheme = secure ? "https://" : "http://";
    if (port == protocol_port || port == 0 || !parts.port.size) {
        return string_format(arena, "%s%.*s%s%.*s%s%.*s", scheme, STR_ARG(user), at, STR_ARG(parts.host), slash,
                             STR_ARG(rest));
    }
    return string_format(arena, "%s%.*s%s%.*s:%u%s%.*s", scheme, STR_ARG(user), at, STR_ARG(parts.host), port, slash,
                         STR_ARG(rest));
}
