#include "site/images.h"

#include "base/os.h"
#include "htmldom/html_dom.h"
#include "kav/kav_node.h"
#include "site/image_size.h"
#include "base/url.h"
#include "site/convert.h"
#include "site/links.h"

// With the file path check on: whether the image keeps its source. A quoted
// source on the web is kept; a local one when the check pass found it.
static bool image_source_checked(const KavNode* word) {
    if (!(word->flags & KAV_FLAG_TEXT)) return false;
    if (url_is_external(url_split(word->text))) return true;
    return word->flags & KAV_FLAG_FILE_FOUND;
}

// A size word "<width>x<height>" (or "X"): exactly two non-empty pieces.
static bool image_size_word(String text, String* width, String* height) {
    u64 pieces = 0;
    String found[2] = {};
    u64 start = 0;
    for (u64 i = 0; i <= text.size; i += 1) {
        if (i < text.size && text.str[i] != 'x' && text.str[i] != 'X') continue;
        String piece = string_substr(text, start, i);
        start = i + 1;
        if (piece.size == 0) continue;
        if (pieces < 2) found[pieces] = piece;
        pieces += 1;
    }
    if (pieces != 2) return false;
    *width = found[0];
    *height = found[1];
    return true;
}

// A local picture's path with "." and ".." worked out as far as its own
// components go: ".." never climbs above the site's html folder, so the
// `src` and the file read for the size are both inside the site.
static String image_confined_path(Arena* arena, String path) {
    Scratch scratch(arena);
    StringList parts = {};
    String kept[256];
    u64 depth = 0;
    u64 start = 0;
    for (u64 i = 0; i <= path.size; i += 1) {
        if (i < path.size && !char_is_slash(path.str[i])) continue;
        String part = string_substr(path, start, i);
        start = i + 1;
        if (part.size == 0 || string_equal(part, S("."))) continue;
        if (string_equal(part, S(".."))) {
            if (depth) depth -= 1;
            continue;
        }
        if (depth < ARRAY_COUNT(kept)) kept[depth++] = part;
    }
    for (u64 i = 0; i < depth; i += 1) string_list_push(scratch.arena, &parts, kept[i]);
    StringJoin join = {S("/"), S("/"), String{}};
    return string_list_join(arena, &parts, &join);
}

// A size in CSS pixels: digits only.
static bool image_pixels(String text) {
    if (text.size == 0 || text.size > 6) return false;
    for (u64 i = 0; i < text.size; i += 1) {
        if (!char_is_digit(text.str[i])) return false;
    }
    return text.str[0] != '0';
}

HtmlNode* make_image(PageBuilder* builder, const KavNode* word) {
    Arena* arena = builder->arena;
    const SiteSettings* settings = &builder->site->settings;
    Scratch scratch(arena);
    HtmlNode* img = html_element_create_at(arena, HTML_TAG_IMG, word->offset);
    String path = word->text;
    bool external = url_is_external(url_split(path));
    String local = external ? path : image_confined_path(scratch.arena, path);
    bool keep_source = !settings->file_p_check || image_source_checked(word);
    if (keep_source) {
        // A local image is linked into the site; an image on the web as it is.
        html_set_attribute(arena, img, HTML_ATTR_SRC, external ? path : page_link(builder, scratch.arena, local));
    }

    // Every picture has an alt: the quoted description, or empty (a
    // picture without one is taken for decoration, and the author is told).
    String alt = {};
    String width = {};
    String height = {};
    bool sized = false;
    if (word->first->kind == KAV_NODE_DESC) {
        for (KavNode* w = word->first->first; !kav_node_is_nil(w); w = w->next) {
            if (w->kind != KAV_NODE_WORD) continue;
            if (w->flags & KAV_FLAG_TEXT) {
                alt = w->text;
                // The parser already drops a string's quotes; text that
                // still carries them loses them here.
                if (alt.size >= 2 && alt.str[0] == '"' && alt.str[alt.size - 1] == '"') alt = string_substr(alt, 1, alt.size - 1);
            } else if (image_size_word(w->text, &width, &height)) {
                sized = true;
            }
        }
    }
    html_set_attribute(arena, img, HTML_ATTR_ALT, alt);
    if (!sized && !external && image_size_extension(path_extension(path))) {
        // A local picture tells its own size, read from its first bytes.
        ImageSize size = read_image_size(scratch.arena, convert_path(scratch.arena, local, PATH_FORM_DRIVE, settings->root));
        // A size nobody knows is left to the browser: width="0" and
        // height="0" would hide the image.
        if (size.width && size.height) {
            width = string_format(scratch.arena, "%u", (unsigned)size.width);
            height = string_format(scratch.arena, "%u", (unsigned)size.height);
        }
    }
    if (width.size) html_set_attribute(arena, img, HTML_ATTR_WIDTH, width);
    if (height.size) html_set_attribute(arena, img, HTML_ATTR_HEIGHT, height);
    // The page's style sheet resets the size the attributes give: the
    // picture's own style keeps its width and shape before it loads, and
    // never wider than its column.
    if (image_pixels(width) && image_pixels(height)) {
        html_set_attribute(arena, img, HTML_ATTR_STYLE,
                           string_format(scratch.arena, "width:%.*spx;aspect-ratio:%.*s/%.*s;height:auto;max-width:100%%;",
                                         STR_ARG(width), STR_ARG(width), STR_ARG(height)));
    }
    // The first picture of a page comes at once, the others when near.
    if (builder->images_made++) html_set_attribute(arena, img, HTML_ATTR_LOADING, S("lazy"));
    html_set_attribute(arena, img, HTML_ATTR_DATA_TITLE, alt);
    html_set_attribute(arena, img, HTML_ATTR_DRAGGABLE, S("false"));
    return img;
}
