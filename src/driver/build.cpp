#include "driver/build.h"

#include "base/os.h"
#include "driver/build_state.h"
#include "driver/file_service.h"
#include "driver/page_writer.h"
#include "driver/page_manifest.h"
#include "driver/root_lock.h"
#include "driver/watch.h"
#include "site/highlight.h"
#include "site/index_page.h"
#include "site/page.h"
#include "site/shared_resources.h"
#include "urlcheck/known_searches.h"
#include "urlcheck/url_pool.h"
#include "driver/url_report.h"

#define BUILD_EXIT_BUILT 0
#define BUILD_EXIT_PAGE_FAILED 1
#define BUILD_EXIT_ABORTED 2
// Hours a URL that answered OK is not requested again.
#define BUILD_URL_CACHE_HOURS 24

// ---- Phases joined by the layers that provide them ------------------------------------


// Writes the shared resources under the root and rewrites the head and menu
// templates; the site keeps them for every page. The head file is written
// once, as the build leaves it.
// A shared file that cannot be written fails the build like a page.
static void phase_shared_resources(RunState* run) {
    run->page_failures += generate_shared_resources(run->arena, run->site);
}

// A number option, or `fallback` when it is not given (so 0 can be asked for).
static u32 option_number_or(const OptionTable* options, const char* name, u32 fallback) {
    String key = string_from_cstr(name);
    if (!option_present(options, key)) return fallback;
    return (u32)MIN(option_number(options, key), (u64)0xFFFFFFFFu);
}

// With check_urls only: nothing else opens a connection. Starts the URL
// check pool with its options and waits for its connection test; when the
// test answered, loads the cache and enables the checks; otherwise says why
// and the build goes on without them.
static void phase_url_pool(RunState* run, const OptionTable* options) {
    if (!run->site->settings.check_urls) return;
    UrlSettings settings = {};
    settings.consent_url = option_string(options, S("consent_url"));
    settings.ca_file = option_string(options, S("ca_file"));
    settings.worker_count = (u32)MIN(option_number(options, S("url_workers")), (u64)URL_MAX_WORKERS);
    settings.check_urls = 1;
    settings.host_limit = option_number_or(options, "url_host_workers", URL_DEFAULT_HOST_LIMIT);
    if (!settings.host_limit) settings.host_limit = 1;
    settings.retries = option_number_or(options, "url_retries", URL_DEFAULT_RETRIES);
    settings.retry_wait_ms = option_number_or(options, "url_retry_wait_ms", URL_DEFAULT_RETRY_WAIT_MS);
    settings.timeout_seconds = option_number_or(options, "url_timeout", HTTP_STALL_SECONDS);
    url_settings_set(&settings);
    console_print("[check urls]\n");
    console_flush();
    url_pool_start();
    // The test may take its whole time limit: Ctrl-C or a polite kill ends
    // the wait within a second, and the checks with it.
    os_termination_catch();
    while (url_pool_connection_pending(g_url_pool)) {
        url_pool_wait_online(g_url_pool, os_now_microseconds() + 100000);
        if (os_termination_requested()) {
            console_print("checks on URLs stopped by a termination request\n");
            run->url_checks_stopped = 1;
            return;
        }
    }
    if (g_url_pool->online) {
        u32 hours = option_number_or(options, "url_cache_hours", BUILD_URL_CACHE_HOURS);
        if (hours) {
            String path = string_format(run->arena, "%.*s" URL_CACHE_FILE_NAME, STR_ARG(run->site->settings.root));
            bool damaged = false;
            g_url_pool->cache = url_cache_load(path, (u64)hours * 3600, os_unix_time(), &damaged);
            if (damaged) console_print("warning: %.*s is not a URL cache of this program; ignored\n", STR_ARG(path));
            run->url_cache_path = path;
        }
        g_url_pool->enabled = 1;
    } else {
        // The report is still printed, empty: the pool stays disabled, so
        // nothing is submitted.
        console_print("Could not connect to internet, checks on URLs aborted: %.*s\n",
                      STR_ARG(g_url_pool->connection_failure));
        run->url_checks_failed = 1;
    }
}

