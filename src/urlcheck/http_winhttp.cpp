// HTTP(S) requests over WinHTTP, the Windows form of http.cpp, to the
// contract of http.h: one session per thread (WinHTTP keeps its connections
// for the next request), one request at a time, the same limits, error kinds
// and result as the libcurl client.
//
// Redirects are followed here, not by WinHTTP: each hop is a request of its
// own, so the URL of every hop is known (for final_url and redirect_url),
// user info goes only to the URL's own host and the local-address and
// certificate checks run on every connection. A watcher thread per request
// closes its handle when *cancel turns non-zero or the total time runs out;
// closing a request handle ends a blocking WinHTTP call at once.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <string.h>

#include "base/os.h"
#include "base/url.h"
#include "urlcheck/http.h"

#define HTTP_DEFAULT_USER_AGENT "Mozilla/5.0 (Windows NT 10.0; rv:109.0) Gecko/20100101 Firefox/115.0"

static const char* const http_method_names[] = {"GET",    "HEAD",    "POST",  "PUT",  "DELETE",
                                                "CONNECT", "OPTIONS", "TRACE", "PATCH"};

// ---- Text ----------------------------------------------------------------------

static WCHAR* http_wide(Arena* arena, String text, u64* units) {
    int n = text.size ? MultiByteToWideChar(CP_UTF8, 0, (const char*)text.str, (int)text.size, 0, 0) : 0;
    WCHAR* out = push_array_no_zero<WCHAR>(arena, (u64)n + 1);
    if (n) MultiByteToWideChar(CP_UTF8, 0, (const char*)text.str, (int)text.size, out, n);
    out[n] = 0;
    if (units) *units = (u64)n;
    return out;
}

static String http_utf8(Arena* arena, const WCHAR* text, s64 units) {
    if (units < 0) units = (s64)wcslen(text);
    while (units > 0 && text[units - 1] == 0) units -= 1;
    int n = units ? WideCharToMultiByte(CP_UTF8, 0, text, (int)units, 0, 0, 0, 0) : 0;
    u8* out = push_array_no_zero<u8>(arena, (u64)n + 1);
    if (n) WideCharToMultiByte(CP_UTF8, 0, text, (int)units, (char*)out, n, 0, 0);
    out[n] = 0;
    return String{out, (u64)n};
}

static bool http_has_control_bytes(String text) {
    for (u64 i = 0; i < text.size; i += 1) {
        if (text.str[i] < 0x20 || text.str[i] == 0x7F) return true;
    }
    return false;
}

