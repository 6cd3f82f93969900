// Whole runs of the program with URL checking and the known-searches file,
// against the local HTTPS server of the URL check tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/program.h"
#include "support/strings.h"
#include "urlcheck/local_server.h"

namespace fs = std::filesystem;

namespace {

using kavsite_test::from;
using kavsite_test::str;
using kavsite_test::TempDir;
using kavsite_test::write_file;

struct ProgramRun {
    int status;
    std::string output;
};

// Standard output and status of the program; a run writes nothing to
// standard error.
ProgramRun run_program(const std::vector<std::string>& args, const fs::path& cwd) {
    kavsite_test::RunResult r = kavsite_test::run_kavsite(args, cwd.string());
    EXPECT_EQ(r.errors, "") << "standard error of the run";
    return ProgramRun{r.status, r.output};
}

std::string server_log(LocalServer* server, const std::string& path) {
    Scratch scratch;
    HttpRequestOptions options = {};
    options.read_body = 1;
    std::string url = server->https("/_requests" + path);
    return str(http_request(scratch.arena, from(url), &options).body);
}

struct UrlChecksRun : ::testing::Test {
    TempDir temp;
    fs::path dir = temp.path;
    LocalServer* server = nullptr;
    void SetUp() override {
        server = local_server();
        ASSERT_TRUE(server->ok);
        fs::create_directories(dir / "docs");
        fs::create_directories(dir / "site");
    }
    std::string root() const { return (dir / "site").string() + "/"; }
};

// The mode line, then the shared resources of the site, before anything else.
const std::string kMode = "\nno file paths check\nHTML: Shared ressources generated\n";
// The phases of a run without documents, and its summary.
const std::string kPhases =
    "KAV (parsing):\nHTML conversion:\n"
    "------------------------------------------------------------\n"
    "\tkav count:  0\n\thtml count: 0\n"
    "------------------------------------------------------------\n"
    "\tWrong file path(s):\n";
// With check_urls, the URL report follows the summary (empty here).
const std::string kReport = "------------------------------------------------------------\nHTTP checks\n";
const std::string kNoUrls = "\t0 URLs: 0 ok (0 from the cache), 0 broken, 0 not verifiable, 0 moved, 0 not checked\n";
const std::string kOffline = "Could not connect to internet, checks on URLs aborted: ";

// The connection test decides whether the checks go ahead: any HTTP status
// is enough; no answer, an unknown host or an untrusted certificate switch
// the checks off with a message, and the build goes on.
TEST_F(UrlChecksRun, ConnectionTestSwitchesChecks) {
    std::string refused = "https://127.0.0.1:" + std::to_string(local_refused_port()) + "/save";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string output;
        std::string consent_path;  // where the server must have seen the POST; empty: nowhere
    } cases[] = {
        {"online", {"check_urls", "consent_url=" + server->https("/consent/online"), "ca_file=" + server->ca_file},
         kMode + "[check urls]\n" + kPhases + kReport + kNoUrls, "/consent/online"},
        {"error status still online", {"check_urls", "consent_url=" + server->https("/status/503"), "ca_file=" + server->ca_file},
         kMode + "[check urls]\n" + kPhases + kReport + kNoUrls, "/status/503"},
        {"refused", {"check_urls", "consent_url=" + refused},
         kMode + "[check urls]\n" + kOffline + "connection refused\n" + kPhases + kReport, ""},
        {"unknown host", {"check_urls", "consent_url=https://kavsite-test.invalid/save"},
         kMode + "[check urls]\n" + kOffline + "no such host\n" + kPhases + kReport, ""},
        {"untrusted certificate", {"check_urls", "consent_url=" + server->https("/consent/untrusted")},
         kMode + "[check urls]\n" + kOffline + "TLS: certificate not trusted\n" + kPhases + kReport, ""},
        {"no checks asked", {"consent_url=" + refused}, kMode + kPhases, ""},
        {"workers option", {"check_urls", "url_workers=3", "consent_url=" + server->https("/consent/workers"),
                            "ca_file=" + server->ca_file},
         kMode + "[check urls]\n" + kPhases + kReport + kNoUrls, "/consent/workers"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"targ_p=" + (dir / "docs").string(), "root_p=" + root()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramRun r = run_program(args, dir);
        EXPECT_EQ(r.output, c.output) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
        if (!c.consent_path.empty()) {
            EXPECT_EQ(server_log(server, c.consent_path).rfind("REQUEST POST " + c.consent_path + "\n", 0), 0u) << c.name;
        }
    }
    EXPECT_EQ(server_log(server, "/consent/untrusted"), "");
}

TEST_F(UrlChecksRun, KnownSearchesFileIsLoadedFromTheRoot) {
    std::string consent = "consent_url=https://127.0.0.1:" + std::to_string(local_refused_port()) + "/save";
    std::vector<std::string> args = {"targ_p=" + (dir / "docs").string(), "root_p=" + root(), consent};

    ProgramRun missing = run_program(args, dir);
    EXPECT_EQ(missing.output, kMode + kPhases);

    write_file(dir / "site/kn_searchs.txt",
               "source_finders: {\n]\n  searchers: { urls: [\"https://a.example/\"], start: \"<main>\" }\n}\n");
    ProgramRun warned = run_program(args, dir);
    EXPECT_EQ(warned.output, kMode + "warning: \ntoken: Unexpected \"]\" token.\n" + root() + "kn_searchs.txt:2:1\n" + kPhases);
    EXPECT_EQ(warned.status, 0);

    write_file(dir / "site/kn_searchs.txt", "source_finders: { data_markers: { prefix: \"By \", types: [\"author\"] } }\n");
    ProgramRun clean = run_program(args, dir);
    EXPECT_EQ(clean.output, kMode + kPhases);
}

// ---- Link checks a CI can gate on ----------------------------------------------------------

std::string doc_text(int n, const std::vector<std::string>& urls) {
    std::string text = "``\ntitle: D" + std::to_string(n) + "\noutput_path: d" + std::to_string(n) + ".html\n``\n";
    for (const std::string& u : urls) text += "\"" + u + "\"\n";
    return text;
}

// The report of a run: from the "HTTP checks" line on.
std::string report_part(const std::string& output) {
    size_t at = output.find("HTTP checks\n");
    return at == std::string::npos ? "" : output.substr(at);
}

struct LinkChecks : UrlChecksRun {
    std::vector<std::string> check_args() const {
        return {"targ_p=" + (dir / "docs").string(), "root_p=" + root(), "check_urls",
                "consent_url=" + server->https("/consent/ci"), "ca_file=" + server->ca_file, "url_retry_wait_ms=10"};
    }
    std::string count(const std::string& name) { return server_count(name); }
    std::string server_count(const std::string& name) {
        Scratch scratch;
        HttpRequestOptions options = {};
        options.read_body = 1;
        return str(http_request(scratch.arena, from(server->https("/_count/" + name)), &options).body);
    }
};

// A URL named in 20 documents is requested once with one worker and
// reported once with its 20 places, under the target, in document order.
TEST_F(LinkChecks, TwentyDocumentsOneWorker) {
    std::string counted = server->https("/count/e2e-twenty");
    std::string missing = server->https("/retry/404/e2e-twenty-404/1000");
    for (int i = 0; i < 20; i += 1) {
        std::string name = (i < 10 ? "a/" : "b/") + std::string("d") + (i < 10 ? "0" : "") + std::to_string(i) + ".kav";
        write_file(dir / "docs" / name, doc_text(i, {counted, missing}));
    }
    std::vector<std::string> args = check_args();
    args.push_back("url_workers=1");
    args.push_back("url_cache_hours=0");
    ProgramRun r = run_program(args, dir);
    EXPECT_EQ(r.status, 0);
    std::string expected = "HTTP checks\n\tbroken: 1\n\tKO " + missing + " 404 Not Found\n";
    for (int i = 0; i < 20; i += 1) {
        std::string name = (i < 10 ? "a/" : "b/") + std::string("d") + (i < 10 ? "0" : "") + std::to_string(i) + ".kav";
        expected += "\t\t" + name + ":6:1\n";
    }
    expected += "\t2 URLs: 1 ok (0 from the cache), 1 broken, 0 not verifiable, 0 moved, 0 not checked\n";
    EXPECT_EQ(report_part(r.output), expected);
    EXPECT_EQ(count("e2e-twenty"), "1");
    EXPECT_EQ(count("e2e-twenty-404"), "1");
}

// Groups in a fixed order, URLs sorted within each, places in document
// order; two runs give the same report.
TEST_F(LinkChecks, ReportIsSortedAndRepeatable) {
    std::string tls = std::to_string(server->tls_port);
    write_file(dir / "docs/one.kav",
               doc_text(1, {server->https("/status/410"), "ftp://files.example.org/pub", server->https("/status/403"),
                            server->https("/status/404"), server->https("/ok")}));
    write_file(dir / "docs/two.kav",
               doc_text(2, {server->https("/status/404"), server->https("/other/200", "localhost"),
                            "http://localhost:" + std::to_string(server->plain_port) + "/ok", server->https("/challenge")}));
    std::vector<std::string> args = check_args();
    args.push_back("url_cache_hours=0");
    ProgramRun first = run_program(args, dir);
    ProgramRun second = run_program(args, dir);
    std::string expected =
        "HTTP checks\n"
        "\tbroken: 2\n"
        "\tKO " + server->https("/status/404") + " 404 Not Found\n\t\tone.kav:8:1\n\t\ttwo.kav:5:1\n"
        "\tKO " + server->https("/status/410") + " 410 Gone\n\t\tone.kav:5:1\n"
        "\tnot verifiable (the server refuses robots): 2\n"
        "\t?? " + server->https("/challenge") + " 403 Forbidden\n\t\ttwo.kav:8:1\n"
        "\t?? " + server->https("/status/403") + " 403 Forbidden\n\t\tone.kav:7:1\n"
        "\tmoved permanently: 1\n"
        "\t-> " + server->https("/other/200", "localhost") + " moved permanently to https://other.localhost:" + tls +
        "/other/200\n\t\ttwo.kav:6:1\n"
        "\tnot checked (not http or https): 1\n"
        "\t-- ftp://files.example.org/pub not checked\n\t\tone.kav:6:1\n"
        "\t8 URLs: 2 ok (0 from the cache), 2 broken, 2 not verifiable, 1 moved, 1 not checked\n";
    EXPECT_EQ(report_part(first.output), expected);
    EXPECT_EQ(report_part(second.output), report_part(first.output));
}

// OK answers are kept between runs; failures are asked again; a damaged
// cache is ignored with one warning and replaced.
TEST_F(LinkChecks, CacheAcrossRuns) {
    std::string good = server->https("/count/e2e-cache");
    std::string bad = server->https("/retry/404/e2e-cache-bad/1000");
    write_file(dir / "docs/a.kav", doc_text(1, {good, bad}));
    std::vector<std::string> args = check_args();
    ProgramRun first = run_program(args, dir);
    EXPECT_NE(first.output.find("2 URLs: 1 ok (0 from the cache), 1 broken"), std::string::npos) << first.output;
    ProgramRun second = run_program(args, dir);
    EXPECT_NE(second.output.find("2 URLs: 1 ok (1 from the cache), 1 broken"), std::string::npos) << second.output;
    EXPECT_EQ(count("e2e-cache"), "1");
    EXPECT_EQ(count("e2e-cache-bad"), "2");

    // Off: asked again, and the file is left as it is.
    std::vector<std::string> off = args;
    off.push_back("url_cache_hours=0");
    std::string cache_path = root() + ".kavsite-urls";
    std::string before = kavsite_test::read_file(cache_path);
    run_program(off, dir);
    EXPECT_EQ(count("e2e-cache"), "2");
    EXPECT_EQ(kavsite_test::read_file(cache_path), before);

    for (const std::string& junk : {std::string("not ours\n"), std::string("kavsite url cache 1\n12 x\n"),
                                    std::string("\0\0\0", 3)}) {
        write_file(cache_path, junk);
        ProgramRun damaged = run_program(args, dir);
        std::string warning = "warning: " + cache_path + " is not a URL cache of this program; ignored\n";
        size_t at = damaged.output.find(warning);
        EXPECT_NE(at, std::string::npos) << damaged.output;
        EXPECT_EQ(damaged.output.find(warning, at + 1), std::string::npos);
        EXPECT_EQ(damaged.status, 0);
        EXPECT_EQ(kavsite_test::read_file(cache_path).rfind("kavsite url cache 1\n", 0), 0u);
    }
}

// The JSON report holds every URL with what came of it and its places, and
// every wrong local path with its places.
TEST_F(LinkChecks, JsonReportParsesBack) {
    std::string local = "http://localhost:" + std::to_string(server->plain_port) + "/ok";
    write_file(dir / "docs/sub/a.kav", doc_text(1, {server->https("/status/404"), local, "/img/missing.jpg"}));
    write_file(dir / "docs/b.kav", doc_text(2, {local, "/img/missing.jpg", "gopher://old.example.org/"}));
    std::vector<std::string> args = check_args();
    args.push_back("file_p_check");
    args.push_back("url_report=out/report.json");
    args.push_back("url_cache_hours=0");
    ProgramRun r = run_program(args, dir);
    EXPECT_EQ(r.status, 0);
    std::string text = kavsite_test::read_file((dir / "out/report.json").string());
    nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << text;
    EXPECT_EQ(report["checks"], "done");
    ASSERT_EQ(report["urls"].size(), 3u) << text;
    const nlohmann::json& gopher = report["urls"][0];
    EXPECT_EQ(gopher["url"], "gopher://old.example.org/");
    EXPECT_EQ(gopher["result"], "not checked");
    const nlohmann::json& localhost = report["urls"][1];
    EXPECT_EQ(localhost["url"], local);
    EXPECT_EQ(localhost["result"], "ok");
    EXPECT_EQ(localhost["status"], 200);
    EXPECT_EQ(localhost["from_cache"], false);
    ASSERT_EQ(localhost["places"].size(), 2u);
    EXPECT_EQ(localhost["places"][0]["path"], "b.kav");
    EXPECT_EQ(localhost["places"][0]["line"], 5);
    EXPECT_EQ(localhost["places"][0]["column"], 1);
    EXPECT_EQ(localhost["places"][1]["path"], "sub/a.kav");
    EXPECT_EQ(localhost["places"][1]["line"], 6);
    const nlohmann::json& broken = report["urls"][2];
    EXPECT_EQ(broken["result"], "broken");
    EXPECT_EQ(broken["status"], 404);
    EXPECT_EQ(broken["reason"], "404 Not Found");
    EXPECT_TRUE(broken["error"].is_null());
    EXPECT_EQ(broken["attempts"], 1);
    EXPECT_TRUE(broken["elapsed_ms"].is_number());
    ASSERT_EQ(report["wrong_paths"].size(), 1u) << text;
    EXPECT_EQ(report["wrong_paths"][0]["path"], root() + "html/img/missing.jpg");
    ASSERT_EQ(report["wrong_paths"][0]["places"].size(), 2u);
    EXPECT_EQ(report["wrong_paths"][0]["places"][0]["path"], "b.kav");
    EXPECT_EQ(report["wrong_paths"][0]["places"][0]["line"], 6);
    EXPECT_EQ(report["wrong_paths"][0]["places"][1]["path"], "sub/a.kav");
    EXPECT_EQ(report["wrong_paths"][0]["places"][1]["line"], 7);

    // A refused connection: an error kind, no status.
    std::string closed = "http://127.0.0.1:" + std::to_string(local_refused_port()) + "/x";
    write_file(dir / "docs/b.kav", doc_text(2, {closed}));
    fs::remove(dir / "docs/sub/a.kav");
    run_program(args, dir);
    report = nlohmann::json::parse(kavsite_test::read_file((dir / "out/report.json").string()), nullptr, false);
    ASSERT_EQ(report["urls"].size(), 1u);
    EXPECT_TRUE(report["urls"][0]["status"].is_null());
    EXPECT_EQ(report["urls"][0]["error"], "connection refused");
}

// strict: exit status 1 for a broken URL, a wrong local path or checks
// that could not run; unverifiable answers and warnings do not count; the
// status stays 0 without strict.
TEST_F(LinkChecks, StrictExitStatus) {
    std::string refused = "consent_url=https://127.0.0.1:" + std::to_string(local_refused_port()) + "/save";
    struct Case {
        const char* name;
        std::vector<std::string> urls;
        std::vector<std::string> extra;
        int strict_status;
    } cases[] = {
        {"all fine", {server->https("/ok")}, {}, 0},
        {"broken URL", {server->https("/status/404")}, {}, 1},
        {"not verifiable only", {server->https("/status/403"), server->https("/challenge")}, {}, 0},
        {"moved and not checked", {server->https("/other/200", "localhost"), "ftp://a.example.org/"}, {}, 0},
        {"wrong local path", {"/img/none.png"}, {"file_p_check"}, 1},
        {"checks could not run", {server->https("/ok")}, {refused}, 1},
    };
    for (const Case& c : cases) {
        write_file(dir / "docs/a.kav", doc_text(1, c.urls));
        std::vector<std::string> args = check_args();
        args.push_back("url_cache_hours=0");
        for (const std::string& e : c.extra) {
            if (e.rfind("consent_url=", 0) == 0) {
                for (std::string& a : args) {
                    if (a.rfind("consent_url=", 0) == 0) a = e;
                }
            } else {
                args.push_back(e);
            }
        }
        EXPECT_EQ(run_program(args, dir).status, 0) << c.name;
        args.push_back("strict");
        EXPECT_EQ(run_program(args, dir).status, c.strict_status) << c.name;
    }
}

// A build that was asked for no network makes no connection at all.
TEST_F(LinkChecks, PlainBuildMakesNoConnection) {
    write_file(dir / "docs/a.kav", doc_text(1, {server->https("/count/e2e-plain")}));
    std::string consent = "consent_url=" + server->https("/consent/plain");
    std::vector<std::string> args = {"targ_p=" + (dir / "docs").string(), "root_p=" + root(), consent,
                                     "ca_file=" + server->ca_file};
    ProgramRun r = run_program(args, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(server_log(server, "/consent/plain"), "");
    EXPECT_EQ(count("e2e-plain"), "0");
    if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    std::string trace = (dir / "trace.txt").string();
    // The leak checker of a sanitizer build cannot run under a tracer.
    std::string strace = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=connect -o '" + trace + "' ";
    std::string command = strace + "'" KAVSITE_BINARY "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    std::string calls = kavsite_test::read_file(trace);
    EXPECT_EQ(calls.find("AF_INET"), std::string::npos) << calls;
    // The same trace sees the connections of a build that checks.
    std::string checking = strace + "'" KAVSITE_BINARY "'";
    for (const std::string& a : check_args()) checking += " '" + a + "'";
    checking += " >/dev/null 2>&1";
    ASSERT_EQ(system(checking.c_str()), 0);
    EXPECT_NE(kavsite_test::read_file(trace).find("AF_INET"), std::string::npos);
}

// Runs the program, sends `signal` once `marker` is printed, and returns
// its output and status; a hang past two minutes is a failure.
ProgramRun run_and_signal(const std::vector<std::string>& args, const fs::path& cwd, int signal,
                          const std::string& marker = "HTTP checks\n") {
    int out_fds[2];
    EXPECT_EQ(pipe(out_fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fds[1], 1);
        close(out_fds[0]);
        close(out_fds[1]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv = {(char*)KAVSITE_BINARY};
        for (const std::string& a : args) argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        execv(KAVSITE_BINARY, argv.data());
        _exit(127);
    }
    close(out_fds[1]);
    ProgramRun run = {-1, ""};
    bool sent = false;
    time_t give_up = time(nullptr) + 120;
    char buffer[4096];
    for (;;) {
        struct pollfd fd = {out_fds[0], POLLIN, 0};
        int ready = poll(&fd, 1, 200);
        if (time(nullptr) > give_up) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "kavsite did not stop";
            break;
        }
        if (ready > 0) {
            ssize_t n = read(out_fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            run.output.append(buffer, (size_t)n);
        }
        if (!sent && run.output.find(marker) != std::string::npos) {
            usleep(300000);  // the checks are under way
            kill(pid, signal);
            sent = true;
        }
    }
    close(out_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// Ctrl-C and a polite kill stop the checks of a build and of a watch: the
// report says how far they got, the run ends "aborted" with status 2.
TEST_F(LinkChecks, TerminationStopsTheChecks) {
    std::string silent = "https://127.0.0.1:" + std::to_string(server->silent_port);
    write_file(dir / "docs/a.kav", doc_text(1, {server->https("/ok"), silent + "/1", silent + "/2"}));
    struct Case {
        const char* name;
        int signal;
        bool watch;
    } cases[] = {{"build, SIGTERM", SIGTERM, false}, {"build, SIGINT", SIGINT, false}, {"watch, SIGTERM", SIGTERM, true}};
    for (const Case& c : cases) {
        std::vector<std::string> args = check_args();
        args.push_back("url_timeout=100");
        args.push_back("url_host_workers=1");
        args.push_back("url_cache_hours=0");
        if (c.watch) args.push_back("watch");
        ProgramRun r = run_and_signal(args, dir, c.signal);
        EXPECT_EQ(r.status, 2) << c.name << "\n" << r.output;
        std::string report = report_part(r.output);
        EXPECT_NE(report.find("\tstopped before an answer: 2\n"), std::string::npos) << c.name << "\n" << report;
        EXPECT_NE(report.find("\t.. " + silent + "/1 stopped before an answer\n"), std::string::npos) << c.name;
        EXPECT_NE(report.find("\tchecks stopped by a termination request: 1 of 3 URLs checked\n"), std::string::npos)
            << c.name << "\n" << report;
        EXPECT_EQ(r.output.find("[watch] watching"), std::string::npos) << c.name;
        EXPECT_NE(r.output.find("aborted"), std::string::npos) << c.name;
    }

    // A connection test that gets no answer is stopped the same way.
    for (bool watch : {false, true}) {
        std::vector<std::string> args = check_args();
        for (std::string& a : args) {
            if (a.rfind("consent_url=", 0) == 0) a = "consent_url=" + silent + "/save";
        }
        if (watch) args.push_back("watch");
        ProgramRun r = run_and_signal(args, dir, SIGTERM, "[check urls]\n");
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("[check urls]\nchecks on URLs stopped by a termination request\n"), std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("[watch] watching"), std::string::npos);
    }
}

}  // namespace
