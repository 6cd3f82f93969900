#include "urlcheck/url_pool.h"

#include "base/atomics.h"
#include "base/url.h"
#include "urlcheck/consent.h"

// Queue push at the tail and pop at the head through the link `next_field`.
#define URL_QUEUE_PUSH(f, l, n, next_field) \
    do {                                     \
        (n)->next_field = 0;                 \
        if ((f) == 0) {                      \
            (f) = (l) = (n);                 \
        } else {                             \
            (l)->next_field = (n);           \
            (l) = (n);                       \
        }                                    \
    } while (0)
#define URL_QUEUE_POP(f, l, next_field) \
    do {                                \
        (f) = (f)->next_field;          \
        if ((f) == 0) (l) = 0;          \
    } while (0)

// ---- Settings ----------------------------------------------------------------

static Arena* g_url_settings_arena;
static UrlSettings g_url_settings = {{}, {}, 0, 0, 0, URL_DEFAULT_RETRIES, 0, 0, 0};

void url_settings_set(const UrlSettings* settings) {
    if (!g_url_settings_arena) g_url_settings_arena = arena_create(KB(64), KB(4));
    g_url_settings = *settings;
    g_url_settings.consent_url = string_copy(g_url_settings_arena, settings->consent_url);
    g_url_settings.ca_file = string_copy(g_url_settings_arena, settings->ca_file);
    http_set_ca_file(g_url_settings.ca_file);
}

const UrlSettings* url_settings() { return &g_url_settings; }

// ---- Classification -------------------------------------------------------------

u64 url_hash(String text) { return string_hash(text); }

static const char* const url_month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static_assert(ARRAY_COUNT(url_month_names) == 12, "one name per month");

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
static s64 url_days_from_civil(s64 y, u32 m, u32 d) {
    y -= m <= 2;
    s64 era = (y >= 0 ? y : y - 399) / 400;
    u64 yoe = (u64)(y - era * 400);
    u64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    u64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (s64)doe - 719468;
}

u64 url_parse_http_date(String text) {
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"; the weekday is not read.
    u64 comma = string_find_byte(text, ',', 0);
    if (comma >= text.size) return 0;
    String rest = string_trim_whitespace(string_skip(text, comma + 1));
    u64 numbers[5] = {};
    u32 month = 0;
    u64 at = 0;
    auto number = [&](u64* out, u64 max_digits) {
        u64 digits = 0, value = 0;
        while (at < rest.size && char_is_digit(rest.str[at]) && digits < max_digits) {
            value = value * 10 + (rest.str[at] - '0');
            at += 1;
            digits += 1;
        }
        *out = value;
        return digits > 0;
    };
    auto skip = [&](u8 c) {
        if (at >= rest.size || rest.str[at] != c) return false;
        at += 1;
        return true;
    };
    if (!number(&numbers[0], 2) || !skip(' ')) return 0;
    for (u32 m = 0; m < 12; m += 1) {
        if (string_starts_with(string_skip(rest, at), string_from_cstr(url_month_names[m]), MATCH_CASE_INSENSITIVE)) {
            month = m + 1;
        }
    }
    if (!month) return 0;
    at += 3;
    if (!skip(' ') || !number(&numbers[1], 4) || !skip(' ') || !number(&numbers[2], 2) || !skip(':') ||
        !number(&numbers[3], 2) || !skip(':') || !number(&numbers[4], 2)) {
        return 0;
    }
    if (numbers[0] < 1 || numbers[0] > 31 || numbers[1] < 1970 || numbers[2] > 23 || numbers[3] > 59 || numbers[4] > 60) {
        return 0;
    }
    s64 days = url_days_from_civil((s64)numbers[1], month, (u32)numbers[0]);
    return (u64)days * 86400 + numbers[2] * 3600 + numbers[3] * 60 + numbers[4];
}

u64 url_retry_after_seconds(String value, u64 now, u64 cap, u64 fallback) {
    value = string_trim_whitespace(value);
    if (!value.size) return fallback;
    bool digits = value.size <= 12;
    u64 seconds = 0;
    for (u64 i = 0; digits && i < value.size; i += 1) {
        digits = char_is_digit(value.str[i]);
        seconds = seconds * 10 + (value.str[i] - '0');
    }
    if (!digits) {
        u64 when = url_parse_http_date(value);
        if (!when) return fallback;
        seconds = when > now ? when - now : 0;
    }
    return MIN(seconds, cap);
}

bool url_status_is_retried(u32 status) { return status == 429 || (status >= 500 && status <= 599); }

bool url_failure_is_retried(u32 error, u32 failure) {
    if (failure == HTTP_FAILURE_CONNECTION_LOST || failure == HTTP_FAILURE_EMPTY_REPLY) return true;
    return error == HTTP_ERROR_TIMEOUT;
}

bool url_is_challenge(String head) {
    String headers = http_parse_status(head).rest;
    return string_match(http_header_value(headers, S("cf-mitigated")), S("challenge"), MATCH_CASE_INSENSITIVE);
}