// "%XX" escapes decoded, as user info is sent.
static String http_percent_decode(Arena* arena, String text) {
    u8* out = push_array_no_zero<u8>(arena, text.size + 1);
    u64 n = 0;
    auto hex = [](u8 c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (u64 i = 0; i < text.size; i += 1) {
        if (text.str[i] == '%' && i + 2 < text.size + 0 && hex(text.str[i + 1]) >= 0 && hex(text.str[i + 2]) >= 0) {
            out[n++] = (u8)(hex(text.str[i + 1]) * 16 + hex(text.str[i + 2]));
            i += 2;
        } else {
            out[n++] = text.str[i];
        }
    }
    out[n] = 0;
    return String{out, n};
}

// ---- Redirect targets ----------------------------------------------------------

// The end of the authority of an absolute URL, and of its scheme.
static u64 http_authority_end(String url, u64* scheme_end) {
    u64 start = string_find(url, S("://"), 0, 0);
    start = start < url.size ? start + 3 : 0;
    if (scheme_end) *scheme_end = start;
    u64 end = start;
    while (end < url.size && url.str[end] != '/' && url.str[end] != '?' && url.str[end] != '#') end += 1;
    return end;
}

// "." and ".." segments of a path taken out.
static String http_remove_dots(Arena* arena, String path) {
    u64* starts = push_array_no_zero<u64>(arena, path.size + 1);
    u8* out = push_array_no_zero<u8>(arena, path.size + 2);
    u64 n = 0, depth = 0;
    u64 at = 0;
    while (at < path.size) {
        u64 slash = string_find_byte(path, '/', at + 1);
        String segment = string_substr(path, at, slash);  // with its leading "/"
        bool last = slash >= path.size;
        if (string_equal(segment, S("/.")) || string_equal(segment, S("/.."))) {
            if (string_equal(segment, S("/..")) && depth) n = starts[--depth];
            if (last) out[n++] = '/';
        } else {
            starts[depth++] = n;
            memcpy(out + n, segment.str, segment.size);
            n += segment.size;
        }
        at = slash;
    }
    if (!n) out[n++] = '/';
    out[n] = 0;
    return String{out, n};
}

// A Location value made absolute against the URL it came from (RFC 3986
// reference resolution); no fragment.
static String http_resolve_location(Arena* arena, String base, String location) {
    location = string_prefix(location, string_find_byte(location, '#', 0));
    u64 colon = 0;
    while (colon < location.size && (char_is_alpha(location.str[colon]) || char_is_digit(location.str[colon]) ||
                                      location.str[colon] == '+' || location.str[colon] == '-' ||
                                      location.str[colon] == '.')) {
        colon += 1;
    }
    if (colon > 0 && colon < location.size && location.str[colon] == ':' && char_is_alpha(location.str[0])) {
        return string_copy(arena, location);  // absolute
    }
    u64 scheme_end = 0;
    u64 authority_end = http_authority_end(base, &scheme_end);
    String scheme = string_prefix(base, scheme_end);
    String origin = string_prefix(base, authority_end);
    u64 query_at = string_find_byte(base, '?', authority_end);
    String base_path = string_substr(base, authority_end, query_at);
    if (!base_path.size) base_path = S("/");
    if (string_starts_with(location, S("//"), 0)) {
        return string_format(arena, "%.*s%.*s", STR_ARG(scheme), STR_ARG(string_skip(location, 2)));
    }
    if (!location.size) return string_copy(arena, string_prefix(base, string_find_byte(base, '#', 0)));
    u64 ref_query = string_find_byte(location, '?', 0);
    String ref_path = string_prefix(location, ref_query);
    String ref_rest = string_skip(location, ref_query);
    if (!ref_path.size) {
        return string_format(arena, "%.*s%.*s%.*s", STR_ARG(origin), STR_ARG(base_path), STR_ARG(ref_rest));
    }
    String merged = ref_path;
    if (ref_path.str[0] != '/') {
        u64 last_slash = base_path.size;
        while (last_slash > 0 && base_path.str[last_slash - 1] != '/') last_slash -= 1;
        merged = string_format(arena, "%.*s%.*s", STR_ARG(string_prefix(base_path, last_slash)), STR_ARG(ref_path));
        if (merged.str[0] != '/') merged = string_format(arena, "/%.*s", STR_ARG(merged));
    }
    return string_format(arena, "%.*s%.*s%.*s", STR_ARG(origin), STR_ARG(http_remove_dots(arena, merged)),
                         STR_ARG(ref_rest));
}

// ---- Settings ----------------------------------------------------------------

static Arena* g_http_settings_arena;
static HCERTSTORE g_http_ca_store;  // the authorities of ca_file, when one is given

bool http_global_init() { return true; }

// Reads the PEM bundle into a store of its own: requests then trust exactly
// these authorities, as libcurl does with CURLOPT_CAINFO.
void http_set_ca_file(String path) {
    if (!g_http_settings_arena) g_http_settings_arena = arena_create(MB(1), KB(64));
    if (g_http_ca_store) CertCloseStore(g_http_ca_store, 0);
    g_http_ca_store = 0;
    if (!path.size) return;
    Scratch scratch;
    String pem = os_read_whole_file(scratch.arena, path);
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, 0);
    String begin = S("-----BEGIN CERTIFICATE-----");
    String end = S("-----END CERTIFICATE-----");
    for (u64 at = string_find(pem, begin, 0, 0); at < pem.size; at = string_find(pem, begin, at, 0)) {
        u64 stop = string_find(pem, end, at, 0);
        if (stop >= pem.size) break;
        stop += end.size;
        DWORD size = 0;
        const char* text = (const char*)pem.str + at;
        DWORD length = (DWORD)(stop - at);
        if (CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64HEADER, 0, &size, 0, 0)) {
            BYTE* der = push_array_no_zero<BYTE>(scratch.arena, size);
            if (CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64HEADER, der, &size, 0, 0)) {
                CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, size, CERT_STORE_ADD_ALWAYS, 0);
            }
        }
        at = stop;
    }
    g_http_ca_store = store;
}

