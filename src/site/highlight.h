// Code highlighting at build time: the text of a code block, in a language
// named by its fence's word, cut into pieces of a few kinds (keyword,
// string, comment, ...) that page generation wraps in spans of classes
// "hl-<kind letter>"; the shared style sheet colours them.
//
// The work is GNU Source-highlight's (libsource-highlight): its language
// definitions and regular expressions, used from one file compiled with
// exceptions so that none of the library's ever leaves it (a failure gives
// an unhighlighted block). Its language map and highlighters cache what
// they load and are not shared between threads: every thread keeps its own,
// one highlighter per language it has met.
#pragma once

#include "base/arena.h"
#include "base/string.h"

enum HighlightKind : u32 {
    HIGHLIGHT_PLAIN = 0,
    HIGHLIGHT_KEYWORD,   // "hl-k": keywords, types, preprocessor lines
    HIGHLIGHT_STRING,    // "hl-s": strings, characters, regular expressions
    HIGHLIGHT_COMMENT,   // "hl-c"
    HIGHLIGHT_NUMBER,    // "hl-n"
    HIGHLIGHT_FUNCTION,  // "hl-f": function and class names
    HIGHLIGHT_VARIABLE,  // "hl-v": variables, attributes, labels
    HIGHLIGHT_KIND_COUNT,
};

// The class a piece of `kind` gets; empty for plain text.
String highlight_class(u32 kind);

struct HighlightPiece {
    HighlightPiece* next;
    String text;  // in the caller's arena; line feeds included
    u32 kind;     // HighlightKind
};

struct HighlightResult {
    HighlightPiece* first;
    HighlightPiece* last;
    bool highlighted;  // false: the language is unknown (or highlighting failed); no pieces
};

// Blocks the library is not given: its matching time grows with the square
// of a line's length (lines of 1,600 bytes of plain C took 34 ms each, a
// line of a megabyte minutes), so a block with a line longer than this, or
// larger than this in all, stays plain. Code lines are far shorter; the
// limits keep a hostile document's cost linear (at most a few ms a line).
#define HIGHLIGHT_MAX_LINE 400
#define HIGHLIGHT_MAX_BYTES KB(64)

// ---- Cache ------------------------------------------------------------------------
// Highlighting costs far more than the rest of a block's page (about 0.3 ms
// for a block of ten lines of C), so what a build highlighted is kept under
// the root for the next build: a block whose language and text are
// unchanged is not highlighted again. Entries are found by a 128-bit hash
// of the language and the text (a collision between two blocks of one site
// is out of reach; it would show one block's colours on the other). Safe to
// use from every thread of a build.
#define HIGHLIGHT_CACHE_FILE_NAME ".kavsite-highlight"  // in the site root

struct HighlightCache;

// The cache kept under `root` (empty when the file is missing or not one of
// ours). Never null.
HighlightCache* highlight_cache_load(String root);
// Writes the entries used since the cache was loaded (the others are
// dropped). False when the file could not be written.
bool highlight_cache_save(HighlightCache* cache);
void highlight_cache_release(HighlightCache* cache);
// Entries found, and entries added, since the cache was loaded.
u64 highlight_cache_hits(const HighlightCache* cache);
u64 highlight_cache_misses(const HighlightCache* cache);

// ---- Highlighting --------------------------------------------------------------------

// `language` as written after the fence ("cpp", "sh", "Python"; case is
// ignored); `code` the block's text. Neighbouring pieces of one kind are
// joined, so the pieces are as few as the kinds change. With a `cache`, a
// block it holds is not highlighted again, and a new one is added. A block
// beyond the limits above is not highlighted.
HighlightResult highlight_code(Arena* arena, String language, String code, HighlightCache* cache = nullptr);
// True when highlight_code knows `language`.
bool highlight_knows(String language);
