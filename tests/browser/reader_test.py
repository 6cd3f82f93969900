#!/usr/bin/python3
"""Pages read as a keyboard user, a screen reader and a validator would.

Builds the example site, a new site root with one document and a test site
whose documents hold the hard cases (embedded HTML, pictures of every
format, bare URLs, checkboxes, notes, wide tables, a folder with a space,
a heading in a closed toggle, a date without a time). Debian's Chromium,
headless and driven over the DevTools protocol with scrollbars shown,
loads every page 1280 and 390 pixels wide and checks on each:

  - axe-core finds no critical or serious violation;
  - one `main` and one `h1`;
  - nothing scrolls sideways;
  - a Tab shows a focus ring (the first Tab reaches the skip link).

On the test site: the table of content's entry for a heading in a closed
toggle opens the toggle; with pictures blocked, every picture keeps the
shape its width and height give it; embedded HTML keeps its text and shows
no script or hidden content. On a throttled link, the text face's swap moves nothing
(cumulative layout shift at most 0.01). Every page of the example site and
of the test site passes the W3C Nu HTML Checker with no error.

axe-core and vnu-jar come from the npm registry at the versions pinned
below, installed into --tools on first use.

  /usr/bin/python3 tests/browser/reader_test.py --kavsite BIN --example DIR --out DIR --tools DIR

Exit status 0 when every check passed, 1 otherwise, 77 (skipped) when
Chromium, npm or Java is missing, or the tools cannot be installed.
"""

import argparse
import asyncio
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as bt  # noqa: E402  the DevTools driver and site helpers

SKIP = 77
AXE_VERSION = "4.11.0"
VNU_VERSION = "26.10.12"
WIDTHS = (1280, 390)


# ---- Tools ---------------------------------------------------------------------------------

def install_tools(folder):
    """axe.min.js and vnu.jar, installed with npm once; None when that fails."""
    axe = os.path.join(folder, "node_modules", "axe-core", "axe.min.js")
    vnu = os.path.join(folder, "node_modules", "vnu-jar", "build", "dist", "vnu.jar")
    stamp = os.path.join(folder, "versions")
    wanted = "axe-core@%s vnu-jar@%s" % (AXE_VERSION, VNU_VERSION)
    ready = os.path.exists(stamp) and open(stamp).read() == wanted
    if not (ready and os.path.exists(axe) and os.path.exists(vnu)):
        npm = shutil.which("npm")
        if not npm:
            return None
        os.makedirs(folder, exist_ok=True)
        # --ignore-scripts: vnu-jar's own install step fetches a Java; the
        # machine's Java runs it.
        result = subprocess.run([npm, "install", "--prefix", folder, "--no-audit", "--no-fund", "--ignore-scripts",
                                 "--no-save", "axe-core@" + AXE_VERSION, "vnu-jar@" + VNU_VERSION],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        if result.returncode != 0 or not os.path.exists(axe) or not os.path.exists(vnu):
            print(result.stdout[-2000:])
            return None
        with open(stamp, "w") as f:
            f.write(wanted)
    return axe, vnu


# ---- Pictures -------------------------------------------------------------------------------

def png_bytes(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"\x40\x80\xc0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def gif_bytes(width, height):
    """One colour, LZW codes of 3 bits: a clear code before every two pixels
    keeps the code width from growing."""
    codes = []
    pixels = width * height
    for i in range(pixels):
        if i % 2 == 0:
            codes.append(4)  # clear
        codes.append(1)
    codes.append(5)  # end
    bits, count, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += 3
        while count >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        data.append(bits & 0xFF)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255]) for i in range(0, len(data), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0) +
            b"\x00\x00\x00\x30\x70\xb0\x00\x00\x00\xff\xff\xff" +
            b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02" + blocks + b"\x00\x3b")


def jpeg_from_browser(data_url):
    return base64.b64decode(data_url.split(",", 1)[1])


SVG_TEXT = ('<svg xmlns="http://www.w3.org/2000/svg" width="180" height="60" viewBox="0 0 180 60">'
            '<rect width="180" height="60" fill="#c8b99a"/></svg>')

