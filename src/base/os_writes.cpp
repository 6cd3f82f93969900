// Replacing files whole, on every system: the write guard under a root,
// temporary names, the plain replacement, streamed replacement and the
// clean-up of temporaries a killed process left. The system file gives the
// few calls these need (os_internal.h).
#include <string.h>

#include <mutex>

#include "base/atomics.h"
#include "base/os_internal.h"

// ---- Writes under a root ----------------------------------------------------

#define OS_GUARD_SLOT_COUNT 1024

// A directory written into while the guard is on, and whether its real path
// lies below the root.
struct OsGuardDir {
    OsGuardDir* next;
    String path;
    u32 inside;
};

struct OsWriteGuard {
    std::mutex lock;  // the build and the page writer write at once
    Arena* arena;
    u64 arena_base;
    u32 active;
    String root_real;  // no trailing separator unless it is a root alone
    OsFile journal;
    u64 journal_size;
    OsGuardDir** slots;  // OS_GUARD_SLOT_COUNT buckets
};

static OsWriteGuard g_write_guard;
static u64 g_temp_counter;

// The path with "." and ".." resolved by its text and repeated separators
// merged, so that what is checked is what is written; empty for a relative
// path. The root is kept as written, names are joined with "/".
static String os_guard_normalize(Arena* arena, String path) {
    u64 root_size = os_path_root_size(path);
    if (root_size == 0) return String{};
    Scratch scratch(arena);
    String* kept = push_array_no_zero<String>(scratch.arena, path.size / 2 + 1);
    u64 count = 0;
    for (u64 at = root_size; at < path.size;) {
        u64 end = at;
        while (end < path.size && !os_is_separator(path.str[end])) end += 1;
        String part = string_substr(path, at, end);
        if (string_equal(part, S(".."))) {
            if (count) count -= 1;
        } else if (part.size && !string_equal(part, S("."))) {
            kept[count++] = part;
        }
        at = end + 1;
    }
    StringList list = {};
    for (u64 i = 0; i < count; i += 1) string_list_push(scratch.arena, &list, kept[i]);
    String root = string_prefix(path, root_size);
#if defined(_WIN32)
    root = string_copy(scratch.arena, root);
    for (u64 i = 0; i < root.size; i += 1) {
        if (root.str[i] == '\\') root.str[i] = '/';
    }
#endif
    StringJoin join = {root, S("/"), String{}};
    return string_list_join(arena, &list, &join);
}

// True when the directory `dir` (normalized, absolute) may be written into:
// always without a guard; with one, when the real path of the directory, or
// of its nearest existing ancestor when it does not exist yet, lies below the
// root. A directory let in for the first time is recorded in the journal.
static bool os_guard_admit(String dir) {
    OsWriteGuard* g = &g_write_guard;
    std::lock_guard<std::mutex> hold(g->lock);
    if (!g->active) return true;
    u64 slot = string_hash(dir) % OS_GUARD_SLOT_COUNT;
    for (OsGuardDir* d = g->slots[slot]; d; d = d->next) {
        if (string_equal(d->path, dir)) return d->inside != 0;
    }

    Scratch scratch(g->arena);
    u32 inside = 0;
    for (String probe = dir;;) {
        u32 error = OS_FILE_ERROR_NONE;
        String real = os_real_path_error(scratch.arena, probe, &error);
        if (real.size) {
            inside = os_path_below(real, g->root_real) ? 1 : 0;
            break;
        }
        u64 root_size = os_path_root_size(probe);
        if (error != OS_FILE_ERROR_MISSING || probe.size <= root_size) break;
        u64 cut = os_path_last_separator(probe);
        probe = string_prefix(probe, cut < probe.size ? cut : 0);
        if (probe.size < root_size) probe = string_prefix(dir, root_size);
        if (probe.size == 0) break;
    }

    OsGuardDir* d = push_struct<OsGuardDir>(g->arena);
    d->path = string_copy(g->arena, dir);
    d->inside = inside;
    d->next = g->slots[slot];
    g->slots[slot] = d;
    if (inside && g->journal != OS_FILE_INVALID) {
        // The NUL that string_copy adds ends the record. A record that cannot
        // be written does not stop the write: only a later clean-up loses.
        g->journal_size += os_write_at(g->journal, g->journal_size, String{d->path.str, d->path.size + 1});
    }
    return inside != 0;
}

