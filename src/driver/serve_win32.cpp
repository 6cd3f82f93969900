// The preview server on Windows: a small HTTP/1.1 server on the layer's
// loopback socket (Winsock), one thread per connection, one request per
// connection. It answers GET and HEAD only: files under the served folder
// (serve_resolve), the folder redirect, 404, and the event stream at
// SERVE_EVENTS_PATH; every other method gets 405.
#include <winsock2.h>
#include <string.h>

#include "base/os.h"
#include "driver/serve.h"
#include "driver/serve_events.h"

#define SERVE_MAX_HEAD KB(16)
#define SERVE_MAX_CONNECTIONS 256

struct Server {
    Arena* arena;
    String folder;  // real path, ending in "/"
    u16 port;
    SOCKET listener;
    ServeEvents events;  // its mutex also guards the connections below
    SOCKET connections[SERVE_MAX_CONNECTIONS];  // open ones, INVALID_SOCKET in free places
};

struct ServeConnection {
    Server* server;
    u32 slot;
};

static bool serve_send_all(SOCKET s, const u8* bytes, u64 size) {
    while (size) {
        int n = send(s, (const char*)bytes, (int)MIN(size, (u64)KB(256)), 0);
        if (n <= 0) return false;
        bytes += n;
        size -= (u64)n;
    }
    return true;
}

static bool serve_send(SOCKET s, String text) { return serve_send_all(s, text.str, text.size); }

static void serve_respond(SOCKET s, bool head_only, const char* status, String type, String extra, String body) {
    Scratch scratch;
    String head = string_format(scratch.arena,
                                "HTTP/1.1 %s\r\nContent-Length: %llu\r\nContent-Type: %.*s\r\nCache-Control: no-store\r\n"
                                "%.*sConnection: close\r\n\r\n",
                                status, (unsigned long long)body.size, STR_ARG(type), STR_ARG(extra));
    if (serve_send(s, head) && !head_only) serve_send(s, body);
}

static u8 serve_hex_value(u8 c) {
    if (c >= '0' && c <= '9') return (u8)(c - '0');
    if (c >= 'a' && c <= 'f') return (u8)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return (u8)(c - 'A' + 10);
    return 0xff;
}