// True when the certificate lists the IP address `host` among its subject
// alternative names. Checked here because some implementations of the
// system's policy (Wine's) compare only DNS names.
static bool http_certificate_names_address(PCCERT_CONTEXT certificate, String host) {
    u8 address[16];
    u64 size = url_host_address(host, address);
    if (!size) {
        Scratch scratch;
        size = url_host_address(string_format(scratch.arena, "[%.*s]", STR_ARG(host)), address);
    }
    if (!size) return false;
    PCERT_EXTENSION extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                                                  certificate->pCertInfo->rgExtension);
    if (!extension) return false;
    CERT_ALT_NAME_INFO* names = 0;
    DWORD names_size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, 0, &names, &names_size)) {
        return false;
    }
    bool found = false;
    for (DWORD i = 0; i < names->cAltEntry && !found; i += 1) {
        const CERT_ALT_NAME_ENTRY* entry = &names->rgAltEntry[i];
        found = entry->dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry->IPAddress.cbData == size &&
                memcmp(entry->IPAddress.pbData, address, size) == 0;
    }
    LocalFree(names);
    return found;
}

// The server's chain checked against the authorities of ca_file, and its
// certificate against the date and the host name: an HttpFailure, none when
// it is trusted. The chain is built by the system with ca_file's store
// beside the server's certificates; it is trusted when it ends at one of
// ca_file's authorities (a chain engine with an exclusive root would say it
// at once, but Wine's does not take one).
static u32 http_chain_failure(HINTERNET request, const WCHAR* host) {
    PCCERT_CONTEXT server = 0;
    DWORD size = sizeof(server);
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server) {
        return HTTP_FAILURE_TLS_UNTRUSTED;
    }
    HCERTSTORE stores = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, 0);
    if (stores) {
        CertAddStoreToCollection(stores, g_http_ca_store, 0, 0);
        if (server->hCertStore) CertAddStoreToCollection(stores, server->hCertStore, 0, 1);
    }
    u32 failure = HTTP_FAILURE_TLS_UNTRUSTED;
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof(para);
    PCCERT_CHAIN_CONTEXT chain = 0;
    if (stores && CertGetCertificateChain(0, server, 0, stores, &para, 0, 0, &chain)) {
        const CERT_SIMPLE_CHAIN* simple = chain->cChain ? chain->rgpChain[0] : 0;
        PCCERT_CONTEXT root = simple && simple->cElement ? simple->rgpElement[simple->cElement - 1]->pCertContext : 0;
        PCCERT_CONTEXT known =
            root ? CertFindCertificateInStore(g_http_ca_store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, 0) : 0;
        DWORD errors = chain->TrustStatus.dwErrorStatus;
        DWORD allowed = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_NOT_TIME_VALID |
                        CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
        if (known && !(errors & ~allowed)) {
            if (errors & CERT_TRUST_IS_NOT_TIME_VALID) {
                failure = HTTP_FAILURE_TLS_EXPIRED;
            } else {
                // The name, by the system's SSL policy with the authority
                // and the date taken as checked.
                HTTPSPolicyCallbackData https = {};
                https.cbSize = sizeof(https);
                https.dwAuthType = AUTHTYPE_SERVER;
                https.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
                https.pwszServerName = (WCHAR*)host;
                CERT_CHAIN_POLICY_PARA policy = {};
                policy.cbSize = sizeof(policy);
                policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
                policy.pvExtraPolicyPara = &https;
                CERT_CHAIN_POLICY_STATUS status = {};
                status.cbSize = sizeof(status);
                bool named = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
                             status.dwError == 0;
                if (!named) {
                    Scratch scratch;
                    named = http_certificate_names_address(server, http_utf8(scratch.arena, host, -1));
                }
                failure = named ? HTTP_FAILURE_NONE : HTTP_FAILURE_TLS_WRONG_HOST;
            }
        }
        if (known) CertFreeCertificateContext(known);
        CertFreeCertificateChain(chain);
    }
    if (stores) CertCloseStore(stores, 0);
    CertFreeCertificateContext(server);
    return failure;
}

// ---- Sessions ----------------------------------------------------------------

thread_local HINTERNET tl_http_session;

static HINTERNET http_thread_session() {
    if (!tl_http_session) {
        // Direct connections only: no proxy settings of the system or the
        // environment are configuration of this program. No agent: each
        // request sends its own User-Agent line.
        tl_http_session =
            WinHttpOpen(0, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (tl_http_session) {
            DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
            protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
            WinHttpSetOption(tl_http_session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols));
        }
    }
    return tl_http_session;
}

void http_thread_release() {
    if (tl_http_session) WinHttpCloseHandle(tl_http_session);
    tl_http_session = 0;
}

// ---- One request -------------------------------------------------------------