// Reads "<root>kn_searchs.txt" into the main arena (empty when missing) and
// hands it to the known-searches loader, which prints its warnings.
static void phase_known_searches(RunState* run) {
    String path = string_format(run->arena, "%.*skn_searchs.txt", STR_ARG(run->site->settings.root));
    String text = os_read_whole_file(run->arena, path);
    kn_load(run->arena, text, path);
}

// Reports every page of the build in order: on success html_count and
// "\t<file name>\n", on failure page_failures and "\tFaiLure: <output
// path>\n"; likewise a raw view that could not be written.
static void write_pages(RunState* run) {
    BuildPageCursor cursor = {};
    for (BuildPage* page = build_page_next(&run->pages, &cursor); page; page = build_page_next(&run->pages, &cursor)) {
        Scratch scratch;
        String path = build_page_path(scratch.arena, page);
        if (page->state->written) {
            run->html_count += 1;
            console_print("\t%.*s\n", (int)page->name_size, page->name);
        } else {
            run->page_failures += 1;
            console_print("\tFaiLure: %.*s\n", STR_ARG(path));
        }
        // A raw view that could not be written leaves the page's link dead.
        if (page->state->has_raw && !page->state->raw_written) {
            run->page_failures += 1;
            String raw_path = build_raw_path(scratch.arena, path);
            console_print("\tFaiLure: %.*s\n", STR_ARG(raw_path));
        }
    }
}

// The home page reads the pages through a cursor of its own.
struct IndexPagesContext {
    BuildPages* pages;
    BuildPageCursor cursor;
    Arena* arena;   // holds the last path given
    u64 arena_pos;  // its position before the first
    u64 given;      // pages given since the start
};

static u64 index_pages_next(void* context, u64 at, String* path, String* title) {
    IndexPagesContext* c = (IndexPagesContext*)context;
    if (at == 0) {
        build_page_cursor_end(&c->cursor);
        c->given = 0;
    }
    arena_pop_to(c->arena, c->arena_pos);
    BuildPage* page = build_page_next(c->pages, &c->cursor);
    if (!page) return 0;
    *path = build_page_path(c->arena, page);
    *title = String{(u8*)page->title, page->title_size};
    c->given += 1;
    return c->given;
}

// Writes the home page from the pages and the sections; a home page that
// cannot be written is reported among the pages ("\tFaiLure: <path>",
// before the summary) and counted like any page.
static void phase_index_page(RunState* run) {
    String root = run->site->settings.root;
    // A root that is not a folder is made into a site only by pages.
    if (!run->pages.count && !os_path_properties(root).is_directory) return;
    // The path given last lives in an arena of its own, popped at each page:
    // the writer's scratch memory is untouched.
    Arena* paths = arena_create(GB(1), KB(64));
    IndexPagesContext context = {&run->pages, {}, paths, arena_pos(paths), 0};
    IndexPageSource source = {&context, index_pages_next};
    bool written = write_index_page_from(run->arena, run->site, source, &run->sections);
    build_page_cursor_end(&context.cursor);
    arena_release(paths);
    if (written) return;
    String path = string_format(run->arena, "%.*s" INDEX_PAGE_PATH, STR_ARG(root));
    run->page_failures += 1;
    console_print("\tFaiLure: %.*s\n", STR_ARG(path));
}

// The files made from every page: the search index and its script, category
// pages, and with deploy and a
// site_url the sitemap, robots.txt and the feed. One that cannot be written
// is reported among the pages and counted like one.
static void phase_site_files(RunState* run) {
    // The home page's search box needs its index, with or without pages.
    u64 failures = search_index_finish(&run->search, run->site) ? 0 : 1;
    if (run->pages.count) failures += site_catalog_write(run->arena, run->site, &run->catalog);
    if (failures) console_print("\tFaiLure: %llu of the site's search index, category pages, sitemap and feed\n",
                                (unsigned long long)failures);
    run->page_failures += failures;
}

