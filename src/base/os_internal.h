// Inside the operating-system layer: what the portable files of the layer
// (os.cpp, os_writes.cpp) share with the one system file (os_linux.cpp or
// os_win32.cpp). Callers outside the layer use os.h only.
//
// Invariants:
// - Paths the layer makes use "/" between names on every system; Windows
//   also takes "\" from callers. A path's root ("/", "C:/", "//server/share/")
//   is never cut or resolved away.
// - Names compare as the file system compares them: bytes on Linux, ASCII
//   letters folded on Windows.
// - Each primitive below is a thin wrapper of system calls: the decisions
//   (where temporaries go, what the guard admits) are made in portable code,
//   so both systems make the same ones.
#pragma once

#include "base/os.h"

// ---- Path text -------------------------------------------------------------

inline bool os_is_separator(u8 c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Bytes of the path's root: 0 for a relative path, 1 for "/", 3 for "C:/",
// the "//server/share/" or "//?/C:/" prefix for those.
u64 os_path_root_size(String path);
// The index of the last separator after the root, or path.size for none.
u64 os_path_last_separator(String path);
// True when two names (or paths) name the same entry for the file system.
bool os_names_equal(String a, String b);
// True when the system can create an entry with this name as written ("."
// and ".." pass).
bool os_name_creatable(String name);
// True when `real` is `root_real` or lies below it (both real paths).
bool os_path_below(String real, String root_real);

// ---- Directory listings ----------------------------------------------------

// Sorts entries by name: bytes compared with A-Z folded to a-z, ties broken
// by the raw bytes (the order os_dir_begin promises).
void os_dir_sort(OsDirEntry* entries, u64 count);

// ---- Primitives each system file provides --------------------------------------

u64 os_process_id();
// Creates a new file for writing; fails (OS_FILE_ERROR_EXISTS) when
// something is at the path already, OS_FILE_ERROR_MISSING when its folder is
// missing.
OsFile os_create_new_file(String path, u32* error);
// Closes the written temporary file `temp` (named `temp_path`) and puts it
// in place of `path` in one step; a reader of the old file keeps reading the
// old bytes. False when the bytes may not have reached the file or the
// replacement failed: the temporary then still has its name.
bool os_replace_with(OsFile temp, String temp_path, String path);
// os_real_path, with the reason (OsFileError) when it gives nothing.
String os_real_path_error(Arena* arena, String path, u32* error);
// Reads at most `size` bytes at `offset`: the count read, 0 at the end of
// the file or on failure.
u64 os_read_at(OsFile file, u64 offset, u8* buffer, u64 size);

// ---- Atomic replacement, shared by the plain and the batched ways ------------

// What a replacement needs once the checks before any write are done.
struct OsAtomicPlan {
    String path;       // normalized when the guard is on; NUL-terminated
    String dir;        // empty for a bare name
    String kept_name;  // the file name, cut for the temporary's name
    bool has_dir;
    String temp;  // the temporary's path, NUL-terminated
};

enum OsPlanOutcome : u32 {
    OS_PLAN_WRITE = 0,   // the file is to be written
    OS_PLAN_DONE = 1,    // it already holds the bytes
    OS_PLAN_FAILED = 2,  // it may not be written (a bad path, outside the root)
};

// Everything before the first write: the path under the guard, a file that
// already holds the bytes, the directory let in, the temporary's name.
u32 os_atomic_plan(Arena* arena, String path, String data, u32 flags, OsAtomicPlan* plan);
// The plain calls of a replacement: create the temporary, write, replace.
bool os_atomic_write_plain(Arena* arena, OsAtomicPlan* plan, String data);
