// The machine-readable report of a build's link checks (option url_report):
// every URL checked with what came of it and every place that names it, and
// every wrong local file path with its places. One JSON object, keys in a
// fixed order, URLs sorted as in the console report, so two runs over the
// same site differ only in times.
#pragma once

#include "base/string.h"

struct UrlCheckEntry;
struct WrongPathsNode;

struct UrlJsonRun {
    u32 checks_asked;    // check_urls was given
    u32 checks_failed;   // the connection test failed: no URL was checked
    u32 checks_stopped;  // a termination request stopped the checks
    String connection_failure;
    String target;  // absolute: wrong paths' documents are named under it, as URLs' are
};

// `results` sorted by URL (url_pool_results); `wrong_paths` as the build
// keeps them (messages "path:line:column\n\t<resolved path>").
String url_report_json(Arena* arena, const UrlJsonRun* run, const UrlCheckEntry* results, u64 count,
                       const WrongPathsNode* wrong_paths);
