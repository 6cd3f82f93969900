#include "site/page_facts.h"

#include "kav/kav_metadata.h"
#include "site/dates.h"

#include <string.h>

StringList page_categories_split(Arena* arena, String value) {
    StringList list = {};
    u64 start = 0;
    for (u64 i = 0; i <= value.size; i += 1) {
        if (i < value.size && value.str[i] != ';') continue;
        String piece = string_trim_whitespace(string_substr(value, start, i));
        start = i + 1;
        if (piece.size) string_list_push(arena, &list, piece);
    }
    return list;
}

String page_category_slug(Arena* arena, String category) {
    u8* out = push_array_no_zero<u8>(arena, category.size + 9);
    u64 n = 0;
    bool dash = false;
    for (u64 i = 0; i < category.size; i += 1) {
        u8 c = char_to_lower(category.str[i]);
        bool keep = (c >= 'a' && c <= 'z') || char_is_digit(c) || c >= 0x80;
        if (!keep) {
            dash = n > 0;
            continue;
        }
        if (dash) out[n++] = '-';
        dash = false;
        out[n++] = c;
    }
    if (n == 0) {
        memcpy(out, "category", 8);
        n = 8;
    }
    out[n] = 0;
    return String{out, n};
}

// Words gathered as a text, where in the source the last one ended, and
// whether the text ends in a blank.
struct FactsText {
    StringList list;
    u64 end;
    bool blank;
};

static void facts_add_blank(Arena* arena, FactsText* text, String blank) {
    if (text->blank || text->list.node_count == 0) return;
    string_list_push(arena, &text->list, blank);
    text->blank = true;
}

// Appends the word's text, and a blank after it when it has one, while the
// text stays within `max` bytes; false once full. A word that does not
// follow the last one in the source (the next line of a paragraph) is
// parted from it by a blank.
static bool facts_add_word(Arena* arena, FactsText* text, const KavNode* word, u64 max) {
    String bytes = word->text;
    if (text->list.total_size + bytes.size + 2 > max) return false;
    if (word->offset > text->end) facts_add_blank(arena, text, S(" "));
    if (bytes.size) {
        string_list_push(arena, &text->list, bytes);
        text->blank = char_is_whitespace(bytes.str[bytes.size - 1]);
    }
    if (word->flags & KAV_FLAG_SPACE_AFTER) facts_add_blank(arena, text, S(" "));
    text->end = word->offset + bytes.size;
    return true;
}

// A key's words joined as written, for dates and categories.
static String facts_key_value(Arena* arena, const KavNode* key) {
    FactsText words = {};
    for (const KavNode* w = key->first; !kav_node_is_nil(w); w = w->next) {
        if (w->kind == KAV_NODE_WORD) facts_add_word(arena, &words, w, KB(4));
    }
    return string_trim_whitespace(string_list_join(arena, &words.list));
}

static String facts_date(Arena* arena, const KavNode* key) {
    return format_datetime_attribute(arena, parse_date(arena, facts_key_value(arena, key), 0));
}

// Whitespace runs (code keeps its line feeds) become one blank.
static String facts_squeeze(Arena* arena, FactsText* text) {
    String joined = string_list_join(arena, &text->list);
    u64 n = 0;
    bool blank = false;
    for (u64 i = 0; i < joined.size; i += 1) {
        u8 c = joined.str[i];
        if (char_is_whitespace(c)) {
            blank = n > 0;
            continue;
        }
        if (blank) joined.str[n++] = ' ';
        blank = false;
        joined.str[n++] = c;
    }
    joined.size = n;
    return joined;
}