u32 url_outcome_of_status(u32 status, String head) {
    // A page that asks for a browser's proof of being human is no answer
    // about the link.
    if (url_is_challenge(head)) return URL_OUTCOME_UNVERIFIABLE;
    if (status >= 200 && status <= 299) return URL_OUTCOME_OK;
    if (status == 401 || status == 403 || status == 999 || status == 429) return URL_OUTCOME_UNVERIFIABLE;
    return URL_OUTCOME_BROKEN;
}

struct UrlFailureText {
    u32 failure;
    const char* text;
};
static const UrlFailureText url_failure_texts[] = {
    {HTTP_FAILURE_REFUSED, "connection refused"},
    {HTTP_FAILURE_UNREACHABLE, "host unreachable"},
    {HTTP_FAILURE_NO_CONNECTION, "could not connect"},
    {HTTP_FAILURE_EMPTY_REPLY, "empty reply"},
    {HTTP_FAILURE_CONNECTION_LOST, "connection reset"},
    {HTTP_FAILURE_NOT_HTTP, "not an HTTP answer"},
    {HTTP_FAILURE_TOO_MANY_REDIRECTS, "too many redirects"},
    {HTTP_FAILURE_NO_LIBRARY, "libcurl could not be loaded"},
    {HTTP_FAILURE_CANCELLED, "stopped"},
    {HTTP_FAILURE_LOCAL_ADDRESS, "refused: a local address"},
    {HTTP_FAILURE_UNSUPPORTED_SCHEME, "not checked"},
    {HTTP_FAILURE_TLS_EXPIRED, "TLS: certificate expired"},
    {HTTP_FAILURE_TLS_WRONG_HOST, "TLS: certificate for another host"},
    {HTTP_FAILURE_TLS_UNTRUSTED, "TLS: certificate not trusted"},
    {HTTP_FAILURE_BAD_URL, "malformed URL"},
};
static_assert(ARRAY_COUNT(url_failure_texts) == 15, "one text per failure");

String url_failure_text(Arena* arena, u32 error, u32 failure, u64 timeout_seconds) {
    for (const UrlFailureText& row : url_failure_texts) {
        if (row.failure == failure) return string_copy(arena, string_from_cstr(row.text));
    }
    switch (error) {
        case HTTP_ERROR_SECURE_CHANNEL: return string_copy(arena, S("TLS: handshake failed"));
        case HTTP_ERROR_NAME_NOT_RESOLVED: return string_copy(arena, S("no such host"));
        case HTTP_ERROR_CONNECTION: return string_copy(arena, S("connection failed"));
        case HTTP_ERROR_TIMEOUT: return string_format(arena, "timed out after %llu s", (unsigned long long)timeout_seconds);
        default: return string_copy(arena, S("no answer"));
    }
}

String url_redirect_refusal(Arena* arena, String to, bool origin_is_local) {
    UrlParts target = url_split(to);
    if (!url_scheme_is_http(target.scheme) || !target.host.size) {
        return string_format(arena, "redirect to %.*s not followed", STR_ARG(to));
    }
    if (!origin_is_local && url_host_is_local(target.host)) {
        return string_format(arena, "redirect to %.*s refused: a local address", STR_ARG(to));
    }
    return String{};
}

struct UrlOutcomeName {
    u32 outcome;
    const char* name;
};
static const UrlOutcomeName url_outcome_names[] = {
    {URL_OUTCOME_PENDING, "pending"},       {URL_OUTCOME_OK, "ok"},
    {URL_OUTCOME_MOVED, "moved"},           {URL_OUTCOME_BROKEN, "broken"},
    {URL_OUTCOME_UNVERIFIABLE, "not verifiable"}, {URL_OUTCOME_NOT_CHECKED, "not checked"},
    {URL_OUTCOME_STOPPED, "stopped"},
};
static_assert(ARRAY_COUNT(url_outcome_names) == 7, "one name per outcome");

const char* url_outcome_name(u32 outcome) {
    for (const UrlOutcomeName& row : url_outcome_names) {
        if (row.outcome == outcome) return row.name;
    }
    return "pending";
}

// ---- Pool creation ---------------------------------------------------------------

UrlCheckPool* g_url_pool;

UrlCheckPool* url_pool_create(const UrlSettings* settings) {
    Arena* arena = arena_create(GB(4), KB(64));
    UrlCheckPool* pool = push_struct<UrlCheckPool>(arena);
    pool->arena = arena;
    pool->lock = os_mutex_alloc();
    pool->changed = os_condition_alloc();
    pool->buckets = push_array<UrlCheckEntry*>(arena, URL_BUCKET_COUNT);
    pool->host_buckets = push_array<UrlHost*>(arena, URL_HOST_BUCKET_COUNT);
    pool->settings = *settings;
    u64 workers = settings->worker_count ? settings->worker_count : URL_DEFAULT_WORKERS;
    pool->worker_count = MIN(workers, (u64)URL_MAX_WORKERS);
    pool->workers = push_array<OsThread*>(arena, pool->worker_count);
    if (!pool->settings.host_limit) pool->settings.host_limit = URL_DEFAULT_HOST_LIMIT;
    if (!pool->settings.retry_wait_ms) pool->settings.retry_wait_ms = URL_DEFAULT_RETRY_WAIT_MS;
    if (!pool->settings.timeout_seconds) pool->settings.timeout_seconds = HTTP_STALL_SECONDS;
    if (!pool->settings.max_retry_after_s) pool->settings.max_retry_after_s = URL_MAX_RETRY_AFTER_SECONDS;
    pool->consent_url = string_copy(arena, settings->consent_url.size ? settings->consent_url : S(URL_CONSENT_DEFAULT_URL));
    return pool;
}