# Made by the browser itself: WebP and JPEG of a given size.
ENCODE = r"""
((type, w, h) => {
  const c = document.createElement('canvas');
  c.width = w; c.height = h;
  const g = c.getContext('2d');
  g.fillStyle = '#6d8fa8'; g.fillRect(0, 0, w, h);
  return c.toDataURL(type, 0.8);
})
"""


# ---- The test site ------------------------------------------------------------------------------

CASES_DOCUMENT = """``
title: Hard cases
author: Ann
creation_date: 2024-05-01
category: tests
output_path: cases/hard.html
  The header's toggle.
``
Embedded HTML
  Keys ~{<kbd>Ctrl</kbd>+<kbd>C</kbd>, H<sub>2</sub>O}~ and more.
  Marks ~{<mark>marked</mark> <u>under</u> <s>struck</s> <small>small</small> <abbr title="HyperText">HTML</abbr> <code>code</code> <q>quoted</q> <cite>cited</cite> x<sup>2</sup>}~ end.
  Hidden ~{<span hidden>SECRET-HIDDEN</span><template><p>SECRET-TEMPLATE</p></template><style>.nothing{color:red}</style><script>window.kavScriptRan = 1; // SECRET-SCRIPT</script>}~ done.
  A block ~{<div class="boxed">inside a line</div>}~ here.
Pictures
    Every format
      [_"/img/wide.png"("A PNG picture")] [_"/img/wide.gif"("A GIF picture")]
      [_"/img/wide.webp"("A WebP picture")] [_"/img/wide.svg"("An SVG picture")]
      [_"/img/wide.jpg"("A JPEG picture")] [_"/img/wide.png"("" )]
      [_"/img/wide.png"] [_"/img/big.png"("A picture wider than a phone")]
      [_"/img/wide.png"("Sized" 300x50)]
Addresses
  See https://example.com/path/page.html, then https://example.org.
  . an item with https://example.net/list
|---
| Where | Address
|---
| cell  | https://example.com/cell
Boxes and notes
  Done [x] and to do [ ], and a note[*1] and a link to [#2].
    A deeper heading [#2_]
      Its text.
        Deeper still
          Its text.
Wide table
|---
| Name | A | B | C | D | E | F | G | H
|---
| a_long_cell_without_blanks_aaaaaaaaaaaaaa | b_long_cell_without_blanks_bbbbbbbbbbbbbb | c_long_cell_without_blanks_ccccccccccc | d | e | f | g | h | i
Code
  ```
  |--- a table line, 640x320 and -> arrows, indented:
      four blanks in front
  ```
Hidden parts
  ``
  A heading in a toggle
    its paragraph
  ``
[*1] The note.
"""

SPACE_DOCUMENT = """``
title: Notes with a space
creation_date: 2024-06-02
output_path: my notes/spaced.html
``
Spaced
  A page in a folder whose name has a blank.
"""


def write_test_site(folder, make_encoded):
    docs = os.path.join(folder, "docs")
    root = os.path.join(folder, "site")
    for sub in ("cases", "my notes"):
        os.makedirs(os.path.join(docs, sub), exist_ok=True)
    img = os.path.join(root, "html", "img")
    os.makedirs(img, exist_ok=True)
    with open(os.path.join(docs, "cases", "hard.kav"), "w") as f:
        f.write(CASES_DOCUMENT)
    with open(os.path.join(docs, "my notes", "spaced.kav"), "w") as f:
        f.write(SPACE_DOCUMENT)
    pictures = {"wide.png": png_bytes(240, 80), "big.png": png_bytes(900, 150), "wide.gif": gif_bytes(200, 50),
                "wide.svg": SVG_TEXT.encode(), "wide.webp": make_encoded("image/webp", 220, 110),
                "wide.jpg": make_encoded("image/jpeg", 160, 120)}
    for name, data in pictures.items():
        with open(os.path.join(img, name), "wb") as f:
            f.write(data)
    return docs, root


# ---- Checks run in the page ------------------------------------------------------------------------

AXE_RUN = r"""
(async () => {
  const r = await axe.run(document, {resultTypes: ['violations']});
  return r.violations.filter(v => v.impact === 'critical' || v.impact === 'serious')
    .map(v => v.id + ' (' + v.impact + '): ' + v.nodes.slice(0, 3).map(n => n.target.join(' ')).join(' | '));
})()
"""

