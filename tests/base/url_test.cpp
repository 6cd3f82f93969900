#include <gtest/gtest.h>

#include <string>

#include "base/url.h"
#include "support/strings.h"

namespace {

using kavsite_test::str;

TEST(UrlSplit, Parts) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* user_info;
        const char* host;
        const char* port;
        const char* path;
        const char* query;
        const char* fragment;
        bool external;
    } cases[] = {
        {"https://example.com/a/b", "https://", "", "example.com", "", "/a/b", "", "", true},
        {"https://example.com/a/b/", "https://", "", "example.com", "", "/a/b", "", "", true},
        {"https://example.com:8443/x", "https://", "", "example.com", "8443", "/x", "", "", true},
        {"https://example.com", "https://", "", "example.com", "", "", "", "", true},
        // The port ends where the authority ends: nothing after it is the port.
        {"https://example.com:8443?q=1:2", "https://", "", "example.com", "8443", "", "q=1:2", "", true},
        // User info is cut off at the last "@": the host is what follows.
        {"http://127.0.0.2:anything@docs.example.org/private-path", "http://", "127.0.0.2:anything",
         "docs.example.org", "", "/private-path", "", "", true},
        {"http://john.doe:s3cret@host.example/", "http://", "john.doe:s3cret", "host.example", "", "", "", "", true},
        {"http://a@b@host.example:81/p", "http://", "a@b", "host.example", "81", "/p", "", "", true},
        // Query and fragment end the host, with or without a path.
        {"https://h.example?q", "https://", "", "h.example", "", "", "q", "", true},
        {"https://h.example#top", "https://", "", "h.example", "", "", "", "top", true},
        {"https://h.example/p?a=1&b=2#f?g", "https://", "", "h.example", "", "/p", "a=1&b=2", "f?g", true},
        // IPv6 literals keep their brackets; the port follows the "]".
        {"http://[::1]:8080/", "http://", "", "[::1]", "8080", "", "", "", true},
        {"http://[2001:db8::7]/x", "http://", "", "[2001:db8::7]", "", "/x", "", "", true},
        {"http://[::1", "http://", "", "[::1", "", "", "", "", true},
        // localhost is a host like any other; a single other label is not.
        {"http://localhost/x", "http://", "", "localhost", "", "/x", "", "", true},
        {"http://LocalHost:3000", "http://", "", "LocalHost", "3000", "", "", "", true},
        {"http://intranet/x", "http://", "", "intranet", "", "/x", "", "", false},
        // Other schemes are split the same way.
        {"ftp://files.example/pub", "ftp://", "", "files.example", "", "/pub", "", "", true},
        {"file:///srv/site/a.html", "file://", "", "", "", "/srv/site/a.html", "", "", false},
        // Without a valid "scheme://" the text is a path.
        {"/img/a.jpg", "", "", "", "", "/img/a.jpg", "", "", false},
        {"docs/page.html?x#y", "", "", "", "", "docs/page.html", "x", "y", false},
        {"docs/a?u=http://example.com/", "", "", "", "", "docs/a", "u=http://example.com", "", false},
        {"mailto:me@example.com", "", "", "", "", "mailto:me@example.com", "", "", false},
        {"", "", "", "", "", "", "", "", false},
        // The trailing "/" goes first, so a bare scheme loses its "://".
        {"https://", "", "", "", "", "https:/", "", "", false},
    };
    for (const Case& c : cases) {
        UrlParts p = url_split(string_from_cstr(c.url));
        EXPECT_EQ(str(p.scheme), c.scheme) << c.url;
        EXPECT_EQ(str(p.user_info), c.user_info) << c.url;
        EXPECT_EQ(str(p.host), c.host) << c.url;
        EXPECT_EQ(str(p.port), c.port) << c.url;
        EXPECT_EQ(str(p.path), c.path) << c.url;
        EXPECT_EQ(str(p.query), c.query) << c.url;
        EXPECT_EQ(str(p.fragment), c.fragment) << c.url;
        EXPECT_EQ(url_is_external(p), c.external) << c.url;
    }
}

TEST(UrlSplit, SameIgnoringWww) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"https://www.example.com/p", "https://example.com/p", true},
        {"https://example.com/p/", "https://www.example.com/p", true},
        {"https://WWW.Example.COM/p", "https://example.com/p", true},
        {"HTTPS://example.com/p", "https://example.com/p", true},
        {"https://example.com/p#a", "https://example.com/p#b", true},
        // Only a leading "www." label is dropped.
        {"https://docs.www.example.com/p", "https://docs.example.com/p", false},
        {"https://awww.example.com/p", "https://example.com/p", false},
        {"https://www2.example.com/p", "https://example.com/p", false},
        {"https://www.example.com/p", "https://example.org/p", false},
        {"https://example.com/p", "https://example.com/q", false},
        {"https://example.com/P", "https://example.com/p", false},
        {"https://example.com/p?a", "https://example.com/p?b", false},
        {"http://example.com/p", "https://example.com/p", false},
        {"https://example.com:8443/p", "https://example.com/p", false},
        {"https://u@example.com/p", "https://example.com/p", false},
    };
    for (const Case& c : cases) {
        bool same = url_same_ignoring_www(url_split(string_from_cstr(c.a)), url_split(string_from_cstr(c.b)));
        EXPECT_EQ(same, c.same) << c.a << " / " << c.b;
    }
}

TEST(UrlSplit, Ports) {
    struct Case {
        const char* url;
        u32 port;
    } cases[] = {
        {"http://h.example/", 80},        {"HTTPS://h.example/", 443},   {"https://h.example:8443/", 8443},
        {"http://[::1]:65535/", 65535},   {"http://h.example:65536/", 0}, {"http://h.example:8a/", 0},
        {"ftp://h.example/", 0},          {"gopher://h.example:70/", 70},
    };
    for (const Case& c : cases) EXPECT_EQ(url_port(url_split(string_from_cstr(c.url))), c.port) << c.url;
}

TEST(UrlSplit, LocalHosts) {
    struct Case {
        const char* host;
        bool local;
    } cases[] = {
        {"localhost", true},
        {"api.LOCALHOST", true},
        {"127.0.0.1", true},
        {"127.255.1.2", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"192.168.1.1", true},
        {"169.254.169.254", true},
        {"0.0.0.0", true},
        {"8.8.8.8", false},
        {"docs.example.org", false},
        {"127.0.0.1.nip.io", false},
        {"[::1]", true},
        {"[::]", true},
        {"[fd12:3456::1]", true},
        {"[fe80::1%25eth0]", true},
        {"[::ffff:127.0.0.1]", true},
        {"[::ffff:8.8.8.8]", false},
        {"[2001:db8::1]", false},
        {"[1:2:3:4:5:6:7:8]", false},
        {"[1:2:3:4:5:6:7:8:9]", false},
        {"[::1::2]", false},
    };
    for (const Case& c : cases) EXPECT_EQ(url_host_is_local(string_from_cstr(c.host)), c.local) << c.host;

    u8 address[16];
    ASSERT_EQ(url_host_address(S("[2001:db8::7]"), address), 16u);
    EXPECT_EQ(address[0], 0x20);
    EXPECT_EQ(address[1], 0x01);
    EXPECT_EQ(address[3], 0xb8);
    EXPECT_EQ(address[15], 7);
    EXPECT_EQ(url_host_address(S("[1:2:3:4:5:6:7:8:9]"), address), 0u);
    EXPECT_EQ(url_host_address(S("example.org"), address), 0u);
    EXPECT_EQ(url_host_address(S("1.2.3"), address), 0u);
}

}  // namespace
