// HTTP(S) requests over WinHTTP, the Windows form of http.cpp: one session
// per thread, one request at a time, the same limits, error kinds and result
// as the libcurl client on Linux.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <string.h>

#include "base/os.h"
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

// True when the server's certificate chains to an authority of ca_file (and
// nothing else) and names the host.
static bool http_chain_trusted(HINTERNET request, const WCHAR* host) {
    PCCERT_CONTEXT server = 0;
    DWORD size = sizeof(server);
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server) return false;
    CERT_CHAIN_ENGINE_CONFIG config = {};
    config.cbSize = sizeof(config);
    config.hExclusiveRoot = g_http_ca_store;
    HCERTCHAINENGINE engine = 0;
    bool trusted = false;
    if (CertCreateCertificateChainEngine(&config, &engine)) {
        CERT_CHAIN_PARA para = {};
        para.cbSize = sizeof(para);
        PCCERT_CHAIN_CONTEXT chain = 0;
        if (CertGetCertificateChain(engine, server, 0, server->hCertStore, &para, 0, 0, &chain)) {
            HTTPSPolicyCallbackData https = {};
            https.cbSize = sizeof(https);
            https.dwAuthType = AUTHTYPE_SERVER;
            https.pwszServerName = (WCHAR*)host;
            CERT_CHAIN_POLICY_PARA policy = {};
            policy.cbSize = sizeof(policy);
            policy.pvExtraPolicyPara = &https;
            CERT_CHAIN_POLICY_STATUS status = {};
            status.cbSize = sizeof(status);
            trusted = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) &&
                      status.dwError == 0;
            CertFreeCertificateChain(chain);
        }
        CertFreeCertificateChainEngine(engine);
    }
    CertFreeCertificateContext(server);
    return trusted;
}

// ---- Sessions ----------------------------------------------------------------

thread_local HINTERNET tl_http_session;

