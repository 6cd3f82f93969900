// Compiled with exceptions: the library reports bad language files and
// regular expressions by throwing, and every call into it is wrapped here.
#include "site/highlight.h"

#include "base/os.h"

#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

#if KAVSITE_HIGHLIGHTER
#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/langmap.h>
#include <srchilite/regexrulefactory.h>
#include <srchilite/settings.h>
#include <srchilite/sourcehighlighter.h>
#endif

#include <map>
#include <unordered_map>
#include <vector>
#include <memory>
#include <string.h>
#include <string>

static constexpr String highlight_classes[HIGHLIGHT_KIND_COUNT] = {
    SC(""), SC("hl-k"), SC("hl-s"), SC("hl-c"), SC("hl-n"), SC("hl-f"), SC("hl-v"),
};

String highlight_class(u32 kind) { return kind < HIGHLIGHT_KIND_COUNT ? highlight_classes[kind] : String{}; }

// Without the library (the Windows build: Debian has no build of it for
// Windows) no language is known and every block stays plain; the cache
// works the same.
#if KAVSITE_HIGHLIGHTER

// The library's element names and the kind each becomes; any other element
// is plain.
struct HighlightElement {
    const char* name;
    u32 kind;
};

static constexpr HighlightElement highlight_elements[] = {
    {"keyword", HIGHLIGHT_KEYWORD},   {"type", HIGHLIGHT_KEYWORD},        {"preproc", HIGHLIGHT_KEYWORD},
    {"usertype", HIGHLIGHT_KEYWORD},  {"string", HIGHLIGHT_STRING},       {"regexp", HIGHLIGHT_STRING},
    {"specialchar", HIGHLIGHT_STRING}, {"comment", HIGHLIGHT_COMMENT},    {"todo", HIGHLIGHT_COMMENT},
    {"number", HIGHLIGHT_NUMBER},     {"function", HIGHLIGHT_FUNCTION},   {"classname", HIGHLIGHT_FUNCTION},
    {"variable", HIGHLIGHT_VARIABLE}, {"attribute", HIGHLIGHT_VARIABLE}, {"label", HIGHLIGHT_VARIABLE},
};
static_assert(ARRAY_COUNT(highlight_elements) == 15, "one row per element the library names");

