#include "site/search.h"

#include "site/links.h"

// The index: window.KAVSITE_SEARCH = [[path, title, headings, text], ...];
// paths are relative to the site's html folder.
#define SEARCH_INDEX_HEAD "window.KAVSITE_SEARCH=["
#define SEARCH_INDEX_TAIL "];\n"

String search_json_string(Arena* arena, String text) {
    Scratch scratch(arena);
    StringList out = {};
    string_list_push(scratch.arena, &out, S("\""));
    u64 start = 0;
    for (u64 i = 0; i < text.size; i += 1) {
        u8 c = text.str[i];
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        string_list_push(scratch.arena, &out, string_substr(text, start, i));
        start = i + 1;
        if (c == '"') {
            string_list_push(scratch.arena, &out, S("\\\""));
        } else if (c == '\\') {
            string_list_push(scratch.arena, &out, S("\\\\"));
        } else if (c == '\n') {
            string_list_push(scratch.arena, &out, S("\\n"));
        } else {
            string_list_pushf(scratch.arena, &out, "\\u%04x", c);
        }
    }
    string_list_push(scratch.arena, &out, string_skip(text, start));
    string_list_push(scratch.arena, &out, S("\""));
    return string_list_join(arena, &out);
}

// The path of a page relative to the site's html folder ("notes/a.html").
static String search_page_path(const Site* site, String path) {
    String html = S("html/");
    String root = site->settings.root;
    if (string_starts_with(path, root, 0) && string_starts_with(string_skip(path, root.size), html, 0)) {
        return string_skip(path, root.size + html.size);
    }
    return path;
}

void search_index_add(SearchIndexWriter* writer, const Site* site, String path, String title, const PageFacts* facts) {
    if (!writer->open) {
        writer->arena = arena_create(GB(1), KB(64));
        String file = string_format(writer->arena, "%.*s" SEARCH_INDEX_FILE, STR_ARG(site->settings.root));
        os_stream_begin(writer->arena, &writer->stream, file);
        os_stream_write(&writer->stream, S(SEARCH_INDEX_HEAD "\n"));
        writer->open = true;
    }
    Scratch scratch(writer->arena);
    // Titles are shown as text by the script: "&lt;" back to "<".
    String plain_title = string_replace_all(scratch.arena, title, S("&lt;"), S("<"), 0);
    String entry = string_format(scratch.arena, "%s[%.*s,%.*s,%.*s,%.*s]\n", writer->count ? "," : "",
                                 STR_ARG(search_json_string(scratch.arena, search_page_path(site, path))),
                                 STR_ARG(search_json_string(scratch.arena, plain_title)),
                                 STR_ARG(search_json_string(scratch.arena, facts->headings)),
                                 STR_ARG(search_json_string(scratch.arena, facts->text)));
    os_stream_write(&writer->stream, entry);
    writer->count += 1;
}

bool search_index_finish(SearchIndexWriter* writer, const Site* site) {
    Scratch scratch;
    bool ok = true;
    if (writer->open) {
        os_stream_write(&writer->stream, S(SEARCH_INDEX_TAIL));
        ok = os_stream_end(&writer->stream);
        arena_release(writer->arena);
    } else {
        String file = string_format(scratch.arena, "%.*s" SEARCH_INDEX_FILE, STR_ARG(site->settings.root));
        ok = os_write_file_atomic(file, S(SEARCH_INDEX_HEAD SEARCH_INDEX_TAIL));
    }
    *writer = SearchIndexWriter{};
    String script = string_format(scratch.arena, "%.*s" SEARCH_SCRIPT_FILE, STR_ARG(site->settings.root));
    return os_write_file_atomic(script, search_script_text()) && ok;
}

HtmlNode* search_box(Arena* arena, const Site* site) {
    String root = site->settings.root;
    u32 deploy = site->settings.deploy;
    HtmlNode* box = html_element_create(arena, HTML_TAG_DIV, String{});
    html_set_attribute(arena, box, HTML_ATTR_ID, S(SEARCH_BOX_ID));
    html_add_class(arena, box, S("kv-search"));
    HtmlNode* label = html_element_create(arena, HTML_TAG_LABEL, S("Search the site "));
    html_set_attribute(arena, label, HTML_ATTR_FOR, S(SEARCH_BOX_ID "-input"));
    HtmlNode* input = html_element_create(arena, HTML_TAG_INPUT, String{});
    html_set_attribute(arena, input, HTML_ATTR_ID, S(SEARCH_BOX_ID "-input"));
    html_set_attribute(arena, input, HTML_ATTR_TYPE, S("search"));
    html_set_attribute(arena, input, HTML_ATTR_PLACEHOLDER, S("words of a page"));
    html_append_to_content(label, input);
    html_append_to_content(box, label);
    HtmlNode* results = html_element_create(arena, HTML_TAG_OL, String{});
    html_set_attribute(arena, results, HTML_ATTR_ID, S(SEARCH_BOX_ID "-results"));
    html_append_to_content(box, results);
    HtmlNode* script = html_element_create(arena, HTML_TAG_SCRIPT, String{});
    html_set_attribute(arena, script, HTML_ATTR_SRC, resolve_link(arena, S("/shared/js/search.js"), root, deploy));
    html_set_attribute(arena, script, HTML_ATTR_DEFER, String{});
    html_append_to_content(box, script);
    return box;
}