// ---- Hosts and queues (pool lock held) -----------------------------------------------

// "host:port" with the host in lower case: the unit of the per-host limit.
static String url_host_key(Arena* arena, String url) {
    UrlParts parts = url_split(url);
    String key = string_format(arena, "%.*s:%u", STR_ARG(parts.host), url_port(parts));
    for (u64 i = 0; i < key.size; i += 1) key.str[i] = char_to_lower(key.str[i]);
    return key;
}

static UrlHost* url_host_get(UrlCheckPool* pool, String url) {
    Scratch scratch(pool->arena);
    String key = url_host_key(scratch.arena, url);
    UrlHost** slot = &pool->host_buckets[url_hash(key) % URL_HOST_BUCKET_COUNT];
    for (UrlHost* h = *slot; h; h = h->next) {
        if (string_equal(h->key, key)) return h;
    }
    UrlHost* host = push_struct<UrlHost>(pool->arena);
    host->key = string_copy(pool->arena, key);
    host->limit = pool->settings.host_limit;
    host->next = *slot;
    *slot = host;
    return host;
}

// Puts the host in the ready list when it has a queued entry that may go now
// and a free slot, or in the waiting list when its first entry must wait.
static void url_host_make_ready(UrlCheckPool* pool, UrlHost* host) {
    if (host->in_ready || host->in_waiting || !host->queue_first || host->active >= host->limit) return;
    if (host->queue_first->not_before_us > os_now_microseconds()) {
        host->in_waiting = 1;
        host->waiting_next = pool->waiting_first;
        pool->waiting_first = host;
        return;
    }
    host->in_ready = 1;
    URL_QUEUE_PUSH(pool->ready_first, pool->ready_last, host, ready_next);
}

// Moves the waiting hosts whose first entry may go now to the ready list;
// *wake_us gets the earliest time another one may go.
static void url_promote_waiting(UrlCheckPool* pool, u64 now, u64* wake_us) {
    UrlHost** link = &pool->waiting_first;
    while (*link) {
        UrlHost* host = *link;
        bool stale = !host->queue_first || host->active >= host->limit;
        if (stale || host->queue_first->not_before_us <= now) {
            *link = host->waiting_next;
            host->in_waiting = 0;
            if (!stale) url_host_make_ready(pool, host);
            continue;
        }
        *wake_us = MIN(*wake_us, host->queue_first->not_before_us);
        link = &host->waiting_next;
    }
}

static UrlCheckEntry* url_take_ready(UrlCheckPool* pool) {
    u64 now = os_now_microseconds();
    while (UrlHost* host = pool->ready_first) {
        URL_QUEUE_POP(pool->ready_first, pool->ready_last, ready_next);
        host->in_ready = 0;
        // The list may hold a host whose state changed since it was put there.
        if (!host->queue_first || host->active >= host->limit) continue;
        if (host->queue_first->not_before_us > now) {
            url_host_make_ready(pool, host);
            continue;
        }
        UrlCheckEntry* entry = host->queue_first;
        host->queue_first = entry->queue_next;
        if (!host->queue_first) host->queue_last = 0;
        entry->queue_next = 0;
        entry->state = URL_ENTRY_RUNNING;
        host->active += 1;
        pool->queued -= 1;
        pool->busy += 1;
        // Round robin: the host goes to the back of the list when it can take more.
        url_host_make_ready(pool, host);
        return entry;
    }
    return 0;
}

// ---- Submission ---------------------------------------------------------------------

static UrlCheckEntry* url_entry_find(UrlCheckPool* pool, String url) {
    for (UrlCheckEntry* e = pool->buckets[url_hash(url) % URL_BUCKET_COUNT]; e; e = e->next) {
        if (string_equal(e->url, url)) return e;
    }
    return 0;
}

