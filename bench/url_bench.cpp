// URL check benchmark: N distinct URLs spread over H hosts (H listening
// ports on 127.0.0.1, served by this program) that answer each request after
// a fixed delay, checked by a pool with the default per-host limit. The
// bound set by that limit is (N / H) / limit x delay: every host busy with
// `limit` requests at all times. A second pool then checks the same URLs
// with the cache the first one wrote; its checking time is printed too.
//
// usage: url_bench <cache_file> <delay_ms> <count> <hosts> <workers>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/os.h"
#include "urlcheck/url_pool.h"

// One thread per connection: read a request head, wait, answer 200, keep
// the connection for the next request.
static void serve_connection(int fd, int delay_ms) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string buffer;
    char chunk[4096];
    for (;;) {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0) {
                close(fd);
                return;
            }
            buffer.append(chunk, (size_t)n);
        }
        buffer.erase(0, end + 4);
        usleep((useconds_t)delay_ms * 1000);
        static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        if (write(fd, answer, sizeof answer - 1) != (ssize_t)(sizeof answer - 1)) {
            close(fd);
            return;
        }
    }
}

static int listen_on_loopback() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001);
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 256) != 0) return -1;
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    return fd;
}

static int port_of(int fd) {
    sockaddr_in a = {};
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    return ntohs(a.sin_port);
}

struct Run {
    double checking_ms;
    u64 ok;
    u64 cached;
    u64 other;
};

static Run check_all(const UrlSettings& settings, UrlCache* cache, const std::vector<std::string>& urls,
                     const char* cache_path) {
    UrlCheckPool* pool = url_pool_create(&settings);
    pool->cache = cache;
    url_pool_start_workers(pool);
    u64 start = os_now_microseconds();
    for (const std::string& u : urls) {
        url_pool_submit(pool, String{(u8*)u.data(), u.size()}, S("bench.kav:1:1"), 0);
    }
    url_pool_wait_idle(pool, DEADLINE_NONE);
    u64 elapsed = os_now_microseconds() - start;
    Scratch scratch;
    u64 count = 0;
    UrlCheckEntry* results = url_pool_results(pool, scratch.arena, &count);
    Run run = {elapsed / 1000.0, 0, 0, 0};
    for (u64 i = 0; i < count; i += 1) {
        if (results[i].outcome == URL_OUTCOME_OK) run.ok += 1;
        else run.other += 1;
        run.cached += results[i].from_cache;
    }
    url_cache_save(string_from_cstr(cache_path), cache, results, count, os_unix_time());
    return run;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: url_bench <cache_file> <delay_ms> <count> <hosts> <workers>\n");
        return 2;
    }
    ThreadContext ctx = thread_context_create();
    thread_context_set(&ctx);
    os_init();
    http_global_init();
    const char* cache_path = argv[1];
    int delay_ms = atoi(argv[2]);
    u64 count = (u64)atoll(argv[3]);
    u64 hosts = (u64)atoll(argv[4]);

    std::vector<int> ports;
    for (u64 h = 0; h < hosts; h += 1) {
        int fd = listen_on_loopback();
        if (fd < 0) return 2;
        ports.push_back(port_of(fd));
        std::thread([fd, delay_ms] {
            for (;;) {
                int c = accept(fd, 0, 0);
                if (c >= 0) std::thread(serve_connection, c, delay_ms).detach();
            }
        }).detach();
    }
    std::vector<std::string> urls;
    for (u64 i = 0; i < count; i += 1) {
        urls.push_back("http://127.0.0.1:" + std::to_string(ports[i % hosts]) + "/page/" + std::to_string(i));
    }

    UrlSettings settings = {};
    settings.worker_count = (u32)atoi(argv[5]);
    settings.retries = URL_DEFAULT_RETRIES;
    url_settings_set(&settings);
    unlink(cache_path);

    Run first = check_all(settings, 0, urls, cache_path);
    bool damaged = false;
    UrlCache* cache = url_cache_load(string_from_cstr(cache_path), 24 * 3600, os_unix_time(), &damaged);
    Run second = check_all(settings, cache, urls, cache_path);

    u64 limit = URL_DEFAULT_HOST_LIMIT;
    double bound_ms = (double)count / (double)hosts / (double)limit * delay_ms;
    printf("urls=%llu hosts=%llu host_limit=%llu workers=%u first_ms=%.1f bound_ms=%.1f ratio=%.3f ok=%llu "
           "cached_ms=%.2f cached=%llu\n",
           (unsigned long long)count, (unsigned long long)hosts, (unsigned long long)limit, settings.worker_count,
           first.checking_ms, bound_ms, first.checking_ms / bound_ms, (unsigned long long)first.ok,
           second.checking_ms, (unsigned long long)second.cached);
    // Every URL answers 200: anything else means the run measured something else.
    return first.other || second.cached != count ? 1 : 0;
}
