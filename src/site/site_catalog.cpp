#include "site/site_catalog.h"

#include "base/os.h"
#include "site/links.h"
#include "site/page.h"

#include <string.h>

#include <algorithm>

// ---- Pages -----------------------------------------------------------------------------

void site_catalog_add(SiteCatalog* catalog, String path, String title, const PageFacts* facts) {
    if (!catalog->arena) catalog->arena = arena_create(GB(4), KB(64));
    Arena* arena = catalog->arena;
    CatalogPage* page = push_struct<CatalogPage>(arena);
    page->path = string_copy(arena, path);
    page->title = string_copy(arena, title);
    page->created = string_copy(arena, facts->created);
    page->modified = string_copy(arena, facts->modified);
    for (StringNode* c = facts->categories.first; c; c = c->next) {
        string_list_push(arena, &page->categories, string_copy(arena, c->string));
    }
    page->summary = string_copy(arena, facts->summary);
    page->order = catalog->count;
    SLL_QUEUE_PUSH(catalog->first, catalog->last, page);
    catalog->count += 1;
}

void site_catalog_release(SiteCatalog* catalog) {
    if (catalog->arena) arena_release(catalog->arena);
    *catalog = SiteCatalog{};
}

// Attribute values are written between double quotes.
static String catalog_attribute(Arena* arena, String value) {
    if (string_find_byte(value, '"', 0) == value.size) return value;
    return string_replace_all(arena, value, S("\""), S("&quot;"), 0);
}

bool catalog_has_feed(const SiteSettings* settings) { return settings->deploy && settings->site_url.size; }

void site_link_feed(Site* site) {
    if (html_is_nil(site->head_template)) return;
    Arena* arena = site->arena;
    HtmlNode* link = html_element_create(arena, HTML_TAG_LINK, String{});
    html_set_attribute(arena, link, HTML_ATTR_REL, S("alternate"));
    html_set_attribute(arena, link, HTML_ATTR_TYPE, S("application/atom+xml"));
    String title = site->settings.site_title.size ? site->settings.site_title : S("Feed");
    html_set_attribute(arena, link, HTML_ATTR_TITLE, catalog_attribute(arena, html_escape_lt(arena, title)));
    html_set_attribute(arena, link, HTML_ATTR_HREF, resolve_link(arena, S("/feed.xml"), site->settings.root, 1));
    html_append_to_content(site->head_template, link);
}

// ---- Texts -------------------------------------------------------------------------------