namespace {

// Where the pieces of the current call go. Text of one kind gathers in
// `pending` (the library hands over plain text a few bytes at a time) and
// becomes a piece when the kind changes.
struct HighlightSink {
    Arena* arena = nullptr;
    HighlightResult* result = nullptr;
    std::string pending;
    u32 pending_kind = HIGHLIGHT_PLAIN;
};

void sink_flush(HighlightSink* sink) {
    if (sink->pending.empty() || !sink->result) return;
    HighlightPiece* piece = push_struct<HighlightPiece>(sink->arena);
    piece->text = string_copy(sink->arena, String{(u8*)sink->pending.data(), (u64)sink->pending.size()});
    piece->kind = sink->pending_kind;
    SLL_QUEUE_PUSH(sink->result->first, sink->result->last, piece);
    sink->pending.clear();
}

void sink_add(HighlightSink* sink, u32 kind, const std::string& s) {
    if (s.empty()) return;
    if (kind != sink->pending_kind) sink_flush(sink);
    sink->pending_kind = kind;
    sink->pending += s;
}

class PieceFormatter : public srchilite::Formatter {
public:
    PieceFormatter(HighlightSink* sink, u32 kind) : sink_(sink), kind_(kind) {}
    void format(const std::string& s, const srchilite::FormatterParams*) override { sink_add(sink_, kind_, s); }

private:
    HighlightSink* sink_;
    u32 kind_;
};

// One highlighter of a language with the formatters that feed the sink.
struct LanguageHighlighter {
    std::unique_ptr<srchilite::SourceHighlighter> highlighter;
    std::unique_ptr<srchilite::FormatterManager> formatters;
    srchilite::FormatterParams params;
};

// What one thread has loaded.
struct ThreadHighlighters {
    HighlightSink sink;
    srchilite::RegexRuleFactory rules;
    std::unique_ptr<srchilite::LangDefManager> definitions;
    std::unique_ptr<srchilite::LangMap> map;
    std::map<std::string, std::unique_ptr<LanguageHighlighter>> languages;  // null: unknown
    bool started = false;
    bool failed = false;  // the library could not start on this thread
};

// The library reads its language map and definitions with parsers that
// keep their state in globals: two threads reading at once corrupt each
// other's memory. Loading is done under this lock; highlighting, which uses
// only the thread's own objects, is not.
OsMutex* load_lock() {
    static OsMutex* lock = os_mutex_alloc();
    return lock;
}

struct LoadScope {
    LoadScope() { os_mutex_lock(load_lock()); }
    ~LoadScope() { os_mutex_unlock(load_lock()); }
};

// Given back when the thread ends.
ThreadHighlighters* thread_highlighters() {
    static thread_local ThreadHighlighters highlighters;
    ThreadHighlighters* t = &highlighters;
    if (t->started) return t;
    t->started = true;
    LoadScope loading;
    try {
        t->definitions = std::make_unique<srchilite::LangDefManager>(&t->rules);
        t->map = std::make_unique<srchilite::LangMap>(srchilite::Settings::getDefaultDataDir(), "lang.map");
        t->map->open();
    } catch (...) {
        t->failed = true;
    }
    return t;
}

std::string lower_name(String language) {
    std::string name;
    for (u64 i = 0; i < language.size; i += 1) name.push_back((char)char_to_lower(language.str[i]));
    return name;
}

// The highlighter of `language` on this thread, made on first use; null
// for a language the library does not know.
LanguageHighlighter* language_highlighter(ThreadHighlighters* t, String language) {
    if (t->failed || language.size == 0 || language.size > 64) return nullptr;
    std::string name = lower_name(language);
    auto found = t->languages.find(name);
    if (found != t->languages.end()) return found->second.get();
    std::unique_ptr<LanguageHighlighter> made;
    LoadScope loading;
    try {
        std::string file = t->map->getMappedFileName(name);
        if (!file.empty()) {
            made = std::make_unique<LanguageHighlighter>();
            srchilite::HighlightStatePtr state =
                t->definitions->getHighlightState(srchilite::Settings::getDefaultDataDir(), file);
            made->highlighter = std::make_unique<srchilite::SourceHighlighter>(state);
            auto plain = srchilite::FormatterPtr(new PieceFormatter(&t->sink, HIGHLIGHT_PLAIN));
            made->formatters = std::make_unique<srchilite::FormatterManager>(plain);
            for (const HighlightElement& e : highlight_elements) {
                made->formatters->addFormatter(e.name, srchilite::FormatterPtr(new PieceFormatter(&t->sink, e.kind)));
            }
            made->highlighter->setFormatterManager(made->formatters.get());
            made->highlighter->setFormatterParams(&made->params);
        }
    } catch (...) {
        made.reset();
    }
    LanguageHighlighter* result = made.get();
    t->languages[name] = std::move(made);
    return result;
}

}  // namespace

bool highlight_knows(String language) { return language_highlighter(thread_highlighters(), language) != nullptr; }

// True when `code` is within the limits the library is given.
static bool highlight_fits(String code) {
    if (code.size > HIGHLIGHT_MAX_BYTES) return false;
    u64 line = 0;
    for (u64 i = 0; i < code.size; i += 1) {
        line = code.str[i] == '\n' ? 0 : line + 1;
        if (line > HIGHLIGHT_MAX_LINE) return false;
    }
    return true;
}