bool os_write_guard_begin(String root, OsFile journal) {
    OsWriteGuard* g = &g_write_guard;
    std::lock_guard<std::mutex> hold(g->lock);
    if (!g->arena) {
        g->arena = arena_create(MB(64), KB(64));
        g->arena_base = arena_pos(g->arena);
    }
    arena_pop_to(g->arena, g->arena_base);
    g->root_real = os_real_path(g->arena, root);
    if (g->root_real.size == 0) return false;
    g->slots = push_array<OsGuardDir*>(g->arena, OS_GUARD_SLOT_COUNT);
    g->journal = journal;
    g->journal_size = os_file_properties(journal).size;
    atomic_store(&g->active, 1u);
    return true;
}

void os_write_guard_end() {
    OsWriteGuard* g = &g_write_guard;
    std::lock_guard<std::mutex> hold(g->lock);
    atomic_store(&g->active, 0u);
    g->journal = OS_FILE_INVALID;
}

// True for a name os_write_file_atomic gives its temporary files:
// OS_TEMP_PREFIX, digits, "-", digits, "-", then the file's own name.
// `pid` receives the first number.
static bool os_is_temporary_name(String n, u64* pid) {
    String prefix = S(OS_TEMP_PREFIX);
    if (!string_starts_with(n, prefix, 0)) return false;
    u64 at = prefix.size;
    for (int field = 0; field < 2; field += 1) {
        u64 value = 0;
        u64 start = at;
        while (at < n.size && char_is_digit(n.str[at])) value = value * 10 + (n.str[at++] - '0');
        if (at == start || at >= n.size || n.str[at] != '-') return false;
        if (field == 0) *pid = value;
        at += 1;
    }
    return at < n.size;
}

u64 os_remove_stale_temporaries(String root, String journal_text) {
    Scratch scratch;
    String root_real = os_real_path(scratch.arena, root);
    if (root_real.size == 0) return 0;
    u64 own_pid = os_process_id();
    u64 removed = 0;
    for (u64 at = 0; at < journal_text.size;) {
        u64 end = string_find_byte(journal_text, 0, at);
        String dir = string_substr(journal_text, at, end);
        at = end + 1;
        String real = os_real_path(scratch.arena, dir);
        if (real.size == 0 || !os_path_below(real, root_real)) continue;
        String listed = string_format(scratch.arena, "%.*s/", STR_ARG(real));
        OsDirIter iter = os_dir_begin(scratch.arena, &listed);
        OsDirEntry entry = {};
        while (os_dir_next(scratch.arena, &iter, &entry)) {
            u64 pid = 0;
            if (!os_is_temporary_name(entry.name, &pid) || pid == own_pid) continue;
            // A folder is never a temporary; a link named like one is removed
            // itself, not what it points to.
            if ((entry.flags & OS_DIR_ENTRY_DIRECTORY) && !(entry.flags & OS_DIR_ENTRY_SYMLINK)) continue;
            if (os_delete_file(string_format(scratch.arena, "%.*s%.*s", STR_ARG(listed), STR_ARG(entry.name)))) {
                removed += 1;
            }
        }
    }
    return removed;
}

// ---- Atomic writes ------------------------------------------------------------

// Names longer than this are cut in the temporary file's name, which must
// stay within the system's 255 bytes (or UTF-16 units) per name.
#define OS_TEMP_NAME_KEEP 200

