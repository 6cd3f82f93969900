// Splitting and comparing URLs without copying: every part is a slice of the
// URL text.
//
// The authority (after "scheme://", up to the first "/", "?" or "#") is cut
// as RFC 3986 cuts it: user info up to the last "@", then the host (an IPv6
// literal keeps its brackets), then the port after the host's ":". So the
// host of "http://a:b@h.example/" is h.example, never a, and a "?" or "#"
// ends the host. A text without a valid "scheme://" has no authority: it is
// a path (a local link) with its query and fragment.
#pragma once

#include "base/string.h"

struct UrlParts {
    String port;       // the digits after the host's ":"; empty when none is written
    String host;       // as written; an IPv6 literal with its brackets
    String scheme;     // up to and including "://"; empty without a valid "scheme://"
    String path;       // from the "/" that ends the authority up to "?" or "#"
    String user_info;  // before the "@" of the authority, without it; empty when none
    String query;      // after "?", without it, up to "#"
    String fragment;   // after "#", without it
};

// Cuts `url` after dropping one trailing "/" or "\".
UrlParts url_split(String url);
// True when the URL names a host on the network: a scheme and a host with a
// "." in it, an IPv6 literal, or localhost.
bool url_is_external(UrlParts parts);
// The same place once a leading "www." label of each host is dropped: hosts
// and schemes compared without case, port, user info, path and query byte
// for byte. The fragment is never sent, so it is not compared.
bool url_same_ignoring_www(UrlParts a, UrlParts b);
// Hosts compared without case (ASCII).
bool url_host_equal(String a, String b);

// The port the URL reaches: the written one, else 80 for http and 443 for
// https; 0 for other schemes without a port and for a port outside 1-65535.
u32 url_port(UrlParts parts);
// True for "http://" and "https://", in any case.
bool url_scheme_is_http(String scheme);

// ---- Local addresses ----------------------------------------------------------

// True when `host` names this machine or a private network by itself:
// localhost (and names under .localhost), an IPv4 literal in 127.0.0.0/8,
// 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 or 0.0.0.0/8, an
// IPv6 literal that is loopback, unspecified, unique-local (fc00::/7),
// link-local (fe80::/10) or such an IPv4 address mapped. A name that
// resolves to such an address is only known when connecting
// (url_address_is_local).
bool url_host_is_local(String host);
// The same test on a resolved address: 4 bytes (IPv4) or 16 (IPv6).
bool url_address_is_local(const u8* address, u64 size);
// An IPv4 dotted-quad or a bracketed IPv6 literal as address bytes; 0 when
// `host` is neither (a name).
u64 url_host_address(String host, u8 out[16]);
