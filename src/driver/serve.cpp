// What the preview server does on every system: options, resolving request
// paths, content types, the reload script and change events. The server
// itself is serve_mhd.cpp (libmicrohttpd, Linux) or serve_win32.cpp (Winsock).
#include "driver/serve.h"

#include <stdarg.h>
#include <string.h>

#include "base/os.h"
#include "driver/serve_events.h"

// ---- Options -----------------------------------------------------------------------

bool serve_requested(const OptionTable* options) { return option_present(options, S("serve")); }

u16 serve_port_option(const OptionTable* options) {
    String value = string_trim_whitespace(option_string(options, S("serve")));
    if (value.size == 0 || option_flag(options, S("serve"))) return SERVE_DEFAULT_PORT;
    u64 port = 0;
    for (u64 i = 0; i < value.size; i += 1) {
        if (!char_is_digit(value.str[i]) || i >= 5) return 0;
        port = port * 10 + (value.str[i] - '0');
    }
    return port >= 1 && port <= 65535 ? (u16)port : 0;
}

// ---- Requests ----------------------------------------------------------------------

ServeResolved serve_resolve(Arena* arena, String folder, String url) {
    ServeResolved result = {};
    if (url.size == 0 || url.str[0] != '/') return result;
    for (u64 i = 0; i < url.size; i += 1) {
        if (url.str[i] == '\\' || url.str[i] == 0) return result;
    }
    Scratch scratch(arena);
    StringList parts = string_split(scratch.arena, url, S("/"), 0);
    StringList kept = {};
    for (StringNode* n = parts.first; n; n = n->next) {
        if (string_equal(n->string, S(".."))) return result;
        if (!string_equal(n->string, S("."))) string_list_push(scratch.arena, &kept, n->string);
    }
    StringJoin join = {folder, S("/"), String{}};
    String path = kept.first ? string_list_join(scratch.arena, &kept, &join) : folder;
    bool asks_folder = url.str[url.size - 1] == '/';
    if (asks_folder) path = string_format(scratch.arena, "%.*s%sindex.html", STR_ARG(path), kept.first ? "/" : "");

    // Links are followed, and whatever they lead to must still be inside.
    String real = os_real_path(scratch.arena, path);
    if (real.size == 0) return result;
    if (!os_path_is_below(real, string_chop(folder, 1))) return result;
    OsFileProperties props = os_path_properties(real);
    if (props.is_directory) {
        if (!asks_folder) result.target = SERVE_REDIRECT;
        return result;
    }
    if (!props.is_regular) return result;
    result.target = SERVE_FILE;
    result.path = string_copy(arena, real);
    return result;
}

struct ContentTypeRow {
    String extension;  // lower case, without the dot
    String type;
};

static constexpr ContentTypeRow content_types[] = {
    {SC("html"), SC("text/html; charset=utf-8")},
    {SC("htm"), SC("text/html; charset=utf-8")},
    {SC("css"), SC("text/css; charset=utf-8")},
    {SC("js"), SC("text/javascript; charset=utf-8")},
    {SC("mjs"), SC("text/javascript; charset=utf-8")},
    {SC("json"), SC("application/json")},
    {SC("svg"), SC("image/svg+xml")},
    {SC("png"), SC("image/png")},
    {SC("jpg"), SC("image/jpeg")},
    {SC("jpeg"), SC("image/jpeg")},
    {SC("gif"), SC("image/gif")},
    {SC("webp"), SC("image/webp")},
    {SC("ico"), SC("image/x-icon")},
    {SC("woff"), SC("font/woff")},
    {SC("woff2"), SC("font/woff2")},
    {SC("ttf"), SC("font/ttf")},
    {SC("txt"), SC("text/plain; charset=utf-8")},
    {SC("kav"), SC("text/plain; charset=utf-8")},
    {SC("pdf"), SC("application/pdf")},
};
static_assert(ARRAY_COUNT(content_types) == 19, "one row per served extension");

String serve_content_type(String path) {
    String name = path_file_name(path);
    u64 dot = string_find_last_byte(name, '.');
    if (dot < name.size) {
        String extension = string_skip(name, dot + 1);
        for (const ContentTypeRow& row : content_types) {
            if (string_match(row.extension, extension, MATCH_CASE_INSENSITIVE)) return row.type;
        }
    }
    return S("application/octet-stream");
}

bool serve_is_html(String path) {
    String type = serve_content_type(path);
    return string_starts_with(type, S("text/html"), 0);
}

// Reloads the page when a change event names it (or every page), else
// reloads the linked style sheets in place when style sheets changed. The
// page's own path is compared decoded, with a folder standing for its
// index.html, as the server names pages. The event source is kept on the
// window, where tools can see whether it is open.
#define SERVE_RELOAD_SCRIPT                                                                                  \
    "<script>/* kavsite live reload */(function(){"                                                        \
    "var here=decodeURIComponent(location.pathname);if(here.slice(-1)==\"/\")here+=\"index.html\";"         \
    "var source=window.__kavsiteEvents=new EventSource(\"" SERVE_EVENTS_PATH "\");"                         \
    "source.addEventListener(\"change\",function(event){var change=JSON.parse(event.data);"               \
    "if(change.all||change.pages.indexOf(here)>=0){location.reload();return;}"                            \
    "if(!change.css)return;var links=document.querySelectorAll('link[rel~=\"stylesheet\"]');"             \
    "for(var i=0;i<links.length;i++){var url=new URL(links[i].href,location.href);"                       \
    "url.searchParams.set(\"kavsite_reload\",String(change.number));links[i].href=url.href;}});})();" \
    "</script>"

