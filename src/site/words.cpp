#include "site/words.h"

#include "htmldom/html_dom.h"
#include "kav/kav_node.h"
#include "site/convert.h"
#include "site/dates.h"
#include "site/page_facts.h"
#include "site/site_catalog.h"

// Sentence punctuation after a URL, and a ")" that closes a parenthesis
// opened before it, are not part of it.
static u64 url_length_without_punctuation(String url) {
    s64 open = 0;
    for (u64 i = 0; i < url.size; i += 1) open += url.str[i] == '(' ? 1 : url.str[i] == ')' ? -1 : 0;
    u64 size = url.size;
    while (size) {
        u8 c = url.str[size - 1];
        if (c == ')' && open < 0) {
            open += 1;
        } else if (!(c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '\'')) {
            break;
        }
        size -= 1;
    }
    return size;
}

// Where a web address written without quotes starts at `i`: "http://" or
// "https://" after a blank, a "(" or the start, with more after it.
static u64 bare_url_scheme(String text, u64 i) {
    if (i > 0 && !char_is_whitespace(text.str[i - 1]) && text.str[i - 1] != '(') return 0;
    String rest = string_skip(text, i);
    u64 scheme = string_starts_with(rest, S("https://"), 0) ? 8 : string_starts_with(rest, S("http://"), 0) ? 7 : 0;
    return scheme && rest.size > scheme && !char_is_whitespace(rest.str[scheme]) ? scheme : 0;
}

static bool is_text_block(const HtmlNode* target) {
    HtmlTag tag = target->element->tag;
    return tag == HTML_TAG_P || tag == HTML_TAG_LI || tag == HTML_TAG_TD || tag == HTML_TAG_TH;
}

// Text of a paragraph, list item or cell: each web address written without
// quotes becomes a link to itself (its trailing punctuation stays text).
static void append_text_with_links(Arena* arena, HtmlNode* target, String text, u64 position) {
    Scratch scratch(arena);
    u64 start = 0;
    for (u64 i = 0; i < text.size; i += 1) {
        if (text.str[i] != 'h' || !bare_url_scheme(text, i)) continue;
        u64 end = i;
        while (end < text.size && !char_is_whitespace(text.str[end]) && text.str[end] != '<' && text.str[end] != '"') {
            end += 1;
        }
        String url = string_substr(text, i, end);
        url.size = url_length_without_punctuation(url);
        if (url.size <= bare_url_scheme(text, i)) continue;
        if (i > start) html_append_text(arena, target, html_escape_lt(scratch.arena, string_substr(text, start, i)));
        HtmlNode* link = html_element_create_at(arena, HTML_TAG_A, position);
        html_set_attribute(arena, link, HTML_ATTR_HREF, url);
        html_append_text(arena, link, url);
        html_append_to_content(target, link);
        start = i + url.size;
        i = start - 1;
    }
    if (start < text.size) html_append_text(arena, target, html_escape_lt(scratch.arena, string_skip(text, start)));
}

void flush_words(Arena* arena, HtmlNode* target, const KavNode* node, const StringList* pending, u32 mode,
                 const PageBuilder* builder) {
    if (!pending || pending->total_size == 0) return;
    Scratch scratch(arena);
    String text = pending->node_count == 1 ? pending->first->string : string_list_join(scratch.arena, pending);
    u64 position = node ? node->offset : 0;

    if (mode == WORD_MODE_DATE) {
        DateRecord date = parse_date(scratch.arena, text, 0);
        String datetime = format_datetime_attribute(scratch.arena, date);
        HtmlNode* time = html_element_create_at(arena, datetime.size ? HTML_TAG_TIME : HTML_TAG_SPAN, position);
        html_append_text(arena, time, format_date(scratch.arena, date));
        html_set_attribute(arena, time, HTML_ATTR_DATETIME, datetime);
        html_append_to_content(target, time);
        return;
    }
    if (mode == WORD_MODE_CATEGORY) {
        // Cut at ";" before escaping: the ";" of an "&lt;" is no separator.
        u64 start = 0;
        u64 chips = 0;
        for (u64 i = 0; i <= text.size; i += 1) {
            if (i < text.size && text.str[i] != ';') continue;
            String piece = string_trim_whitespace(string_substr(text, start, i));
            start = i + 1;
            if (piece.size == 0) continue;
            // Only the categories that get a page link to one.
            bool linked = builder && chips < PAGE_FACTS_CATEGORIES_MAX;
            chips += 1;
            HtmlNode* chip = html_element_create_at(arena, linked ? HTML_TAG_A : HTML_TAG_SPAN, position);
            html_add_class(arena, chip, S("cat-it"));
            if (linked) {
                // Each chip leads to the page that lists its category.
                String href = page_link(builder, scratch.arena, catalog_category_path(scratch.arena, piece));
                if (string_find_byte(href, '"', 0) < href.size) href = string_replace_all(scratch.arena, href, S("\""), S("%22"), 0);
                html_set_attribute(arena, chip, HTML_ATTR_HREF, string_copy(arena, href));
            }
            html_append_text(arena, chip, html_escape_lt(scratch.arena, piece));
            html_append_to_content(target, chip);
        }
        return;
    }
    if (mode == WORD_MODE_PLAIN && is_text_block(target)) {
        append_text_with_links(arena, target, text, position);
        return;
    }
    html_append_text(arena, target, html_escape_lt(scratch.arena, text));
}
