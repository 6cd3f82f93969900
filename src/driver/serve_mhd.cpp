// The preview server on libmicrohttpd: one thread per connection, event
// streams that wait for the next change event.
#include "driver/serve.h"

#include <microhttpd.h>
#include <string.h>

#include "base/os.h"
#include "driver/serve_events.h"

// ---- The HTTP library, loaded when a server starts ----------------------------------

// libmicrohttpd brings a TLS library and its dependencies; linked to the
// program, loading them would cost every build, served or not, milliseconds
// of start-up. It is opened the first time a server starts.
struct ServeLibrary {
    bool loaded;
    decltype(&MHD_start_daemon) start_daemon;
    decltype(&MHD_quiesce_daemon) quiesce_daemon;
    decltype(&MHD_stop_daemon) stop_daemon;
    decltype(&MHD_queue_response) queue_response;
    decltype(&MHD_create_response_from_callback) create_response_from_callback;
    decltype(&MHD_create_response_from_buffer) create_response_from_buffer;
    decltype(&MHD_create_response_from_buffer_with_free_callback_cls) create_response_from_buffer_with_free_callback_cls;
    decltype(&MHD_destroy_response) destroy_response;
    decltype(&MHD_add_response_header) add_response_header;
};

static ServeLibrary g_mhd;
static OsOnce g_mhd_once;

static void serve_load_library() {
    OsLibrary* library = os_library_open("libmicrohttpd.so.12");
    if (!library) return;
    auto find = [library](const char* name) { return os_library_symbol(library, name); };
    g_mhd.start_daemon = (decltype(g_mhd.start_daemon))find("MHD_start_daemon");
    g_mhd.quiesce_daemon = (decltype(g_mhd.quiesce_daemon))find("MHD_quiesce_daemon");
    g_mhd.stop_daemon = (decltype(g_mhd.stop_daemon))find("MHD_stop_daemon");
    g_mhd.queue_response = (decltype(g_mhd.queue_response))find("MHD_queue_response");
    g_mhd.create_response_from_callback =
        (decltype(g_mhd.create_response_from_callback))find("MHD_create_response_from_callback");
    g_mhd.create_response_from_buffer = (decltype(g_mhd.create_response_from_buffer))find("MHD_create_response_from_buffer");
    g_mhd.create_response_from_buffer_with_free_callback_cls =
        (decltype(g_mhd.create_response_from_buffer_with_free_callback_cls))find(
            "MHD_create_response_from_buffer_with_free_callback_cls");
    g_mhd.destroy_response = (decltype(g_mhd.destroy_response))find("MHD_destroy_response");
    g_mhd.add_response_header = (decltype(g_mhd.add_response_header))find("MHD_add_response_header");
    g_mhd.loaded = g_mhd.start_daemon && g_mhd.quiesce_daemon && g_mhd.stop_daemon && g_mhd.queue_response &&
                   g_mhd.create_response_from_callback && g_mhd.create_response_from_buffer &&
                   g_mhd.create_response_from_buffer_with_free_callback_cls && g_mhd.destroy_response &&
                   g_mhd.add_response_header;
}

#define MHD_start_daemon g_mhd.start_daemon
#define MHD_quiesce_daemon g_mhd.quiesce_daemon
#define MHD_stop_daemon g_mhd.stop_daemon
#define MHD_queue_response g_mhd.queue_response
#define MHD_create_response_from_callback g_mhd.create_response_from_callback
#define MHD_create_response_from_buffer g_mhd.create_response_from_buffer
#define MHD_create_response_from_buffer_with_free_callback_cls g_mhd.create_response_from_buffer_with_free_callback_cls
#define MHD_destroy_response g_mhd.destroy_response
#define MHD_add_response_header g_mhd.add_response_header

// ---- Server ------------------------------------------------------------------------

// Bytes an event stream hands the library per call.
#define SERVE_STREAM_BLOCK KB(20)

struct EventStream;

struct Server {
    Arena* arena;
    String folder;       // real path, ending in "/"
    u16 port;
    struct MHD_Daemon* daemon;
    ServeEvents events;           // its mutex also guards free_streams
    EventStream* free_streams;
};

// One open event stream (one page in a browser). Its connection's thread
// is the only reader of `message` and `sent`.
struct EventStream {
    EventStream* next;  // on the free list
    Server* server;
    u64 seen;           // the last event number sent
    u64 size;           // bytes of `message`
    u64 sent;           // bytes of `message` already handed to the connection
    char message[SERVE_EVENT_MESSAGE_BYTES];
};

void serve_publish(Server* server, const StringList* pages, bool all, bool css) {
    if (server) serve_events_publish(&server->events, pages, all, css);
}

static ssize_t serve_stream_copy(EventStream* stream, char* buffer, size_t max) {
    u64 n = MIN((u64)max, stream->size - stream->sent);
    memcpy(buffer, stream->message + stream->sent, n);
    stream->sent += n;
    return (ssize_t)n;
}

// Called by the connection's own thread (one thread per connection): waits
// for the next event, a keep-alive time or the stop.
static ssize_t serve_stream_read(void* context, uint64_t position, char* buffer, size_t max) {
    (void)position;
    EventStream* stream = (EventStream*)context;
    if (stream->sent < stream->size) return serve_stream_copy(stream, buffer, max);
    stream->sent = 0;
    stream->size = serve_events_next(&stream->server->events, &stream->seen, stream->message, sizeof(stream->message));
    if (stream->size == 0) return MHD_CONTENT_READER_END_OF_STREAM;
    return serve_stream_copy(stream, buffer, max);
}