static HighlightResult highlight_now(Arena* arena, String language, String code) {
    HighlightResult result = {};
    if (!highlight_fits(code)) return result;
    ThreadHighlighters* t = thread_highlighters();
    LanguageHighlighter* h = language_highlighter(t, language);
    if (!h) return result;
    t->sink.arena = arena;
    t->sink.result = &result;
    t->sink.pending.clear();
    t->sink.pending_kind = HIGHLIGHT_PLAIN;
    bool ok = true;
    try {
        // A block is highlighted from the language's start state: states
        // carried over from another block would colour this one wrongly.
        h->highlighter->clearStateStack();
        h->highlighter->setCurrentState(h->highlighter->getMainState());
        u64 start = 0;
        for (u64 i = 0; i <= code.size; i += 1) {
            if (i < code.size && code.str[i] != '\n') continue;
            std::string line((const char*)code.str + start, (size_t)(i - start));
            h->highlighter->highlightParagraph(line);
            // The line feed stays in the text, as plain.
            if (i < code.size) sink_add(&t->sink, HIGHLIGHT_PLAIN, "\n");
            start = i + 1;
        }
        sink_flush(&t->sink);
    } catch (...) {
        ok = false;
    }
    t->sink.result = nullptr;
    t->sink.pending.clear();
    if (!ok) return HighlightResult{};
    result.highlighted = true;
    return result;
}

#else

bool highlight_knows(String) { return false; }

static HighlightResult highlight_now(Arena*, String, String) { return HighlightResult{}; }

#endif

// ---- Cache ------------------------------------------------------------------------
// File: the magic line, then per entry its 16-byte key, the 8-byte hash of
// its value (a damaged entry is dropped), the 4-byte size of its value and
// the value: per piece a kind byte, a 4-byte size and the text. Numbers are
// little-endian.

#define HIGHLIGHT_CACHE_MAGIC "kavsite highlight cache 2\n"

struct HighlightKey {
    u64 high;
    u64 low;
    bool operator==(const HighlightKey& o) const { return high == o.high && low == o.low; }
};

struct HighlightKeyHash {
    size_t operator()(const HighlightKey& k) const { return (size_t)(k.low ^ (k.high * 0x9E3779B97F4A7C15ull)); }
};

struct HighlightEntry {
    std::string value;
    bool used = false;
};

struct HighlightCache {
    std::string path;
    OsMutex* lock = nullptr;
    std::unordered_map<HighlightKey, HighlightEntry, HighlightKeyHash> entries;
    u64 hits = 0;
    u64 misses = 0;
};

static HighlightKey highlight_key(String language, String code) {
    XXH3_state_t state;
    XXH3_128bits_reset(&state);
    for (u64 i = 0; i < language.size; i += 1) {
        u8 lower = char_to_lower(language.str[i]);
        XXH3_128bits_update(&state, &lower, 1);
    }
    u8 zero = 0;
    XXH3_128bits_update(&state, &zero, 1);
    XXH3_128bits_update(&state, code.str, code.size);
    XXH128_hash_t h = XXH3_128bits_digest(&state);
    return HighlightKey{h.high64, h.low64};
}

static void put_u32(std::string* out, u32 v) {
    for (int i = 0; i < 4; i += 1) out->push_back((char)((v >> (8 * i)) & 0xFF));
}

static bool get_u32(String bytes, u64* at, u32* v) {
    if (*at + 4 > bytes.size) return false;
    *v = 0;
    for (int i = 0; i < 4; i += 1) *v |= (u32)bytes.str[*at + i] << (8 * i);
    *at += 4;
    return true;
}

static std::string highlight_encode(const HighlightResult& result) {
    std::string value;
    for (HighlightPiece* p = result.first; p; p = p->next) {
        value.push_back((char)p->kind);
        put_u32(&value, (u32)p->text.size);
        value.append((const char*)p->text.str, (size_t)p->text.size);
    }
    return value;
}