String catalog_xml_escape(Arena* arena, String text) {
    StringList out = {};
    u64 start = 0;
    for (u64 i = 0; i < text.size; i += 1) {
        const char* entity = 0;
        switch (text.str[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\'': entity = "&apos;"; break;
            default: break;
        }
        // Control bytes other than tab and line feed are not XML characters.
        if (!entity && text.str[i] < 0x20 && text.str[i] != '\t' && text.str[i] != '\n') entity = " ";
        if (!entity) continue;
        string_list_push(arena, &out, string_substr(text, start, i));
        string_list_push(arena, &out, string_from_cstr(entity));
        start = i + 1;
    }
    if (start == 0) return text;
    string_list_push(arena, &out, string_skip(text, start));
    return string_list_join(arena, &out);
}

// A page title as the page shows it has "<" written "&lt;": plain again.
static String catalog_plain_title(Arena* arena, String title) {
    if (string_find(title, S("&lt;"), 0, 0) == title.size) return title;
    return string_replace_all(arena, title, S("&lt;"), S("<"), 0);
}

static bool catalog_url_byte_ok(u8 c) {
    return char_is_alpha(c) || char_is_digit(c) || (c && strchr("-._~/!$&'()*+,;=:@%", c));
}

String catalog_page_url(Arena* arena, String site_url, String root, String path) {
    Scratch scratch(arena);
    while (site_url.size && site_url.str[site_url.size - 1] == '/') site_url.size -= 1;
    String link = resolve_link(scratch.arena, path, root, 1);
    StringList out = {};
    string_list_push(scratch.arena, &out, site_url);
    for (u64 i = 0; i < link.size; i += 1) {
        u8 c = link.str[i];
        if (catalog_url_byte_ok(c)) {
            string_list_push(scratch.arena, &out, String{link.str + i, 1});
        } else {
            string_list_pushf(scratch.arena, &out, "%%%02X", c);
        }
    }
    return string_list_join(arena, &out);
}

String catalog_atom_date(Arena* arena, String html_date) {
    if (html_date.size == 10) return string_format(arena, "%.*sT00:00:00Z", STR_ARG(html_date));
    return string_format(arena, "%.*sZ", STR_ARG(html_date));
}

// A page in one of its categories.
struct CatalogPair {
    String slug;  // the category's file name: pages of one slug share a page
    String name;
    const CatalogPage* page;
};
static const CatalogPair* catalog_pairs(Arena* arena, const SiteCatalog* catalog, u64* count);

String catalog_sitemap_text(Arena* arena, const SiteCatalog* catalog, String site_url, String root) {
    Scratch scratch(arena);
    StringList out = {};
    string_list_push(scratch.arena, &out,
                     S("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"));
    // The home page, then the documents' pages, then the category pages.
    String home = catalog_page_url(scratch.arena, site_url, root, S("/index.html"));
    home = string_prefix(home, home.size - 10);
    string_list_pushf(scratch.arena, &out, "  <url><loc>%.*s</loc></url>\n", STR_ARG(catalog_xml_escape(scratch.arena, home)));
    for (const CatalogPage* page = catalog->first; page; page = page->next) {
        String url = catalog_xml_escape(scratch.arena, catalog_page_url(scratch.arena, site_url, root, page->path));
        String date = page->modified.size ? page->modified : page->created;
        if (date.size) {
            // W3C datetime: a time needs its zone.
            String lastmod = date.size == 10 ? date : catalog_atom_date(scratch.arena, date);
            string_list_pushf(scratch.arena, &out, "  <url><loc>%.*s</loc><lastmod>%.*s</lastmod></url>\n",
                              STR_ARG(url), STR_ARG(lastmod));
        } else {
            string_list_pushf(scratch.arena, &out, "  <url><loc>%.*s</loc></url>\n", STR_ARG(url));
        }
    }
    u64 pair_count = 0;
    const CatalogPair* pairs = catalog_pairs(scratch.arena, catalog, &pair_count);
    if (pair_count) {
        String index = catalog_page_url(scratch.arena, site_url, root, S("/categories/index.html"));
        string_list_pushf(scratch.arena, &out, "  <url><loc>%.*s</loc></url>\n", STR_ARG(catalog_xml_escape(scratch.arena, index)));
    }
    for (u64 i = 0; i < pair_count; i += 1) {
        if (i > 0 && string_equal(pairs[i].slug, pairs[i - 1].slug)) continue;
        String path = string_format(scratch.arena, "/categories/%.*s.html", STR_ARG(pairs[i].slug));
        String url = catalog_xml_escape(scratch.arena, catalog_page_url(scratch.arena, site_url, root, path));
        string_list_pushf(scratch.arena, &out, "  <url><loc>%.*s</loc></url>\n", STR_ARG(url));
    }
    string_list_push(scratch.arena, &out, S("</urlset>\n"));
    return string_list_join(arena, &out);
}

String catalog_robots_text(Arena* arena, String site_url) {
    while (site_url.size && site_url.str[site_url.size - 1] == '/') site_url.size -= 1;
    return string_format(arena, CATALOG_ROBOTS_MARK "\nUser-agent: *\nAllow: /\n\nSitemap: %.*s/sitemap.xml\n",
                         STR_ARG(site_url));
}

// Bytes, then length; an empty string (no bytes to point at) first.
static int catalog_compare(String a, String b) {
    u64 common = MIN(a.size, b.size);
    int order = common ? memcmp(a.str, b.str, common) : 0;
    if (order != 0) return order;
    return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
}

// Newest first (a date with a time after the same day without one), then
// undated; equal dates keep document order.
static bool catalog_newer(const CatalogPage* a, const CatalogPage* b) {
    int order = catalog_compare(a->created, b->created);
    if (order != 0) return order > 0;
    return a->order < b->order;
}

// The dated pages of `catalog`, newest first.
static const CatalogPage** catalog_by_date(Arena* arena, const SiteCatalog* catalog, u64* count) {
    const CatalogPage** pages = push_array<const CatalogPage*>(arena, catalog->count + 1);
    u64 n = 0;
    for (const CatalogPage* page = catalog->first; page; page = page->next) {
        if (page->created.size) pages[n++] = page;
    }
    std::sort(pages, pages + n, catalog_newer);
    *count = n;
    return pages;
}

String catalog_feed_text(Arena* arena, const SiteCatalog* catalog, String site_url, String root, String site_title) {
    Scratch scratch(arena);
    u64 count = 0;
    const CatalogPage** pages = catalog_by_date(scratch.arena, catalog, &count);
    count = MIN(count, (u64)CATALOG_FEED_ENTRIES);
    String base = site_url;
    while (base.size && base.str[base.size - 1] == '/') base.size -= 1;
    String title = site_title.size ? site_title : base;
    // The newest of the entries' updated times; a feed with no entry has a
    // fixed one, so that the build stays reproducible.
    String updated = S("1970-01-01T00:00:00Z");
    for (u64 i = 0; i < count; i += 1) {
        String date = catalog_atom_date(scratch.arena, pages[i]->modified.size ? pages[i]->modified : pages[i]->created);
        if (i == 0 || catalog_compare(date, updated) > 0) updated = date;
    }
    StringList out = {};
    String home = catalog_xml_escape(scratch.arena, string_format(scratch.arena, "%.*s/", STR_ARG(base)));
    string_list_pushf(scratch.arena, &out,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
                      "  <title>%.*s</title>\n"
                      "  <id>%.*s</id>\n"
                      "  <link rel=\"alternate\" href=\"%.*s\"/>\n"
                      "  <link rel=\"self\" href=\"%.*sfeed.xml\"/>\n"
                      "  <updated>%.*s</updated>\n"
                      "  <author><name>%.*s</name></author>\n",
                      STR_ARG(catalog_xml_escape(scratch.arena, title)), STR_ARG(home), STR_ARG(home), STR_ARG(home),
                      STR_ARG(updated), STR_ARG(catalog_xml_escape(scratch.arena, title)));
    for (u64 i = 0; i < count; i += 1) {
        const CatalogPage* page = pages[i];
        String url = catalog_xml_escape(scratch.arena, catalog_page_url(scratch.arena, site_url, root, page->path));
        String entry_title = catalog_xml_escape(scratch.arena, catalog_plain_title(scratch.arena, page->title));
        String entry_updated = catalog_atom_date(scratch.arena, page->modified.size ? page->modified : page->created);
        string_list_pushf(scratch.arena, &out,
                          "  <entry>\n"
                          "    <title>%.*s</title>\n"
                          "    <link rel=\"alternate\" href=\"%.*s\"/>\n"
                          "    <id>%.*s</id>\n"
                          "    <published>%.*s</published>\n"
                          "    <updated>%.*s</updated>\n",
                          STR_ARG(entry_title), STR_ARG(url), STR_ARG(url),
                          STR_ARG(catalog_atom_date(scratch.arena, page->created)), STR_ARG(entry_updated));
        if (page->summary.size) {
            string_list_pushf(scratch.arena, &out, "    <summary>%.*s</summary>\n",
                              STR_ARG(catalog_xml_escape(scratch.arena, page->summary)));
        }
        for (StringNode* c = page->categories.first; c; c = c->next) {
            string_list_pushf(scratch.arena, &out, "    <category term=\"%.*s\"/>\n",
                              STR_ARG(catalog_xml_escape(scratch.arena, c->string)));
        }
        string_list_push(scratch.arena, &out, S("  </entry>\n"));
    }
    string_list_push(scratch.arena, &out, S("</feed>\n"));
    return string_list_join(arena, &out);
}

// ---- Category pages --------------------------------------------------------------------

String catalog_category_path(Arena* arena, String category) {
    Scratch scratch(arena);
    return string_format(arena, "/categories/%.*s.html", STR_ARG(page_category_slug(scratch.arena, category)));
}


// A page of the site's theme at `path` (absolute), titled `title` (plain
// text), with an `h1` of the title in its body; gives the element the
// content goes into.
static HtmlNode* catalog_page_frame(Arena* arena, const Site* site, HtmlPage* page, String path, String title) {
    page->path = path;
    PageBuilder builder = page_builder(site, arena);
    build_page_skeleton(&builder, page);
    HtmlNode* document = page->document.root;
    String shown = html_escape_lt(arena, title);
    HtmlNode* head_title = html_find_last_by_tag(document, HTML_TAG_TITLE);
    if (html_is_nil(head_title)) {
        head_title = html_element_create(arena, HTML_TAG_TITLE, String{});
    } else {
        html_detach(head_title);
        HtmlNode* content = html_find_kind(head_title, HTML_NODE_CONTENT);
        while (!html_is_nil(content->first_child)) html_detach(content->first_child);
        content->text = String{};
    }
    html_append_text(arena, head_title, shown);
    html_append_to_content(html_find_last_by_tag(document, HTML_TAG_HEAD), head_title);
    page->title = title;
    HtmlNode* holder = html_element_create(arena, HTML_TAG_DIV, String{});
    html_add_class(arena, holder, S("cat-page"));
    html_append_to_content(holder, html_element_create(arena, HTML_TAG_H1, shown));
    html_append_to_content(html_find_by_attribute(document, HTML_ATTR_ID, S("b_w")), holder);
    return holder;
}

static HtmlNode* catalog_link(Arena* arena, const Site* site, String path, String text) {
    HtmlNode* link = html_element_create(arena, HTML_TAG_A, text);
    String href = resolve_link(arena, path, site->settings.root, site->settings.deploy);
    html_set_attribute(arena, link, HTML_ATTR_HREF, catalog_attribute(arena, href));
    return link;
}

static bool catalog_pair_before(const CatalogPair& a, const CatalogPair& b) {
    int order = catalog_compare(a.slug, b.slug);
    if (order != 0) return order < 0;
    return catalog_newer(a.page, b.page);
}

// Every (category, page) of the catalog, by category file name, then
// newest first (undated pages last, in document order): one sort, however
// many categories the site has.
static const CatalogPair* catalog_pairs(Arena* arena, const SiteCatalog* catalog, u64* count) {
    u64 n = 0;
    for (const CatalogPage* page = catalog->first; page; page = page->next) n += page->categories.node_count;
    CatalogPair* pairs = push_array<CatalogPair>(arena, n + 1);
    u64 k = 0;
    for (const CatalogPage* page = catalog->first; page; page = page->next) {
        for (StringNode* c = page->categories.first; c; c = c->next) {
            pairs[k++] = CatalogPair{page_category_slug(arena, c->string), c->string, page};
        }
    }
    std::sort(pairs, pairs + n, catalog_pair_before);
    *count = n;
    return pairs;
}

// The page of one category: `pairs` are its pages, newest first.
static bool catalog_write_category(Arena* arena, const Site* site, const CatalogPair* pairs, u64 count) {
    Scratch scratch(arena);
    String root = site->settings.root;
    HtmlPage page = {};
    String path = string_format(scratch.arena, "%.*s" CATALOG_CATEGORIES_DIR "%.*s.html", STR_ARG(root),
                                STR_ARG(pairs[0].slug));
    HtmlNode* holder = catalog_page_frame(scratch.arena, site, &page, path,
                                          string_format(scratch.arena, "Category: %.*s", STR_ARG(pairs[0].name)));
    HtmlNode* list = html_element_create(scratch.arena, HTML_TAG_UL, String{});
    for (u64 i = 0; i < count; i += 1) {
        const CatalogPage* listed = pairs[i].page;
        HtmlNode* item = html_element_create(scratch.arena, HTML_TAG_LI, String{});
        if (listed->created.size) {
            HtmlNode* time = html_element_create(scratch.arena, HTML_TAG_TIME, string_prefix(listed->created, 10));
            html_set_attribute(scratch.arena, time, HTML_ATTR_DATETIME, listed->created);
            html_append_to_content(item, time);
            html_append_text(scratch.arena, item, S(" "));
        }
        html_append_to_content(item, catalog_link(scratch.arena, site, listed->path, listed->title));
        html_append_to_content(list, item);
    }
    html_append_to_content(holder, list);
    HtmlNode* back = html_element_create(scratch.arena, HTML_TAG_P, String{});
    html_append_to_content(back, catalog_link(scratch.arena, site, S("/categories/index.html"), S("All categories")));
    html_append_to_content(holder, back);
    return html_write_file(scratch.arena, &page);
}

// The index of categories, by file name, each with its number of pages.
static bool catalog_write_category_index(Arena* arena, const Site* site, const CatalogPair* pairs, u64 count) {
    Scratch scratch(arena);
    HtmlPage page = {};
    String path = string_format(scratch.arena, "%.*s" CATALOG_CATEGORIES_DIR "index.html", STR_ARG(site->settings.root));
    HtmlNode* holder = catalog_page_frame(scratch.arena, site, &page, path, S("Categories"));
    HtmlNode* list = html_element_create(scratch.arena, HTML_TAG_UL, String{});
    for (u64 start = 0, end = 0; start < count; start = end) {
        for (end = start + 1; end < count && string_equal(pairs[end].slug, pairs[start].slug);) end += 1;
        HtmlNode* item = html_element_create(scratch.arena, HTML_TAG_LI, String{});
        String href = string_format(scratch.arena, "/categories/%.*s.html", STR_ARG(pairs[start].slug));
        String shown = html_escape_lt(scratch.arena, pairs[start].name);
        html_append_to_content(item, catalog_link(scratch.arena, site, href, shown));
        html_append_text(scratch.arena, item, string_format(scratch.arena, " (%llu)", (unsigned long long)(end - start)));
        html_append_to_content(list, item);
    }
    html_append_to_content(holder, list);
    return html_write_file(scratch.arena, &page);
}

u64 site_catalog_write(Arena* arena, const Site* site, const SiteCatalog* catalog) {
    Scratch scratch(arena);
    const SiteSettings* settings = &site->settings;
    String root = settings->root;
    u64 failures = 0;
    if (catalog_has_feed(settings)) {
        String sitemap = catalog_sitemap_text(scratch.arena, catalog, settings->site_url, root);
        failures += !os_write_file_atomic(string_format(scratch.arena, "%.*s" CATALOG_SITEMAP_FILE, STR_ARG(root)), sitemap);
        String robots_path = string_format(scratch.arena, "%.*s" CATALOG_ROBOTS_FILE, STR_ARG(root));
        String robots = os_read_whole_file(scratch.arena, robots_path);
        bool own = os_path_properties(robots_path).exists && !string_starts_with(robots, S(CATALOG_ROBOTS_MARK), 0);
        if (!own) failures += !os_write_file_atomic(robots_path, catalog_robots_text(scratch.arena, settings->site_url));
        String feed = catalog_feed_text(scratch.arena, catalog, settings->site_url, root, settings->site_title);
        failures += !os_write_file_atomic(string_format(scratch.arena, "%.*s" CATALOG_FEED_FILE, STR_ARG(root)), feed);
    }
    u64 count = 0;
    const CatalogPair* pairs = catalog_pairs(scratch.arena, catalog, &count);
    for (u64 start = 0, end = 0; start < count; start = end) {
        for (end = start + 1; end < count && string_equal(pairs[end].slug, pairs[start].slug);) end += 1;
        failures += !catalog_write_category(scratch.arena, site, pairs + start, end - start);
    }
    if (count) failures += !catalog_write_category_index(scratch.arena, site, pairs, count);
    return failures;
}