// The request target's path, percent-decoded, without query or fragment.
static String serve_decode_path(Arena* arena, String target) {
    u64 end = 0;
    while (end < target.size && target.str[end] != '?' && target.str[end] != '#') end += 1;
    u8* out = push_array_no_zero<u8>(arena, end + 1);
    u64 size = 0;
    for (u64 i = 0; i < end; i += 1) {
        u8 c = target.str[i];
        if (c == '%' && i + 2 < end) {
            u8 high = serve_hex_value(target.str[i + 1]);
            u8 low = serve_hex_value(target.str[i + 2]);
            if (high != 0xff && low != 0xff) {
                out[size++] = (u8)(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out[size++] = c;
    }
    out[size] = 0;
    return String{out, size};
}

static void serve_events_stream(Server* server, SOCKET s) {
    String head = S("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                    "Connection: close\r\n\r\n" SERVE_EVENTS_HELLO);
    if (!serve_send(s, head)) return;
    os_mutex_lock(server->events.mutex);
    u64 seen = server->events.number;
    os_mutex_unlock(server->events.mutex);
    static thread_local char message[SERVE_EVENT_MESSAGE_BYTES];
    for (;;) {
        u64 size = serve_events_next(&server->events, &seen, message, sizeof(message));
        // A closed page shows when a keep-alive cannot be sent.
        if (size == 0 || !serve_send_all(s, (const u8*)message, size)) return;
    }
}

static void serve_file_response(Server* server, SOCKET s, bool head_only, String url) {
    Arena* arena = arena_create(GB(1), KB(64));
    ServeResolved resolved = serve_resolve(arena, server->folder, url);
    if (resolved.target == SERVE_REDIRECT) {
        String location = string_format(arena, "Location: %.*s/\r\n", STR_ARG(url));
        serve_respond(s, head_only, "301 Moved Permanently", S("text/plain; charset=utf-8"), location, String{});
        arena_release(arena);
        return;
    }
    OsFile file = resolved.target == SERVE_FILE ? os_open_file(OS_FILE_READ | OS_FILE_SHARE_READ, resolved.path)
                                                 : OS_FILE_INVALID;
    if (file == OS_FILE_INVALID) {
        serve_respond(s, head_only, "404 Not Found", S("text/plain; charset=utf-8"), String{}, S("404 Not Found\n"));
        arena_release(arena);
        return;
    }
    String bytes = os_read_range(arena, file, Range64{0, os_file_properties(file).size});
    os_close_file(file);
    if (serve_is_html(resolved.path)) bytes = serve_inject_reload(arena, bytes);
    serve_respond(s, head_only, "200 OK", serve_content_type(resolved.path), String{}, bytes);
    arena_release(arena);
}

static void serve_connection_main(u64 param) {
    ServeConnection* connection = (ServeConnection*)param;
    Server* server = connection->server;
    u32 slot = connection->slot;
    os_mutex_lock(server->events.mutex);
    SOCKET s = server->connections[slot];
    os_mutex_unlock(server->events.mutex);
    os_set_thread_name("[Serve Connection]");

    // The request head, up to its blank line.
    Scratch scratch;
    u8* head = push_array_no_zero<u8>(scratch.arena, SERVE_MAX_HEAD);
    u64 size = 0;
    bool whole = false;
    while (size < SERVE_MAX_HEAD && !whole) {
        int n = recv(s, (char*)head + size, (int)(SERVE_MAX_HEAD - size), 0);
        if (n <= 0) break;
        size += (u64)n;
        whole = string_find(String{head, size}, S("\r\n\r\n"), 0, 0) < size;
    }
    if (whole) {
        String text = {head, size};
        String line = string_prefix(text, string_find(text, S("\r\n"), 0, 0));
        u64 first_space = string_find_byte(line, ' ', 0);
        u64 second_space = first_space < line.size ? string_find_byte(line, ' ', first_space + 1) : line.size;
        String method = string_prefix(line, first_space);
        String target = first_space < line.size ? string_substr(line, first_space + 1, second_space) : String{};
        bool get = string_equal(method, S("GET"));
        bool head_only = string_equal(method, S("HEAD"));
        if (!get && !head_only) {
            serve_respond(s, false, "405 Method Not Allowed", S("text/plain; charset=utf-8"), String{},
                          S("405 Method Not Allowed\n"));
        } else {
            String path = serve_decode_path(scratch.arena, target);
            if (string_equal(path, S(SERVE_EVENTS_PATH)) && get) {
                serve_events_stream(server, s);
            } else {
                serve_file_response(server, s, head_only, path);
            }
        }
    }
    shutdown(s, SD_SEND);
    os_mutex_lock(server->events.mutex);
    if (server->connections[slot] == s) {
        closesocket(s);
        server->connections[slot] = INVALID_SOCKET;
    }
    os_mutex_unlock(server->events.mutex);
}

static void serve_accept_main(u64 param) {
    Server* server = (Server*)param;
    os_set_thread_name("[Serve Accept]");
    for (;;) {
        SOCKET s = accept(server->listener, 0, 0);
        if (s == INVALID_SOCKET) {
            os_mutex_lock(server->events.mutex);
            bool stopping = server->events.stopping;
            os_mutex_unlock(server->events.mutex);
            if (stopping) return;
            os_sleep(10);
            continue;
        }
        // A slot for the connection, and a record the thread reads it from.
        os_mutex_lock(server->events.mutex);
        u32 slot = SERVE_MAX_CONNECTIONS;
        for (u32 i = 0; i < SERVE_MAX_CONNECTIONS && !server->events.stopping; i += 1) {
            if (server->connections[i] == INVALID_SOCKET) {
                slot = i;
                server->connections[i] = s;
                break;
            }
        }
        ServeConnection* connection = 0;
        if (slot < SERVE_MAX_CONNECTIONS) {
            connection = push_struct<ServeConnection>(server->arena);
            connection->server = server;
            connection->slot = slot;
        }
        os_mutex_unlock(server->events.mutex);
        if (!connection || !os_thread_start(serve_connection_main, (u64)connection)) {
            closesocket(s);
            if (connection) {
                os_mutex_lock(server->events.mutex);
                server->connections[slot] = INVALID_SOCKET;
                os_mutex_unlock(server->events.mutex);
            }
        }
    }
}

void serve_publish(Server* server, const StringList* pages, bool all, bool css) {
    if (server) serve_events_publish(&server->events, pages, all, css);
}

Server* serve_start(String folder, u16 port) {
    Arena* arena = arena_create(MB(64), KB(64));
    Server* server = push_struct<Server>(arena);
    server->arena = arena;
    String real = os_real_path(arena, folder);
    if (real.size == 0) {
        console_print("Cannot serve %.*s: no such folder\n", STR_ARG(folder));
        arena_release(arena);
        return 0;
    }
    server->folder = string_format(arena, "%.*s/", STR_ARG(real));
    serve_events_init(&server->events);
    for (u32 i = 0; i < SERVE_MAX_CONNECTIONS; i += 1) server->connections[i] = INVALID_SOCKET;
    OsSocket socket = OS_SOCKET_INVALID;
    u32 taken = port;
    for (u32 tries = 0; tries < SERVE_PORT_TRIES && taken <= 65535; tries += 1, taken += 1) {
        OsListenResult result;
        socket = os_listen_loopback((u16)taken, &result);
        if (socket != OS_SOCKET_INVALID || result != OS_LISTEN_IN_USE) break;
    }
    if (socket == OS_SOCKET_INVALID) {
        console_print("Cannot serve: no free port from %u\n", (unsigned)port);
        arena_release(arena);
        return 0;
    }
    if (taken != port) console_print("Port %u is in use, serving on port %u instead\n", (unsigned)port, taken);
    server->port = (u16)taken;
    server->listener = (SOCKET)socket;
    if (!os_thread_start(serve_accept_main, (u64)server)) {
        os_close_socket(socket);
        console_print("Cannot serve: the HTTP server did not start\n");
        arena_release(arena);
        return 0;
    }
    console_print("Serving %.*s at http://127.0.0.1:%u/ (pages reload when they change)\n", STR_ARG(folder), taken);
    console_flush();
    return server;
}

u16 serve_port(const Server* server) { return server ? server->port : 0; }

void serve_stop(Server* server) {
    if (!server) return;
    serve_events_stop(&server->events);
    closesocket(server->listener);
    // Open connections end: their threads see the failed receive or send.
    os_mutex_lock(server->events.mutex);
    for (u32 i = 0; i < SERVE_MAX_CONNECTIONS; i += 1) {
        if (server->connections[i] != INVALID_SOCKET) shutdown(server->connections[i], SD_BOTH);
    }
    os_mutex_unlock(server->events.mutex);
}
