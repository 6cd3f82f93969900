// The URL check pool: every URL named by the documents is checked once per
// build, whatever the number of workers, by worker threads that share one
// table of URLs and one queue per host.
//
// Guarantees, all kept under the pool's one lock:
// - Once per build: url_pool_submit finds the URL's entry or makes it; a URL
//   seen again only gains a place. An entry is queued at most once, and
//   only when it is new and not answered by the cache.
// - Places stay in submission order, which is document order: the build
//   submits on its main thread, document after document.
// - Per host (host and port, without case): at most `host_limit` requests
//   at once; a host that answered 429 gets one at a time from then on. A
//   host with queued entries and a free slot is in the ready list when its
//   first entry may go, else in the waiting list; workers take from the
//   ready list and sleep until the earliest waiting entry is due.
// - Retries: 429 and 503 wait for their Retry-After (seconds or HTTP date,
//   capped at URL_MAX_RETRY_AFTER_SECONDS) at the front of their host's
//   queue, so nothing else goes to that host meanwhile; other 5xx answers,
//   timeouts and reset connections wait a backoff that doubles at the back.
//   No worker sleeps through a wait. At most `retries` more attempts, and
//   only the last answer counts. A host that timed out twice gets its
//   remaining URLs reported "host not answering" without a request.
// - Stopping: url_pool_stop makes waits end and workers take nothing more;
//   entries not finished are reported as stopped.
// Only http_request (http.h) touches the network; this file is portable.
#pragma once

#include "base/os.h"
#include "base/string.h"
#include "urlcheck/http.h"

// ---- Settings ----------------------------------------------------------------

// Set by the build before the pool starts, from the options.
struct UrlSettings {
    String consent_url;     // empty: URL_CONSENT_DEFAULT_URL
    String ca_file;         // empty: the system's certificate bundle
    u32 worker_count;       // 0: URL_DEFAULT_WORKERS
    u32 check_urls;         // non-zero: url_pool_start starts workers and waits for the connection test
    u32 host_limit;         // requests at once to one host; 0: URL_DEFAULT_HOST_LIMIT
    u32 retries;            // more attempts after the first; URL_DEFAULT_RETRIES unless set
    u32 retry_wait_ms;      // first backoff, doubled at each retry; 0: URL_DEFAULT_RETRY_WAIT_MS
    u32 timeout_seconds;    // a connected server silent this long times out; 0: HTTP_STALL_SECONDS
    u32 max_retry_after_s;  // cap on Retry-After; 0: URL_MAX_RETRY_AFTER_SECONDS
};

#define URL_MAX_WORKERS 256
// Checking is waiting on the network, not computing: the default does not
// follow the processor count.
#define URL_DEFAULT_WORKERS 16
#define URL_DEFAULT_HOST_LIMIT 4
#define URL_DEFAULT_RETRIES 2
#define URL_DEFAULT_RETRY_WAIT_MS 1000
#define URL_MAX_RETRY_AFTER_SECONDS 60
// Timeouts of one host after which its other URLs are not requested.
#define URL_HOST_TIMEOUTS_GIVE_UP 2
#define URL_MAX_REDIRECT_HOPS HTTP_MAX_REDIRECTS

// Copies the strings; also hands the CA file to the HTTP layer.
void url_settings_set(const UrlSettings* settings);
const UrlSettings* url_settings();

// ---- Entries ---------------------------------------------------------------------

// What a check found, in the report's groups.
enum UrlOutcome : u32 {
    URL_OUTCOME_PENDING = 0,       // not finished (yet)
    URL_OUTCOME_OK = 1,            // a 2xx answer, also after temporary redirects
    URL_OUTCOME_MOVED = 2,         // a 2xx answer after a permanent redirect to another URL: a warning
    URL_OUTCOME_BROKEN = 3,        // an error status, or no answer
    URL_OUTCOME_UNVERIFIABLE = 4,  // 401, 403, 999, a challenge page, 429 to the end: robots refused
    URL_OUTCOME_NOT_CHECKED = 5,   // not http:// or https://: listed, never requested
    URL_OUTCOME_STOPPED = 6,       // the checks were stopped before it was answered
};