// Why a request handle was closed before its exchange ended.
enum HttpWinStop : u32 {
    HTTP_WIN_STOP_NONE = 0,
    HTTP_WIN_STOP_LOCAL = 1,      // connected to a local address under refuse_local
    HTTP_WIN_STOP_CHAIN = 2,      // the chain failed the ca_file check
    HTTP_WIN_STOP_CANCEL = 3,     // *cancel turned non-zero
    HTTP_WIN_STOP_TOTAL = 4,      // HTTP_TOTAL_TIMEOUT_MS ran out
};

// Shared by the requesting thread, WinHTTP's status callback (on the
// requesting thread) and the watcher: the open request handle, closed once
// by whoever stops it first.
struct HttpWinTransfer {
    SRWLOCK lock;
    HINTERNET request;  // the hop's request; 0 between hops
    u32 closed;         // `request` was closed
    u32 stop;           // HttpWinStop
    u32 refuse_local;
    u32 check_chain;
    u32 chain_failure;   // HttpFailure of the ca_file check
    u32 secure_flags;    // WINHTTP_CALLBACK_STATUS_FLAG_* of a TLS failure
    const WCHAR* host;
    const u32* cancel;
    u64 deadline_us;
    HANDLE done;  // set when the request ends: the watcher returns
};

// Closes the current request handle unless it is closed already; `stop`
// says why. Returns false when there was nothing to close.
static bool http_stop(HttpWinTransfer* t, u32 stop) {
    AcquireSRWLockExclusive(&t->lock);
    bool closing = t->request && !t->closed;
    if (closing) {
        t->closed = 1;
        if (!t->stop) t->stop = stop;
        WinHttpCloseHandle(t->request);
    }
    ReleaseSRWLockExclusive(&t->lock);
    return closing;
}

static DWORD WINAPI http_watch(void* param) {
    HttpWinTransfer* t = (HttpWinTransfer*)param;
    while (WaitForSingleObject(t->done, 50) == WAIT_TIMEOUT) {
        if (t->cancel && __atomic_load_n(t->cancel, __ATOMIC_ACQUIRE)) {
            if (http_stop(t, HTTP_WIN_STOP_CANCEL)) return 0;
        } else if (os_now_microseconds() >= t->deadline_us) {
            if (http_stop(t, HTTP_WIN_STOP_TOTAL)) return 0;
        }
    }
    return 0;
}

static bool http_address_is_local(const sockaddr_storage* address) {
    if (address->ss_family == AF_INET) {
        return url_address_is_local((const u8*)&((const sockaddr_in*)address)->sin_addr, 4);
    }
    if (address->ss_family == AF_INET6) {
        return url_address_is_local((const u8*)&((const sockaddr_in6*)address)->sin6_addr, 16);
    }
    return false;
}

static void CALLBACK http_on_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
    HttpWinTransfer* t = (HttpWinTransfer*)context;
    if (!t) return;
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && info) {
        t->secure_flags = *(DWORD*)info;
    } else if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) {
        // Connected (or on a kept connection), nothing sent yet: the address
        // and the certificate are checked here, and the request is closed
        // before a byte goes out when either fails.
        if (t->refuse_local) {
            WINHTTP_CONNECTION_INFO connection = {};
            connection.cbSize = sizeof(connection);
            DWORD size = sizeof(connection);
            bool known = WinHttpQueryOption(handle, WINHTTP_OPTION_CONNECTION_INFO, &connection, &size);
            // An address that cannot be told is not trusted to be remote.
            if (!known || http_address_is_local(&connection.RemoteAddress)) {
                http_stop(t, HTTP_WIN_STOP_LOCAL);
                return;
            }
        }
        if (t->check_chain) {
            t->chain_failure = http_chain_failure(handle, t->host);
            if (t->chain_failure) http_stop(t, HTTP_WIN_STOP_CHAIN);
        }
    }
}

// The reason a connection was not made, asked of the system directly
// (WinHTTP says only that it failed).
static u32 http_connect_failure(const WCHAR* host, INTERNET_PORT port) {
    Scratch scratch;
    String name = http_utf8(scratch.arena, host, -1);
    char service[8];
    wsprintfA(service, "%u", (unsigned)port);
    struct addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* addresses = 0;
    if (getaddrinfo((const char*)name.str, service, &hints, &addresses) != 0) return HTTP_FAILURE_NO_CONNECTION;
    int code = 0;
    for (struct addrinfo* a = addresses; a && code != WSAECONNREFUSED; a = a->ai_next) {
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) continue;
        if (connect(s, a->ai_addr, (int)a->ai_addrlen) != 0) code = WSAGetLastError();
        closesocket(s);
    }
    freeaddrinfo(addresses);
    u32 kind = os_net_error_kind(code);
    if (kind == OS_NET_ERROR_REFUSED) return HTTP_FAILURE_REFUSED;
    if (kind == OS_NET_ERROR_UNREACHABLE) return HTTP_FAILURE_UNREACHABLE;
    return HTTP_FAILURE_NO_CONNECTION;
}

