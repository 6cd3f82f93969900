// "Perform one request": the only platform-specific piece of URL checking
// (libcurl here, in http.cpp; a WinHTTP version implements the same
// functions). Everything above it (queue, dedup, per-host limits, retries,
// redirect policy, cache, report) is portable code in url_pool.cpp.
//
// Contract of http_request, whatever the library under it:
// - Only http:// (plain HTTP) and https:// (TLS) URLs are requested; any
//   other scheme fails at once with HTTP_FAILURE_UNSUPPORTED_SCHEME and
//   nothing is sent. The fragment is never sent; user info goes only to the
//   URL's own host (as Basic authorization), never to a redirect target.
// - No proxy from the environment; HTTP/1.1; one connection cache per
//   calling thread, reused from request to request.
// - With `no_redirect`, a 3xx answer is returned as it is and `redirect_url`
//   holds its Location resolved against the request URL; the caller decides
//   whether to follow. Without it, redirects are followed (at most
//   HTTP_MAX_REDIRECTS) and `final_url` says where the request ended.
// - With `refuse_local`, no request is sent to a loopback, private or
//   link-local address (url_address_is_local) the host name resolved to: the
//   request fails with HTTP_FAILURE_LOCAL_ADDRESS.
// - With `cancel`, the request gives up soon after *cancel turns non-zero
//   (HTTP_FAILURE_CANCELLED); the caller never waits on it for long.
// - A connected server silent for `stall_seconds` (0: HTTP_STALL_SECONDS)
//   ends the request with HTTP_ERROR_TIMEOUT; so does a connection (TLS
//   handshake included) not made within HTTP_CONNECT_TIMEOUT_MS or
//   `stall_seconds`, whichever is shorter.
// - Failures come as an HttpError (coarse) and an HttpFailure (the words of
//   the report); TLS failures say whether the certificate expired, names
//   another host or is not trusted when the library tells.
#pragma once

#include "base/string.h"

// ---- Types -----------------------------------------------------------------

enum HttpMethod : u32 {
    HTTP_METHOD_GET = 0,
    HTTP_METHOD_HEAD = 1,
    HTTP_METHOD_POST = 2,
    HTTP_METHOD_PUT = 3,
    HTTP_METHOD_DELETE = 4,
    HTTP_METHOD_CONNECT = 5,
    HTTP_METHOD_OPTIONS = 6,
    HTTP_METHOD_TRACE = 7,
    HTTP_METHOD_PATCH = 8,
};

enum HttpError : u32 {
    HTTP_ERROR_NONE = 0,
    HTTP_ERROR_SECURE_CHANNEL = 1,  // TLS handshake or certificate failure
    HTTP_ERROR_NAME_NOT_RESOLVED = 2,
    HTTP_ERROR_CONNECTION = 3,
    HTTP_ERROR_TIMEOUT = 4,
};

// What went wrong, finer than HttpError: the report says it in words.
enum HttpFailure : u32 {
    HTTP_FAILURE_NONE = 0,
    HTTP_FAILURE_REFUSED = 1,             // nothing listens on the port
    HTTP_FAILURE_UNREACHABLE = 2,         // no route to the host or its network
    HTTP_FAILURE_NO_CONNECTION = 3,       // could not connect for another reason
    HTTP_FAILURE_EMPTY_REPLY = 4,         // the server closed without answering
    HTTP_FAILURE_CONNECTION_LOST = 5,     // broken while sending or receiving
    HTTP_FAILURE_NOT_HTTP = 6,            // the answer is not HTTP
    HTTP_FAILURE_TOO_MANY_REDIRECTS = 7,  // more than HTTP_MAX_REDIRECTS, a loop most of the time
    HTTP_FAILURE_NO_LIBRARY = 8,          // libcurl could not be loaded: nothing was sent
    HTTP_FAILURE_CANCELLED = 9,           // *cancel turned non-zero
    HTTP_FAILURE_LOCAL_ADDRESS = 10,      // refuse_local: the host resolved to a local address
    HTTP_FAILURE_UNSUPPORTED_SCHEME = 11, // not http:// or https://: nothing was sent
    HTTP_FAILURE_TLS_EXPIRED = 12,        // the server's certificate has expired
    HTTP_FAILURE_TLS_WRONG_HOST = 13,     // the certificate names another host
    HTTP_FAILURE_TLS_UNTRUSTED = 14,      // no trusted authority signed the certificate
    HTTP_FAILURE_BAD_URL = 15,            // the URL cannot be requested as written: nothing was sent
};