void url_pool_submit(UrlCheckPool* pool, String url, String location, u32 read_body) {
    os_mutex_lock(pool->lock);
    UrlCheckEntry* entry = url_entry_find(pool, url);
    if (!entry) {
        entry = push_struct<UrlCheckEntry>(pool->arena);
        entry->url = string_copy(pool->arena, url);
        entry->final_url = entry->url;
        entry->read_body = read_body;
        UrlCheckEntry** slot = &pool->buckets[url_hash(url) % URL_BUCKET_COUNT];
        entry->next = *slot;
        *slot = entry;
        URL_QUEUE_PUSH(pool->all_first, pool->all_last, entry, all_next);
        pool->entry_count += 1;

        UrlParts parts = url_split(url);
        UrlCacheRow row;
        if (!url_scheme_is_http(parts.scheme)) {
            entry->state = URL_ENTRY_DONE;
            entry->outcome = URL_OUTCOME_NOT_CHECKED;
            entry->reason = S("not checked");
        } else if (pool->cache && !read_body && url_cache_find(pool->cache, url, &row)) {
            entry->state = URL_ENTRY_DONE;
            entry->outcome = URL_OUTCOME_OK;
            entry->status = row.status;
            entry->from_cache = 1;
        } else {
            UrlHost* host = url_host_get(pool, url);
            entry->host = host;
            entry->state = URL_ENTRY_QUEUED;
            URL_QUEUE_PUSH(host->queue_first, host->queue_last, entry, queue_next);
            pool->queued += 1;
            url_host_make_ready(pool, host);
            os_condition_broadcast(pool->changed);
        }
    }
    UrlPlace* place = push_struct<UrlPlace>(pool->arena);
    place->location = string_copy(pool->arena, location);
    SLL_QUEUE_PUSH(entry->places_first, entry->places_last, place);
    entry->place_count += 1;
    os_mutex_unlock(pool->lock);
}

void url_check_submit_found(String url, String location) {
    if (!g_url_pool || !atomic_load(&g_url_pool->enabled)) return;
    url_pool_submit(g_url_pool, url, location, 0);
}

bool url_pool_wait_idle(UrlCheckPool* pool, u64 deadline_us) {
    os_mutex_lock(pool->lock);
    bool idle;
    for (;;) {
        idle = pool->queued == 0 && pool->busy == 0;
        if (idle || pool->stopping) break;
        if (deadline_us != DEADLINE_NONE && os_now_microseconds() >= deadline_us) break;
        os_condition_wait_mutex(pool->changed, pool->lock, deadline_us);
    }
    os_mutex_unlock(pool->lock);
    return idle;
}

void url_pool_stop(UrlCheckPool* pool) {
    os_mutex_lock(pool->lock);
    atomic_store(&pool->stopping, 1u);
    os_condition_broadcast(pool->changed);
    os_mutex_unlock(pool->lock);
}

// ---- One check ------------------------------------------------------------------------

// What one attempt (its redirects followed) ended with.
struct UrlAttempt {
    HttpResult last;     // the last request's result
    u32 status;          // of the final answer; 0 when none
    u32 outcome;         // set when the attempt settles the entry by itself (a refused redirect)
    String reason;       // with `outcome`
    String final_url;
    u32 permanent;       // every redirect followed was permanent (301, 308)
    u32 redirects;
    u64 elapsed_ms;      // all requests of the attempt
};

static UrlAttempt url_attempt(UrlCheckPool* pool, Arena* arena, const UrlCheckEntry* entry) {
    UrlAttempt a = {};
    a.final_url = entry->url;
    a.permanent = 1;
    bool origin_is_local = url_host_is_local(url_split(entry->url).host);
    String url = entry->url;
    for (u32 hop = 0;; hop += 1) {
        HttpRequestOptions options = {};
        options.method = HTTP_METHOD_GET;
        options.read_body = entry->read_body;
        options.no_redirect = 1;
        options.refuse_local = hop > 0 && !origin_is_local;
        options.stall_seconds = pool->settings.timeout_seconds;
        options.cancel = &pool->stopping;
        a.last = http_request(arena, url, &options);
        atomic_add(&pool->requests, 1ull);
        a.elapsed_ms += a.last.elapsed_ms;
        a.final_url = url;
        a.status = http_parse_status(a.last.head).status;
        if (a.last.failure == HTTP_FAILURE_LOCAL_ADDRESS) {
            a.outcome = URL_OUTCOME_BROKEN;
            a.reason = string_format(arena, "redirect to %.*s refused: a local address", STR_ARG(url));
            return a;
        }
        bool redirect = a.status >= 300 && a.status <= 399 && a.last.redirect_url.size;
        if (!redirect) return a;
        if (hop + 1 > URL_MAX_REDIRECT_HOPS) {
            a.outcome = URL_OUTCOME_BROKEN;
            a.reason = string_copy(arena, S("too many redirects"));
            return a;
        }
        String refusal = url_redirect_refusal(arena, a.last.redirect_url, origin_is_local);
        if (refusal.size) {
            a.outcome = URL_OUTCOME_BROKEN;
            a.reason = refusal;
            return a;
        }
        if (a.status != 301 && a.status != 308) a.permanent = 0;
        a.redirects += 1;
        url = a.last.redirect_url;
    }
}

struct UrlFinding {
    u32 requested;  // 1 when the step made an attempt
    u32 outcome;
    u32 status;
    u32 error;
    u32 failure;
    String reason;
    String final_url;
    String body;
    u64 elapsed_ms;
};