// The process id in temporary names, asked of the system once.
static u64 os_own_pid() {
    static u64 pid = 0;
    u64 known = atomic_load(&pid);
    if (!known) {
        known = os_process_id();
        atomic_store(&pid, known);
    }
    return known;
}

// Splits the plan's path into its folder and name; false for a path that
// ends in a separator. A file right below a root has the root as folder.
static bool os_plan_split(OsAtomicPlan* plan) {
    String path = plan->path;
    u64 slash = os_path_last_separator(path);
    u64 root_size = os_path_root_size(path);
    plan->has_dir = slash < path.size || root_size > 0;
    if (slash < path.size) {
        plan->dir = string_prefix(path, slash);
    } else {
        plan->dir = string_prefix(path, root_size);
        slash = root_size ? root_size - 1 : path.size;
    }
    String name = plan->has_dir ? string_skip(path, slash + 1) : path;
    if (name.size == 0) return false;
    plan->kept_name = string_prefix(name, OS_TEMP_NAME_KEEP);
    return true;
}

// The folder to let in through the guard: a file right below "/" is in "/".
static String os_plan_guard_dir(OsAtomicPlan* plan) { return plan->dir.size ? plan->dir : S("/"); }

// A fresh temporary name beside the plan's file.
static void os_plan_temp_name(Arena* arena, OsAtomicPlan* plan) {
    u64 n = atomic_add(&g_temp_counter, (u64)1);
    bool joined = plan->has_dir && !(plan->dir.size && os_is_separator(plan->dir.str[plan->dir.size - 1]));
    plan->temp = string_format(arena, "%.*s%s" OS_TEMP_PREFIX "%llu-%llu-%.*s", STR_ARG(plan->dir), joined ? "/" : "",
                               (unsigned long long)os_own_pid(), (unsigned long long)n, STR_ARG(plan->kept_name));
}

// Creates the plan's temporary file, making missing directories, and names
// it in plan->temp (a fresh name each attempt). The file, or OS_FILE_INVALID.
static OsFile os_plan_open_temp(Arena* arena, OsAtomicPlan* plan) {
    OsFile file = OS_FILE_INVALID;
    bool made_directories = false;
    for (int attempt = 0; attempt < 4 && file == OS_FILE_INVALID; attempt += 1) {
        os_plan_temp_name(arena, plan);
        u32 error = OS_FILE_ERROR_NONE;
        file = os_create_new_file(plan->temp, &error);
        if (file == OS_FILE_INVALID && error == OS_FILE_ERROR_MISSING && !made_directories) {
            // Directories are made only when missing, not on every write.
            made_directories = true;
            os_create_directories(plan->path);
            file = os_create_new_file(plan->temp, &error);
        }
        // A name left by an earlier process with the same id: take the next.
        if (file == OS_FILE_INVALID && error != OS_FILE_ERROR_EXISTS) return OS_FILE_INVALID;
    }
    return file;
}

// Creates the temporary file that will replace `path` (already admitted by
// the guard's normalization), making missing directories; its name goes to
// *temp, in `arena`.
static OsFile os_open_temp_beside(Arena* arena, String path, String* temp) {
    OsAtomicPlan plan = {};
    plan.path = string_copy(arena, path);
    if (!os_plan_split(&plan)) return OS_FILE_INVALID;
    if (plan.has_dir && !os_guard_admit(os_plan_guard_dir(&plan))) return OS_FILE_INVALID;
    OsFile file = os_plan_open_temp(arena, &plan);
    *temp = plan.temp;
    return file;
}

// True when the regular file at `path` holds exactly `data`.
static bool os_file_holds(String path, String data) {
    OsFileProperties props = {};
    OsFile file = os_open_file(OS_FILE_READ | OS_FILE_SHARE_READ, path, 0, &props);
    if (file == OS_FILE_INVALID) return false;
    bool same = props.size == data.size;
    u8 buffer[KB(64)];
    for (u64 done = 0; same && done < data.size;) {
        u64 n = os_read_at(file, done, buffer, MIN(sizeof(buffer), data.size - done));
        if (n == 0 || memcmp(buffer, data.str + done, n) != 0) same = false;
        done += n;
    }
    os_close_file(file);
    return same;
}

