#!/usr/bin/python3
"""Site features checked in a real browser: category chips lead to their
category pages, and those pages link back; ids stay unique on them.

Builds the example site twice, for local viewing (file://) and with
`deploy` (served over HTTP on 127.0.0.1), and drives Debian's headless
Chromium over the DevTools protocol (the helpers of browser_test.py).

  /usr/bin/python3 tests/browser/features_test.py --kavsite BIN --example DIR --out DIR

Exit status 0 when every check passed, 1 otherwise, 77 (skipped) when no
Chromium is installed.
"""

import argparse
import asyncio
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as bt  # noqa: E402
import websockets  # noqa: E402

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


async def run(args, chromium, sites):
    profile = tempfile.mkdtemp(prefix="kavsite_features_")
    log = open(os.path.join(args.out, "chromium.log"), "w")
    process = subprocess.Popen([chromium] + bt.CHROMIUM_FLAGS + ["--user-data-dir=" + profile, "about:blank"],
                               stdout=log, stderr=subprocess.STDOUT)
    failures = Failures()
    counts = []
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.monotonic() + bt.STARTUP_SECONDS
        while not os.path.exists(port_file) or len(open(port_file).read().split("\n")) < 2:
            if process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("chromium did not start; see " + log.name)
            await asyncio.sleep(0.2)
        port, path = open(port_file).read().split("\n")[:2]
        async with websockets.connect("ws://127.0.0.1:%s%s" % (port, path), max_size=None,
                                      ping_interval=None, open_timeout=bt.STARTUP_SECONDS) as socket:
            devtools = bt.DevTools(socket)
            tab = await bt.Tab.open(devtools)
            for name, root, base_url in sites:
                counts.append((name, await check_categories(tab, name, root, base_url, failures)))
    finally:
        bt.stop_process(process)
        log.close()
        shutil.rmtree(profile, ignore_errors=True)
    return failures, counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kavsite", required=True)
    parser.add_argument("--example", required=True, help="examples/site")
    parser.add_argument("--out", required=True, help="work folder")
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
    server = bt.serve(os.path.join(deploy, "html"))
    sites = [
        ("example-local", local, "file://" + local + "/html/"),
        ("example-deploy", deploy, "http://127.0.0.1:%d/" % server.server_address[1]),
    ]
    try:
        failures, counts = asyncio.run(run(args, chromium, sites))
    finally:
        server.shutdown()
    for line in failures:
        print("FAIL: " + line)
    print("chips followed: %s; %d failed checks" % (json.dumps(counts), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