enum UrlEntryState : u32 {
    URL_ENTRY_QUEUED = 0,   // in its host's queue
    URL_ENTRY_RUNNING = 1,  // a worker has it
    URL_ENTRY_DONE = 2,     // outcome set (also from the cache, or never queued)
};

struct UrlPlace {
    UrlPlace* next;
    String location;  // "path:line:column", path relative to the target
};

struct UrlHost;

struct UrlCheckEntry {
    UrlCheckEntry* next;        // bucket chain
    UrlCheckEntry* queue_next;  // in its host's queue
    UrlCheckEntry* all_next;    // every entry, in submission order
    UrlHost* host;              // null when never requested
    String url;                 // the key, as the document writes it
    UrlPlace* places_first;
    UrlPlace* places_last;
    u64 place_count;
    u32 state;       // UrlEntryState
    u32 outcome;     // UrlOutcome
    u32 status;      // HTTP status of the last answer; 0 when none
    u32 error;       // HttpError of the last attempt
    u32 failure;     // HttpFailure of the last attempt
    u32 attempts;    // requests made for the last answer's URL, retries included
    u32 from_cache;  // 1: answered by the cache, no request made
    u32 read_body;
    u64 not_before_us;  // a retried entry is not taken before this time
    String reason;     // what happened, in words: "404 Not Found", "connection refused", ...
    String final_url;  // where the redirects ended; the URL itself when none
    String body;       // kept with read_body, for 2xx answers
    u64 elapsed_ms;    // of the last request
};

struct UrlHost {
    UrlHost* next;          // bucket chain
    UrlHost* ready_next;    // in the ready list
    UrlHost* waiting_next;  // in the waiting list: its first entry may not go yet
    String key;           // "host:port", host in lower case
    UrlCheckEntry* queue_first;
    UrlCheckEntry* queue_last;
    u32 active;    // requests running now
    u32 limit;     // the host limit, 1 after a 429
    u32 timeouts;  // requests that timed out
    u32 in_ready;
    u32 in_waiting;
};

// ---- Cache ---------------------------------------------------------------------------

// URLs that answered 2xx, and when (seconds since 1970).
struct UrlCacheRow {
    UrlCacheRow* next;
    String url;
    u64 checked_at;
    u32 status;
};

struct UrlCache {
    Arena* arena;
    UrlCacheRow** buckets;
    u64 bucket_count;
    u64 count;
    u64 max_age_seconds;  // rows older than this are not used
    u64 now;              // the clock when loaded
};

// ---- Pool ----------------------------------------------------------------------

#define URL_BUCKET_COUNT 4096
#define URL_HOST_BUCKET_COUNT 1024

struct UrlCheckPool {
    Arena* arena;  // entries, places, hosts and their strings (under `lock`)
    OsMutex* lock;
    OsCondition* changed;  // any change of state wakes all waiters
    UrlCheckEntry** buckets;
    UrlHost** host_buckets;
    UrlCheckEntry* all_first;
    UrlCheckEntry* all_last;
    u64 entry_count;
    UrlHost* ready_first;
    UrlHost* ready_last;
    UrlHost* waiting_first;  // hosts whose first entry waits for its time
    u64 worker_count;
    OsThread** workers;
    u64 busy;         // entries being worked on
    u64 queued;       // entries in host queues
    u32 stopping;     // read by workers and requests without the lock
    u32 online;       // 1 when the connection test got an HTTP status
    u32 enabled;      // set by the build when checks go ahead
    u32 connection_tested;
    String connection_failure;  // why the connection test got no status
    String consent_url;
    UrlCache* cache;  // may be null
    UrlSettings settings;
    u64 requests;  // HTTP requests made, retries and redirects included
};

// The process-wide pool; null before url_pool_start.
extern UrlCheckPool* g_url_pool;

