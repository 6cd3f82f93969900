#!/usr/bin/python3
"""Site features checked in a real browser: category chips lead to their
category pages, and those pages link back; ids stay unique on them. The
home page's search box finds a page by a word of its body (a word that is
in no title or heading) and opens it; every page's menu leads to the box.

Builds the example site twice, for local viewing (file://) and with
`deploy` (served over HTTP on 127.0.0.1), and drives Debian's headless
Chromium over the DevTools protocol (the helpers of browser_test.py).

A site of code blocks in seven languages is built as well: its highlighted
code, its category pages and the home page with search results pass axe's
color-contrast rule (axe-core from npm, see scripts/install-deps.sh; the
check is skipped, and says so, when it is not installed).

  /usr/bin/python3 tests/browser/features_test.py --kavsite BIN --example DIR --out DIR [--axe axe.min.js]

Exit status 0 when every check passed, 1 otherwise, 77 (skipped) when no
Chromium is installed.
"""

import argparse
import asyncio
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as bt  # noqa: E402

# Every chip of the page: its text and where its link goes.
CHIPS = r"""[...document.querySelectorAll('.cat-it')].map(a => ({text: a.textContent.trim(), href: a.href || ''}))"""

# A category page: its heading, its links, and any id used twice.
CATEGORY_PAGE = r"""(() => {
  const ids = new Map();
  for (const el of document.querySelectorAll('[id]')) ids.set(el.id, (ids.get(el.id) || 0) + 1);
  return {
    h1: (document.querySelector('.cat-page h1') || {}).textContent || '',
    links: [...document.querySelectorAll('.cat-page li a')].map(a => a.href),
    dates: [...document.querySelectorAll('.cat-page li time')].map(t => t.getAttribute('datetime')),
    duplicates: [...ids].filter(([id, n]) => n > 1).map(([id]) => id),
  };
})()"""


class Failures(list):
    def check(self, ok, message):
        if not ok:
            self.append(message)


async def check_categories(tab, name, root, base_url, failures):
    """Loads every page with chips, follows each chip's link, and checks the
    category page it reaches lists the page, newest first."""
    pages = [p for p in bt.site_pages(root) if not p.startswith("categories/")]
    chips_seen = 0
    for page in pages:
        url = base_url + page
        if not await tab.load(url, 1280):
            failures.append("%s %s: %s" % (name, page, "; ".join(tab.errors)))
            continue
        for chip in await tab.evaluate(CHIPS):
            chips_seen += 1
            where = "%s %s chip %r" % (name, page, chip["text"])
            failures.check(chip["href"], where + ": the chip links nowhere")
            if not chip["href"]:
                continue
            ok = await tab.load(chip["href"], 1280)
            failures.check(ok and not tab.errors, where + ": " + "; ".join(tab.errors))
            if not ok:
                continue
            info = await tab.evaluate(CATEGORY_PAGE)
            failures.check(info["h1"] == "Category: " + chip["text"], where + ": heading %r" % info["h1"])
            failures.check(url in info["links"], where + ": %s is not listed on %s" % (url, chip["href"]))
            failures.check(not info["duplicates"], where + ": ids used twice: %s" % info["duplicates"])
            dated = [d for d in info["dates"] if d]
            failures.check(dated == sorted(dated, reverse=True), where + ": not newest first: %s" % dated)
            # Every page the category lists opens.
            for link in info["links"]:
                ok = await tab.load(link, 1280)
                failures.check(ok and not tab.errors, where + ": listed %s: %s" % (link, "; ".join(tab.errors)))
    failures.check(chips_seen > 0, name + ": no category chip on any page")
    index = base_url + "categories/index.html"
    ok = await tab.load(index, 1280)
    failures.check(ok and not tab.errors, name + ": the index of categories: " + "; ".join(tab.errors))
    return chips_seen


def index_pages(root):
    """The search index the build wrote: [path, title, headings, text] per page."""
    with open(os.path.join(root, "html", "shared", "js", "search_index.js"), encoding="utf-8") as f:
        text = f.read()
    head = "window.KAVSITE_SEARCH="
    assert text.startswith(head) and text.rstrip().endswith(";"), text[:80]
    return json.loads(text[len(head):].rstrip().rstrip(";"))