static HINTERNET http_thread_session() {
    if (!tl_http_session) {
        // Direct connections only: no proxy settings of the system or the
        // environment are configuration of this program.
        tl_http_session = WinHttpOpen(L"kavsite", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0);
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

// ---- Request -----------------------------------------------------------------

// What the status callback learns during one request.
struct HttpWinTransfer {
    Arena* arena;
    u32 redirects;
    String final_url;
    const WCHAR* host;
    bool check_chain;
    bool chain_refused;
};

static void CALLBACK http_on_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    HttpWinTransfer* t = (HttpWinTransfer*)context;
    if (!t) return;
    if (status == WINHTTP_CALLBACK_STATUS_REDIRECT && info) {
        t->redirects += 1;
        t->final_url = http_utf8(t->arena, (const WCHAR*)info, length ? (s64)length : -1);
    } else if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST && t->check_chain) {
        // WinHTTP was told to accept any authority; the chain is checked
        // against ca_file here, before a byte of the request goes out.
        if (!http_chain_trusted(handle, t->host)) {
            t->chain_refused = true;
            WinHttpCloseHandle(handle);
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

static void http_fail(HttpResult* result, DWORD code, const WCHAR* host, INTERNET_PORT port, bool answered) {
    switch (code) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: result->error = HTTP_ERROR_NAME_NOT_RESOLVED; return;
        case ERROR_WINHTTP_TIMEOUT: result->error = HTTP_ERROR_TIMEOUT; return;
        case ERROR_WINHTTP_CANNOT_CONNECT:
            result->error = HTTP_ERROR_CONNECTION;
            result->failure = http_connect_failure(host, port);
            return;
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            result->error = HTTP_ERROR_CONNECTION;
            result->failure = HTTP_FAILURE_NOT_HTTP;
            return;
        case ERROR_WINHTTP_REDIRECT_FAILED:
            result->error = HTTP_ERROR_NONE;
            result->failure = HTTP_FAILURE_TOO_MANY_REDIRECTS;
            return;
        case ERROR_WINHTTP_CONNECTION_ERROR:
            result->error = HTTP_ERROR_CONNECTION;
            result->failure = answered ? HTTP_FAILURE_CONNECTION_LOST : HTTP_FAILURE_EMPTY_REPLY;
            return;
        default:
            if (code >= ERROR_WINHTTP_SECURE_CHANNEL_ERROR - 20 && code <= ERROR_WINHTTP_SECURE_FAILURE + 20 &&
                (code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR ||
                 code == ERROR_WINHTTP_SECURE_INVALID_CA || code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID ||
                 code == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID || code == ERROR_WINHTTP_SECURE_INVALID_CERT ||
                 code == ERROR_WINHTTP_SECURE_CERT_REVOKED || code == ERROR_WINHTTP_SECURE_CERT_REV_FAILED ||
                 code == ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE)) {
                result->error = HTTP_ERROR_SECURE_CHANNEL;
                return;
            }
            result->error = HTTP_ERROR_CONNECTION;
            result->failure = HTTP_FAILURE_NO_CONNECTION;
            return;
    }
}

HttpResult http_request(Arena* arena, String url, const HttpRequestOptions* options) {
    HttpResult result = {};
    result.url = string_copy(arena, url);
    result.final_url = result.url;
    Scratch scratch(arena);
    for (u64 i = 0; i < url.size; i += 1) {
        if (url.str[i] < 0x20 || url.str[i] == 0x7f) return result;  // not a URL that can be sent as written
    }
    HttpRequestOptions o = *options;
    if (!o.user_agent.size) o.user_agent = S(HTTP_DEFAULT_USER_AGENT);
    if (!o.accept.size) o.accept = S("*/*");

    String wire = http_wire_url(scratch.arena, url, o.no_redirect);
    WCHAR* wide_url = http_wide(scratch.arena, wire, 0);
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof(parts);
    WCHAR host[256];
    parts.lpszHostName = host;
    parts.dwHostNameLength = ARRAY_COUNT(host);
    parts.dwUrlPathLength = (DWORD)-1;
    parts.dwExtraInfoLength = (DWORD)-1;
    if (!WinHttpCrackUrl(wide_url, 0, 0, &parts)) {
        result.error = HTTP_ERROR_CONNECTION;
        result.failure = HTTP_FAILURE_NO_CONNECTION;
        return result;
    }
    bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    u64 path_units = parts.dwUrlPathLength + parts.dwExtraInfoLength;
    WCHAR* path = push_array<WCHAR>(scratch.arena, path_units + 2);
    if (parts.lpszUrlPath) memcpy(path, parts.lpszUrlPath, path_units * sizeof(WCHAR));
    if (!path_units) path[0] = L'/';

    HINTERNET session = http_thread_session();
    HINTERNET connection = session ? WinHttpConnect(session, host, parts.nPort, 0) : 0;
    u32 method = o.method < ARRAY_COUNT(http_method_names) ? o.method : HTTP_METHOD_GET;
    WCHAR* verb = http_wide(scratch.arena, string_from_cstr(http_method_names[method]), 0);
    HINTERNET request = connection ? WinHttpOpenRequest(connection, verb, path, 0, WINHTTP_NO_REFERER,
                                                         WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0)
                                   : 0;
    if (!request) {
        if (connection) WinHttpCloseHandle(connection);
        result.error = HTTP_ERROR_CONNECTION;
        result.failure = HTTP_FAILURE_NO_CONNECTION;
        return result;
    }

    // Limits: resolving and connecting within the connect time; a server
    // that sends nothing for the stall time is given up (WinHTTP would
    // otherwise wait its own 30 s for each receive).
    WinHttpSetTimeouts(request, HTTP_CONNECT_TIMEOUT_MS, HTTP_CONNECT_TIMEOUT_MS, HTTP_STALL_SECONDS * 1000,
                       HTTP_STALL_SECONDS * 1000);
    DWORD receive_timeout = HTTP_STALL_SECONDS * 1000;
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive_timeout, sizeof(receive_timeout));
    DWORD policy = o.no_redirect ? WINHTTP_OPTION_REDIRECT_POLICY_NEVER : WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    DWORD max_redirects = HTTP_MAX_REDIRECTS;
    WinHttpSetOption(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects, sizeof(max_redirects));

    HttpWinTransfer transfer = {};
    transfer.arena = arena;
    transfer.host = host;
    transfer.check_chain = g_http_ca_store != 0;
    DWORD_PTR context = (DWORD_PTR)&transfer;
    WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
    WinHttpSetStatusCallback(request, http_on_status,
                             WINHTTP_CALLBACK_FLAG_REDIRECT | WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
    if (transfer.check_chain) {
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags));
    }

    // Header block, in this order: User-Agent, Content-Type when given,
    // Accept, then every extra line.
    String headers = string_format(scratch.arena, "User-Agent: %.*s\r\n", STR_ARG(o.user_agent));
    if (o.content_type.size) {
        headers = string_format(scratch.arena, "%.*sContent-Type: %.*s\r\n", STR_ARG(headers), STR_ARG(o.content_type));
    }
    headers = string_format(scratch.arena, "%.*sAccept: %.*s", STR_ARG(headers), STR_ARG(o.accept));
    if (o.extra_headers.size) headers = string_format(scratch.arena, "%.*s\r\n%.*s", STR_ARG(headers), STR_ARG(o.extra_headers));
    u64 header_units = 0;
    WCHAR* wide_headers = http_wide(scratch.arena, headers, &header_units);

    u64 start = os_now_microseconds();
    bool sent = WinHttpSendRequest(request, wide_headers, (DWORD)header_units, o.body.size ? (void*)o.body.str : 0,
                                   (DWORD)o.body.size, (DWORD)o.body.size, 0) &&
                WinHttpReceiveResponse(request, 0);
    DWORD failure = sent ? 0 : GetLastError();

    StringList body = {};
    bool answered = false;
    if (sent) {
        DWORD size = 0;
        WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, 0, &size,
                            WINHTTP_NO_HEADER_INDEX);
        if (size && size <= HTTP_MAX_HEAD_SIZE * 2) {
            WCHAR* raw = push_array<WCHAR>(scratch.arena, size / sizeof(WCHAR) + 1);
            if (WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw, &size,
                                    WINHTTP_NO_HEADER_INDEX)) {
                result.head = http_utf8(arena, raw, size / sizeof(WCHAR));
                answered = true;
            }
        }
        // The body: kept up to its limit when asked for, else a small one
        // is read and dropped so that the connection serves the next URL.
        u64 kept = 0, drained = 0;
        u8 chunk[KB(16)];
        while (o.read_body ? kept < HTTP_MAX_BODY_SIZE : drained <= HTTP_DRAIN_LIMIT) {
            DWORD n = 0;
            if (!WinHttpReadData(request, chunk, sizeof(chunk), &n)) {
                failure = GetLastError();
                break;
            }
            if (n == 0) break;
            if (o.read_body) {
                u64 take = MIN((u64)n, HTTP_MAX_BODY_SIZE - kept);
                string_list_push(scratch.arena, &body, string_copy(scratch.arena, String{chunk, take}));
                kept += take;
            } else {
                drained += n;
            }
        }
    }
    u64 end = os_now_microseconds();
    result.elapsed_ms = (end - start) / 1000;
    result.redirect_count = transfer.redirects;
    if (transfer.redirects) result.final_url = transfer.final_url;
    if (transfer.chain_refused) {
        result.error = HTTP_ERROR_SECURE_CHANNEL;
        result.head = String{};
    } else if (failure) {
        http_fail(&result, failure, host, parts.nPort, answered);
        if (result.failure == HTTP_FAILURE_TOO_MANY_REDIRECTS || !answered) result.head = String{};
    }
    if (o.read_body && !failure && !transfer.chain_refused) result.body = string_list_join(arena, &body);
    if (!transfer.chain_refused) WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    return result;
}