STRUCTURE = r"""
(() => {
  const problems = [];
  const mains = document.querySelectorAll('main').length;
  if (mains !== 1) problems.push(mains + ' main elements');
  const h1 = document.querySelectorAll('h1').length;
  if (h1 !== 1) problems.push(h1 + ' h1 elements');
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth) {
    const wide = [];
    for (const el of document.querySelectorAll('body *')) {
      const r = el.getBoundingClientRect();
      if (r.right > root.clientWidth + 0.5 && getComputedStyle(el).position !== 'fixed')
        wide.push(el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + ' ' + Math.round(r.right) + 'px');
    }
    problems.push('scrolls sideways: ' + root.scrollWidth + ' px of content in ' + root.clientWidth + ' px; ' + wide.slice(0, 4).join(', '));
  }
  if (window.innerWidth > 600 && window.innerWidth === root.clientWidth && root.scrollHeight > root.clientHeight)
    problems.push('no vertical scrollbar shown on a page taller than the window');
  return problems;
})()
"""

FOCUS_RING = r"""
(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return 'Tab focused nothing';
  const s = getComputedStyle(el);
  const outline = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 1;
  const shadow = s.boxShadow && s.boxShadow !== 'none';
  const r = el.getBoundingClientRect();
  const name = el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.className ? '.' + el.className : '');
  if (!outline && !shadow) return 'no focus ring on ' + name;
  if (r.bottom < 0 || r.top > window.innerHeight) return 'focused ' + name + ' is off screen';
  return '';
})()
"""

# Every picture: its box keeps the width:height of its attributes and fits
# its column, loaded or not.
PICTURE_SHAPES = r"""
(() => {
  const problems = [];
  for (const img of document.querySelectorAll('img')) {
    const w = parseFloat(img.getAttribute('width')), h = parseFloat(img.getAttribute('height'));
    const r = img.getBoundingClientRect();
    const name = img.getAttribute('src') + ' (' + (img.getAttribute('alt') || '') + ')';
    if (!(w > 0 && h > 0)) { problems.push(name + ': no size'); continue; }
    if (r.width < 1 || r.height < 1) { problems.push(name + ': box ' + r.width + 'x' + r.height); continue; }
    if (Math.abs(r.width / r.height - w / h) > 0.03 * (w / h)) problems.push(name + ': box ' + Math.round(r.width) + 'x' + Math.round(r.height) + ' for ' + w + 'x' + h);
    if (r.right > document.documentElement.clientWidth + 0.5) problems.push(name + ': runs past the window');
  }
  return problems;
})()
"""

EMBEDDED_TEXT = r"""
(() => {
  const problems = [];
  const text = document.body.innerText.replace(/\s+/g, ' ');
  for (const want of ['Ctrl+C, H2O', 'marked under struck small HTML code', 'inside a line'])
    if (!text.includes(want)) problems.push('text "' + want + '" not shown');
  for (const secret of ['SECRET-HIDDEN', 'SECRET-TEMPLATE', 'SECRET-SCRIPT', '.nothing'])
    if (text.includes(secret)) problems.push('"' + secret + '" shown as text');
  if (window.kavScriptRan !== 1) problems.push('the embedded script did not run');
  const looks = [['kbd', 'fontFamily', /mono|Fira/i], ['sub', 'verticalAlign', /sub/], ['sup', 'verticalAlign', /super/],
                 ['s', 'textDecorationLine', /line-through/], ['u', 'textDecorationLine', /underline/],
                 ['mark', 'backgroundColor', /^(?!rgba\(0, 0, 0, 0\))/]];
  for (const [tag, prop, re] of looks) {
    const el = document.querySelector('#b_w ' + tag);
    if (!el) { problems.push('no ' + tag + ' on the page'); continue; }
    const value = getComputedStyle(el)[prop];
    if (!re.test(value)) problems.push(tag + ' has ' + prop + ' ' + value);
  }
  return problems;
})()
"""