static void serve_stream_free(void* context) {
    EventStream* stream = (EventStream*)context;
    Server* server = stream->server;
    os_mutex_lock(server->events.mutex);
    stream->next = server->free_streams;
    server->free_streams = stream;
    os_mutex_unlock(server->events.mutex);
}

static enum MHD_Result serve_queue(struct MHD_Connection* connection, unsigned status, struct MHD_Response* response) {
    if (!response) return MHD_NO;
    MHD_add_response_header(response, "Cache-Control", "no-store");
    enum MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

static enum MHD_Result serve_text(struct MHD_Connection* connection, unsigned status, const char* text) {
    struct MHD_Response* response =
        MHD_create_response_from_buffer(string_from_cstr(text).size, (void*)text, MHD_RESPMEM_PERSISTENT);
    if (response) MHD_add_response_header(response, "Content-Type", "text/plain; charset=utf-8");
    return serve_queue(connection, status, response);
}

static enum MHD_Result serve_events(Server* server, struct MHD_Connection* connection) {
    os_mutex_lock(server->events.mutex);
    EventStream* stream = server->free_streams;
    if (stream) {
        server->free_streams = stream->next;
    } else {
        stream = push_struct<EventStream>(server->arena);
    }
    stream->server = server;
    stream->seen = server->events.number;
    os_mutex_unlock(server->events.mutex);
    String hello = S(SERVE_EVENTS_HELLO);
    memcpy(stream->message, hello.str, hello.size);
    stream->size = hello.size;
    stream->sent = 0;
    struct MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, SERVE_STREAM_BLOCK,
                                                                      serve_stream_read, stream, serve_stream_free);
    if (!response) {
        serve_stream_free(stream);
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", "text/event-stream");
    return serve_queue(connection, MHD_HTTP_OK, response);
}

static void serve_release_arena(void* context) { arena_release((Arena*)context); }

static enum MHD_Result serve_file(Server* server, struct MHD_Connection* connection, String url) {
    Arena* arena = arena_create(GB(1), KB(64));
    ServeResolved resolved = serve_resolve(arena, server->folder, url);
    if (resolved.target == SERVE_REDIRECT) {
        arena_release(arena);
        Scratch scratch;
        String location = string_format(scratch.arena, "%.*s/", STR_ARG(url));
        struct MHD_Response* response = MHD_create_response_from_buffer(0, (void*)"", MHD_RESPMEM_PERSISTENT);
        if (response) MHD_add_response_header(response, "Location", (const char*)location.str);
        return serve_queue(connection, MHD_HTTP_MOVED_PERMANENTLY, response);
    }
    OsFile file = resolved.target == SERVE_FILE ? os_open_file(OS_FILE_READ | OS_FILE_SHARE_READ, resolved.path)
                                                 : OS_FILE_INVALID;
    if (file == OS_FILE_INVALID) {
        arena_release(arena);
        return serve_text(connection, MHD_HTTP_NOT_FOUND, "404 Not Found\n");
    }
    String bytes = os_read_range(arena, file, Range64{0, os_file_properties(file).size});
    os_close_file(file);
    if (serve_is_html(resolved.path)) bytes = serve_inject_reload(arena, bytes);
    String type = string_copy(arena, serve_content_type(resolved.path));
    // The bytes stay in the request's arena until the response is done.
    struct MHD_Response* response =
        MHD_create_response_from_buffer_with_free_callback_cls(bytes.size, bytes.str, serve_release_arena, arena);
    if (!response) {
        arena_release(arena);
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", (const char*)type.str);
    return serve_queue(connection, MHD_HTTP_OK, response);
}

// The library's connection threads are not started by the program: each
// request gets a thread context of its own, released when it is answered.
struct RequestContext {
    ThreadContext context;
    RequestContext() : context(thread_context_create()) { thread_context_set(&context); }
    ~RequestContext() {
        thread_context_set(0);
        thread_context_release(&context);
    }
};

static enum MHD_Result serve_request(void* context, struct MHD_Connection* connection, const char* url,
                                     const char* method, const char* version, const char* upload_data,
                                     size_t* upload_data_size, void** request_context) {
    (void)version;
    (void)upload_data;
    (void)request_context;
    Server* server = (Server*)context;
    String verb = string_from_cstr(method);
    if (!string_equal(verb, S("GET")) && !string_equal(verb, S("HEAD"))) {
        *upload_data_size = 0;
        return serve_text(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "405 Method Not Allowed\n");
    }
    RequestContext request;
    String path = string_from_cstr(url);
    if (string_equal(path, S(SERVE_EVENTS_PATH))) return serve_events(server, connection);
    return serve_file(server, connection, path);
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

    os_once(&g_mhd_once, serve_load_library);
    if (!g_mhd.loaded) {
        console_print("Cannot serve: libmicrohttpd could not be loaded\n");
        arena_release(arena);
        return 0;
    }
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
    // One thread per connection: an event stream's thread waits for the
    // next rebuild inside the content callback.
    server->daemon = MHD_start_daemon(MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                                          MHD_USE_POLL | MHD_USE_ITC,
                                      0, 0, 0, serve_request, server, MHD_OPTION_LISTEN_SOCKET, (MHD_socket)socket,
                                      MHD_OPTION_END);
    if (!server->daemon) {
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
    MHD_socket listening = MHD_quiesce_daemon(server->daemon);
    serve_events_stop(&server->events);
    MHD_stop_daemon(server->daemon);
    if (listening != MHD_INVALID_SOCKET) os_close_socket((OsSocket)listening);
    server->daemon = 0;
}
