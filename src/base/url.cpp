#include "base/url.h"

// RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
static bool url_scheme_is_valid(String name) {
    if (!name.size || !char_is_alpha(name.str[0])) return false;
    for (u64 i = 1; i < name.size; i += 1) {
        u8 c = name.str[i];
        if (!char_is_alpha(c) && !char_is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// First of the bytes in `stops` at or after `start`; s.size when none.
static u64 url_find_any(String s, u64 start, const char* stops) {
    for (u64 i = start; i < s.size; i += 1) {
        for (const char* c = stops; *c; c += 1) {
            if (s.str[i] == (u8)*c) return i;
        }
    }
    return s.size;
}

UrlParts url_split(String url) {
    UrlParts parts = {};
    if (url.size && char_is_slash(url.str[url.size - 1])) url = string_chop(url, 1);

    u64 at = 0;
    u64 scheme_end = string_find(url, S("://"), 0, 0);
    if (scheme_end < url.size && url_scheme_is_valid(string_prefix(url, scheme_end))) {
        parts.scheme = string_prefix(url, scheme_end + 3);
        at = scheme_end + 3;

        // Authority: [user_info "@"] host [":" port], up to "/", "?" or "#".
        u64 authority_end = url_find_any(url, at, "/?#");
        String authority = string_substr(url, at, authority_end);
        u64 at_sign = string_find_last_byte(authority, '@');
        if (at_sign < authority.size) {
            parts.user_info = string_prefix(authority, at_sign);
            authority = string_skip(authority, at_sign + 1);
        }
        u64 host_end = authority.size;
        if (authority.size && authority.str[0] == '[') {
            u64 close = string_find_byte(authority, ']', 0);
            host_end = close < authority.size ? close + 1 : authority.size;
        } else {
            host_end = string_find_byte(authority, ':', 0);
        }
        parts.host = string_prefix(authority, host_end);
        if (host_end < authority.size && authority.str[host_end] == ':') parts.port = string_skip(authority, host_end + 1);
        at = authority_end;
    }

    u64 path_end = url_find_any(url, at, "?#");
    parts.path = string_substr(url, at, path_end);
    if (path_end < url.size && url.str[path_end] == '?') {
        u64 query_end = string_find_byte(url, '#', path_end);
        parts.query = string_substr(url, path_end + 1, query_end);
        path_end = query_end;
    }
    if (path_end < url.size) parts.fragment = string_skip(url, path_end + 1);
    return parts;
}

static bool url_host_is_localhost(String host) {
    return string_match(host, S("localhost"), MATCH_CASE_INSENSITIVE) ||
           string_ends_with(host, S(".localhost"), MATCH_CASE_INSENSITIVE);
}

bool url_is_external(UrlParts parts) {
    if (!parts.scheme.size || !parts.host.size) return false;
    return string_find_byte(parts.host, '.', 0) < parts.host.size || parts.host.str[0] == '[' ||
           url_host_is_localhost(parts.host);
}

bool url_host_equal(String a, String b) { return string_match(a, b, MATCH_CASE_INSENSITIVE); }

// Only the first label, and only when it is exactly "www".
static String url_host_without_www(String host) {
    if (string_starts_with(host, S("www."), MATCH_CASE_INSENSITIVE)) return string_skip(host, 4);
    return host;
}

bool url_same_ignoring_www(UrlParts a, UrlParts b) {
    return string_equal(a.port, b.port) && url_host_equal(url_host_without_www(a.host), url_host_without_www(b.host)) &&
           string_match(a.scheme, b.scheme, MATCH_CASE_INSENSITIVE) && string_equal(a.path, b.path) &&
           string_equal(a.user_info, b.user_info) && string_equal(a.query, b.query);
}

bool url_scheme_is_http(String scheme) {
    return string_match(scheme, S("http://"), MATCH_CASE_INSENSITIVE) ||
           string_match(scheme, S("https://"), MATCH_CASE_INSENSITIVE);
}

u32 url_port(UrlParts parts) {
    if (parts.port.size) {
        u64 port = 0;
        for (u64 i = 0; i < parts.port.size; i += 1) {
            if (!char_is_digit(parts.port.str[i])) return 0;
            port = port * 10 + (parts.port.str[i] - '0');
            if (port > 65535) return 0;
        }
        return (u32)port;
    }
    if (string_match(parts.scheme, S("https://"), MATCH_CASE_INSENSITIVE)) return 443;
    if (string_match(parts.scheme, S("http://"), MATCH_CASE_INSENSITIVE)) return 80;
    return 0;
}

// ---- Local addresses ----------------------------------------------------------

static bool url_parse_ipv4(String text, u8 out[4]) {
    u64 part = 0, at = 0;
    for (u64 k = 0; k < 4; k += 1) {
        u64 value = 0, digits = 0;
        while (at < text.size && char_is_digit(text.str[at]) && digits < 4) {
            value = value * 10 + (text.str[at] - '0');
            at += 1;
            digits += 1;
        }
        if (digits == 0 || value > 255) return false;
        out[part++] = (u8)value;
        if (k < 3) {
            if (at >= text.size || text.str[at] != '.') return false;
            at += 1;
        }
    }
    return at == text.size;
}

static int url_hex_value(u8 c) {
    if (char_is_digit(c)) return c - '0';
    c = char_to_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Groups of up to four hex digits separated by ":", one "::" for a run of
// zero groups, and an IPv4 tail for the last 32 bits.
static bool url_parse_ipv6(String text, u8 out[16]) {
    u16 groups[8] = {};
    u64 count = 0, gap = 8, at = 0;  // gap: index where "::" stands; 8 for none
    if (string_starts_with(text, S("::"), 0)) {
        gap = 0;
        at = 2;
    }
    while (at < text.size) {
        if (count >= 8) return false;
        u64 end = at;
        while (end < text.size && text.str[end] != ':') end += 1;
        String piece = string_substr(text, at, end);
        if (string_find_byte(piece, '.', 0) < piece.size) {
            u8 v4[4];
            if (end != text.size || count > 6 || !url_parse_ipv4(piece, v4)) return false;
            groups[count++] = (u16)(v4[0] << 8 | v4[1]);
            groups[count++] = (u16)(v4[2] << 8 | v4[3]);
            at = end;
            break;
        }
        if (piece.size == 0 || piece.size > 4) return false;
        u32 value = 0;
        for (u64 i = 0; i < piece.size; i += 1) {
            int h = url_hex_value(piece.str[i]);
            if (h < 0) return false;
            value = value * 16 + (u32)h;
        }
        groups[count++] = (u16)value;
        at = end;
        if (at < text.size) {
            at += 1;  // the ":"
            if (at < text.size && text.str[at] == ':') {
                if (gap != 8) return false;
                gap = count;
                at += 1;
            } else if (at == text.size) {
                return false;  // a trailing single ":"
            }
        }
    }
    if (gap == 8 && count != 8) return false;
    if (gap != 8 && count > 7) return false;
    u16 full[8] = {};
    u64 tail = count - MIN(gap, count);
    for (u64 i = 0; i < MIN(gap, count); i += 1) full[i] = groups[i];
    for (u64 i = 0; i < tail; i += 1) full[8 - tail + i] = groups[gap + i];
    for (u64 i = 0; i < 8; i += 1) {
        out[2 * i] = (u8)(full[i] >> 8);
        out[2 * i + 1] = (u8)full[i];
    }
    return true;
}

u64 url_host_address(String host, u8 out[16]) {
    if (host.size >= 2 && host.str[0] == '[' && host.str[host.size - 1] == ']') {
        String inside = string_substr(host, 1, host.size - 1);
        // A zone ("%25eth0") names an interface, not a different address.
        u64 zone = string_find_byte(inside, '%', 0);
        return url_parse_ipv6(string_prefix(inside, zone), out) ? 16 : 0;
    }
    return url_parse_ipv4(host, out) ? 4 : 0;
}

static bool url_ipv4_is_local(const u8* a) {
    return a[0] == 127 || a[0] == 10 || a[0] == 0 || (a[0] == 172 && (a[1] & 0xF0) == 16) ||
           (a[0] == 192 && a[1] == 168) || (a[0] == 169 && a[1] == 254);
}

bool url_address_is_local(const u8* a, u64 size) {
    if (size == 4) return url_ipv4_is_local(a);
    if (size != 16) return false;
    bool zero_prefix = true;
    for (u64 i = 0; i < 10; i += 1) zero_prefix &= a[i] == 0;
    if (zero_prefix && a[10] == 0xFF && a[11] == 0xFF) return url_ipv4_is_local(a + 12);  // mapped IPv4
    bool low_zero = zero_prefix && a[10] == 0 && a[11] == 0 && a[12] == 0 && a[13] == 0 && a[14] == 0;
    if (low_zero && a[15] <= 1) return true;      // :: and ::1
    if ((a[0] & 0xFE) == 0xFC) return true;       // fc00::/7
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return true;  // fe80::/10
    return false;
}

bool url_host_is_local(String host) {
    if (url_host_is_localhost(host)) return true;
    u8 address[16];
    u64 size = url_host_address(host, address);
    return size && url_address_is_local(address, size);
}