// Waits for the checks, 100 ms at a time so that Ctrl-C or a polite kill
// stops them within a second; false when stopped that way.
static bool wait_for_url_checks() {
    os_termination_catch();
    for (;;) {
        if (url_pool_wait_idle(g_url_pool, os_now_microseconds() + 100000)) return true;
        if (os_termination_requested()) {
            url_pool_stop(g_url_pool);
            return false;
        }
    }
}

struct UrlReportGroup {
    u32 outcome;
    const char* title;
    const char* mark;
};
static const UrlReportGroup url_report_groups[] = {
    {URL_OUTCOME_BROKEN, "broken", "KO"},
    {URL_OUTCOME_UNVERIFIABLE, "not verifiable (the server refuses robots)", "??"},
    {URL_OUTCOME_MOVED, "moved permanently", "->"},
    {URL_OUTCOME_NOT_CHECKED, "not checked (not http or https)", "--"},
    {URL_OUTCOME_STOPPED, "stopped before an answer", ".."},
};
static_assert(ARRAY_COUNT(url_report_groups) == 5, "one group per outcome that is reported");

// Prints the dashes and "HTTP checks", waits until every submitted check has
// finished, then each group of URLs that are not fine, sorted by URL, each
// URL once with every place that names it, and a count of every outcome.
// Saves the cache. The results stay in `run` for the JSON report.
static void phase_url_report(RunState* run) {
    console_print("------------------------------------------------------------\n");
    console_print("HTTP checks\n");
    console_flush();
    if (!g_url_pool || !g_url_pool->enabled) return;
    bool finished = wait_for_url_checks();
    run->url_results = url_pool_results(g_url_pool, run->arena, &run->url_result_count);
    u64 counts[URL_OUTCOME_STOPPED + 1] = {};
    u64 cached = 0;
    for (u64 i = 0; i < run->url_result_count; i += 1) {
        counts[run->url_results[i].outcome] += 1;
        cached += run->url_results[i].from_cache;
    }
    for (const UrlReportGroup& group : url_report_groups) {
        if (!counts[group.outcome]) continue;
        console_print("\t%s: %llu\n", group.title, (unsigned long long)counts[group.outcome]);
        for (u64 i = 0; i < run->url_result_count; i += 1) {
            const UrlCheckEntry* e = &run->url_results[i];
            if (e->outcome != group.outcome) continue;
            console_print("\t%s %.*s %.*s\n", group.mark, STR_ARG(e->url), STR_ARG(e->reason));
            for (UrlPlace* p = e->places_first; p; p = p->next) console_print("\t\t%.*s\n", STR_ARG(p->location));
        }
    }
    console_print("\t%llu URLs: %llu ok (%llu from the cache), %llu broken, %llu not verifiable, %llu moved, %llu not "
                  "checked\n",
                  (unsigned long long)run->url_result_count, (unsigned long long)counts[URL_OUTCOME_OK],
                  (unsigned long long)cached, (unsigned long long)counts[URL_OUTCOME_BROKEN],
                  (unsigned long long)counts[URL_OUTCOME_UNVERIFIABLE], (unsigned long long)counts[URL_OUTCOME_MOVED],
                  (unsigned long long)counts[URL_OUTCOME_NOT_CHECKED]);
    if (!finished) {
        u64 done = run->url_result_count - counts[URL_OUTCOME_STOPPED];
        console_print("\tchecks stopped by a termination request: %llu of %llu URLs checked\n",
                      (unsigned long long)done, (unsigned long long)run->url_result_count);
        run->url_checks_stopped = 1;
    }
    console_flush();
    if (run->url_cache_path.size) {
        u64 now = os_unix_time();
        if (!url_cache_save(run->url_cache_path, g_url_pool->cache, run->url_results, run->url_result_count, now)) {
            console_print("warning: the URL cache %.*s could not be written\n", STR_ARG(run->url_cache_path));
        }
    }
}

