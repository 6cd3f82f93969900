// Search that works from disk (file://) and deployed: an index of every
// page (path, title, headings, the start of its text) written at build time
// as a script file that sets one global, and a small script of ours that
// loads it when a search box is first used and lists the pages matching
// every word typed. Script files, not a fetched JSON file: browsers refuse
// fetches from file:// pages but run their scripts.
//
// The index is streamed page by page as the build commits them, so memory
// does not grow with the site; it is put in place whole at the end (or the
// old one stays).
#pragma once

#include "base/arena.h"
#include "base/os.h"
#include "base/string.h"
#include "htmldom/html_dom.h"
#include "site/page_facts.h"
#include "site/site.h"

#define SEARCH_INDEX_FILE "html/shared/js/search_index.js"  // under the root
#define SEARCH_SCRIPT_FILE "html/shared/js/search.js"
#define SEARCH_BOX_ID "kv-search"

struct SearchIndexWriter {
    Arena* arena;  // the stream's memory; made on the first page
    OsFileStream stream;
    u64 count;
    bool open;
};

// Adds a page (absolute output path under "<root>html/", its title as the
// page shows it, its facts) to the index.
void search_index_add(SearchIndexWriter* writer, const Site* site, String path, String title, const PageFacts* facts);
// Closes the index (an empty one when no page was added) and writes the
// search script beside it. False when a file could not be written.
bool search_index_finish(SearchIndexWriter* writer, const Site* site);

// A JSON string of `text`, quotes included.
String search_json_string(Arena* arena, String text);

// The search box of the home page: a labelled input, the list its results
// go into, and the script (deferred) that runs it.
HtmlNode* search_box(Arena* arena, const Site* site);
// Adds a "Search" entry, a link to the home page's search input (which the
// browser then focuses), to the menu every page copies.
void site_link_search(Site* site);
// The script, as written to SEARCH_SCRIPT_FILE.
String search_script_text();
