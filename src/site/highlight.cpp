// Compiled with exceptions: the library reports bad language files and
// regular expressions by throwing, and every call into it is wrapped here.
#include "site/highlight.h"

#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/langmap.h>
#include <srchilite/regexrulefactory.h>
#include <srchilite/settings.h>
#include <srchilite/sourcehighlighter.h>

#include <map>
#include <memory>
#include <string>

static constexpr String highlight_classes[HIGHLIGHT_KIND_COUNT] = {
    SC(""), SC("hl-k"), SC("hl-s"), SC("hl-c"), SC("hl-n"), SC("hl-f"), SC("hl-v"),
};

String highlight_class(u32 kind) { return kind < HIGHLIGHT_KIND_COUNT ? highlight_classes[kind] : String{}; }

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

// Given back when the thread ends.
ThreadHighlighters* thread_highlighters() {
    static thread_local ThreadHighlighters highlighters;
    ThreadHighlighters* t = &highlighters;
    if (t->started) return t;
    t->started = true;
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

HighlightResult highlight_code(Arena* arena, String language, String code) {
    HighlightResult result = {};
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
