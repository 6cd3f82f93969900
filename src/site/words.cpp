#include "site/words.h"

#include "htmldom/html_dom.h"
#include "kav/kav_node.h"
#include "site/convert.h"
#include "site/dates.h"
#include "site/page_facts.h"
#include "site/site_catalog.h"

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
    html_append_text(arena, target, html_escape_lt(scratch.arena, text));
}