u32 os_atomic_plan(Arena* arena, String path, String data, u32 flags, OsAtomicPlan* plan) {
    *plan = OsAtomicPlan{};
    if (path.size == 0) return OS_PLAN_FAILED;
    if (atomic_load(&g_write_guard.active)) {
        path = os_guard_normalize(arena, path);
        if (path.size == 0) return OS_PLAN_FAILED;
    }
    plan->path = string_copy(arena, path);
    // A file that already holds these bytes is left as it is: a rebuild of
    // an unchanged site rewrites nothing.
    if (!(flags & OS_WRITE_NEW) && os_file_holds(plan->path, data)) return OS_PLAN_DONE;
    if (!os_plan_split(plan)) return OS_PLAN_FAILED;
    if (plan->has_dir && !os_guard_admit(os_plan_guard_dir(plan))) return OS_PLAN_FAILED;
    os_plan_temp_name(arena, plan);
    return OS_PLAN_WRITE;
}

bool os_atomic_write_plain(Arena* arena, OsAtomicPlan* plan, String data) {
    // The new bytes go to a temporary file beside the target and replace it
    // once whole: the target is the old file or the new one, never a part of
    // either.
    OsFile file = os_plan_open_temp(arena, plan);
    if (file == OS_FILE_INVALID) return false;
    u64 written = os_write_range(file, Range64{0, data.size}, data);
    bool ok = written == data.size;
    if (ok) {
        ok = os_replace_with(file, plan->temp, plan->path);
    } else {
        os_close_file(file);
    }
    if (!ok) os_delete_file(plan->temp);
    return ok;
}

bool os_write_file_atomic(String path, String data, u32 flags) {
    Scratch scratch;
    OsAtomicPlan plan = {};
    u32 outcome = os_atomic_plan(scratch.arena, path, data, flags, &plan);
    if (outcome != OS_PLAN_WRITE) return outcome == OS_PLAN_DONE;
    return os_atomic_write_plain(scratch.arena, &plan, data);
}

// ---- Streamed atomic writes ---------------------------------------------------

#define OS_STREAM_BUFFER_SIZE KB(64)

// Writes `bytes` at `offset` of the temporary file.
static void os_stream_put(OsFileStream* stream, u64 offset, const u8* bytes, u64 size) {
    if (!stream->failed && os_write_at(stream->file, offset, String{(u8*)bytes, size}) < size) stream->failed = 1;
}

// Makes the temporary file and copies into it the first `stream->size`
// bytes of the old file, which the bytes so far matched.
static bool os_stream_open_temp(OsFileStream* stream) {
    // The name is kept in room made at the start: the caller's arena may
    // have grown since.
    Scratch scratch;
    String temp = {};
    OsFile file = os_open_temp_beside(scratch.arena, stream->path, &temp);
    if (file == OS_FILE_INVALID || temp.size >= stream->temp_capacity) {
        if (file != OS_FILE_INVALID) {
            os_close_file(file);
            os_delete_file(temp);
        }
        stream->failed = 1;
        return false;
    }
    memcpy(stream->temp.str, temp.str, temp.size + 1);
    stream->temp.size = temp.size;
    stream->file = file;
    u8 chunk[KB(16)];
    for (u64 done = 0; done < stream->size && !stream->failed;) {
        u64 n = os_read_at(stream->old, done, chunk, MIN(sizeof(chunk), stream->size - done));
        if (n == 0) stream->failed = 1;
        os_stream_put(stream, done, chunk, n);
        done += n;
    }
    return !stream->failed;
}

