// What the pages of the whole site need to know about each page, read from
// its parsed document once: its dates and categories (category pages,
// sitemap, feed), the first paragraph (the feed's summary) and its words
// (the search index). Only plain text is kept; one walk of the tree, no
// recursion.
#pragma once

#include "base/arena.h"
#include "base/string.h"
#include "kav/kav_node.h"

// Bytes of a summary and of the words kept for search: a summary is a
// teaser; the words beyond the start of a long page add little to finding
// it and much to the index every visitor loads.
#define PAGE_FACTS_SUMMARY_MAX 400
#define PAGE_FACTS_TEXT_MAX 1500
// Categories of one category line that get a page (and a linked chip):
// each costs a page of the site's theme, so a line of thousands must not
// make thousands of pages.
#define PAGE_FACTS_CATEGORIES_MAX 32

struct PageFacts {
    String created;        // the valid HTML date of creation_date ("2024-03-15[T10:30:00]"); empty when none
    String modified;       // the same of last_modification_date
    StringList categories;  // the ";"-separated pieces of each category line, trimmed, in order
                            // (the first PAGE_FACTS_CATEGORIES_MAX of a line)
    String summary;        // the first paragraph of the body as plain text, cut at a word
    String headings;       // every heading's words, "\n" between headings
    String text;           // the words of the body (headings and paragraphs), cut at a word
};

// The facts of `document`, every string in `arena`.
PageFacts page_facts(Arena* arena, const KavParseResult* document);

// A copy of `facts` in `arena`.
PageFacts page_facts_copy(Arena* arena, const PageFacts* facts);

// Splits a category value at ";" into trimmed, non-empty pieces (slices of
// `value`), as the page's category chips do.
StringList page_categories_split(Arena* arena, String value);
// The file name a category's page gets: its bytes lower-cased, every run of
// bytes other than a-z, 0-9 and UTF-8 letters made one "-", without "-" at
// either end; "category" for a name left empty.
String page_category_slug(Arena* arena, String category);
