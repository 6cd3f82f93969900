// The pages of a build as the site-wide files need them: the sitemap and
// robots.txt for search engines, the Atom feed, the category pages. Pages
// are added in document order as the build commits them; the files are
// written once every page is known. Holds a few hundred bytes per page (no
// page text: the search index is streamed, see search_index.h).
#pragma once

#include "base/arena.h"
#include "base/string.h"
#include "site/page_facts.h"
#include "site/site.h"

struct CatalogPage {
    CatalogPage* next;
    String path;      // absolute output path of the page, under "<root>html/"
    String title;     // as the page shows it ("&lt;" for "<")
    String created;   // HTML date ("2024-03-15" or "2024-03-15T10:30:00"); empty when none
    String modified;  // the same
    StringList categories;
    String summary;   // plain text
    u64 order;        // place in document order, from 0
};

struct SiteCatalog {
    Arena* arena;  // holds the pages; made on the first add
    CatalogPage* first;
    CatalogPage* last;
    u64 count;
};

#define CATALOG_FEED_ENTRIES 20
#define CATALOG_SITEMAP_FILE "html/sitemap.xml"   // under the root
#define CATALOG_ROBOTS_FILE "html/robots.txt"
#define CATALOG_FEED_FILE "html/feed.xml"
#define CATALOG_CATEGORIES_DIR "html/categories/"
// The first line of a robots.txt the build wrote: such a file is the
// build's to rewrite; any other is the site's own and left alone.
#define CATALOG_ROBOTS_MARK "# Written by kavsite: a robots.txt of your own in html/ replaces it."

void site_catalog_add(SiteCatalog* catalog, String path, String title, const PageFacts* facts);
void site_catalog_release(SiteCatalog* catalog);

// The public address of a page: `site_url` (without its trailing "/")
// followed by the page's site-absolute path, bytes that may not stand in a
// URL percent-encoded.
String catalog_page_url(Arena* arena, String site_url, String root, String path);
// An Atom or RFC 3339 date-time of an HTML date: "2024-03-15" gives
// "2024-03-15T00:00:00Z", "2024-03-15T10:30:00" "2024-03-15T10:30:00Z".
String catalog_atom_date(Arena* arena, String html_date);
// "&", "<", ">", "\"" and "'" written as entities.
String catalog_xml_escape(Arena* arena, String text);

// sitemap.xml: the home page, every page in document order with lastmod
// from its last modification date, else its creation date (none when it
// has neither), then the category pages.
String catalog_sitemap_text(Arena* arena, const SiteCatalog* catalog, String site_url, String root);
// robots.txt that allows everything and names the sitemap.
String catalog_robots_text(Arena* arena, String site_url);
// The Atom feed: the CATALOG_FEED_ENTRIES newest pages by creation date
// (ties in document order; pages without one are left out), each with its
// title, link, id (its URL), updated (last modification, else creation)
// and its first paragraph as summary. The feed's updated is its newest
// entry's, so a build of the same documents gives the same feed.
String catalog_feed_text(Arena* arena, const SiteCatalog* catalog, String site_url, String root, String site_title);

// Writes the site-wide files of `catalog` under the site's root: with
// deploy and a site_url the sitemap, robots.txt (unless the site has one of
// its own) and the feed; always the category pages (one per category, its
// pages newest first with their dates, then the undated ones; names that
// give the same file name, "News" and "news", share one) and their index. A failed write
// counts one; returns the count.
u64 site_catalog_write(Arena* arena, const Site* site, const SiteCatalog* catalog);

// The site-absolute form ("/categories/<slug>.html") of a category's page,
// for page_link.
String catalog_category_path(Arena* arena, String category);
// Adds the feed's link (`link rel="alternate"` of type Atom) to the head
// every page copies.
void site_link_feed(Site* site);
// True when the build writes a feed (deploy and a site_url): pages then
// link it from their head.
bool catalog_has_feed(const SiteSettings* settings);