bool os_stream_begin(Arena* arena, OsFileStream* stream, String path) {
    *stream = OsFileStream{};
    stream->arena = arena;
    stream->file = OS_FILE_INVALID;
    stream->old = OS_FILE_INVALID;
    if (path.size && atomic_load(&g_write_guard.active)) path = os_guard_normalize(arena, path);
    if (path.size == 0) {
        stream->failed = 1;
        return false;
    }
    stream->path = string_copy(arena, path);
    // Room for the temporary's name: the folder, the prefix, two numbers and
    // at most OS_TEMP_NAME_KEEP bytes of the name.
    stream->temp_capacity = path.size + sizeof(OS_TEMP_PREFIX) + 64;
    stream->temp.str = push_array<u8>(arena, stream->temp_capacity);
    stream->buffer = push_array_no_zero<u8>(arena, OS_STREAM_BUFFER_SIZE);
    // While the file there matches the bytes so far, nothing is written: a
    // file that already holds them all is left as it is, and no temporary
    // file is made for it.
    OsFileProperties props = {};
    OsFile old = os_open_file(OS_FILE_READ | OS_FILE_SHARE_READ, stream->path, 0, &props);
    if (old != OS_FILE_INVALID) {
        stream->old = old;
        stream->old_size = props.size;
        return true;
    }
    return os_stream_open_temp(stream);
}

// True when the old file holds `piece` at `offset`.
static bool os_stream_matches(OsFileStream* stream, u64 offset, String piece) {
    if (offset + piece.size > stream->old_size) return false;
    u8 theirs[KB(16)];
    for (u64 done = 0; done < piece.size;) {
        u64 n = os_read_at(stream->old, offset + done, theirs, MIN(sizeof(theirs), piece.size - done));
        if (n == 0 || memcmp(theirs, piece.str + done, n) != 0) return false;
        done += n;
    }
    return true;
}

// Compares the buffered bytes with the old file or writes them to the
// temporary file, made at the first difference.
static void os_stream_flush(OsFileStream* stream) {
    if (stream->buffered == 0 || stream->failed) return;
    String piece = {stream->buffer, stream->buffered};
    stream->buffered = 0;
    if (stream->file == OS_FILE_INVALID) {
        if (os_stream_matches(stream, stream->size, piece)) {
            stream->size += piece.size;
            return;
        }
        if (!os_stream_open_temp(stream)) return;
    }
    os_stream_put(stream, stream->size, piece.str, piece.size);
    stream->size += piece.size;
}

void os_stream_write(OsFileStream* stream, String data) {
    while (data.size && !stream->failed) {
        u64 take = MIN(OS_STREAM_BUFFER_SIZE - stream->buffered, data.size);
        memcpy(stream->buffer + stream->buffered, data.str, take);
        stream->buffered += take;
        data = string_skip(data, take);
        if (stream->buffered == OS_STREAM_BUFFER_SIZE) os_stream_flush(stream);
    }
}

bool os_stream_end(OsFileStream* stream) {
    os_stream_flush(stream);
    // The old file held all the bytes and no more: it stays.
    bool same = !stream->failed && stream->file == OS_FILE_INVALID && stream->old_size == stream->size;
    if (!stream->failed && !same && stream->file == OS_FILE_INVALID) os_stream_open_temp(stream);
    // The old file is closed before the replacement: Windows replaces no
    // file this process still has open.
    if (stream->old != OS_FILE_INVALID) os_close_file(stream->old);
    stream->old = OS_FILE_INVALID;
    if (same) return true;
    bool ok = !stream->failed;
    if (stream->file != OS_FILE_INVALID) {
        if (ok) {
            ok = os_replace_with(stream->file, stream->temp, stream->path);
        } else {
            os_close_file(stream->file);
        }
        if (!ok) os_delete_file(stream->temp);
    }
    stream->file = OS_FILE_INVALID;
    stream->failed = 1;  // ended: later calls do nothing
    return ok;
}