# The table of content's entry for a heading in a closed toggle opens it.
TOC_OPENS_TOGGLE = r"""
(() => {
  const link = [...document.querySelectorAll('#toc a')].find(a => a.textContent.trim() === 'A heading in a toggle');
  if (!link) return 'no entry for the heading in the toggle';
  const target = document.getElementById(decodeURIComponent(link.hash.slice(1)));
  if (!target) return 'the entry names no element';
  if (target.getClientRects().length) return 'the heading is shown before the toggle is opened';
  link.click();
  if (!target.getClientRects().length) return 'the entry leaves its heading hidden';
  return '';
})()
"""

CLS_OBSERVE = r"""
window.__cls = 0;
new PerformanceObserver(list => {
  for (const e of list.getEntries()) if (!e.hadRecentInput) window.__cls += e.value;
}).observe({type: 'layout-shift', buffered: true});
"""


# ---- Runs ---------------------------------------------------------------------------------------

class ReaderTab(bt.Tab):
    async def show_scrollbars(self):
        await self.send("Emulation.setScrollbarsHidden", {"hidden": False})

    async def press_tab(self):
        for kind in ("keyDown", "keyUp"):
            await self.send("Input.dispatchKeyEvent", {
                "type": kind, "key": "Tab", "code": "Tab", "windowsVirtualKeyCode": 9})


async def check_pages(devtools, name, root, base_url, axe_source, report, cases=False):
    tab = await ReaderTab.open(devtools)
    await tab.show_scrollbars()
    pages = bt.site_pages(root)
    if not pages:
        report.fail(name, "-", "-", "site", "no pages were built")
    for page in pages:
        for width in WIDTHS:
            where = (name, page, width)
            if not await tab.load(base_url + page, width):
                report.fail(*where, "load", "; ".join(tab.errors))
                continue
            await tab.evaluate(axe_source)
            for problem in await tab.evaluate(AXE_RUN):
                report.fail(*where, "axe", problem)
            for problem in await tab.evaluate(STRUCTURE):
                report.fail(*where, "structure", problem)
            await tab.evaluate("window.scrollTo(0, 0); document.activeElement && document.activeElement.blur()")
            await tab.press_tab()
            problem = await tab.evaluate(FOCUS_RING)
            if problem:
                report.fail(*where, "focus", problem)
            if cases and page == "cases/hard.html":
                for problem in await tab.evaluate(EMBEDDED_TEXT):
                    report.fail(*where, "embedded", problem)
                problem = await tab.evaluate(TOC_OPENS_TOGGLE)
                if problem:
                    report.fail(*where, "toc", problem)
            report.loads += 1
    if cases:
        # Pictures blocked: their boxes alone keep the page's layout.
        await tab.send("Network.setBlockedURLs", {"urls": ["*.png", "*.gif", "*.webp", "*.svg", "*.jpg"]})
        await tab.send("Network.setCacheDisabled", {"cacheDisabled": True})
        for width in WIDTHS:
            where = (name, "cases/hard.html", width)
            await tab.load(base_url + "cases/hard.html", width)
            for problem in await tab.evaluate(PICTURE_SHAPES):
                report.fail(*where, "pictures", problem)
        await tab.send("Network.setBlockedURLs", {"urls": []})
    devtools.listeners.remove(tab.on_event)
    await devtools.send("Target.closeTarget", {"targetId": tab.target})


