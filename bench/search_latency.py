#!/usr/bin/python3
"""Search on a large site in headless Chromium: the size of the index
against the site, the time to load it, and the time from a query to its
first results.

    /usr/bin/python3 bench/search_latency.py --root bench/out/site_5000_11/root [--runs 5]

The site must have been built (bench/run_site_bench.sh builds it, or
kavsite targ_p=.../kav root_p=.../root). The home page of a deployed build
is loaded over HTTP on 127.0.0.1, of a local build from disk (file://); the index is loaded by
focusing the box, then each query is typed RUNS times (the list emptied in
between) and the median time to the first result is printed.
"""
import argparse
import asyncio
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
import browser_test as bt  # noqa: E402
import websockets  # noqa: E402

QUERIES = ["journey", "winter village", "the", "zzzz"]

# Focusing the box starts loading the index; the bench polls until it is
# there (every 20 ms: the figure is at most that much late).
LOAD = "window.kvStart = performance.now(); document.getElementById('kv-search-input').focus(); 0"

QUERY = r"""(async (word) => {
  const input = document.getElementById('kv-search-input');
  const list = document.getElementById('kv-search-results');
  input.value = ''; input.dispatchEvent(new Event('input'));
  await new Promise(r => setTimeout(r, 20));
  const start = performance.now();
  input.value = word; input.dispatchEvent(new Event('input'));
  // The list is filled in the input handler once the index is loaded:
  // the next frame shows it.
  await new Promise(r => requestAnimationFrame(() => r()));
  return {ms: performance.now() - start, results: list.children.length};
})"""


def site_size(html):
    total = 0
    for folder, _, files in os.walk(html):
        for name in files:
            total += os.path.getsize(os.path.join(folder, name))
    return total


async def measure(url, runs):
    profile = tempfile.mkdtemp()
    process = subprocess.Popen(["/usr/bin/chromium"] + bt.CHROMIUM_FLAGS + ["--user-data-dir=" + profile, "about:blank"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        while not os.path.exists(port_file) or len(open(port_file).read().split("\n")) < 2:
            await asyncio.sleep(0.2)
        port, path = open(port_file).read().split("\n")[:2]
        async with websockets.connect("ws://127.0.0.1:%s%s" % (port, path), max_size=None, ping_interval=None) as s:
            tab = await bt.Tab.open(bt.DevTools(s))
            await tab.load(url, 1280)
            await tab.evaluate(LOAD)
            load_ms = None
            for _ in range(1200):
                load_ms = await tab.evaluate("window.KAVSITE_SEARCH ? performance.now() - window.kvStart : null")
                if load_ms is not None:
                    break
                await asyncio.sleep(0.02)
            if load_ms is None:
                raise RuntimeError("the index did not load: %s %s" % (
                    await tab.evaluate("[document.activeElement.id, typeof window.KAVSITE_SEARCH, location.href]"),
                    tab.errors[:3]))
            out = {"index load ms": round(load_ms, 1)}
            for q in QUERIES:
                times = []
                found = 0
                for _ in range(runs):
                    r = await tab.evaluate(QUERY + "(%s)" % json.dumps(q))
                    times.append(r["ms"])
                    found = r["results"]
                out[q] = {"median ms": round(statistics.median(times), 1), "max ms": round(max(times), 1),
                          "results shown": found}
            return out
    finally:
        bt.stop_process(process)
        shutil.rmtree(profile, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    html = os.path.join(os.path.abspath(args.root), "html")
    index = os.path.join(html, "shared", "js", "search_index.js")
    total = site_size(html)
    pages = sum(1 for _ in open(index, encoding="utf-8")) - 2
    print("machine: %d processors, load %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[0]))
    print("site: %d bytes under html/; index: %d bytes for %d pages (%.1f%% of the site)" %
          (total, os.path.getsize(index), pages, 100.0 * os.path.getsize(index) / total))
    # A deployed site's links are site-absolute: it is read over HTTP only.
    with open(os.path.join(html, "index.html"), encoding="utf-8") as f:
        deployed = 'src="/shared/js/search.js"' in f.read()
    server = bt.serve(html)
    try:
        # A local build's links are file:// URLs: it is read from disk only.
        if deployed:
            urls = [("http", "http://127.0.0.1:%d/index.html" % server.server_address[1])]
        else:
            urls = [("file://", "file://" + html + "/index.html")]
        for name, url in urls:
            print(name, json.dumps(asyncio.run(measure(url, args.runs))))
    finally:
        server.shutdown()


if __name__ == "__main__":
    main()