struct HttpRequestOptions {
    u32 method;            // HttpMethod; other values mean GET
    String user_agent;     // empty: the default browser user agent
    String content_type;   // sent as "Content-Type" when not empty
    String accept;         // empty: "*/*"
    String extra_headers;  // "\r\n"-separated header lines, sent in order
    String body;
    u32 no_redirect;  // non-zero: redirects are not followed
    u32 read_body;    // non-zero: keep the response body
    u32 refuse_local;     // non-zero: never talk to a loopback or private address
    u32 stall_seconds;    // a connected server silent this long times out; 0: HTTP_STALL_SECONDS
    const u32* cancel;    // may be null; the request stops soon after *cancel != 0
};

struct HttpResult {
    String url;  // as requested
    // Status line and headers of the final response, CRLF-separated; empty
    // when the last request made had no answer (also after redirects).
    String head;
    String body;         // when read_body was set and the exchange succeeded
    u32 error;           // HttpError
    u32 failure;         // HttpFailure
    u32 redirect_count;  // redirects followed
    u64 elapsed_ms;      // from sending the request to the end of the response
    String final_url;    // after redirects; the requested URL when none was followed
    String redirect_url; // no_redirect and a 3xx answer: its Location, absolute; else empty
};

struct HttpStatusLine {
    u32 status;      // 0 when the head has no status line
    String version;  // after "HTTP/", e.g. "1.1"
    String rest;     // the headers after the status line
    String reason;   // the reason phrase after the code ("Not Found"); may be empty
};

// ---- Settings ----------------------------------------------------------------

// Time limits. A server that answers within 10 s is never timed out: only
// HTTP_STALL_SECONDS without a byte ends a transfer that is connected.
#define HTTP_CONNECT_TIMEOUT_MS 7000  // name resolution, connection and TLS handshake
#define HTTP_STALL_SECONDS 15
#define HTTP_TOTAL_TIMEOUT_MS 30000
#define HTTP_MAX_REDIRECTS 10

// Bounds on what one response may hold in memory; the transfer stops there.
#define HTTP_MAX_HEAD_SIZE KB(256)
#define HTTP_MAX_BODY_SIZE MB(8)
// A body that is not kept is still read and dropped up to this size when its
// length is announced, so that the connection can serve the next request.
#define HTTP_DRAIN_LIMIT KB(64)

// Loads libcurl and sets it up, once, on the first call from any thread;
// false when it cannot be loaded. Requests call it themselves.
bool http_global_init();
// A PEM bundle of trusted certificate authorities used by every request
// made after the call (empty: the system's bundle). The path is copied.
void http_set_ca_file(String path);

// ---- Requests ----------------------------------------------------------------

// Performs one request on the calling thread's easy handle; every String of
// the result is allocated in `arena`.
HttpResult http_request(Arena* arena, String url, const HttpRequestOptions* options);
// Frees the calling thread's easy handle; for threads that end.
void http_thread_release();
// The URL libcurl is given for `url`: scheme in lower case, user info and
// host as written, the port unless it is the scheme's default, path ("/"
// when none) and query; no fragment. Empty for a scheme other than http://
// and https://, for a URL without a host and for a port outside 1-65535.
String http_wire_url(Arena* arena, String url);
// Maps a libcurl result code to an HttpError.
u32 http_error_from_curl_code(int code);
// Maps a libcurl result code and the system error number it saw to an
// HttpFailure (none for TLS, name and timeout errors: HttpError names them).
u32 http_failure_from_curl_code(int code, long os_errno);

// Status code, version, reason and headers of a raw response head.
HttpStatusLine http_parse_status(String head);
// The value of the first header `name` (compared without case) in the
// headers after a status line; empty when absent.
String http_header_value(String headers, String name);