// What one attempt of an entry said, in the report's terms.
static void url_finding_of(UrlCheckPool* pool, Arena* arena, const UrlCheckEntry* entry, const UrlAttempt* a,
                           UrlFinding* out) {
    out->status = a->status;
    out->error = a->last.error;
    out->failure = a->last.failure;
    out->final_url = a->final_url;
    out->elapsed_ms = a->elapsed_ms;
    if (a->outcome) {
        out->outcome = a->outcome;
        out->reason = a->reason;
        return;
    }
    if (a->status) {
        HttpStatusLine line = http_parse_status(a->last.head);
        out->outcome = url_outcome_of_status(a->status, a->last.head);
        out->reason = line.reason.size ? string_format(arena, "%u %.*s", a->status, STR_ARG(line.reason))
                                       : string_format(arena, "%u", a->status);
        bool moved =
            a->redirects && a->permanent && !url_same_ignoring_www(url_split(entry->url), url_split(a->final_url));
        if (out->outcome == URL_OUTCOME_OK && moved) {
            out->outcome = URL_OUTCOME_MOVED;
            out->reason = string_format(arena, "moved permanently to %.*s", STR_ARG(a->final_url));
        }
        if (out->outcome == URL_OUTCOME_OK) out->body = a->last.body;
        return;
    }
    out->outcome = URL_OUTCOME_BROKEN;
    // Which limit ran out: the silence of a connected server, or the
    // connection (handshake included) that never came.
    u64 timeout = pool->settings.timeout_seconds;
    u64 connect_seconds = MIN((u64)HTTP_CONNECT_TIMEOUT_MS / 1000, timeout);
    u64 limit = a->last.elapsed_ms >= timeout * 1000 ? timeout : connect_seconds;
    out->reason = url_failure_text(arena, a->last.error, a->last.failure, limit);
    if (a->redirects) {
        out->reason = string_format(arena, "%.*s after redirect to %.*s", STR_ARG(out->reason), STR_ARG(a->final_url));
    }
}

enum UrlStep : u32 {
    URL_STEP_DONE = 0,   // `out` is the entry's answer
    URL_STEP_RETRY = 1,  // `out` is the answer so far; try again after the wait
    URL_STEP_KEEP = 2,   // the host gave up: the answer of the last attempt stands
};

// One attempt of the entry, its redirects followed. With URL_STEP_RETRY,
// *wait_ms is the wait before the next attempt and *host_waits says whether
// the whole host waits (it sent Retry-After) or only this URL (a backoff).
static u32 url_check_step(UrlCheckPool* pool, Arena* arena, const UrlCheckEntry* entry, UrlFinding* out,
                          u64* wait_ms, bool* host_waits) {
    UrlHost* host = entry->host;
    const UrlSettings* s = &pool->settings;
    // Only this worker changes the entry while it runs it.
    u32 made = entry->attempts;
    os_mutex_lock(pool->lock);
    bool given_up = host->timeouts >= URL_HOST_TIMEOUTS_GIVE_UP;
    os_mutex_unlock(pool->lock);
    if (given_up) {
        // A URL that timed out itself keeps its own answer.
        if (made > 0) return URL_STEP_KEEP;
        out->outcome = URL_OUTCOME_BROKEN;
        out->reason = string_copy(arena, S("host not answering"));
        out->final_url = entry->url;
        return URL_STEP_DONE;
    }
    UrlAttempt a = url_attempt(pool, arena, entry);
    out->requested = 1;
    if (atomic_load(&pool->stopping)) {
        out->outcome = URL_OUTCOME_STOPPED;
        out->final_url = entry->url;
        return URL_STEP_DONE;
    }
    bool timed_out = a.last.error == HTTP_ERROR_TIMEOUT;
    bool rate_limited = a.status == 429;
    if (timed_out || rate_limited) {
        os_mutex_lock(pool->lock);
        if (timed_out) host->timeouts += 1;
        if (rate_limited) host->limit = 1;
        os_mutex_unlock(pool->lock);
    }
    url_finding_of(pool, arena, entry, &a, out);
    bool retried = !a.outcome && (a.status ? url_status_is_retried(a.status) && !url_is_challenge(a.last.head)
                                           : url_failure_is_retried(a.last.error, a.last.failure));
    if (!retried || made >= s->retries) return URL_STEP_DONE;
    *wait_ms = (u64)s->retry_wait_ms << MIN(made, 10u);
    *host_waits = false;
    if (a.status == 429 || a.status == 503) {
        String value = http_header_value(http_parse_status(a.last.head).rest, S("Retry-After"));
        u64 fallback = (*wait_ms + 999) / 1000;
        u64 seconds = url_retry_after_seconds(value, os_unix_time(), s->max_retry_after_s, fallback);
        if (value.size) {
            *wait_ms = seconds * 1000;
            *host_waits = true;
        }
    }
    return URL_STEP_RETRY;
}

// ---- Workers ------------------------------------------------------------------------------

struct UrlWorkerArgs {
    UrlCheckPool* pool;
    u64 index;
};