void site_link_search(Site* site) {
    HtmlNode* menu = site->menu_template;
    if (html_is_nil(menu)) return;
    Arena* arena = site->arena;
    HtmlNode* list = html_find_last_by_tag(menu, HTML_TAG_UL);
    HtmlNode* item = html_element_create(arena, html_is_nil(list) ? HTML_TAG_SPAN : HTML_TAG_LI, String{});
    HtmlNode* link = html_element_create(arena, HTML_TAG_A, S("Search"));
    String href = resolve_link(arena, S("/index.html"), site->settings.root, site->settings.deploy);
    // The input itself is the link's target: a browser focuses a focusable
    // target of a fragment (a box around it would take the focus away).
    html_set_attribute(arena, link, HTML_ATTR_HREF, string_format(arena, "%.*s#" SEARCH_BOX_ID "-input", STR_ARG(href)));
    html_append_to_content(item, link);
    html_append_to_content(html_is_nil(list) ? menu : list, item);
}

// The search script. It finds the site's html folder from its own address,
// loads the index with a script element on first use, and on each input
// lists up to 20 pages holding every word typed (case and accents as
// typed, ASCII case ignored), title matches first, then headings, then text,
// each with the text around the first word found.
String search_script_text() {
    return S(R"JS(// kavsite search: the index is html/shared/js/search_index.js.
(function () {
  'use strict';
  var me = document.currentScript;
  var base = me ? me.src.replace(/shared\/js\/search\.js(\?.*)?$/, '') : '';
  var pages = null;
  var waiting = [];
  function load(done) {
    if (pages) return done();
    waiting.push(done);
    if (waiting.length > 1) return;
    var s = document.createElement('script');
    s.src = base + 'shared/js/search_index.js';
    s.onload = function () {
      var raw = window.KAVSITE_SEARCH || [];
      pages = raw.map(function (p, i) {
        return {path: p[0], title: p[1], text: p[3], order: i,
                t: p[1].toLowerCase(), h: p[2].toLowerCase(), x: p[3].toLowerCase()};
      });
      var w = waiting; waiting = [];
      w.forEach(function (f) { f(); });
    };
    document.head.appendChild(s);
  }
  function find(query) {
    var words = query.toLowerCase().split(/\s+/).filter(function (w) { return w.length > 0; });
    if (!words.length) return [];
    var found = [];
    for (var i = 0; i < pages.length; i++) {
      var p = pages[i], score = 0, ok = true;
      for (var k = 0; k < words.length && ok; k++) {
        var w = words[k];
        if (p.t.indexOf(w) >= 0) score += 100;
        else if (p.h.indexOf(w) >= 0) score += 10;
        else if (p.x.indexOf(w) >= 0) score += 1;
        else ok = false;
      }
      if (ok) found.push({page: p, score: score});
    }
    found.sort(function (a, b) { return b.score - a.score || a.page.order - b.page.order; });
    return found.slice(0, 20).map(function (f) { return {page: f.page, word: words[0]}; });
  }
  function snippet(p, word) {
    var at = p.x.indexOf(word);
    if (at < 0) return p.text.slice(0, 120);
    var from = Math.max(0, at - 50);
    return (from ? '\u2026' : '') + p.text.slice(from, at + word.length + 70) + '\u2026';
  }
  function show(list, results) {
    while (list.firstChild) list.removeChild(list.firstChild);
    results.forEach(function (r) {
      var li = document.createElement('li');
      var a = document.createElement('a');
      a.href = base + r.page.path.split('/').map(encodeURIComponent).join('/');
      a.textContent = r.page.title;
      var p = document.createElement('p');
      p.textContent = snippet(r.page, r.word);
      li.appendChild(a);
      li.appendChild(p);
      list.appendChild(li);
    });
  }
  function start(box) {
    var input = box.querySelector('input');
    var list = box.querySelector('ol');
    if (!input || !list) return;
    input.addEventListener('focus', function () { load(function () {}); });
    input.addEventListener('input', function () {
      var query = input.value;
      load(function () { if (input.value === query) show(list, find(query)); });
    });
    // Sent here by a menu's Search: the browser focuses the input; the
    // index is loaded at once.
    if (location.hash === '#' + input.id) load(function () {});
  }
  var boxes = document.querySelectorAll('.kv-search');
  for (var i = 0; i < boxes.length; i++) start(boxes[i]);
})();
)JS");
}