// A WinHTTP error as the libcurl client reports the same event.
static void http_fail(HttpResult* result, const HttpWinTransfer* t, DWORD code, const WCHAR* host,
                      INTERNET_PORT port, bool answered, bool stalled) {
    switch (t->stop) {
        case HTTP_WIN_STOP_LOCAL:
            result->error = HTTP_ERROR_CONNECTION;
            result->failure = HTTP_FAILURE_LOCAL_ADDRESS;
            return;
        case HTTP_WIN_STOP_CHAIN:
            result->error = HTTP_ERROR_SECURE_CHANNEL;
            result->failure = t->chain_failure;
            return;
        case HTTP_WIN_STOP_CANCEL:
            result->error = HTTP_ERROR_CONNECTION;
            result->failure = HTTP_FAILURE_CANCELLED;
            return;
        case HTTP_WIN_STOP_TOTAL: result->error = HTTP_ERROR_TIMEOUT; return;
        default: break;
    }
    switch (code) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: result->error = HTTP_ERROR_NAME_NOT_RESOLVED; return;
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:  // Wine passes on the socket's own error
            result->error = HTTP_ERROR_TIMEOUT;
            return;
        case ERROR_WINHTTP_CANNOT_CONNECT:
            result->error = HTTP_ERROR_CONNECTION;
            result->failure = http_connect_failure(host, port);
            return;
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
            result->error = HTTP_ERROR_CONNECTION;
            result->failure = HTTP_FAILURE_NOT_HTTP;
            return;
        case ERROR_WINHTTP_CONNECTION_ERROR:
        case WSAECONNRESET:
        case WSAECONNABORTED:
            result->error = HTTP_ERROR_CONNECTION;
            result->failure = answered ? HTTP_FAILURE_CONNECTION_LOST : HTTP_FAILURE_EMPTY_REPLY;
            return;
        case ERROR_WINHTTP_INVALID_URL:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            result->error = HTTP_ERROR_CONNECTION;
            result->failure = HTTP_FAILURE_BAD_URL;
            return;
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
            result->error = HTTP_ERROR_SECURE_CHANNEL;
            result->failure = HTTP_FAILURE_TLS_EXPIRED;
            return;
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
            result->error = HTTP_ERROR_SECURE_CHANNEL;
            result->failure = HTTP_FAILURE_TLS_WRONG_HOST;
            return;
        case ERROR_WINHTTP_SECURE_INVALID_CA:
            result->error = HTTP_ERROR_SECURE_CHANNEL;
            result->failure = HTTP_FAILURE_TLS_UNTRUSTED;
            return;
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            // A handshake the server never answered fails (under Wine) as a
            // channel error once the receive time has run out: a stall.
            if (!t->secure_flags && stalled) {
                result->error = HTTP_ERROR_TIMEOUT;
                return;
            }
            [[fallthrough]];
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
            result->error = HTTP_ERROR_SECURE_CHANNEL;
            // A failure in general: the status callback said which checks failed.
            if (t->secure_flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) {
                result->failure = HTTP_FAILURE_TLS_EXPIRED;
            } else if (t->secure_flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) {
                result->failure = HTTP_FAILURE_TLS_WRONG_HOST;
            } else if (t->secure_flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) {
                result->failure = HTTP_FAILURE_TLS_UNTRUSTED;
            }
            return;
        default:
            result->error = HTTP_ERROR_CONNECTION;
            result->failure = answered ? HTTP_FAILURE_CONNECTION_LOST : HTTP_FAILURE_NO_CONNECTION;
            return;
    }
}

// The parts of a wire URL WinHTTP needs, and its user info decoded.
struct HttpWinTarget {
    WCHAR* host;
    WCHAR* path;  // path and query, "/" at least
    INTERNET_PORT port;
    bool secure;
    String user_info;  // as written
};