// A retried entry goes back to its host's queue with the time it may go: in
// front when the host asked for the wait (nothing else goes to it before),
// at the back for a backoff of its own.
static void url_requeue(UrlCheckPool* pool, UrlCheckEntry* entry, u64 wait_ms, bool host_waits) {
    UrlHost* host = entry->host;
    entry->not_before_us = os_now_microseconds() + wait_ms * 1000;
    entry->state = URL_ENTRY_QUEUED;
    if (host_waits) {
        entry->queue_next = host->queue_first;
        host->queue_first = entry;
        if (!host->queue_last) host->queue_last = entry;
    } else {
        URL_QUEUE_PUSH(host->queue_first, host->queue_last, entry, queue_next);
    }
    pool->queued += 1;
}

static void url_worker_main(u64 param) {
    UrlWorkerArgs* args = (UrlWorkerArgs*)param;
    UrlCheckPool* pool = args->pool;
    os_set_thread_name("[HTTP] Request #%llu", (unsigned long long)args->index);
    for (;;) {
        os_mutex_lock(pool->lock);
        UrlCheckEntry* entry = 0;
        for (;;) {
            u64 wake = DEADLINE_NONE;
            if (!pool->stopping) {
                url_promote_waiting(pool, os_now_microseconds(), &wake);
                entry = url_take_ready(pool);
            }
            if (entry) break;
            os_condition_wait_mutex(pool->changed, pool->lock, wake);
        }
        os_mutex_unlock(pool->lock);

        Scratch scratch;
        UrlFinding found = {};
        u64 wait_ms = 0;
        bool host_waits = false;
        u32 step = url_check_step(pool, scratch.arena, entry, &found, &wait_ms, &host_waits);

        os_mutex_lock(pool->lock);
        if (step == URL_STEP_KEEP) {
            entry->state = URL_ENTRY_DONE;
        } else {
            entry->outcome = found.outcome;
            entry->status = found.status;
            entry->error = found.error;
            entry->failure = found.failure;
            entry->elapsed_ms = found.elapsed_ms;
            entry->reason = string_copy(pool->arena, found.reason);
            entry->final_url = string_copy(pool->arena, found.final_url);
            if (entry->read_body) entry->body = string_copy(pool->arena, found.body);
            entry->attempts += found.requested;
            if (step == URL_STEP_RETRY && !pool->stopping) {
                url_requeue(pool, entry, wait_ms, host_waits);
            } else if (found.outcome != URL_OUTCOME_STOPPED) {
                // A stopped entry stays unfinished: the report shows it stopped.
                entry->state = URL_ENTRY_DONE;
            }
        }
        entry->host->active -= 1;
        url_host_make_ready(pool, entry->host);
        pool->busy -= 1;
        os_condition_broadcast(pool->changed);
        os_mutex_unlock(pool->lock);
    }
}

void url_pool_start_workers(UrlCheckPool* pool) {
    for (u64 i = 0; i < pool->worker_count; i += 1) {
        UrlWorkerArgs* args = push_struct<UrlWorkerArgs>(pool->arena);
        args->pool = pool;
        args->index = i;
        pool->workers[i] = os_thread_start(url_worker_main, (u64)args);
    }
}

// ---- Results --------------------------------------------------------------------------------

static void url_entry_copy(Arena* arena, const UrlCheckEntry* e, UrlCheckEntry* out) {
    *out = *e;
    out->next = out->queue_next = out->all_next = 0;
    out->host = 0;
    out->url = string_copy(arena, e->url);
    out->reason = string_copy(arena, e->reason);
    out->final_url = string_copy(arena, e->final_url);
    out->body = string_copy(arena, e->body);
    out->places_first = out->places_last = 0;
    for (UrlPlace* p = e->places_first; p; p = p->next) {
        UrlPlace* copy = push_struct<UrlPlace>(arena);
        copy->location = string_copy(arena, p->location);
        SLL_QUEUE_PUSH(out->places_first, out->places_last, copy);
    }
    if (e->state != URL_ENTRY_DONE) {
        out->outcome = URL_OUTCOME_STOPPED;
        out->reason = S("stopped before an answer");
    }
}

static bool url_entry_before(const UrlCheckEntry* a, const UrlCheckEntry* b) {
    u64 n = MIN(a->url.size, b->url.size);
    for (u64 i = 0; i < n; i += 1) {
        if (a->url.str[i] != b->url.str[i]) return a->url.str[i] < b->url.str[i];
    }
    return a->url.size < b->url.size;
}

