// "kavsite new DIR": a site to start from. DIR gets a documents folder
// (docs/) with two pages that link each other, the first showing the main
// constructs of KAV; an empty site root (site/); and a settings file
// (kavsite.conf) naming both, so that "cd DIR && kavsite" builds it. A DIR
// that exists and holds anything is left alone: nothing is written into it.
#pragma once

#include "base/arena.h"
#include "base/string.h"

// The files a new site starts with, relative to its folder.
struct SiteNewFile {
    const char* path;
    const char* text;
};
#define SITE_NEW_FILE_COUNT 3
extern const SiteNewFile site_new_files[SITE_NEW_FILE_COUNT];
// The first page of a new site, relative to its root: the page to open.
#define SITE_NEW_FIRST_PAGE "html/start/welcome.html"

// `arguments` are the program's arguments, "new" first, then the folder.
// Prints what was made and how to build it; returns the exit status: 0
// made, 2 nothing made (no folder given, a folder that is not empty, a
// write that failed).
int site_new_main(Arena* arena, StringList arguments);