String serve_inject_reload(Arena* arena, String html) {
    u64 at = string_find_last(html, S("</body"), MATCH_CASE_INSENSITIVE);
    String before = string_prefix(html, at);
    String after = string_skip(html, at);
    String script = S(SERVE_RELOAD_SCRIPT);
    return string_format(arena, "%.*s%.*s%.*s", STR_ARG(before), STR_ARG(script), STR_ARG(after));
}

String serve_event_json(Arena* arena, u64 number, bool all, bool css, const StringList* pages) {
    Scratch scratch(arena);
    StringList out = {};
    string_list_pushf(scratch.arena, &out, "{\"number\":%llu,\"all\":%s,\"css\":%s,\"pages\":[",
                      (unsigned long long)number, all ? "true" : "false", css ? "true" : "false");
    for (StringNode* n = pages ? pages->first : 0; n && !all; n = n->next) {
        string_list_push(scratch.arena, &out, n == pages->first ? S("\"") : S(",\""));
        String s = n->string;
        u64 run = 0;
        for (u64 i = 0; i < s.size; i += 1) {
            u8 c = s.str[i];
            if (c != '"' && c != '\\' && c >= 0x20) continue;
            string_list_push(scratch.arena, &out, string_substr(s, run, i));
            if (c == '"' || c == '\\') {
                string_list_pushf(scratch.arena, &out, "\\%c", c);
            } else {
                string_list_pushf(scratch.arena, &out, "\\u%04x", c);
            }
            run = i + 1;
        }
        string_list_push(scratch.arena, &out, string_skip(s, run));
        string_list_push(scratch.arena, &out, S("\""));
    }
    string_list_push(scratch.arena, &out, S("]}"));
    return string_list_join(arena, &out);
}

// ---- Change events -------------------------------------------------------------------

// Formats into `out` without an arena (event streams run on the server's
// threads); 0 when the text does not fit.
KAVSITE_PRINTF(3, 4) static u64 serve_print(char* out, u64 capacity, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    u64 size = format_to_buffer(out, capacity, fmt, args);
    va_end(args);
    return size < capacity ? size : 0;
}

static u64 serve_format_event(char* out, u64 capacity, u64 number, String json) {
    return serve_print(out, capacity, "id: %llu\nevent: change\ndata: %.*s\n\n", (unsigned long long)number,
                       STR_ARG(json));
}

void serve_events_init(ServeEvents* events) {
    events->mutex = os_mutex_alloc();
    events->cv = os_condition_alloc();
}

void serve_events_publish(ServeEvents* events, const StringList* pages, bool all, bool css) {
    Scratch scratch;
    if (pages && pages->node_count > SERVE_EVENT_PAGES) all = true;
    os_mutex_lock(events->mutex);
    u64 number = events->number + 1;
    String json = serve_event_json(scratch.arena, number, all, css, pages);
    ServeEvent* event = &events->events[number % SERVE_EVENT_COUNT];
    event->size = serve_format_event(event->text, sizeof(event->text), number, json);
    if (event->size == 0) {
        json = serve_event_json(scratch.arena, number, true, css, 0);
        event->size = serve_format_event(event->text, sizeof(event->text), number, json);
    }
    events->number = number;
    os_mutex_unlock(events->mutex);
    os_condition_broadcast(events->cv);
}

u64 serve_events_next(ServeEvents* events, u64* seen, char* out, u64 capacity) {
    u64 deadline = os_now_microseconds() + SERVE_KEEP_ALIVE_US;
    os_mutex_lock(events->mutex);
    while (!events->stopping && *seen == events->number) {
        if (!os_condition_wait_mutex(events->cv, events->mutex, deadline)) break;
    }
    u64 size = 0;
    if (events->stopping) {
        size = 0;
    } else if (*seen == events->number) {
        String ping = S(": keep-alive\n\n");
        memcpy(out, ping.str, ping.size);
        size = ping.size;
    } else if (events->number - *seen > SERVE_EVENT_COUNT - 1) {
        // Fell too far behind to know what changed: everything did.
        size = serve_print(out, capacity,
                           "id: %llu\nevent: change\ndata: {\"number\":%llu,\"all\":true,\"css\":true,"
                           "\"pages\":[]}\n\n",
                           (unsigned long long)events->number, (unsigned long long)events->number);
        *seen = events->number;
    } else {
        *seen += 1;
        ServeEvent* event = &events->events[*seen % SERVE_EVENT_COUNT];
        memcpy(out, event->text, MIN(event->size, capacity));
        size = MIN(event->size, capacity);
    }
    os_mutex_unlock(events->mutex);
    return size;
}

void serve_events_stop(ServeEvents* events) {
    os_mutex_lock(events->mutex);
    events->stopping = true;
    os_mutex_unlock(events->mutex);
    os_condition_broadcast(events->cv);
}