static bool http_crack(Arena* arena, String wire, HttpWinTarget* out) {
    UrlParts parts = url_split(wire);
    if (!url_scheme_is_http(parts.scheme) || !parts.host.size || !url_port(parts)) return false;
    out->secure = string_match(parts.scheme, S("https://"), MATCH_CASE_INSENSITIVE);
    out->port = (INTERNET_PORT)url_port(parts);
    String host = parts.host;
    if (host.size >= 2 && host.str[0] == '[') host = string_substr(host, 1, host.size - 1);
    out->host = http_wide(arena, host, 0);
    out->user_info = parts.user_info;
    u64 path_start = http_authority_end(wire, 0);
    String path = string_prefix(string_skip(wire, path_start), string_find_byte(string_skip(wire, path_start), '#', 0));
    if (!path.size || path.str[0] != '/') path = string_format(arena, "/%.*s", STR_ARG(path));
    out->path = http_wide(arena, path, 0);
    return true;
}

// Same scheme, host and port: user info of the first URL may go there.
static bool http_same_origin(String a, String b) {
    UrlParts pa = url_split(a), pb = url_split(b);
    return string_match(pa.scheme, pb.scheme, MATCH_CASE_INSENSITIVE) && url_host_equal(pa.host, pb.host) &&
           url_port(pa) == url_port(pb);
}

static String http_basic_authorization(Arena* arena, String user_info) {
    String decoded = http_percent_decode(arena, user_info);
    if (string_find_byte(decoded, ':', 0) >= decoded.size) decoded = string_format(arena, "%.*s:", STR_ARG(decoded));
    DWORD size = 0;
    DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (!CryptBinaryToStringA(decoded.str, (DWORD)decoded.size, flags, 0, &size)) return String{};
    char* text = push_array<char>(arena, (u64)size + 1);
    if (!CryptBinaryToStringA(decoded.str, (DWORD)decoded.size, flags, text, &size)) return String{};
    return string_format(arena, "Authorization: Basic %s\r\n", text);
}

