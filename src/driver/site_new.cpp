#include "driver/site_new.h"

#include "base/os.h"

const SiteNewFile site_new_files[SITE_NEW_FILE_COUNT] = {
    {"kavsite.conf",
     "# Settings of this site: one option per line, as on the command line.\n"
     "# Paths are relative to this file. Options given on the command line win.\n"
     "targ_p=docs\n"
     "root_p=site\n"
     "# site_title=My site\n"
     "# site_url=https://example.com\n"},
    {"docs/welcome.kav",
     "``\n"
     "title: Welcome\n"
     "author: You\n"
     "creation_date: 2026-01-01\n"
     "category: start\n"
     "output_path: start/welcome.html\n"
     "``\n"
     "// A comment: not shown on the page. Edit this file, then build again.\n"
     "A first page\n"
     "  A line at the left margin is a heading; two blanks make a paragraph.\n"
     "  Words can be _strong_ or __emphasised__, and `inline code` is kept as written.\n"
     "    A sub-heading\n"
     "      Four blanks make a sub-heading, six a paragraph under it.\n"
     "Links\n"
     "  On to \"/start/second.html\"(the second page), or out to \"https://example.com\"(an example).\n"
     "  A note at the foot of the page[*1].\n"
     "Lists and tables\n"
     "  . a bullet item\n"
     "  . another one\n"
     "    1. numbered\n"
     "    2. items\n"
     "|---\n"
     "| Name | Value\n"
     "|---\n"
     "| one  | 1\n"
     "|---\n"
     "| two  | 2\n"
     "Quotes and code\n"
     "> Someone else's words.\n"
     "  ```sh\n"
     "  kavsite deploy\n"
     "  ```\n"
     "[*1] Footnotes are numbered in square brackets.\n"},
    {"docs/second.kav",
     "``\n"
     "title: A second page\n"
     "creation_date: 2026-01-02\n"
     "category: start\n"
     "output_path: start/second.html\n"
     "``\n"
     "The second page\n"
     "  Back to \"/start/welcome.html\"(the first page).\n"},
};

// True when `dir` is missing, or a folder with nothing in it.
static bool site_new_folder_is_free(Arena* arena, String dir) {
    OsFileProperties props = os_path_properties(dir);
    if (!props.exists) return true;
    if (!props.is_directory) return false;
    String listed = path_ensure_trailing_slash(arena, dir);
    OsDirIter iter = os_dir_begin(arena, &listed);
    OsDirEntry entry = {};
    return !os_dir_next(arena, &iter, &entry);
}

int site_new_main(Arena* arena, StringList arguments) {
    Scratch scratch(arena);
    StringNode* folder = arguments.first ? arguments.first->next : 0;
    if (!folder || folder->string.size == 0 || folder->next) {
        console_print("usage: kavsite new DIR    (makes a new site in the folder DIR, which must be empty)\n");
        return 2;
    }
    String given = folder->string;
    String dir = path_make_absolute(scratch.arena, given);
    if (!site_new_folder_is_free(scratch.arena, dir)) {
        console_print("'%.*s' is not empty: a new site is made only in a new or empty folder\n", STR_ARG(given));
        return 2;
    }
    for (const SiteNewFile& file : site_new_files) {
        String path = string_format(scratch.arena, "%.*s/%s", STR_ARG(dir), file.path);
        if (!os_write_file_atomic(path, string_from_cstr(file.text), OS_WRITE_NEW)) {
            console_print("could not write '%.*s'\n", STR_ARG(path));
            return 2;
        }
    }
    String root = string_format(scratch.arena, "%.*s/site/", STR_ARG(dir));
    if (!os_create_directories(string_format(scratch.arena, "%.*sx", STR_ARG(root)))) {
        console_print("could not make '%.*s'\n", STR_ARG(root));
        return 2;
    }
    console_print("Made a new site in %.*s:\n"
                  "  kavsite.conf       its settings (targ_p=docs, root_p=site)\n"
                  "  docs/welcome.kav   a first page, docs/second.kav a second one\n"
                  "  site/              the site root: the build writes site/html/\n"
                  "Build it with:\n"
                  "  cd %.*s && kavsite\n"
                  "then open %.*s" SITE_NEW_FIRST_PAGE "\n",
                  STR_ARG(given), STR_ARG(given), STR_ARG(root));
    return 0;
}