def body_word(pages):
    """A word of one page's text that no other page, title or heading holds."""
    for path, title, headings, text in pages:
        for word in text.split():
            w = word.strip(".,;:!?()\"'").lower()
            if len(w) < 6 or not w.isalpha():
                continue
            if w in title.lower() or w in headings.lower():
                continue
            holders = [p for p in pages if w in (p[1] + " " + p[2] + " " + p[3]).lower()]
            if len(holders) == 1:
                return w, path
    return None, None


# Types `word` into the search box (the index loads on focus) and waits for
# the results: their links, and the time from the input to the list.
SEARCH = r"""(async (word) => {
  const input = document.getElementById('kv-search-input');
  const list = document.getElementById('kv-search-results');
  if (!input || !list) return {error: 'no search box'};
  input.focus();
  for (let i = 0; i < 200 && !window.KAVSITE_SEARCH; i++) await new Promise(r => setTimeout(r, 25));
  if (!window.KAVSITE_SEARCH) return {error: 'the index did not load'};
  const start = performance.now();
  input.value = word;
  input.dispatchEvent(new Event('input'));
  let ms = null;
  for (let i = 0; i < 200 && !list.children.length; i++) await new Promise(r => setTimeout(r, 5));
  ms = performance.now() - start;
  return {links: [...list.querySelectorAll('a')].map(a => a.href), ms: ms};
})"""


async def check_search(tab, name, root, base_url, failures):
    pages = index_pages(root)
    built = [p for p in bt.site_pages(root) if not p.startswith("raw_") and "/raw_" not in p
             and not p.startswith("categories/") and p != "index.html"]
    failures.check(sorted(p[0] for p in pages) == sorted(built), name + ": the index does not list every page")
    word, path = body_word(pages)
    failures.check(word is not None, name + ": no word of a body to search for")
    if word is None:
        return
    ok = await tab.load(base_url + "index.html", 1280)
    failures.check(ok and not tab.errors, name + ": home page: " + "; ".join(tab.errors))
    found = await tab.evaluate(SEARCH + "(%s)" % json.dumps(word))
    if "error" in found:
        failures.append("%s: search %r: %s" % (name, word, found["error"]))
        return
    target = base_url + path
    failures.check(found["links"][:1] == [target], "%s: search %r gave %s, not %s" % (name, word, found["links"], target))
    if not found["links"]:
        return
    # The result opens the page, which holds the word.
    ok = await tab.load(found["links"][0], 1280)
    failures.check(ok and not tab.errors, name + ": the result did not open: " + "; ".join(tab.errors))
    text = await tab.evaluate("document.body.innerText.toLowerCase()")
    failures.check(word in text, "%s: %s does not show %r" % (name, found["links"][0], word))
    # The page's menu leads back to the search box, which takes the focus.
    menu = await tab.evaluate("[...document.querySelectorAll('#menu a')].filter(a => a.textContent === 'Search')"
                              ".map(a => a.href)")
    failures.check(len(menu) == 1, name + ": the menu has no Search entry: %s" % menu)
    if menu:
        ok = await tab.load(menu[0], 1280)
        await asyncio.sleep(0.3)
        focused = await tab.evaluate("document.activeElement && document.activeElement.id")
        failures.check(ok and focused == "kv-search-input", name + ": the menu's Search did not reach the box (%s)" % focused)
    return word, found["ms"]


CODE_DOCUMENT = """``
title: Code in seven languages
creation_date: 2026-01-01
category: code; tips
output_path: code/code.html
``
Languages
  ```cpp
  #include <vector>
  // a comment
  int main() { std::string s = "text"; return 42 + 0x1F; }
  class Shape { virtual double area() const = 0; };
  ```
  ```python
  def area(r):  # comment
      return 3.14 * r ** 2, "s", None
  ```
  ```sh
  for f in *.kav; do echo "$f" $HOME; done  # loop
  ```
  ```java
  public class A { @Override public String toString() { return "a" + 1; } }
  ```
  ```javascript
  const re = /ab+c/g; let n = 12.5; function f(x) { return x; }
  ```
  ```html
  <a href="x.html" class="y">link</a> <!-- note -->
  ```
  ```perl
  my $x = "s"; my @a = (1, 2); print "$x";
  ```
"""