// Writes the JSON report named by url_report (relative to the current
// folder); a report that cannot be written is said and fails a strict build.
static void phase_url_json(RunState* run, const OptionTable* options, RootLock* lock) {
    String path = option_string(options, S("url_report"));
    if (!path.size) return;
    Scratch scratch;
    path = path_make_absolute(scratch.arena, path);
    UrlJsonRun facts = {};
    facts.checks_asked = run->site->settings.check_urls;
    facts.checks_failed = run->url_checks_failed;
    facts.checks_stopped = run->url_checks_stopped;
    facts.connection_failure = g_url_pool ? g_url_pool->connection_failure : String{};
    facts.target = run->target;
    String text = url_report_json(scratch.arena, &facts, run->url_results, run->url_result_count, run->wrong_paths_first);
    if (!root_lock_write_outside(lock, run->site->settings.root, path, text)) {
        console_print("warning: the URL report %.*s could not be written\n", STR_ARG(path));
        run->url_checks_failed = 1;
    }
}

// With strict: a broken URL, a wrong local file path, or URL checks that
// could not run.
static bool strict_failure(const RunState* run) {
    if (run->url_checks_failed) return true;
    for (const WrongPathsNode* node = run->wrong_paths_first; node; node = node->next) {
        if (node->list.first) return true;
    }
    for (u64 i = 0; i < run->url_result_count; i += 1) {
        if (run->url_results[i].outcome == URL_OUTCOME_BROKEN) return true;
    }
    return false;
}

// ---- Driver ------------------------------------------------------------------------------

// Reports the pages and the home page, then the summary. A run that
// publishes no page (drafts only, no output path) says so in the summary
// and still has a home page.
static void phase_conversion(RunState* run) {
    console_print("HTML conversion:\n");
    // Every page queued in the parse phase is stored before any is reported.
    page_writer_drain();
    write_pages(run);
    phase_index_page(run);
    phase_site_files(run);
    String summary = build_summary_text(run->arena, run->kav_count, run->html_count, run->wrong_paths_first);
    console_print("%.*s", STR_ARG(summary));
}

