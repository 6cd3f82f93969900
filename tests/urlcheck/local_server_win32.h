// The Windows form of local_server.h, for the tests under Wine: Wine starts
// the Linux sh (and through it openssl and python3) by its Linux path, with
// Linux paths as arguments; the test reads the files they make through
// drive Z:. Wine gives no handle to wait on for a Linux process, nor its
// standard streams: each command says it is done with a file, and the
// server's standard input is a loop that ends when the test removes the
// file "alive" from the server's folder (or after 15 minutes).
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/os.h"
#include "urlcheck/http.h"

struct LocalServer {
    std::string dir;      // the Linux path of the server's folder
    std::string ca_file;  // as the test program opens it (Z:...)
    int tls_port = 0;
    int plain_port = 0;
    int silent_port = 0;  // accepts and never speaks
    int garbage_port = 0; // answers with bytes that are neither TLS nor HTTP
    bool ok = false;

    std::string https(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(tls_port) + path;
    }
};

// The tests' few environment changes, with the C runtime's calls.
inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

// The text of a file by its Linux path; empty when it is missing.
inline std::string local_read_file(const std::string& path) {
    std::string out;
    FILE* f = fopen(("Z:" + path).c_str(), "rb");
    if (!f) return out;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
}

// Starts a Linux shell command, detached from this program's streams.
inline bool local_start_shell(const std::string& command) {
    std::string line = "/bin/sh -c \"exec </dev/null >/dev/null 2>&1; " + command + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(0, &line[0], 0, 0, FALSE, 0, 0, 0, &startup, &info)) return false;
    if (info.hProcess) CloseHandle(info.hProcess);
    if (info.hThread) CloseHandle(info.hThread);
    return true;
}

// Waits (up to two minutes) for the file at `path` to hold a whole line.
inline std::string local_wait_line(const std::string& path) {
    for (int i = 0; i < 1200; i += 1) {
        std::string text = local_read_file(path);
        if (!text.empty() && text.back() == '\n') return text;
        Sleep(100);
    }
    return std::string();
}

// Runs a shell command to its end; true when it exits with 0.
inline bool local_run_shell(const std::string& command, const std::string& status_file) {
    if (!local_start_shell("(" + command + "); echo $? > " + status_file + ".part && mv " + status_file + ".part " +
                           status_file)) {
        return false;
    }
    return local_wait_line(status_file) == "0\n";
}

inline void local_server_stop(LocalServer* s) {
    if (s->dir.empty()) return;
    DeleteFileA(("Z:" + s->dir + "/alive").c_str());
    local_start_shell("sleep 3; rm -rf '" + s->dir + "'");
}

inline bool local_server_start(LocalServer* s) {
    s->dir = "/tmp/kavsite-urlcheck-win-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(GetTickCount64());
    std::string d = s->dir;
    std::string certificates =
        "mkdir -p '" + d + "' && cd '" + d + "' && touch alive && "
        "echo subjectAltName=DNS:localhost,DNS:www.localhost,DNS:other.localhost,IP:127.0.0.1 > ext.cnf && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj '/CN=kavsite throw-away test CA' && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=localhost' && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile ext.cnf";
    if (!local_run_shell(certificates, d + ".status")) return false;
    DeleteFileA(("Z:" + d + ".status").c_str());
    s->ca_file = "Z:" + d + "/ca.pem";

    // KAVSITE_SOURCE_DIR is "Z:" and the Linux path.
    std::string script = std::string(KAVSITE_SOURCE_DIR).substr(2) + "/tests/urlcheck/https_server.py";
    std::string server = "cd '" + d + "' && (n=0; while [ -e alive ] && [ $n -lt 9000 ]; do sleep 0.1; n=$((n+1)); done) | "
                         "python3 '" + script + "' --cert server.pem --key server.key > ports";
    if (!local_start_shell(server)) return false;
    std::string ports = local_wait_line(d + "/ports");
    if (sscanf(ports.c_str(), "tls=%d plain=%d silent=%d garbage=%d", &s->tls_port, &s->plain_port, &s->silent_port,
               &s->garbage_port) != 4) {
        return false;
    }
    s->ok = true;
    return true;
}

// The process's server, with the OS layer and the CA file set up.
inline LocalServer* local_server() {
    static LocalServer server;
    static bool started = false;
    if (!started) {
        started = true;
        os_init();
        http_global_init();
        local_server_start(&server);
        http_set_ca_file(String{(u8*)server.ca_file.c_str(), server.ca_file.size()});
        atexit([] { local_server_stop(&server); });
    }
    return &server;
}

// A port on 127.0.0.1 that refuses connections: bound, then released.
inline int local_refused_port() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001);
    bind(fd, (sockaddr*)&a, sizeof a);
    int len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    int port = ntohs(a.sin_port);
    closesocket(fd);
    return port;
}