HttpResult http_request(Arena* arena, String url, const HttpRequestOptions* options) {
    HttpResult result = {};
    result.url = string_copy(arena, url);
    result.final_url = result.url;
    Scratch scratch(arena);

    // A URL with control bytes cannot be sent as written: it fails like a
    // malformed URL, before anything else.
    if (http_has_control_bytes(url)) {
        result.error = HTTP_ERROR_CONNECTION;
        result.failure = HTTP_FAILURE_BAD_URL;
        return result;
    }
    String wire = http_wire_url(scratch.arena, url);
    HttpWinTarget target = {};
    if (!wire.size || !http_crack(scratch.arena, wire, &target)) {
        result.error = HTTP_ERROR_CONNECTION;
        result.failure = url_scheme_is_http(url_split(url).scheme) ? HTTP_FAILURE_BAD_URL : HTTP_FAILURE_UNSUPPORTED_SCHEME;
        return result;
    }
    HINTERNET session = http_thread_session();
    if (!session) {
        result.error = HTTP_ERROR_CONNECTION;
        result.failure = HTTP_FAILURE_NO_LIBRARY;
        return result;
    }

    HttpRequestOptions o = *options;
    if (!o.user_agent.size) o.user_agent = S(HTTP_DEFAULT_USER_AGENT);
    if (!o.accept.size) o.accept = S("*/*");
    u32 stall = o.stall_seconds ? o.stall_seconds : HTTP_STALL_SECONDS;
    int connect_ms = (int)MIN((u64)HTTP_CONNECT_TIMEOUT_MS, (u64)stall * 1000);
    u32 method = o.method < ARRAY_COUNT(http_method_names) ? o.method : HTTP_METHOD_GET;
    String body = o.body;

    HttpWinTransfer transfer = {};
    InitializeSRWLock(&transfer.lock);
    transfer.refuse_local = o.refuse_local;
    transfer.check_chain = g_http_ca_store != 0;
    transfer.cancel = o.cancel;
    u64 start = os_now_microseconds();
    transfer.deadline_us = start + (u64)HTTP_TOTAL_TIMEOUT_MS * 1000;
    transfer.done = CreateEventW(0, TRUE, FALSE, 0);
    HANDLE watcher = transfer.done ? CreateThread(0, KB(64), http_watch, &transfer, 0, 0) : 0;

    String current = wire;
    StringList kept = {};
    for (u32 hop = 0;; hop += 1) {
        transfer.host = target.host;
        transfer.stop = HTTP_WIN_STOP_NONE;
        transfer.closed = 0;
        transfer.secure_flags = 0;
        transfer.chain_failure = 0;
        result.head = String{};
        HINTERNET connection = WinHttpConnect(session, target.host, target.port, 0);
        WCHAR* verb = http_wide(scratch.arena, string_from_cstr(http_method_names[method]), 0);
        HINTERNET request = connection ? WinHttpOpenRequest(connection, verb, target.path, 0, WINHTTP_NO_REFERER,
                                                             WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                             target.secure ? WINHTTP_FLAG_SECURE : 0)
                                       : 0;
        if (!request) {
            DWORD code = GetLastError();
            if (connection) WinHttpCloseHandle(connection);
            http_fail(&result, &transfer, code, target.host, target.port, false, false);
            break;
        }
        AcquireSRWLockExclusive(&transfer.lock);
        transfer.request = request;
        ReleaseSRWLockExclusive(&transfer.lock);

        // A silent server is given up after the stall time: for the head
        // (RECEIVE_RESPONSE_TIMEOUT) and for each read of the body.
        WinHttpSetTimeouts(request, connect_ms, connect_ms, (int)stall * 1000, (int)stall * 1000);
        DWORD receive_timeout = stall * 1000;
        WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive_timeout, sizeof(receive_timeout));
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
        DWORD no_auto_logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
        WinHttpSetOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, &no_auto_logon, sizeof(no_auto_logon));
        DWORD_PTR context = (DWORD_PTR)&transfer;
        WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
        WinHttpSetStatusCallback(request, http_on_status,
                                 WINHTTP_CALLBACK_FLAG_SEND_REQUEST | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
        if (transfer.check_chain && target.secure) {
            // WinHTTP would refuse the authorities of ca_file: the chain, the
            // name and the date are checked in the status callback instead.
            DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                          SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
            WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags));
        }
        transfer.check_chain = g_http_ca_store != 0 && target.secure;

        // Header block, in this order: User-Agent, Content-Type when given,
        // Accept, then every extra line; Authorization from user info for
        // the URL's own host only.
        String headers = string_format(scratch.arena, "User-Agent: %.*s\r\n", STR_ARG(o.user_agent));
        if (o.content_type.size) {
            headers =
                string_format(scratch.arena, "%.*sContent-Type: %.*s\r\n", STR_ARG(headers), STR_ARG(o.content_type));
        }
        headers = string_format(scratch.arena, "%.*sAccept: %.*s\r\n", STR_ARG(headers), STR_ARG(o.accept));
        if (o.extra_headers.size) {
            headers = string_format(scratch.arena, "%.*s%.*s\r\n", STR_ARG(headers), STR_ARG(o.extra_headers));
        }
        String user_info = target.user_info;
        if (!user_info.size && http_same_origin(current, wire)) user_info = url_split(wire).user_info;
        if (user_info.size) {
            headers = string_format(scratch.arena, "%.*s%.*s", STR_ARG(headers),
                                    STR_ARG(http_basic_authorization(scratch.arena, user_info)));
        }
        u64 header_units = 0;
        WCHAR* wide_headers = http_wide(scratch.arena, string_chop(headers, 2), &header_units);

        u64 hop_start = os_now_microseconds();
        bool sent = WinHttpSendRequest(request, wide_headers, (DWORD)header_units,
                                       body.size ? (void*)body.str : WINHTTP_NO_REQUEST_DATA, (DWORD)body.size,
                                       (DWORD)body.size, 0) &&
                    WinHttpReceiveResponse(request, 0);
        DWORD failure = sent ? 0 : GetLastError();
        bool answered = false;
        u32 status = 0;
        String location = {};
        if (sent) {
            DWORD size = 0;
            WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, 0, &size,
                                WINHTTP_NO_HEADER_INDEX);
            if (size && size <= HTTP_MAX_HEAD_SIZE * 2) {
                WCHAR* raw = push_array<WCHAR>(scratch.arena, size / sizeof(WCHAR) + 1);
                if (WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw,
                                        &size, WINHTTP_NO_HEADER_INDEX)) {
                    result.head = http_utf8(arena, raw, size / sizeof(WCHAR));
                    answered = true;
                }
            }
            if (!answered) failure = ERROR_WINHTTP_HEADER_SIZE_OVERFLOW;
            HttpStatusLine line = http_parse_status(result.head);
            status = line.status;
            if (status >= 300 && status <= 399 && status != 304) {
                location = http_header_value(line.rest, S("Location"));
            }
        }
        String next = {};
        if (location.size) {
            // Resolved against this hop's URL without its user info.
            UrlParts here = url_split(current);
            String base = current;
            if (here.user_info.size) {
                u64 scheme_end = 0;
                http_authority_end(current, &scheme_end);
                base = string_format(scratch.arena, "%.*s%.*s", STR_ARG(string_prefix(current, scheme_end)),
                                     STR_ARG(string_skip(current, here.user_info.str + here.user_info.size + 1 -
                                                                      current.str)));
            }
            next = http_resolve_location(scratch.arena, base, location);
        }
        bool follow = !failure && next.size && !o.no_redirect;

        // The body: kept up to its limit when asked for; otherwise (and on
        // a hop that is followed) a small announced one is read and dropped
        // so that the connection serves the next request.
        bool read_all = !failure && o.read_body && !follow;
        bool drain = false;
        if (!failure && !read_all && method != HTTP_METHOD_HEAD) {
            String length = http_header_value(http_parse_status(result.head).rest, S("Content-Length"));
            u64 value = 0;
            bool digits = length.size > 0 && length.size <= 18;
            for (u64 i = 0; digits && i < length.size; i += 1) {
                digits = char_is_digit(length.str[i]);
                value = value * 10 + (length.str[i] - '0');
            }
            drain = digits && value <= HTTP_DRAIN_LIMIT;
        }
        if (read_all || drain) {
            u64 total = 0;
            u8 chunk[KB(16)];
            u64 limit = read_all ? HTTP_MAX_BODY_SIZE : HTTP_DRAIN_LIMIT;
            while (total < limit) {
                DWORD n = 0;
                DWORD want = (DWORD)MIN((u64)sizeof(chunk), limit - total);
                if (!WinHttpReadData(request, chunk, want, &n)) {
                    failure = GetLastError();
                    break;
                }
                if (n == 0) break;
                if (read_all) string_list_push(scratch.arena, &kept, string_copy(scratch.arena, String{chunk, n}));
                total += n;
            }
        }
        if (failure) {
            bool stalled = os_now_microseconds() - hop_start >= (u64)stall * 1000000 - 100000;
            http_fail(&result, &transfer, failure, target.host, target.port, answered, stalled);
        }
        // Closed here unless a check or the watcher closed it already.
        http_stop(&transfer, HTTP_WIN_STOP_NONE);
        AcquireSRWLockExclusive(&transfer.lock);
        transfer.request = 0;
        ReleaseSRWLockExclusive(&transfer.lock);
        WinHttpCloseHandle(connection);
        if (failure) {
            // No head of a request that was not answered; the head of an
            // answer cut short by a timeout or a lost connection is kept.
            if (!answered) result.head = String{};
            kept = StringList{};
            break;
        }
        if (o.no_redirect) {
            if (next.size) result.redirect_url = string_copy(arena, next);
            break;
        }
        if (!follow) break;

        // Following: at most HTTP_MAX_REDIRECTS, to http:// and https://
        // only; the method of a 303 (and of a POST on 301 and 302) turns GET.
        if (result.redirect_count >= HTTP_MAX_REDIRECTS) {
            result.error = HTTP_ERROR_NONE;
            result.failure = HTTP_FAILURE_TOO_MANY_REDIRECTS;
            result.head = String{};
            break;
        }
        result.redirect_count += 1;
        result.final_url = string_copy(arena, next);
        String next_wire = http_wire_url(scratch.arena, next);
        if (!next_wire.size || http_has_control_bytes(next) || !http_crack(scratch.arena, next_wire, &target)) {
            result.error = HTTP_ERROR_NONE;
            result.failure = url_scheme_is_http(url_split(next).scheme) ? HTTP_FAILURE_BAD_URL : HTTP_FAILURE_NOT_HTTP;
            result.head = String{};
            break;
        }
        if ((status == 303 && method != HTTP_METHOD_HEAD) ||
            ((status == 301 || status == 302) && method == HTTP_METHOD_POST)) {
            method = HTTP_METHOD_GET;
            body = String{};
        }
        current = next_wire;
    }

    if (transfer.done) SetEvent(transfer.done);
    if (watcher) {
        WaitForSingleObject(watcher, INFINITE);
        CloseHandle(watcher);
    }
    if (transfer.done) CloseHandle(transfer.done);
    result.elapsed_ms = (os_now_microseconds() - start) / 1000;
    if (o.read_body && !result.failure && !result.error) result.body = string_list_join(arena, &kept);
    return result;
}