UrlCheckEntry* url_pool_results(UrlCheckPool* pool, Arena* arena, u64* count) {
    os_mutex_lock(pool->lock);
    u64 n = pool->entry_count;
    UrlCheckEntry* out = push_array<UrlCheckEntry>(arena, MAX(n, 1ull));
    u64 k = 0;
    for (UrlCheckEntry* e = pool->all_first; e; e = e->all_next) url_entry_copy(arena, e, &out[k++]);
    os_mutex_unlock(pool->lock);
    // Bottom-up merge sort through a scratch copy: stable, n log n.
    Scratch scratch(arena);
    UrlCheckEntry* tmp = push_array<UrlCheckEntry>(scratch.arena, MAX(n, 1ull));
    UrlCheckEntry* from = out;
    UrlCheckEntry* to = tmp;
    for (u64 width = 1; width < n; width *= 2) {
        for (u64 lo = 0; lo < n; lo += 2 * width) {
            u64 mid = MIN(lo + width, n), hi = MIN(lo + 2 * width, n);
            u64 i = lo, j = mid, t = lo;
            while (i < mid && j < hi) to[t++] = url_entry_before(&from[j], &from[i]) ? from[j++] : from[i++];
            while (i < mid) to[t++] = from[i++];
            while (j < hi) to[t++] = from[j++];
        }
        UrlCheckEntry* swap = from;
        from = to;
        to = swap;
    }
    if (from != out) {
        for (u64 i = 0; i < n; i += 1) out[i] = from[i];
    }
    *count = n;
    return out;
}

bool url_pool_find(UrlCheckPool* pool, Arena* arena, String url, UrlCheckEntry* out) {
    os_mutex_lock(pool->lock);
    UrlCheckEntry* e = url_entry_find(pool, url);
    if (e) url_entry_copy(arena, e, out);
    os_mutex_unlock(pool->lock);
    return e != 0;
}

// ---- Cache ----------------------------------------------------------------------------------

// First line of the file; anything else there means the file is not ours.
#define URL_CACHE_HEADER "kavsite url cache 1"

static UrlCache* url_cache_create(u64 max_age_seconds, u64 now) {
    Arena* arena = arena_create(GB(1), KB(64));
    UrlCache* cache = push_struct<UrlCache>(arena);
    cache->arena = arena;
    cache->bucket_count = 4096;
    cache->buckets = push_array<UrlCacheRow*>(arena, cache->bucket_count);
    cache->max_age_seconds = max_age_seconds;
    cache->now = now;
    return cache;
}

static bool url_cache_parse_number(String text, u64* out) {
    if (!text.size || text.size > 19) return false;
    u64 value = 0;
    for (u64 i = 0; i < text.size; i += 1) {
        if (!char_is_digit(text.str[i])) return false;
        value = value * 10 + (text.str[i] - '0');
    }
    *out = value;
    return true;
}

// Line: "<seconds since 1970> <status> <url>".
UrlCache* url_cache_load(String path, u64 max_age_seconds, u64 now, bool* damaged) {
    *damaged = false;
    UrlCache* cache = url_cache_create(max_age_seconds, now);
    Scratch scratch;
    OsFileProperties props = os_path_properties(path);
    if (!props.exists) return cache;
    String text = os_read_whole_file(scratch.arena, path);
    String header = S(URL_CACHE_HEADER "\n");
    if (!string_starts_with(text, header, 0) || text.str[text.size - 1] != '\n') {
        *damaged = true;
        return cache;
    }
    u64 at = header.size;
    while (at < text.size) {
        u64 end = string_find_byte(text, '\n', at);
        String line = string_substr(text, at, end);
        at = end + 1;
        u64 first = string_find_byte(line, ' ', 0);
        u64 second = string_find_byte(line, ' ', first + 1);
        u64 when = 0, status = 0;
        String url = string_skip(line, second + 1);
        if (second >= line.size || !url_cache_parse_number(string_prefix(line, first), &when) ||
            !url_cache_parse_number(string_substr(line, first + 1, second), &status) || status < 200 || status > 299 ||
            !url.size) {
            *damaged = true;
            return url_cache_create(max_age_seconds, now);
        }
        if (when > now || now - when >= max_age_seconds) continue;
        UrlCacheRow* row = push_struct<UrlCacheRow>(cache->arena);
        row->url = string_copy(cache->arena, url);
        row->checked_at = when;
        row->status = (u32)status;
        UrlCacheRow** slot = &cache->buckets[url_hash(row->url) % cache->bucket_count];
        row->next = *slot;
        *slot = row;
        cache->count += 1;
    }
    return cache;
}

bool url_cache_find(const UrlCache* cache, String url, UrlCacheRow* out) {
    for (UrlCacheRow* r = cache->buckets[url_hash(url) % cache->bucket_count]; r; r = r->next) {
        if (string_equal(r->url, url)) {
            *out = *r;
            return true;
        }
    }
    return false;
}

static bool url_string_before(String a, String b) {
    u64 n = MIN(a.size, b.size);
    for (u64 i = 0; i < n; i += 1) {
        if (a.str[i] != b.str[i]) return a.str[i] < b.str[i];
    }
    return a.size < b.size;
}