UrlCheckPool* url_pool_create(const UrlSettings* settings);
// Starts the workers, named "[HTTP] Request #<index>".
void url_pool_start_workers(UrlCheckPool* pool);
// Runs the connection test (the consent request) and records `online`. With
// `wait` the call returns when the test has finished; otherwise the test runs
// on a thread of its own and nobody waits for it.
void url_pool_test_connection(UrlCheckPool* pool, bool wait);
u32 url_pool_wait_online(UrlCheckPool* pool, u64 deadline_us);
// Creates the process-wide pool from url_settings() once, starts its
// workers and its connection test on a thread of its own (the caller waits
// with url_pool_wait_online, so that it can stop waiting). Only a build that
// checks URLs calls it: nothing else opens a connection.
void url_pool_start();
bool url_pool_connection_pending(UrlCheckPool* pool);

// The URL's entry gains the place; a new URL is answered by the cache,
// listed as not checked (another scheme), or queued for its host.
void url_pool_submit(UrlCheckPool* pool, String url, String location, u32 read_body);
// The build's way to submit: on the process-wide pool when checks go ahead
// (asked for and the connection test answered); otherwise nothing is sent
// anywhere.
void url_check_submit_found(String url, String location);
// Waits until no entry is queued or running; false when the deadline passes
// first or the pool is stopping.
bool url_pool_wait_idle(UrlCheckPool* pool, u64 deadline_us);
// Ends every wait of the pool: workers take nothing more and requests give
// up; entries not finished become URL_OUTCOME_STOPPED in reports.
void url_pool_stop(UrlCheckPool* pool);
// Entries done so far, as copies (strings in `arena`) sorted by URL bytes;
// an entry not finished comes with URL_OUTCOME_STOPPED.
UrlCheckEntry* url_pool_results(UrlCheckPool* pool, Arena* arena, u64* count);
// Copy of the entry for `url`; false when the URL was never submitted.
bool url_pool_find(UrlCheckPool* pool, Arena* arena, String url, UrlCheckEntry* out);

// ---- Cache ---------------------------------------------------------------------------

#define URL_CACHE_FILE_NAME ".kavsite-urls"
// Reads the cache file at `path`; rows older than `max_age_seconds` at `now`
// are dropped. A missing file gives an empty cache; a damaged or foreign one
// also, and sets *damaged.
UrlCache* url_cache_load(String path, u64 max_age_seconds, u64 now, bool* damaged);
bool url_cache_find(const UrlCache* cache, String url, UrlCacheRow* out);
// The cache after this build: the rows still fresh, less the URLs that
// failed now, plus those that answered 2xx now (checked at `now`). Written
// atomically; false when it could not be written.
bool url_cache_save(String path, const UrlCache* cache, const UrlCheckEntry* results, u64 count, u64 now);
// The file's text for these rows (one line per URL, sorted).
String url_cache_text(Arena* arena, const UrlCache* cache, const UrlCheckEntry* results, u64 count, u64 now);

// ---- Classification -------------------------------------------------------------

u64 url_hash(String text);
// Seconds to wait from a Retry-After value (delay seconds or an HTTP date,
// against `now`, seconds since 1970), capped at `cap`; `fallback` when the
// value is empty or unreadable.
u64 url_retry_after_seconds(String value, u64 now, u64 cap, u64 fallback);
// Seconds since 1970 of an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"); 0
// when unreadable.
u64 url_parse_http_date(String text);
// True when an answer with this status and head is to be tried again.
bool url_status_is_retried(u32 status);
bool url_failure_is_retried(u32 error, u32 failure);
// True for a page that asks for a browser's proof of being human.
bool url_is_challenge(String head);
// The outcome of a final answer (no redirect left to follow).
u32 url_outcome_of_status(u32 status, String head);
// Why a request without an answer failed, in words.
String url_failure_text(Arena* arena, u32 error, u32 failure, u64 timeout_seconds);
// Why a redirect to `to` is not followed: empty when it is followed;
// otherwise the report's words, naming the target. A redirect to another
// scheme is never followed; one into a local address only from a URL whose
// own host is local.
String url_redirect_refusal(Arena* arena, String to, bool origin_is_local);
const char* url_outcome_name(u32 outcome);