# Shows search results on the home page, then runs axe's colour rule.
CONTRAST = r"""(async (search) => {
  if (search) {
    const input = document.getElementById('kv-search-input');
    input.focus();
    for (let i = 0; i < 200 && !window.KAVSITE_SEARCH; i++) await new Promise(r => setTimeout(r, 25));
    input.value = search; input.dispatchEvent(new Event('input'));
    await new Promise(r => setTimeout(r, 100));
  }
  const r = await axe.run(document, {runOnly: ['color-contrast']});
  return {
    violations: r.violations.flatMap(v => v.nodes.map(n => n.target.join(' ') + ': ' + n.failureSummary)),
    checked: r.passes.reduce((n, p) => n + p.nodes.length, 0),
    classes: [...new Set([...document.querySelectorAll('[class^="hl-"]')].map(e => e.className))].sort(),
    results: document.querySelectorAll('#kv-search-results li').length,
  };
})"""


async def check_contrast(tab, root, axe, failures):
    base = "file://" + root + "/html/"
    for page, search in (("code/code.html", ""), ("categories/code.html", ""), ("categories/index.html", ""),
                         ("index.html", "area")):
        ok = await tab.load(base + page, 1280)
        failures.check(ok and not tab.errors, "contrast site %s: %s" % (page, "; ".join(tab.errors)))
        await tab.evaluate(axe + ";0")
        found = await tab.evaluate(CONTRAST + "(%s)" % json.dumps(search))
        for v in found["violations"]:
            failures.append("contrast site %s: %s" % (page, v))
        failures.check(found["checked"] > 0, "contrast site %s: axe checked nothing" % page)
        if page.startswith("code/"):
            wanted = ["hl-c", "hl-f", "hl-k", "hl-n", "hl-s", "hl-v"]
            failures.check(found["classes"] == wanted, "contrast site: highlighted kinds %s" % found["classes"])
        if search:
            failures.check(found["results"] > 0, "contrast site: the search for %r found nothing" % search)


async def run(args, chromium, sites, contrast=None):
    failures = Failures()
    counts = []

    async def work(devtools):
        tab = await bt.Tab.open(devtools)
        for name, root, base_url in sites:
            counts.append((name, await check_categories(tab, name, root, base_url, failures)))
            counts.append((name, await check_search(tab, name, root, base_url, failures)))
        if contrast:
            await check_contrast(tab, contrast[0], contrast[1], failures)
    await bt.with_browser(chromium, args.out, work, "kavsite_features_")
    return failures, counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kavsite", required=True)
    parser.add_argument("--example", required=True, help="examples/site")
    parser.add_argument("--out", required=True, help="work folder")
    parser.add_argument("--axe", default="", help="axe.min.js of axe-core")
    args = parser.parse_args()
    chromium = bt.find_chromium()
    if not chromium:
        print("SKIP: chromium is not installed (scripts/install-deps.sh installs it)")
        return bt.SKIP
    args.out = os.path.abspath(args.out)
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    local = os.path.join(args.out, "example-local")
    deploy = os.path.join(args.out, "example-deploy")
    for copy in (local, deploy):
        shutil.copytree(args.example, copy)
    bt.run_kavsite(args.kavsite, os.path.join(local, "documents"), local + "/", [])
    bt.run_kavsite(args.kavsite, os.path.join(deploy, "documents"), deploy + "/", ["deploy"])
    contrast = None
    if args.axe and os.path.exists(args.axe):
        code = os.path.join(args.out, "code")
        os.makedirs(os.path.join(code, "docs"))
        with open(os.path.join(code, "docs", "code.kav"), "w") as f:
            f.write(CODE_DOCUMENT)
        bt.run_kavsite(args.kavsite, os.path.join(code, "docs"), os.path.join(code, "site") + "/", [])
        with open(args.axe, encoding="utf-8") as f:
            contrast = (os.path.join(code, "site"), f.read())
    else:
        print("axe-core not found (%s): colour contrast not checked" % (args.axe or "no --axe"))
    server = bt.serve(os.path.join(deploy, "html"))
    sites = [
        ("example-local", local, "file://" + local + "/html/"),
        ("example-deploy", deploy, "http://127.0.0.1:%d/" % server.server_address[1]),
    ]
    try:
        failures, counts = asyncio.run(run(args, chromium, sites, contrast))
    finally:
        server.shutdown()
    for line in failures:
        print("FAIL: " + line)
    print("chips followed, searches (word, ms): %s; %d failed checks" % (json.dumps(counts), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