String url_cache_text(Arena* arena, const UrlCache* cache, const UrlCheckEntry* results, u64 count, u64 now) {
    Scratch scratch(arena);
    // Results are sorted by URL: a row is found among them by bisection.
    auto find_result = [&](String url) -> const UrlCheckEntry* {
        u64 lo = 0, hi = count;
        while (lo < hi) {
            u64 mid = lo + (hi - lo) / 2;
            if (url_string_before(results[mid].url, url)) lo = mid + 1;
            else hi = mid;
        }
        return lo < count && string_equal(results[lo].url, url) ? &results[lo] : 0;
    };
    struct Line {
        String url;
        String text;
    };
    u64 capacity = count + (cache ? cache->count : 0);
    Line* lines = push_array<Line>(scratch.arena, MAX(capacity, 1ull));
    u64 n = 0;
    for (u64 i = 0; i < count; i += 1) {
        const UrlCheckEntry* e = &results[i];
        if (e->outcome != URL_OUTCOME_OK || e->from_cache || e->url.size == 0) continue;
        if (string_find_byte(e->url, '\n', 0) < e->url.size) continue;
        lines[n++] = {e->url, string_format(scratch.arena, "%llu %u %.*s\n", (unsigned long long)now, e->status, STR_ARG(e->url))};
    }
    if (cache) {
        for (u64 b = 0; b < cache->bucket_count; b += 1) {
            for (UrlCacheRow* r = cache->buckets[b]; r; r = r->next) {
                const UrlCheckEntry* e = find_result(r->url);
                // Kept while fresh, unless this build found it failing or
                // checked it again.
                if (e && !e->from_cache) continue;
                lines[n++] = {r->url, string_format(scratch.arena, "%llu %u %.*s\n", (unsigned long long)r->checked_at,
                                                     r->status, STR_ARG(r->url))};
            }
        }
    }
    // Sorted by URL (bottom-up merge sort): the file reads the same for the
    // same URLs, whatever order they were checked in.
    for (u64 width = 1; width < n; width *= 2) {
        Line* to = push_array<Line>(scratch.arena, n);
        for (u64 lo = 0; lo < n; lo += 2 * width) {
            u64 mid = MIN(lo + width, n), hi = MIN(lo + 2 * width, n);
            u64 i = lo, j = mid, t = lo;
            while (i < mid && j < hi) to[t++] = url_string_before(lines[j].url, lines[i].url) ? lines[j++] : lines[i++];
            while (i < mid) to[t++] = lines[i++];
            while (j < hi) to[t++] = lines[j++];
        }
        lines = to;
    }
    StringList list = {};
    string_list_push(scratch.arena, &list, S(URL_CACHE_HEADER "\n"));
    for (u64 i = 0; i < n; i += 1) string_list_push(scratch.arena, &list, lines[i].text);
    return string_list_join(arena, &list);
}

bool url_cache_save(String path, const UrlCache* cache, const UrlCheckEntry* results, u64 count, u64 now) {
    Scratch scratch;
    String text = url_cache_text(scratch.arena, cache, results, count, now);
    return os_write_file_atomic(path, text);
}

// ---- Connection test --------------------------------------------------------------------

static void url_connection_test_run(UrlCheckPool* pool) {
    Scratch scratch;
    HttpResult result = consent_request(scratch.arena, pool->consent_url);
    u32 online = http_parse_status(result.head).status != 0;
    u64 limit = result.elapsed_ms >= HTTP_STALL_SECONDS * 1000ull ? HTTP_STALL_SECONDS : HTTP_CONNECT_TIMEOUT_MS / 1000;
    String why = online ? String{} : url_failure_text(scratch.arena, result.error, result.failure, limit);
    os_mutex_lock(pool->lock);
    pool->online = online;
    pool->connection_failure = string_copy(pool->arena, why);
    pool->connection_tested = 1;
    os_condition_broadcast(pool->changed);
    os_mutex_unlock(pool->lock);
}

static void url_connection_thread(u64 param) {
    os_set_thread_name("[HTTP] Connection test");
    url_connection_test_run((UrlCheckPool*)param);
    http_thread_release();
}

void url_pool_test_connection(UrlCheckPool* pool, bool wait) {
    if (wait) {
        url_connection_test_run(pool);
    } else {
        os_thread_start(url_connection_thread, (u64)pool);
    }
}

u32 url_pool_wait_online(UrlCheckPool* pool, u64 deadline_us) {
    os_mutex_lock(pool->lock);
    while (!pool->connection_tested) {
        if (deadline_us != DEADLINE_NONE && os_now_microseconds() >= deadline_us) break;
        os_condition_wait_mutex(pool->changed, pool->lock, deadline_us);
    }
    u32 online = pool->online;
    os_mutex_unlock(pool->lock);
    return online;
}

void url_pool_start() {
    if (g_url_pool) return;
    const UrlSettings* settings = url_settings();
    g_url_pool = url_pool_create(settings);
    url_pool_start_workers(g_url_pool);
    url_pool_test_connection(g_url_pool, false);
}

bool url_pool_connection_pending(UrlCheckPool* pool) {
    if (!pool) return false;
    os_mutex_lock(pool->lock);
    bool pending = !pool->connection_tested;
    os_mutex_unlock(pool->lock);
    return pending;
}
