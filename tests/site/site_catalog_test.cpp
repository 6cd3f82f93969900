// What the site-wide files read of each page (dates, categories, summary,
// words) and the texts they are written with: category file names, public
// URLs, Atom dates, XML escapes, JSON strings of the search index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/page_facts.h"
#include "site/search.h"
#include "site/site_catalog.h"
#include "site_test_support.h"
#include "support/strings.h"

using namespace site_test;
using kavsite_test::from;
using kavsite_test::str;

namespace {

struct Catalog : ::testing::Test {
    Arena* arena = arena_create(GB(1), KB(64));
    ~Catalog() override { arena_release(arena); }
};

TEST_F(Catalog, FactsOfADocument) {
    struct Case {
        const char* name;
        const char* source;
        const char* created;
        const char* modified;
        std::vector<std::string> categories;
        const char* summary;
        const char* headings;
        const char* text;
    };
    const Case cases[] = {
        {"header keys, the first paragraph, a described link read as its text",
         "``\ntitle: T\ncreation_date: 2024/03/05\nlast_modification_date: 2024-04-02 14:30\ncategory: a b; ;c\n"
         "  The excerpt is not the body.\n``\nFirst\n  See \"https://x.org\"(the site) now,\n  on two lines.\n  Second one.\n",
         // Each line of the body is a paragraph of its own.
         "2024-03-05", "2024-04-02T14:30:00", {"a b", "c"}, "See the site now,", "First",
         "First See the site now, on two lines. Second one."},
        {"no header: nothing but the words; headings one per line",
         "One\n  text\nTwo\n    Sub\n", "", "", {}, "text", "One\nTwo\nSub", "One text Two Sub"},
        {"a date that is no day gives none", "``\ncreation_date: 2024-13-01\n``\nH\n", "", "", {}, "", "H", "H"},
    };
    for (const Case& c : cases) {
        KavParseResult document = parse(arena, c.source);
        PageFacts facts = page_facts(arena, &document);
        EXPECT_EQ(str(facts.created), c.created) << c.name;
        EXPECT_EQ(str(facts.modified), c.modified) << c.name;
        std::vector<std::string> categories;
        for (StringNode* n = facts.categories.first; n; n = n->next) categories.push_back(str(n->string));
        EXPECT_EQ(categories, c.categories) << c.name;
        EXPECT_EQ(str(facts.summary), c.summary) << c.name;
        EXPECT_EQ(str(facts.headings), c.headings) << c.name;
        EXPECT_EQ(str(facts.text), c.text) << c.name;
    }
}

// A long body keeps the start of its text, cut at a word, within the bound.
TEST_F(Catalog, TextIsBounded) {
    std::string source = "H\n";
    for (int i = 0; i < 2000; i += 1) source += "  word" + std::to_string(i) + " and more\n";
    KavParseResult document = parse(arena, source);
    PageFacts facts = page_facts(arena, &document);
    EXPECT_LE(facts.text.size, (u64)PAGE_FACTS_TEXT_MAX);
    EXPECT_GT(facts.text.size, (u64)PAGE_FACTS_TEXT_MAX - 40);
    EXPECT_EQ(str(facts.text).rfind("H word0 and more word1 ", 0), 0u);
    EXPECT_LE(facts.summary.size, (u64)PAGE_FACTS_SUMMARY_MAX);
}

// A category line of many pieces gives pages (and linked chips) to its
// first PAGE_FACTS_CATEGORIES_MAX only; the others stay chips.
TEST_F(Catalog, CategoriesOfALineAreBounded) {
    std::string source = "``\ncategory: ";
    for (int i = 0; i < 40; i += 1) source += "c" + std::to_string(i) + ";";
    source += "\n``\nH\n";
    KavParseResult document = parse(arena, source);
    PageFacts facts = page_facts(arena, &document);
    EXPECT_EQ(facts.categories.node_count, (u64)PAGE_FACTS_CATEGORIES_MAX);
    EXPECT_EQ(str(facts.categories.last->string), "c31");
    Site* site = make_site("/site/");
    std::string html = convert_body(arena, site, document);
    size_t links = 0, spans = 0;
    for (size_t at = html.find("<a class=\"cat-it\""); at != std::string::npos; at = html.find("<a class=\"cat-it\"", at + 1)) links += 1;
    for (size_t at = html.find("<span class=\"cat-it\""); at != std::string::npos; at = html.find("<span class=\"cat-it\"", at + 1)) spans += 1;
    EXPECT_EQ(links, (size_t)PAGE_FACTS_CATEGORIES_MAX);
    EXPECT_EQ(spans, 40u - PAGE_FACTS_CATEGORIES_MAX);
    EXPECT_NE(html.find("/categories/c31.html"), std::string::npos);
    EXPECT_EQ(html.find("/categories/c32.html"), std::string::npos);
    arena_release(site->arena);
}

TEST_F(Catalog, Texts) {
    struct Slug {
        const char* category;
        const char* slug;
    } slugs[] = {{"Tips & Tricks", "tips-tricks"}, {"news", "news"}, {"--", "category"}, {"C++", "c"},
                 {"Caf\xC3\xA9 2024", "caf\xC3\xA9-2024"}, {"x<y", "x-y"}};
    for (const Slug& s : slugs) EXPECT_EQ(str(page_category_slug(arena, string_from_cstr(s.category))), s.slug);

    String root = S("/srv/site/");
    EXPECT_EQ(str(catalog_page_url(arena, S("https://ex.org/"), root, S("/srv/site/html/notes/a b.html"))),
              "https://ex.org/notes/a%20b.html");
    EXPECT_EQ(str(catalog_page_url(arena, S("https://ex.org/blog"), root, S("/srv/site/html/caf\xC3\xA9.html"))),
              "https://ex.org/blog/caf%C3%A9.html");
    EXPECT_EQ(str(catalog_atom_date(arena, S("2024-03-05"))), "2024-03-05T00:00:00Z");
    EXPECT_EQ(str(catalog_atom_date(arena, S("2024-03-05T10:30:00"))), "2024-03-05T10:30:00Z");
    EXPECT_EQ(str(catalog_xml_escape(arena, S("a<b>&\"c'\x01"))), "a&lt;b&gt;&amp;&quot;c&apos; ");
    EXPECT_EQ(str(search_json_string(arena, S("a\"b\\c\nd\x01"))), "\"a\\\"b\\\\c\\nd\\u0001\"");
}

// The feed takes the newest pages by creation date, in document order for
// equal dates; pages without a date stay out of it, not out of the sitemap.
TEST_F(Catalog, FeedOrderAndSitemap) {
    SiteCatalog catalog = {};
    const char* pages[][3] = {{"a", "2024-01-02", ""}, {"b", "", ""}, {"c", "2024-01-03", "2024-02-01"},
                              {"d", "2024-01-02", ""}, {"e", "2024-01-02T08:00:00", ""}};
    for (auto& p : pages) {
        PageFacts facts = {};
        facts.created = string_from_cstr(p[1]);
        facts.modified = string_from_cstr(p[2]);
        std::string path = std::string("/srv/site/html/") + p[0] + ".html";
        site_catalog_add(&catalog, string_copy(arena, from(path)), string_from_cstr(p[0]), &facts);
    }
    std::string feed = str(catalog_feed_text(arena, &catalog, S("https://ex.org"), S("/srv/site/"), S("T")));
    std::vector<size_t> at;
    for (const char* name : {"c", "e", "a", "d"}) at.push_back(feed.find("<title>" + std::string(name) + "</title>"));
    for (size_t i = 0; i < at.size(); i += 1) EXPECT_NE(at[i], std::string::npos) << i << feed;
    for (size_t i = 1; i < at.size(); i += 1) EXPECT_LT(at[i - 1], at[i]) << feed;
    EXPECT_EQ(feed.find("<title>b</title>"), std::string::npos);
    EXPECT_NE(feed.find("  <updated>2024-02-01T00:00:00Z</updated>\n"), std::string::npos) << feed;
    std::string sitemap = str(catalog_sitemap_text(arena, &catalog, S("https://ex.org"), S("/srv/site/")));
    EXPECT_NE(sitemap.find("<url><loc>https://ex.org/b.html</loc></url>"), std::string::npos) << sitemap;
    EXPECT_NE(sitemap.find("<url><loc>https://ex.org/c.html</loc><lastmod>2024-02-01</lastmod></url>"),
              std::string::npos);
    site_catalog_release(&catalog);
}

}  // namespace