// The pieces of a cached value; not highlighted when the value is damaged.
static HighlightResult highlight_decode(Arena* arena, String value) {
    HighlightResult result = {};
    u64 at = 0;
    while (at < value.size) {
        u8 kind = value.str[at++];
        u32 size = 0;
        if (kind >= HIGHLIGHT_KIND_COUNT || !get_u32(value, &at, &size) || at + size > value.size) return HighlightResult{};
        HighlightPiece* piece = push_struct<HighlightPiece>(arena);
        piece->kind = kind;
        piece->text = string_copy(arena, String{value.str + at, size});
        SLL_QUEUE_PUSH(result.first, result.last, piece);
        at += size;
    }
    result.highlighted = true;
    return result;
}

HighlightCache* highlight_cache_load(String root) {
    HighlightCache* cache = new HighlightCache();
    cache->path = std::string((const char*)root.str, (size_t)root.size) + HIGHLIGHT_CACHE_FILE_NAME;
    cache->lock = os_mutex_alloc();
    Scratch scratch;
    String path = String{(u8*)cache->path.data(), (u64)cache->path.size()};
    String bytes = os_read_whole_file(scratch.arena, string_copy(scratch.arena, path));
    String magic = S(HIGHLIGHT_CACHE_MAGIC);
    if (!string_starts_with(bytes, magic, 0)) return cache;
    u64 at = magic.size;
    while (at + 24 <= bytes.size) {
        HighlightKey key = {};
        u64 check = 0;
        memcpy(&key.high, bytes.str + at, 8);
        memcpy(&key.low, bytes.str + at + 8, 8);
        memcpy(&check, bytes.str + at + 16, 8);
        at += 24;
        u32 size = 0;
        if (!get_u32(bytes, &at, &size) || at + size > bytes.size) break;
        if (XXH3_64bits(bytes.str + at, size) == check) {
            cache->entries[key].value.assign((const char*)bytes.str + at, size);
        }
        at += size;
    }
    return cache;
}

bool highlight_cache_save(HighlightCache* cache) {
    if (!cache) return true;
    os_mutex_lock(cache->lock);
    std::string out = HIGHLIGHT_CACHE_MAGIC;
    for (const auto& [key, entry] : cache->entries) {
        if (!entry.used) continue;
        u64 check = XXH3_64bits(entry.value.data(), entry.value.size());
        out.append((const char*)&key.high, 8);
        out.append((const char*)&key.low, 8);
        out.append((const char*)&check, 8);
        put_u32(&out, (u32)entry.value.size());
        out += entry.value;
    }
    os_mutex_unlock(cache->lock);
    String path = String{(u8*)cache->path.data(), (u64)cache->path.size()};
    Scratch scratch;
    return os_write_file_atomic(string_copy(scratch.arena, path), String{(u8*)out.data(), (u64)out.size()});
}

void highlight_cache_release(HighlightCache* cache) { delete cache; }

u64 highlight_cache_hits(const HighlightCache* cache) { return cache ? cache->hits : 0; }
u64 highlight_cache_misses(const HighlightCache* cache) { return cache ? cache->misses : 0; }

HighlightResult highlight_code(Arena* arena, String language, String code, HighlightCache* cache) {
    if (!cache || language.size == 0) return highlight_now(arena, language, code);
    HighlightKey key = highlight_key(language, code);
    os_mutex_lock(cache->lock);
    auto found = cache->entries.find(key);
    if (found != cache->entries.end()) {
        found->second.used = true;
        cache->hits += 1;
        // Decoded outside the lock from a copy: another thread may add
        // entries (and so move them) meanwhile.
        std::string value = found->second.value;
        os_mutex_unlock(cache->lock);
        HighlightResult cached = highlight_decode(arena, String{(u8*)value.data(), (u64)value.size()});
        if (cached.highlighted) return cached;
        os_mutex_lock(cache->lock);
    }
    os_mutex_unlock(cache->lock);
    HighlightResult result = highlight_now(arena, language, code);
    if (!result.highlighted) return result;
    std::string value = highlight_encode(result);
    os_mutex_lock(cache->lock);
    HighlightEntry& entry = cache->entries[key];
    entry.value = std::move(value);
    entry.used = true;
    cache->misses += 1;
    os_mutex_unlock(cache->lock);
    return result;
}