int build_run(const OptionTable* options) {
    Scratch scratch;
    DiagnosticForm form = DIAG_FORM_BLOCK;
    if (!build_check_options(options, &form)) {
        console_print("aborted");
        return BUILD_EXIT_ABORTED;
    }
    String target = os_path_from_user(scratch.arena, option_string(options, S("targ_p")));
    String root = os_path_from_user(scratch.arena, option_string(options, S("root_p")));
    if (target.size) target = path_make_absolute(scratch.arena, target);
    if (root.size) root = path_ensure_trailing_slash(scratch.arena, path_make_absolute(scratch.arena, root));
    SiteSettings settings = {};
    settings.root = root;
    settings.js = option_flag(options, S("js"));
    settings.dev_js = option_flag(options, S("dev_js"));
    settings.check_urls = option_flag(options, S("check_urls"));
    settings.file_p_check = option_flag(options, S("file_p_check"));
    settings.print_todos = option_flag(options, S("print_todos"));
    settings.deploy = option_flag(options, S("deploy"));
    settings.site_title = option_string(options, S("site_title"));
    settings.site_url = option_string(options, S("site_url"));
    // On unless turned off with highlight=0.
    settings.highlight = !option_present(options, S("highlight")) || option_flag(options, S("highlight"));
    settings.lang = option_string(options, S("lang"));

    bool abort = false;
    if (root.size == 0) {
        console_print("No root path provided, use 'root_p' argument\n");
        abort = true;
    }
    if (settings.deploy) {
        console_print("\n[deploy]\n");
        settings.dev_js = 0;
        settings.file_p_check = 0;
    } else {
        if (settings.dev_js) settings.js = 1;
        console_print(settings.file_p_check ? "\nfile path check\n" : "\nno file paths check\n");
    }
    if (target.size == 0) {
        console_print("No file to parse provided, use 'targ_p' argument\n");
        console_print("aborted");
        return BUILD_EXIT_ABORTED;
    }
    if (abort) {
        console_print("aborted");
        return BUILD_EXIT_ABORTED;
    }
    // Nothing is written before both paths are known to be usable, and
    // nothing without holding the root.
    bool root_usable = build_check_root(root);
    BuildTargetKind kind = build_check_target(target);
    RootLock lock = {};
    bool no_wait = option_flag(options, S("no_wait"));
    if (!root_usable || kind == BUILD_TARGET_NONE || !root_lock_acquire(&lock, root, no_wait)) {
        console_print("aborted");
        return BUILD_EXIT_ABORTED;
    }

    RunState* run = run_state_create(&settings);
    run->diagnostic_form = form;
    build_read_limits(run, options);
    run->target = string_copy(run->arena, target);
    run->threads = (u32)MIN(option_number(options, S("threads")), (u64)64);
    // Pages go through the manifest of the previous build.
    PageManifest* manifest = page_manifest_load(run->site->settings.root);
    page_writer_use_manifest(manifest);
    Watch* watch = watch_requested(options) ? watch_attach(run, options) : 0;
    // Code highlighted by the last build is not highlighted again.
    if (run->site->settings.highlight) run->site->highlight_cache = highlight_cache_load(run->site->settings.root);
    phase_shared_resources(run);
    phase_url_pool(run, options);

    build_collect_sources(run, run->target, kind);
    phase_known_searches(run);
    build_parse_phase(run);
    // A cache that cannot be written costs the next build time, nothing else.
    highlight_cache_save(run->site->highlight_cache);
    page_manifest_save(manifest);
    page_writer_use_manifest(0);
    phase_conversion(run);

    // The head template was written as the build leaves it when the shared
    // resources were made.
    if (run->site->settings.check_urls) phase_url_report(run);
    phase_url_json(run, options, &lock);
    int status = run->page_failures ? BUILD_EXIT_PAGE_FAILED : BUILD_EXIT_BUILT;
    if (option_flag(options, S("strict")) && strict_failure(run)) status = BUILD_EXIT_PAGE_FAILED;
    if (run->url_checks_stopped) {
        console_print("aborted");
        console_flush();
        // Requests may still be running: the process ends without them, and
        // a watch asked for is not started (the request was to stop).
        os_exit_now(BUILD_EXIT_ABORTED);
    }
    if (watch) {
        // Watching keeps the root locked, since another build would race the
        // rebuilds, and the manifest current, so that the next build does
        // not write again what the rebuilds stored.
        page_writer_use_manifest(manifest);
        status = watch_run(watch);
        page_writer_drain();
        page_writer_use_manifest(0);
        page_manifest_save(manifest);
    }
    if (watch) highlight_cache_save(run->site->highlight_cache);
    highlight_cache_release(run->site->highlight_cache);
    run->site->highlight_cache = 0;
    root_lock_release(&lock);
    return status;
}

int build_main(const OptionTable* options) {
    if (option_present(options, S("help"))) {
        String usage = build_usage_text();
        console_print("%.*s", STR_ARG(usage));
        return BUILD_EXIT_BUILT;
    }
    if (option_present(options, S("version"))) {
        console_print("kavsite %s\n", KAVSITE_VERSION);
        return BUILD_EXIT_BUILT;
    }
    // Watching must hold termination requests before any thread starts.
    if (!watch_prepare(options)) return BUILD_EXIT_ABORTED;
    os_init();
    fs_init();
    // A build reads each document once: looking for changes to files it
    // has read would cost a status call per file every 100 ms and find
    // nothing it uses. Watch mode learns of changes from the system.
    fs_scanner_pause(true);
    fs_start();
    int status = build_run(options);
    return status;
}