async def measure_shift(devtools, url, width):
    """Cumulative layout shift of a load over a slow link."""
    tab = await ReaderTab.open(devtools)
    await tab.send("Network.setCacheDisabled", {"cacheDisabled": True})
    await tab.send("Network.emulateNetworkConditions", {
        "offline": False, "latency": 400, "downloadThroughput": 400 * 1024 // 8, "uploadThroughput": 400 * 1024 // 8})
    await tab.send("Page.addScriptToEvaluateOnNewDocument", {"source": CLS_OBSERVE})
    await tab.load(url, width)
    await tab.evaluate("document.fonts.ready.then(() => new Promise(r => setTimeout(r, 500)))")
    value = await tab.evaluate("window.__cls")
    devtools.listeners.remove(tab.on_event)
    await devtools.send("Target.closeTarget", {"targetId": tab.target})
    return value


def validate(vnu, roots):
    """Errors of the Nu HTML Checker over every page of the sites."""
    files = [os.path.join(root, "html", page) for root in roots for page in bt.site_pages(root)]
    result = subprocess.run(["java", "-jar", vnu, "--errors-only", "--format", "gnu"] + files,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    lines = [line for line in result.stdout.splitlines() if line.strip()]
    if result.returncode != 0 and not lines:
        lines = ["the checker failed with status %d" % result.returncode]
    return lines, len(files)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kavsite", required=True)
    parser.add_argument("--example", required=True, help="examples/site")
    parser.add_argument("--out", required=True, help="work folder: the sites built")
    parser.add_argument("--tools", required=True, help="where axe-core and vnu-jar are installed")
    args = parser.parse_args()

    chromium = bt.find_chromium()
    if not chromium or not shutil.which("java"):
        print("SKIP: chromium or java is not installed (scripts/install-deps.sh installs them)")
        return SKIP
    tools = install_tools(os.path.abspath(args.tools))
    if not tools:
        print("SKIP: axe-core and vnu-jar could not be installed with npm")
        return SKIP
    axe_path, vnu = tools
    axe_source = open(axe_path).read()

    args.out = os.path.abspath(args.out)
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    local = os.path.join(args.out, "example")
    shutil.copytree(args.example, local)
    bt.run_kavsite(args.kavsite, os.path.join(local, "documents"), local + "/", [])
    # Served over HTTP for the slow link: built with deploy, so its links
    # are the server's.
    deploy = os.path.join(args.out, "example-deploy")
    shutil.copytree(args.example, deploy)
    bt.run_kavsite(args.kavsite, os.path.join(deploy, "documents"), deploy + "/", ["deploy"])
    fresh = os.path.join(args.out, "new-root")
    os.makedirs(os.path.join(fresh, "docs", "notes"))
    os.makedirs(os.path.join(fresh, "site"))
    with open(os.path.join(fresh, "docs", "notes", "first.kav"), "w") as f:
        f.write(bt.NEW_DOCUMENT)
    bt.run_kavsite(args.kavsite, os.path.join(fresh, "docs"), os.path.join(fresh, "site") + "/", ["site_title=First site"])
    cases = os.path.join(args.out, "cases")

    report = bt.Report()
    shifts = {}

    async def work(devtools):
        tab = await ReaderTab.open(devtools)
        await tab.load("about:blank", 1280)
        encoded = {}
        for kind, w, h in (("image/webp", 220, 110), ("image/jpeg", 160, 120)):
            encoded[kind] = jpeg_from_browser(await tab.evaluate(ENCODE + "(%s)" % json.dumps([kind, w, h])[1:-1]))
        devtools.listeners.remove(tab.on_event)
        await devtools.send("Target.closeTarget", {"targetId": tab.target})
        docs, root = write_test_site(cases, lambda kind, w, h: encoded[kind])
        bt.run_kavsite(args.kavsite, docs, root + "/", ["site_title=Cases"])

        sites = [("example", local, "file://" + local + "/html/", False),
                 ("new-root", os.path.join(fresh, "site"), "file://" + fresh + "/site/html/", False),
                 ("cases", root, "file://" + root + "/html/", True)]
        for name, site_root, base_url, is_cases in sites:
            await check_pages(devtools, name, site_root, base_url, axe_source, report, is_cases)

        # Font swaps over a slow link, served over HTTP so the throttle applies.
        server = bt.serve(os.path.join(deploy, "html"))
        try:
            base = "http://127.0.0.1:%d/" % server.server_address[1]
            for width in WIDTHS:
                shifts[width] = await measure_shift(devtools, base + "notes/welcome.html", width)
        finally:
            server.shutdown()
        return root

    cases_root = asyncio.run(bt.with_browser(chromium, args.out, work))
    for width, value in shifts.items():
        print("layout shift over a slow link at %d px: %.4f" % (width, value))
        if value > 0.01:
            report.fail("example", "notes/welcome.html", width, "shift", "cumulative layout shift %.4f" % value)

    errors, checked = validate(vnu, [local, cases_root])
    for line in errors:
        report.fail("vnu", "-", "-", "html", line)

    for line in report.failures:
        print("FAIL: " + line)
    print("%d page loads checked with axe-core, %d pages validated, %d failed checks" %
          (report.loads, checked, len(report.failures)))
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
