#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "local_server.h"
#include "urlcheck/url_pool.h"
#include "support/strings.h"

namespace {

using kavsite_test::from;
using kavsite_test::str;

// Small waits so that retries cost the tests little; a silent server times
// out after 2 s.
UrlSettings quick_settings(u32 workers) {
    UrlSettings settings = {};
    settings.worker_count = workers;
    settings.retries = URL_DEFAULT_RETRIES;
    settings.retry_wait_ms = 10;
    settings.timeout_seconds = 2;
    return settings;
}

UrlCheckPool* start_pool(const UrlSettings& settings) {
    os_init();
    UrlCheckPool* pool = url_pool_create(&settings);
    url_pool_start_workers(pool);
    return pool;
}

// Waits for the pool (a hang becomes a failure) and returns its results by URL.
std::map<std::string, UrlCheckEntry> results_of(UrlCheckPool* pool, Arena* arena) {
    EXPECT_TRUE(url_pool_wait_idle(pool, os_now_microseconds() + 120 * 1000000ull));
    u64 count = 0;
    UrlCheckEntry* results = url_pool_results(pool, arena, &count);
    std::map<std::string, UrlCheckEntry> by_url;
    for (u64 i = 0; i < count; i += 1) by_url[str(results[i].url)] = results[i];
    return by_url;
}

std::string fetch(LocalServer* server, const std::string& path) {
    Scratch scratch;
    HttpRequestOptions options = {};
    options.read_body = 1;
    return str(http_request(scratch.arena, from(server->https(path)), &options).body);
}

TEST(UrlRetryAfter, SecondsAndDates) {
    u64 now = url_parse_http_date(S("Sun, 06 Nov 1994 08:49:37 GMT"));
    ASSERT_EQ(now, 784111777ull);
    struct Case {
        const char* value;
        u64 seconds;
    } cases[] = {
        {"1", 1},
        {" 7 ", 7},
        {"0", 0},
        {"120", 60},  // capped
        {"Sun, 06 Nov 1994 08:49:47 GMT", 10},
        {"Sun, 06 Nov 1994 09:49:37 GMT", 60},
        {"Sun, 06 Nov 1994 08:00:00 GMT", 0},  // already past
        {"", 5},                                // fallback
        {"soon", 5},
        {"Sun, 06 Foo 1994 08:49:47 GMT", 5},
        {"-3", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(url_retry_after_seconds(string_from_cstr(c.value), now, 60, 5), c.seconds) << c.value;
    }
    EXPECT_EQ(url_parse_http_date(S("Thu, 01 Jan 1970 00:00:00 GMT")), 0ull);
    EXPECT_EQ(url_parse_http_date(S("Tue, 29 Feb 2028 23:59:59 GMT")), 1835481599ull);
    EXPECT_EQ(url_parse_http_date(S("29 Feb 2028 23:59:59 GMT")), 0ull);
}

TEST(UrlClassify, Outcomes) {
    struct Case {
        u32 status;
        const char* head;
        u32 outcome;
        bool retried;
    } cases[] = {
        {200, "HTTP/1.1 200 OK\r\n\r\n", URL_OUTCOME_OK, false},
        {204, "HTTP/1.1 204 No Content\r\n\r\n", URL_OUTCOME_OK, false},
        {404, "HTTP/1.1 404 Not Found\r\n\r\n", URL_OUTCOME_BROKEN, false},
        {410, "HTTP/1.1 410 Gone\r\n\r\n", URL_OUTCOME_BROKEN, false},
        {401, "HTTP/1.1 401 Unauthorized\r\n\r\n", URL_OUTCOME_UNVERIFIABLE, false},
        {403, "HTTP/1.1 403 Forbidden\r\n\r\n", URL_OUTCOME_UNVERIFIABLE, false},
        {999, "HTTP/1.1 999 Request denied\r\n\r\n", URL_OUTCOME_UNVERIFIABLE, false},
        {429, "HTTP/1.1 429 Too Many Requests\r\n\r\n", URL_OUTCOME_UNVERIFIABLE, true},
        {503, "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\n\r\n", URL_OUTCOME_BROKEN, true},
        {500, "HTTP/1.1 500 Internal Server Error\r\n\r\n", URL_OUTCOME_BROKEN, true},
        {503, "HTTP/1.1 503 Service Unavailable\r\nCF-Mitigated: challenge\r\n\r\n", URL_OUTCOME_UNVERIFIABLE, false},
        {200, "HTTP/1.1 200 OK\r\ncf-mitigated: challenge\r\n\r\n", URL_OUTCOME_UNVERIFIABLE, false},
        {302, "HTTP/1.1 302 Found\r\n\r\n", URL_OUTCOME_BROKEN, false},
    };
    for (const Case& c : cases) {
        String head = string_from_cstr(c.head);
        EXPECT_EQ(url_outcome_of_status(c.status, head), c.outcome) << c.head;
        EXPECT_EQ(url_status_is_retried(c.status) && !url_is_challenge(head), c.retried) << c.head;
    }
    EXPECT_TRUE(url_failure_is_retried(HTTP_ERROR_TIMEOUT, HTTP_FAILURE_NONE));
    EXPECT_TRUE(url_failure_is_retried(HTTP_ERROR_CONNECTION, HTTP_FAILURE_CONNECTION_LOST));
    EXPECT_TRUE(url_failure_is_retried(HTTP_ERROR_CONNECTION, HTTP_FAILURE_EMPTY_REPLY));
    EXPECT_FALSE(url_failure_is_retried(HTTP_ERROR_CONNECTION, HTTP_FAILURE_REFUSED));
    EXPECT_FALSE(url_failure_is_retried(HTTP_ERROR_NAME_NOT_RESOLVED, HTTP_FAILURE_NONE));
    EXPECT_FALSE(url_failure_is_retried(HTTP_ERROR_SECURE_CHANNEL, HTTP_FAILURE_TLS_EXPIRED));
}

TEST(UrlClassify, RedirectRefusals) {
    struct Case {
        const char* to;
        bool origin_is_local;
        const char* refusal;
    } cases[] = {
        {"https://docs.example.org/b", false, ""},
        {"http://127.0.0.1/admin", false, "redirect to http://127.0.0.1/admin refused: a local address"},
        {"http://10.0.0.7:8080/", false, "redirect to http://10.0.0.7:8080/ refused: a local address"},
        {"http://[::1]/x", false, "redirect to http://[::1]/x refused: a local address"},
        {"http://localhost/x", false, "redirect to http://localhost/x refused: a local address"},
        {"http://user@192.168.1.1/", false, "redirect to http://user@192.168.1.1/ refused: a local address"},
        // A local page may send its readers anywhere local.
        {"http://127.0.0.1/admin", true, ""},
        {"javascript:alert(1)", false, "redirect to javascript:alert(1) not followed"},
        {"data:text/html,hi", true, "redirect to data:text/html,hi not followed"},
        {"ftp://files.example.org/x", false, "redirect to ftp://files.example.org/x not followed"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        String refusal =
            url_redirect_refusal(scratch.arena, string_from_cstr(c.to), c.origin_is_local);
        EXPECT_EQ(str(refusal), c.refusal) << c.to;
    }
}

// The cache keeps OK answers while fresh; failures and damaged files never
// count.
TEST(UrlCache, RoundTripAgeAndDamage) {
    os_init();
    Scratch scratch;
    std::string dir = "/tmp/kavsite-url-cache-" + std::to_string(getpid());
    std::string path = dir + "/" URL_CACHE_FILE_NAME;
    system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    u64 now = 1800000000ull;

    // Missing: empty, not damaged.
    bool damaged = true;
    UrlCache* cache = url_cache_load(from(path), 3600, now, &damaged);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(cache->count, 0u);

    UrlCheckEntry results[3] = {};
    results[0].url = S("https://a.example/");
    results[0].outcome = URL_OUTCOME_OK;
    results[0].status = 200;
    results[1].url = S("https://b.example/");
    results[1].outcome = URL_OUTCOME_BROKEN;
    results[1].status = 404;
    results[2].url = S("https://c.example/");
    results[2].outcome = URL_OUTCOME_OK;
    results[2].status = 204;
    ASSERT_TRUE(url_cache_save(from(path), cache, results, 3, now));
    EXPECT_EQ(str(url_cache_text(scratch.arena, cache, results, 3, now)),
              "kavsite url cache 1\n1800000000 200 https://a.example/\n1800000000 204 https://c.example/\n");

    cache = url_cache_load(from(path), 3600, now + 100, &damaged);
    EXPECT_FALSE(damaged);
    UrlCacheRow row;
    ASSERT_TRUE(url_cache_find(cache, S("https://a.example/"), &row));
    EXPECT_EQ(row.status, 200u);
    EXPECT_EQ(row.checked_at, now);
    EXPECT_FALSE(url_cache_find(cache, S("https://b.example/"), &row));

    // The next build found a.example failing: it leaves the cache; c.example
    // was served from it and keeps its time.
    UrlCheckEntry next[2] = {};
    next[0].url = S("https://a.example/");
    next[0].outcome = URL_OUTCOME_BROKEN;
    next[1].url = S("https://c.example/");
    next[1].outcome = URL_OUTCOME_OK;
    next[1].status = 204;
    next[1].from_cache = 1;
    EXPECT_EQ(str(url_cache_text(scratch.arena, cache, next, 2, now + 100)),
              "kavsite url cache 1\n1800000000 204 https://c.example/\n");

    // Too old: not used.
    cache = url_cache_load(from(path), 3600, now + 3600, &damaged);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(cache->count, 0u);

    const std::string bad[] = {
        "",  // empty but present
        "some other program's file\n",
        "kavsite url cache 1\n1800000000 200 https://a.example/",  // cut short
        "kavsite url cache 1\n1800000000 404 https://a.example/\n",
        "kavsite url cache 1\nyesterday 200 https://a.example/\n",
        "kavsite url cache 1\n1800000000 200\n",
        "kavsite url cache 1\n1800000000 200 \n",
        std::string("kavsite url cache 1\n\x00\x01\x02\n", 24),
    };
    for (const std::string& text : bad) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        cache = url_cache_load(from(path), 3600, now, &damaged);
        EXPECT_TRUE(damaged) << text;
        EXPECT_EQ(cache->count, 0u) << text;
    }
    system(("rm -rf '" + dir + "'").c_str());
}

// Every outcome through a running pool: each URL once, with the outcome and
// the words the report shows.
TEST(UrlPool, OutcomesAndReasons) {
    LocalServer* server = local_server();
    ASSERT_TRUE(server->ok);
    std::string plain = std::to_string(server->plain_port);
    std::string tls = std::to_string(server->tls_port);
    std::string closed = std::to_string(local_refused_port());
#ifdef _WIN32
    std::string empty_reply = "not an HTTP answer";  // WinHTTP tells no empty reply from one that is no HTTP
#else
    std::string empty_reply = "empty reply";
#endif
    struct Case {
        std::string url;
        u32 outcome;
        std::vector<std::string> reasons;  // any of them; empty: not compared
    };
    std::vector<Case> cases = {
        {server->https("/ok"), URL_OUTCOME_OK, {}},
        {server->https("/www/200", "localhost"), URL_OUTCOME_OK, {}},  // "www." only: not moved
        {server->https("/endless"), URL_OUTCOME_OK, {}},
        {server->https("/head-stall"), URL_OUTCOME_OK, {}},
        {server->https("/slow/500"), URL_OUTCOME_OK, {}},
        {server->https("/status/404"), URL_OUTCOME_BROKEN, {"404 Not Found"}},
        {server->https("/status/410"), URL_OUTCOME_BROKEN, {"410 Gone"}},
        {server->https("/status/500"), URL_OUTCOME_BROKEN, {"500 Internal Server Error"}},
        {server->https("/status/302"), URL_OUTCOME_BROKEN, {"302 Found"}},
        {server->https("/status/403"), URL_OUTCOME_UNVERIFIABLE, {"403 Forbidden"}},
        {server->https("/status/401"), URL_OUTCOME_UNVERIFIABLE, {"401 Unauthorized"}},
        {server->https("/status/999"), URL_OUTCOME_UNVERIFIABLE, {}},
        {server->https("/challenge"), URL_OUTCOME_UNVERIFIABLE, {"403 Forbidden"}},
        {server->https("/other/200", "localhost"), URL_OUTCOME_MOVED,
         {"moved permanently to https://other.localhost:" + tls + "/other/200"}},
        {server->https("/www/500", "localhost"), URL_OUTCOME_BROKEN, {"500 Internal Server Error"}},
        {server->https("/other/404", "localhost"), URL_OUTCOME_BROKEN, {"404 Not Found"}},
        {server->https("/loop"), URL_OUTCOME_BROKEN, {"too many redirects"}},
        {"http://127.0.0.1:" + plain + "/ok", URL_OUTCOME_OK, {}},
        // The host follows the user info: a port-like user name is no port.
        {"http://127.0.0.1:" + closed + "@localhost:" + plain + "/ok", URL_OUTCOME_OK, {}},
        {"http://127.0.0.1:" + plain + "@127.0.0.1:" + closed + "/ok", URL_OUTCOME_BROKEN, {"connection refused"}},
        {"http://127.0.0.1:" + plain + "/status/404", URL_OUTCOME_BROKEN, {"404 Not Found"}},
        {"http://127.0.0.1:" + plain + "/location/javascript:alert(1)", URL_OUTCOME_BROKEN,
         {"redirect to javascript:alert(1) not followed"}},
        {"http://127.0.0.1:" + plain + "/location/data:text/html,x", URL_OUTCOME_BROKEN,
         {"redirect to data:text/html,x not followed"}},
        {"https://127.0.0.1:" + std::to_string(server->silent_port) + "/", URL_OUTCOME_BROKEN, {"timed out after 2 s"}},
        {"https://127.0.0.1:" + std::to_string(server->garbage_port) + "/", URL_OUTCOME_BROKEN,
         {"TLS: handshake failed", "not an HTTP answer"}},
        {server->https("/garbage"), URL_OUTCOME_BROKEN, {"not an HTTP answer"}},
        {"https://127.0.0.1:" + closed + "/", URL_OUTCOME_BROKEN, {"connection refused"}},
        {server->https("/empty"), URL_OUTCOME_BROKEN, {empty_reply}},
        {"http://127.0.0.1:" + plain + "/redirect-port/" + closed, URL_OUTCOME_BROKEN,
         {"connection refused after redirect to http://127.0.0.1:" + closed + "/moved"}},
        {"https://kavsite-test.invalid/page", URL_OUTCOME_BROKEN, {"no such host"}},
        {"https://kavsite.localhost:" + tls + "/ok", URL_OUTCOME_BROKEN, {"TLS: certificate for another host"}},
        {"ftp://files.example.org/pub", URL_OUTCOME_NOT_CHECKED, {"not checked"}},
        {"gopher://127.0.0.1:" + plain + "/", URL_OUTCOME_NOT_CHECKED, {"not checked"}},
        {"not a url", URL_OUTCOME_NOT_CHECKED, {"not checked"}},
        {"https://127.0.0.1:99999999/x", URL_OUTCOME_BROKEN, {"malformed URL"}},
        {std::string("https://127.0.0.1/a\0b", 21), URL_OUTCOME_BROKEN, {"malformed URL"}},
        {"https://a b.example/", URL_OUTCOME_BROKEN, {"malformed URL", "no such host"}},
        {server->https("/" + std::string(65536, 'l')), URL_OUTCOME_BROKEN, {}},
    };

#ifdef _WIN32
    // Windows resolves localhost but no name under it: the cases that reach
    // (or are sent on to) www.localhost, other.localhost or
    // kavsite.localhost run on Linux only.
    std::erase_if(cases, [](const Case& c) {
        return c.url.find(".localhost") != std::string::npos || c.url.find("/www/") != std::string::npos ||
               c.url.find("/other/") != std::string::npos;
    });
#endif

    UrlSettings settings = quick_settings(16);
    UrlCheckPool* pool = start_pool(settings);
    for (size_t i = 0; i < cases.size(); i += 1) {
        url_pool_submit(pool, from(cases[i].url), from("page.kav:" + std::to_string(i + 1) + ":7"), 0);
    }
    Scratch scratch;
    std::map<std::string, UrlCheckEntry> results = results_of(pool, scratch.arena);
    EXPECT_EQ(results.size(), cases.size());
    for (const Case& c : cases) {
        std::string shown = c.url.substr(0, 100);
        ASSERT_TRUE(results.count(c.url)) << shown;
        const UrlCheckEntry& e = results[c.url];
        EXPECT_EQ(e.outcome, c.outcome) << shown << ": " << str(e.reason);
        if (!c.reasons.empty()) {
            bool any = false;
            for (const std::string& r : c.reasons) any = any || str(e.reason) == r;
            EXPECT_TRUE(any) << shown << ": " << str(e.reason);
        }
        EXPECT_EQ(e.place_count, 1u) << shown;
    }
    // Retried: 500 three times in all, 404 once.
    EXPECT_EQ(results[server->https("/status/500")].attempts, 3u);
    EXPECT_EQ(results[server->https("/status/404")].attempts, 1u);
    EXPECT_EQ(results["ftp://files.example.org/pub"].attempts, 0u);
}

// One request per URL however often and wherever it is named, with one
// worker as with many; the places stay in submission order.
TEST(UrlPool, EachUrlOnceWithEveryPlace) {
    LocalServer* server = local_server();
    ASSERT_TRUE(server->ok);
    for (u32 workers : {1u, 16u}) {
        std::string name = "once-" + std::to_string(workers);
        std::string url = server->https("/count/" + name);
        UrlCheckPool* pool = start_pool(quick_settings(workers));
        for (int doc = 0; doc < 20; doc += 1) {
            url_pool_submit(pool, from(url), from("d" + std::to_string(doc) + ".kav:3:5"), 0);
            // Some submissions come while the request runs, others after.
            if (doc == 10) url_pool_wait_idle(pool, DEADLINE_NONE);
        }
        Scratch scratch;
        std::map<std::string, UrlCheckEntry> results = results_of(pool, scratch.arena);
        ASSERT_EQ(results.size(), 1u);
        const UrlCheckEntry& e = results[url];
        EXPECT_EQ(e.outcome, (u32)URL_OUTCOME_OK);
        EXPECT_EQ(e.place_count, 20u);
        int doc = 0;
        for (UrlPlace* p = e.places_first; p; p = p->next, doc += 1) {
            EXPECT_EQ(str(p->location), "d" + std::to_string(doc) + ".kav:3:5");
        }
        EXPECT_EQ(fetch(server, "/_count/" + name), "1") << workers << " workers";
    }
}

// Results come sorted by URL bytes, whatever the order of submission.
TEST(UrlPool, ResultsSortedByUrl) {
    UrlCheckPool* pool = start_pool(quick_settings(1));
    const char* urls[] = {"ftp://b.example/", "ftp://a.example/z", "ftp://a.example/", "ftp://C.example/",
                          "ftp://a.example/y"};
    for (const char* u : urls) url_pool_submit(pool, string_from_cstr(u), S("a.kav:1:1"), 0);
    Scratch scratch;
    u64 count = 0;
    UrlCheckEntry* results = url_pool_results(pool, scratch.arena, &count);
    ASSERT_EQ(count, 5u);
    const char* sorted[] = {"ftp://C.example/", "ftp://a.example/", "ftp://a.example/y", "ftp://a.example/z",
                            "ftp://b.example/"};
    for (u64 i = 0; i < count; i += 1) EXPECT_EQ(str(results[i].url), sorted[i]);
}

// 429 and 503 wait for their Retry-After and succeed on the retry; a 5xx
// without it waits the backoff; only the last answer counts; retries stop at
// the limit.
TEST(UrlPool, RetriesThenTheLastAnswer) {
    LocalServer* server = local_server();
    ASSERT_TRUE(server->ok);
    struct Case {
        std::string name;
        std::string path;
        u32 retries;
        u32 outcome;
        u32 attempts;
    } cases[] = {
        {"r429", "/retry/429/r429/1/1", 2, URL_OUTCOME_OK, 2},
        {"r503", "/retry/503/r503/1/1", 2, URL_OUTCOME_OK, 2},
        {"r502", "/retry/502/r502/2", 2, URL_OUTCOME_OK, 3},
        {"r500x3", "/retry/500/r500x3/3", 2, URL_OUTCOME_BROKEN, 3},
        {"r429none", "/retry/429/r429none/1/0", 0, URL_OUTCOME_UNVERIFIABLE, 1},
        {"r404", "/retry/404/r404/1", 2, URL_OUTCOME_BROKEN, 1},
    };
    for (const Case& c : cases) {
        UrlSettings settings = quick_settings(4);
        settings.retries = c.retries;
        UrlCheckPool* pool = start_pool(settings);
        std::string url = server->https(c.path);
        url_pool_submit(pool, from(url), S("a.kav:1:1"), 0);
        Scratch scratch;
        std::map<std::string, UrlCheckEntry> results = results_of(pool, scratch.arena);
        EXPECT_EQ(results[url].outcome, c.outcome) << c.name << ": " << str(results[url].reason);
        EXPECT_EQ(results[url].attempts, c.attempts) << c.name;
        EXPECT_EQ(fetch(server, "/_count/" + c.name), std::to_string(c.attempts)) << c.name;
    }
}

// A Retry-After wait holds no worker: with one worker, another host is
// served while the rate-limited URL waits, and the URL still succeeds.
TEST(UrlPool, RetryWaitsHoldNoWorker) {
    LocalServer* server = local_server();
    ASSERT_TRUE(server->ok);
    UrlCheckPool* pool = start_pool(quick_settings(1));
    std::string limited = server->https("/retry/429/wait-free/1/3");
    std::string other = "http://127.0.0.1:" + std::to_string(server->plain_port) + "/ok";
    url_pool_submit(pool, from(limited), S("a.kav:1:1"), 0);
    url_pool_submit(pool, from(other), S("a.kav:2:1"), 0);
    // While the 429's three seconds run, the other host's URL is done.
    u64 deadline = os_now_microseconds() + 60 * 1000000ull;
    UrlCheckEntry seen = {};
    Scratch scratch;
    bool other_done = false, limited_pending = false;
    while (os_now_microseconds() < deadline) {
        url_pool_find(pool, scratch.arena, from(other), &seen);
        if (seen.state == URL_ENTRY_DONE) {
            other_done = true;
            url_pool_find(pool, scratch.arena, from(limited), &seen);
            limited_pending = seen.state != URL_ENTRY_DONE;
            break;
        }
        os_sleep(10);
    }
    EXPECT_TRUE(other_done);
    EXPECT_TRUE(limited_pending);
    std::map<std::string, UrlCheckEntry> results = results_of(pool, scratch.arena);
    EXPECT_EQ(results[limited].outcome, (u32)URL_OUTCOME_OK);
    EXPECT_EQ(results[limited].attempts, 2u);
    EXPECT_EQ(results[other].outcome, (u32)URL_OUTCOME_OK);
}

// At most host_limit requests at once to one host while another host is
// served side by side; after a 429 the host gets one at a time.
TEST(UrlPool, PerHostLimits) {
    LocalServer* server = local_server();
    ASSERT_TRUE(server->ok);
    UrlSettings settings = quick_settings(16);
    settings.host_limit = 3;
    UrlCheckPool* pool = start_pool(settings);
    std::string plain = "http://127.0.0.1:" + std::to_string(server->plain_port);
    for (int i = 0; i < 12; i += 1) {
        url_pool_submit(pool, from(server->https("/peak/tls/150/" + std::to_string(i))), S("a.kav:1:1"), 0);
        url_pool_submit(pool, from(plain + "/peak/plain/150/" + std::to_string(i)), S("a.kav:1:1"), 0);
    }
    Scratch scratch;
    std::map<std::string, UrlCheckEntry> results = results_of(pool, scratch.arena);
    for (auto& [url, e] : results) EXPECT_EQ(e.outcome, (u32)URL_OUTCOME_OK) << url;
    int tls_peak = 0, plain_peak = 0, unused = 0;
    sscanf(fetch(server, "/_peak/tls").c_str(), "%d %d", &tls_peak, &unused);
    sscanf(fetch(server, "/_peak/plain").c_str(), "%d %d", &plain_peak, &unused);
    EXPECT_LE(tls_peak, 3);
    EXPECT_LE(plain_peak, 3);
    EXPECT_GE(tls_peak, 1);

    // The host's first answer is a 429 (retried at once, Retry-After: 0);
    // everything asked of it afterwards goes one at a time.
    UrlCheckPool* limited = start_pool(quick_settings(16));
    url_pool_submit(limited, from(server->https("/peak429/rl/100/first")), S("a.kav:1:1"), 0);
    ASSERT_TRUE(url_pool_wait_idle(limited, os_now_microseconds() + 60 * 1000000ull));
    for (int i = 0; i < 8; i += 1) {
        url_pool_submit(limited, from(server->https("/peak429/rl/100/" + std::to_string(i))), S("a.kav:1:1"), 0);
    }
    results = results_of(limited, scratch.arena);
    EXPECT_EQ(results.size(), 9u);
    for (auto& [url, e] : results) EXPECT_EQ(e.outcome, (u32)URL_OUTCOME_OK) << url << " " << str(e.reason);
    int peak = 0, peak_after = 0;
    sscanf(fetch(server, "/_peak/rl").c_str(), "%d %d", &peak, &peak_after);
    EXPECT_EQ(peak_after, 1);
}

// A host that timed out twice gets its other URLs reported without a
// request; other hosts are not held up.
TEST(UrlPool, HostNotAnswering) {
    LocalServer* server = local_server();
    ASSERT_TRUE(server->ok);
    UrlSettings settings = quick_settings(8);
    settings.host_limit = 1;
    settings.timeout_seconds = 1;
    UrlCheckPool* pool = start_pool(settings);
    std::string silent = "https://127.0.0.1:" + std::to_string(server->silent_port);
    for (int i = 0; i < 6; i += 1) url_pool_submit(pool, from(silent + "/" + std::to_string(i)), S("a.kav:1:1"), 0);
    url_pool_submit(pool, from(server->https("/ok")), S("a.kav:2:1"), 0);
    Scratch scratch;
    std::map<std::string, UrlCheckEntry> results = results_of(pool, scratch.arena);
    int timed_out = 0, not_answering = 0;
    for (int i = 0; i < 6; i += 1) {
        const UrlCheckEntry& e = results[silent + "/" + std::to_string(i)];
        EXPECT_EQ(e.outcome, (u32)URL_OUTCOME_BROKEN);
        timed_out += str(e.reason) == "timed out after 1 s";
        not_answering += str(e.reason) == "host not answering";
    }
    // One at a time: the first URL times out and waits for its retry at the
    // back of the queue, the second times out too; after that nothing is
    // requested from the host, and both keep their own answer.
    EXPECT_EQ(timed_out, 2);
    EXPECT_EQ(not_answering, 4);
    EXPECT_EQ(results[server->https("/ok")].outcome, (u32)URL_OUTCOME_OK);
}

// A stop ends every wait: the pool stops looking busy at once and what was
// not answered is reported as stopped.
TEST(UrlPool, StopEndsTheChecks) {
    LocalServer* server = local_server();
    ASSERT_TRUE(server->ok);
    UrlSettings settings = quick_settings(2);
    settings.timeout_seconds = 60;
    settings.host_limit = 1;
    UrlCheckPool* pool = start_pool(settings);
    std::string silent = "https://127.0.0.1:" + std::to_string(server->silent_port);
    url_pool_submit(pool, from(server->https("/ok")), S("a.kav:1:1"), 0);
    ASSERT_TRUE(url_pool_wait_idle(pool, os_now_microseconds() + 60 * 1000000ull));
    for (int i = 0; i < 3; i += 1) url_pool_submit(pool, from(silent + "/" + std::to_string(i)), S("a.kav:2:1"), 0);
    EXPECT_FALSE(url_pool_wait_idle(pool, os_now_microseconds() + 300000));
    url_pool_stop(pool);
    EXPECT_FALSE(url_pool_wait_idle(pool, DEADLINE_NONE));
    Scratch scratch;
    u64 count = 0;
    UrlCheckEntry* results = url_pool_results(pool, scratch.arena, &count);
    ASSERT_EQ(count, 4u);
    for (u64 i = 0; i < count; i += 1) {
        bool ok = str(results[i].url) == server->https("/ok");
        EXPECT_EQ(results[i].outcome, ok ? (u32)URL_OUTCOME_OK : (u32)URL_OUTCOME_STOPPED) << str(results[i].url);
    }
}

// Found URLs reach the process-wide pool only when it is enabled.
TEST(UrlPool, FoundUrlsQueuedOnlyWhenEnabled) {
    os_init();
    UrlSettings settings = quick_settings(1);
    url_settings_set(&settings);
    g_url_pool = url_pool_create(&settings);
    url_check_submit_found(S("ftp://a.example/"), S("a.kav:1:1"));
    EXPECT_EQ(g_url_pool->entry_count, 0u);
    g_url_pool->enabled = 1;
    url_check_submit_found(S("ftp://a.example/"), S("a.kav:1:1"));
    url_check_submit_found(S("ftp://a.example/"), S("b.kav:1:1"));
    EXPECT_EQ(g_url_pool->entry_count, 1u);
    g_url_pool = nullptr;
}

}  // namespace
