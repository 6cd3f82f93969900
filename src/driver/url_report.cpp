#include "driver/url_report.h"

// No exceptions in this program: the library reports errors by value.
#define JSON_NOEXCEPTION
#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>

#include "driver/build_state.h"
#include "urlcheck/url_pool.h"

using Json = nlohmann::ordered_json;

static std::string url_json_string(String s) { return std::string((const char*)s.str, s.size); }

// "path:line:column" split from the right: a path may hold ":".
static Json url_json_place(String location) {
    Json place = Json::object();
    u64 second = string_find_last_byte(location, ':');
    String head = string_prefix(location, second);
    u64 first = string_find_last_byte(head, ':');
    if (second >= location.size || first >= head.size) {
        place["path"] = url_json_string(location);
        return place;
    }
    auto number = [](String text) {
        u64 value = 0;
        for (u64 i = 0; i < text.size && char_is_digit(text.str[i]); i += 1) value = value * 10 + (text.str[i] - '0');
        return value;
    };
    place["path"] = url_json_string(string_prefix(head, first));
    place["line"] = number(string_skip(head, first + 1));
    place["column"] = number(string_skip(location, second + 1));
    return place;
}

String url_report_json(Arena* arena, const UrlJsonRun* run, const UrlCheckEntry* results, u64 count,
                       const WrongPathsNode* wrong_paths) {
    Json root = Json::object();
    const char* checks = !run->checks_asked     ? "not asked"
                         : run->checks_failed  ? "could not run"
                         : run->checks_stopped ? "stopped"
                                               : "done";
    root["checks"] = checks;
    if (run->checks_failed) root["connection_error"] = url_json_string(run->connection_failure);
    Json urls = Json::array();
    for (u64 i = 0; i < count; i += 1) {
        const UrlCheckEntry* e = &results[i];
        Json u = Json::object();
        u["url"] = url_json_string(e->url);
        u["result"] = url_outcome_name(e->outcome);
        u["status"] = e->status ? Json(e->status) : Json(nullptr);
        bool failed_without_answer = !e->status && (e->outcome == URL_OUTCOME_BROKEN || e->outcome == URL_OUTCOME_STOPPED);
        u["error"] = failed_without_answer ? Json(url_json_string(e->reason)) : Json(nullptr);
        u["reason"] = url_json_string(e->reason);
        u["final_url"] = url_json_string(e->final_url);
        u["elapsed_ms"] = e->elapsed_ms;
        u["attempts"] = e->attempts;
        u["from_cache"] = e->from_cache != 0;
        Json places = Json::array();
        for (UrlPlace* p = e->places_first; p; p = p->next) places.push_back(url_json_place(p->location));
        u["places"] = places;
        urls.push_back(u);
    }
    root["urls"] = urls;

    // Wrong paths grouped by the path they resolve to, in order of first
    // mention.
    Json paths = Json::array();
    std::unordered_map<std::string, size_t> index;
    for (const WrongPathsNode* node = wrong_paths; node; node = node->next) {
        for (Diagnostic* d = node->list.first; d; d = d->next) {
            u64 cut = string_find(d->message, S("\n\t"), 0, 0);
            String where = string_prefix(d->message, cut);
            String target = run->target;
            if (string_starts_with(where, target, 0) && where.size > target.size && where.str[target.size] == '/') {
                where = string_skip(where, target.size + 1);
            } else if (string_equal(string_prefix(where, target.size), target)) {
                where = path_file_name(where);
            }
            String resolved = cut < d->message.size ? string_skip(d->message, cut + 2) : String{};
            std::string key = url_json_string(resolved);
            auto it = index.find(key);
            if (it == index.end()) {
                Json p = Json::object();
                p["path"] = key;
                p["places"] = Json::array();
                paths.push_back(p);
                it = index.emplace(key, paths.size() - 1).first;
            }
            paths[it->second]["places"].push_back(url_json_place(where));
        }
    }
    root["wrong_paths"] = paths;
    std::string text = root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    return string_copy(arena, String{(u8*)text.data(), text.size()});
}
