#!/usr/bin/env python3
"""The site-wide files of a deployed build with site_url: sitemap.xml,
robots.txt and the Atom feed, read with an XML parser; and what a build
without them leaves out.

Usage: site_files_test.py --kavsite PATH
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

KAVSITE = None
SM = "{http://www.sitemaps.org/schemas/sitemap/0.9}"
ATOM = "{http://www.w3.org/2005/Atom}"
URL = "https://example.org/blog/"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def kavsite(cwd, *args):
    r = subprocess.run([KAVSITE, "consent_url=https://127.0.0.1:1/save", *args], cwd=cwd,
                       capture_output=True, text=True, timeout=120)
    return r


def make_docs(docs):
    # 22 dated pages (one per day), so the feed must choose its 20 newest;
    # the day order is not the document order.
    for i in range(22):
        day = (i * 7) % 22 + 1
        write(f"{docs}/post{i:02d}.kav",
              "``\n"
              f"title: Post of day {day}\n"
              f"creation_date: 2024-01-{day:02d}\n"
              + ("last_modification_date: 2024-02-10 09:30\n" if day == 5 else "")
              + "category: news; Tips & Tricks\n"
              f"output_path: posts/day{day:02d}.html\n"
              "``\n"
              f"Day {day}\n"
              f"  First words of day {day} & more <b>.\n"
              "  A second paragraph.\n")
    write(f"{docs}/undated.kav",
          "``\ntitle: No date <here>\noutput_path: \"misc/undated page.html\"\n``\nHeading\n  Text.\n")
    write(f"{docs}/draft.kav", "``\nstatus: draft\noutput_path: misc/draft.html\n``\nNo\n")


class SiteFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.docs = os.path.join(self.dir, "docs")
        self.site = os.path.join(self.dir, "site")
        make_docs(self.docs)

    def tearDown(self):
        self.tmp.cleanup()

    def build(self, *args):
        r = kavsite(self.dir, "targ_p=docs", "root_p=site", *args)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r

    def published(self):
        """The site-absolute paths of the pages written, raw views left out."""
        html = os.path.join(self.site, "html")
        pages = []
        for folder, _, files in os.walk(html):
            if "shared" in os.path.relpath(folder, html).split(os.sep):
                continue
            for name in files:
                if name.endswith(".html") and not name.startswith("raw_"):
                    pages.append("/" + os.path.relpath(os.path.join(folder, name), html))
        return sorted(pages)

    def test_sitemap_robots_and_feed(self):
        self.build("deploy", "site_url=" + URL, "site_title=Blog & Co")
        html = os.path.join(self.site, "html")

        # Every published page, with an absolute URL, exactly once.
        tree = ET.parse(os.path.join(html, "sitemap.xml"))
        root = tree.getroot()
        self.assertEqual(root.tag, SM + "urlset")
        locs = [u.findtext(SM + "loc") for u in root.findall(SM + "url")]
        self.assertEqual(len(locs), len(set(locs)))
        for loc in locs:
            self.assertTrue(loc.startswith(URL), loc)
        expected = set()
        for path in self.published():
            if path == "/index.html":
                expected.add(URL)
            else:
                expected.add(URL + path[1:].replace(" ", "%20"))
        self.assertEqual(set(locs), expected)
        self.assertNotIn(URL + "misc/draft.html", locs)
        lastmod = {u.findtext(SM + "loc"): u.findtext(SM + "lastmod") for u in root.findall(SM + "url")}
        self.assertEqual(lastmod[URL + "posts/day03.html"], "2024-01-03")
        self.assertEqual(lastmod[URL + "posts/day05.html"], "2024-02-10T09:30:00Z", "last modification wins")
        self.assertIsNone(lastmod[URL + "misc/undated%20page.html"])

        with open(os.path.join(html, "robots.txt"), encoding="utf-8") as f:
            self.assertIn("\nSitemap: https://example.org/blog/sitemap.xml\n", f.read())

        # Atom: the 20 newest by creation date, with the required elements.
        feed = ET.parse(os.path.join(html, "feed.xml")).getroot()
        self.assertEqual(feed.tag, ATOM + "feed")
        for required in ("id", "title", "updated"):
            self.assertTrue(feed.findtext(ATOM + required), required)
        self.assertEqual(feed.findtext(ATOM + "title"), "Blog & Co")
        self.assertTrue(feed.find(ATOM + "author/" + ATOM + "name").text)
        entries = feed.findall(ATOM + "entry")
        self.assertEqual(len(entries), 20)
        days = []
        for e in entries:
            for required in ("id", "title", "updated", "summary"):
                self.assertTrue(e.findtext(ATOM + required), required)
            link = e.find(ATOM + "link").get("href")
            self.assertTrue(link.startswith(URL + "posts/day"), link)
            self.assertEqual(e.findtext(ATOM + "id"), link)
            self.assertRegex(e.findtext(ATOM + "updated"), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
            day = int(re.search(r"day(\d+)", link).group(1))
            days.append(day)
            self.assertEqual(e.findtext(ATOM + "title"), f"Post of day {day}")
            self.assertEqual(e.findtext(ATOM + "summary"), f"First words of day {day} & more <b>.")
        self.assertEqual(days, list(range(22, 2, -1)), "newest first, the two oldest left out")
        self.assertEqual(feed.findtext(ATOM + "updated"), "2024-02-10T09:30:00Z")

        # Every page (and only a build with a feed) links the feed from its head.
        for path in self.published():
            with open(os.path.join(html, path[1:]), encoding="utf-8") as f:
                head = f.read().split("</head>")[0]
            self.assertIn('type="application/atom+xml"', head, path)
            self.assertIn('href="/feed.xml"', head, path)

    def test_robots_of_the_site_kept_and_nothing_without_site_url(self):
        write(os.path.join(self.site, "html/robots.txt"), "User-agent: *\nDisallow: /private/\n")
        self.build("deploy", "site_url=" + URL)
        with open(os.path.join(self.site, "html/robots.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "User-agent: *\nDisallow: /private/\n")

        # A local build, or a deployed one without address: no such files,
        # and pages without the feed's link.
        for args in ((), ("deploy",)):
            for name in ("sitemap.xml", "feed.xml"):
                path = os.path.join(self.site, "html", name)
                if os.path.exists(path):
                    os.remove(path)
            self.build(*args)
            for name in ("sitemap.xml", "feed.xml"):
                self.assertFalse(os.path.exists(os.path.join(self.site, "html", name)), (args, name))
            with open(os.path.join(self.site, "html/posts/day01.html"), encoding="utf-8") as f:
                self.assertNotIn("application/atom+xml", f.read(), args)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--kavsite", required=True)
    args, rest = parser.parse_known_args()
    KAVSITE = os.path.abspath(args.kavsite)
    unittest.main(argv=[sys.argv[0]] + rest)