PageFacts page_facts(Arena* arena, const KavParseResult* document) {
    PageFacts facts = {};
    if (!document || kav_node_is_nil(document->root)) return facts;
    Scratch scratch(arena);
    FactsText summary = {};
    FactsText headings = {};
    FactsText text = {};
    bool text_full = false;
    bool summary_done = false;
    const KavNode* summary_paragraph = 0;
    const KavNode* last_heading = 0;

    // Depth-first through the links: down to the first child, else on to
    // the next sibling of the node or of its nearest ancestor that has one.
    const KavNode* root = document->root;
    const KavNode* node = root->first;
    while (!kav_node_is_nil(node) && node != root) {
        bool descend = true;
        if (node->kind == KAV_NODE_RESERVED_CONTEXT_KEYWORD) {
            const KavMetaKey* key = node->entry;
            u32 id = key ? key->id : 0;
            if (id == KAV_KEY_CREATION_DATE && !facts.created.size) facts.created = facts_date(arena, node);
            if (id == KAV_KEY_LAST_MODIFICATION_DATE && !facts.modified.size) facts.modified = facts_date(arena, node);
            if (id == KAV_KEY_CATEGORY) {
                String value = string_copy(arena, facts_key_value(scratch.arena, node));
                StringList pieces = page_categories_split(arena, value);
                u64 taken = 0;
                for (StringNode* p = pieces.first; p && taken < PAGE_FACTS_CATEGORIES_MAX; p = p->next, taken += 1) {
                    string_list_push(arena, &facts.categories, p->string);
                }
            }
            descend = false;  // a key's words are not the page's text
        } else if (node->kind == KAV_NODE_CONTEXT_DOCUMENT) {
            // The header's keys sit below it; its own text is the excerpt.
        } else if (node->kind == KAV_NODE_WORD) {
            const KavNode* parent = node->parent;
            bool in_header = (parent->flags & KAV_FLAG_IN_DOCUMENT) != 0;
            // A described word (a link with its text) reads as its description.
            const KavNode* first = node;
            const KavNode* stop = node->next;
            if (!kav_node_is_nil(node->first)) {
                first = node->first->kind == KAV_NODE_DESC ? node->first->first : node->first;
                stop = kav_nil();
            }
            for (const KavNode* w = first; !in_header && w != stop && !kav_node_is_nil(w); w = w->next) {
                if (w->kind != KAV_NODE_WORD) continue;
                if (!text_full) text_full = !facts_add_word(scratch.arena, &text, w, PAGE_FACTS_TEXT_MAX);
                if (parent->kind == KAV_NODE_HEADING) {
                    if (last_heading && last_heading != parent) {
                        headings.blank = false;
                        facts_add_blank(scratch.arena, &headings, S("\n"));
                    }
                    last_heading = parent;
                    facts_add_word(scratch.arena, &headings, w, PAGE_FACTS_TEXT_MAX);
                }
                if (parent->kind == KAV_NODE_PARAGRAPH && !summary_done) {
                    if (!summary_paragraph) summary_paragraph = parent;
                    if (parent == summary_paragraph) {
                        summary_done = !facts_add_word(scratch.arena, &summary, w, PAGE_FACTS_SUMMARY_MAX);
                    } else {
                        summary_done = true;
                    }
                }
            }
            if (!in_header && first != node && (node->flags & KAV_FLAG_SPACE_AFTER)) {
                facts_add_blank(scratch.arena, &text, S(" "));
                if (parent == summary_paragraph && !summary_done) facts_add_blank(scratch.arena, &summary, S(" "));
            }
            descend = false;
        }
        if (descend && !kav_node_is_nil(node->first)) {
            node = node->first;
            continue;
        }
        while (node != root && !kav_node_is_nil(node) && kav_node_is_nil(node->next)) node = node->parent;
        if (node == root || kav_node_is_nil(node)) break;
        node = node->next;
    }
    facts.summary = facts_squeeze(arena, &summary);
    facts.text = facts_squeeze(arena, &text);
    facts.headings = string_list_join(arena, &headings.list);
    return facts;
}

PageFacts page_facts_copy(Arena* arena, const PageFacts* facts) {
    PageFacts copy = {};
    if (!facts) return copy;
    copy.created = string_copy(arena, facts->created);
    copy.modified = string_copy(arena, facts->modified);
    for (StringNode* c = facts->categories.first; c; c = c->next) {
        string_list_push(arena, &copy.categories, string_copy(arena, c->string));
    }
    copy.summary = string_copy(arena, facts->summary);
    copy.headings = string_copy(arena, facts->headings);
    copy.text = string_copy(arena, facts->text);
    return copy;
}
