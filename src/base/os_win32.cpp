// The operating-system layer on 64-bit Windows (kernel32 and Winsock).
// Paths arrive as UTF-8 with "/" or "\" and go to the system as UTF-16,
// made absolute and prefixed with "\\?\" so that no length limit or
// reinterpretation applies; paths the layer gives back use "/".
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "base/os.h"
#include "base/atomics.h"
#include "base/os_internal.h"
#include "base/os_pool.h"

// ---- Object pools ----------------------------------------------------------

struct OsThread {
    OsThread* next;
    HANDLE handle;
    u64 id;
    u64 param;
    OsThreadEntry* entry;
};

static SystemInfo g_system_info = {1, 0, 4096, 1000000};
static bool g_os_initialized;
static OsPool<OsThread> g_thread_pool;

// ---- UTF-8 and UTF-16 --------------------------------------------------------

// A NUL-terminated UTF-16 copy of `text`; *length (may be null) its units.
static WCHAR* os_wide(Arena* arena, String text, u64* length = 0) {
    int n = text.size ? MultiByteToWideChar(CP_UTF8, 0, (const char*)text.str, (int)text.size, 0, 0) : 0;
    WCHAR* out = push_array_no_zero<WCHAR>(arena, (u64)n + 1);
    if (n) MultiByteToWideChar(CP_UTF8, 0, (const char*)text.str, (int)text.size, out, n);
    out[n] = 0;
    if (length) *length = (u64)n;
    return out;
}

static String os_utf8(Arena* arena, const WCHAR* text, s64 length = -1) {
    if (length < 0) length = (s64)wcslen(text);
    int n = length ? WideCharToMultiByte(CP_UTF8, 0, text, (int)length, 0, 0, 0, 0) : 0;
    u8* out = push_array_no_zero<u8>(arena, (u64)n + 1);
    if (n) WideCharToMultiByte(CP_UTF8, 0, text, (int)length, (char*)out, n, 0, 0);
    out[n] = 0;
    return String{out, (u64)n};
}

// ---- Paths -------------------------------------------------------------------

// The path for the wide calls: absolute, "\" between names, behind the
// "\\?\" prefix (no MAX_PATH limit, no trimming of names). Null for a path
// with a name Windows cannot create as written.
static WCHAR* os_wpath(Arena* arena, String path) {
    if (path.size == 0) return 0;
    u64 root = os_path_root_size(path);
    bool verbatim = path.size >= 4 && os_is_separator(path.str[0]) && os_is_separator(path.str[1]) &&
                    path.str[2] == '?' && os_is_separator(path.str[3]);
    for (u64 at = root; at < path.size;) {
        u64 end = at;
        while (end < path.size && !os_is_separator(path.str[end])) end += 1;
        if (!verbatim && !os_name_creatable(string_substr(path, at, end))) return 0;
        at = end + 1;
    }
    u64 length = 0;
    WCHAR* wide = os_wide(arena, path, &length);
    for (u64 i = 0; i < length; i += 1) {
        if (wide[i] == L'/') wide[i] = L'\\';
    }
    if (verbatim) return wide;
    DWORD need = GetFullPathNameW(wide, 0, 0, 0);
    if (need == 0) return 0;
    WCHAR* full = push_array_no_zero<WCHAR>(arena, need + 1);
    DWORD got = GetFullPathNameW(wide, need + 1, full, 0);
    if (got == 0 || got > need) return 0;
    // "\\.\" device paths go as they are.
    if (got >= 4 && full[0] == L'\\' && full[1] == L'\\' && full[2] == L'.' && full[3] == L'\\') return full;
    WCHAR* out = push_array_no_zero<WCHAR>(arena, got + 8);
    if (got >= 2 && full[0] == L'\\' && full[1] == L'\\') {
        wcscpy(out, L"\\\\?\\UNC\\");
        wcscat(out, full + 2);
    } else {
        wcscpy(out, L"\\\\?\\");
        wcscat(out, full);
    }
    return out;
}

// A path the system gave, as the layer's callers see paths: UTF-8, "/"
// between names, without the "\\?\" prefix.
static String os_path_from_system(Arena* arena, const WCHAR* path, s64 length = -1) {
    if (length < 0) length = (s64)wcslen(path);
    String unc = {};
    if (length >= 8 && wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
        path += 8;
        length -= 8;
        unc = S("//");
    } else if (length >= 4 && wcsncmp(path, L"\\\\?\\", 4) == 0) {
        path += 4;
        length -= 4;
    }
    String text = os_utf8(arena, path, length);
    for (u64 i = 0; i < text.size; i += 1) {
        if (text.str[i] == '\\') text.str[i] = '/';
    }
    if (unc.size) text = string_format(arena, "//%.*s", STR_ARG(text));
    return text;
}

// ---- System information and time ------------------------------------------

u32 os_init() {
    if (g_os_initialized) return 0;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    g_system_info.processor_count = info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
    // Reservations are made in allocation granules (64 KiB), commits in pages.
    g_system_info.page_size = info.dwPageSize ? info.dwPageSize : 4096;
    g_system_info.large_page_size = 0;
    g_system_info.counter_frequency = 1000000;
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    g_os_initialized = true;
    return 0;
}

const SystemInfo* os_system_info() { return &g_system_info; }

// The clock condition waits measure deadlines with.
u64 os_now_microseconds() {
    return (u64)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void os_sleep(u64 milliseconds) { Sleep((DWORD)MIN(milliseconds, (u64)0xFFFFFFFEu)); }

u64 os_unix_time() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    u64 ticks = ((u64)now.dwHighDateTime << 32) | now.dwLowDateTime;  // 100 ns units since 1601
    const u64 epoch = 116444736000000000ull;
    return ticks > epoch ? (ticks - epoch) / 10000000ull : 0;
}

// ---- Network errors --------------------------------------------------------

u32 os_net_error_kind(s64 system_code) {
    switch (system_code) {
        case WSAECONNREFUSED: return OS_NET_ERROR_REFUSED;
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
        case WSAEHOSTDOWN:
        case WSAENETDOWN: return OS_NET_ERROR_UNREACHABLE;
        default: return OS_NET_ERROR_OTHER;
    }
}

// ---- Threads ---------------------------------------------------------------

static DWORD WINAPI os_thread_main(LPVOID raw) {
    OsThread* thread = (OsThread*)raw;
    ThreadContext ctx = thread_context_create();
    thread_context_set(&ctx);
    thread->entry(thread->param);
    thread_context_release(&ctx);
    thread_context_set(0);
    return 0;
}

OsThread* os_thread_start(OsThreadEntry* entry, u64 param) {
    OsThread* thread = os_pool_take(&g_thread_pool);
    thread->entry = entry;
    thread->param = param;
    DWORD id = 0;
    HANDLE handle = CreateThread(0, 0, os_thread_main, thread, 0, &id);
    if (!handle) {
        os_pool_give_back(&g_thread_pool, thread);
        return 0;
    }
    // Threads are never joined: the handle is not needed.
    CloseHandle(handle);
    thread->id = id;
    return thread;
}

void os_thread_set_background() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE); }

typedef HRESULT(WINAPI* OsSetThreadDescription)(HANDLE, PCWSTR);

void os_set_thread_name(const char* fmt, ...) {
    ThreadContext* ctx = thread_context_get();
    Scratch scratch;
    va_list args;
    va_start(args, fmt);
    String name = string_formatv(scratch.arena, fmt, args);
    va_end(args);
    u64 keep = MIN(name.size, (u64)sizeof(ctx->name));
    memcpy(ctx->name, name.str, keep);
    ctx->name_length = keep;
    // Windows 10 1607 and later name threads for debuggers; older systems
    // and Wine may lack the call.
    static OsSetThreadDescription set_description =
        (OsSetThreadDescription)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
    if (set_description) set_description(GetCurrentThread(), os_wide(scratch.arena, string_prefix(name, 15)));
}

// ---- Memory ----------------------------------------------------------------

void* os_reserve(u64 size) { return VirtualAlloc(0, size, MEM_RESERVE, PAGE_NOACCESS); }

bool os_commit(void* address, u64 size) { return VirtualAlloc(address, size, MEM_COMMIT, PAGE_READWRITE) != 0; }

void os_release(void* address, u64 size) {
    (void)size;
    if (address) VirtualFree(address, 0, MEM_RELEASE);
}

void* os_reserve_commit_large(u64 size) { return VirtualAlloc(0, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void os_protect_read_only(void* address, u64 size) {
    DWORD old = 0;
    VirtualProtect(address, size, PAGE_READONLY, &old);
}

// ---- Files -----------------------------------------------------------------

// Every handle lets others read, write, delete and rename: a page being
// replaced while a reader (a browser, the preview server) holds it open.
#define OS_SHARE_ALL (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)

static u32 os_file_error_from_code(DWORD code) {
    switch (code) {
        case ERROR_SUCCESS: return OS_FILE_ERROR_NONE;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return OS_FILE_ERROR_MISSING;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: return OS_FILE_ERROR_DENIED;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW: return OS_FILE_ERROR_NAME_TOO_LONG;
        case ERROR_CANT_RESOLVE_FILENAME: return OS_FILE_ERROR_LINK_LOOP;
        case ERROR_DIRECTORY: return OS_FILE_ERROR_NOT_DIRECTORY;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE: return OS_FILE_ERROR_IO;
        case ERROR_FILE_TOO_LARGE: return OS_FILE_ERROR_TOO_LARGE;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return OS_FILE_ERROR_EXISTS;
        default: return OS_FILE_ERROR_OTHER;
    }
}

// Nanoseconds since 1970 from a FILETIME (100 ns units since 1601).
static u64 os_file_time(FILETIME t) {
    u64 ticks = ((u64)t.dwHighDateTime << 32) | t.dwLowDateTime;
    const u64 epoch = 116444736000000000ull;
    return ticks > epoch ? (ticks - epoch) * 100 : 0;
}

static OsFileProperties os_properties_from_handle(HANDLE handle) {
    OsFileProperties props = {};
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return props;
    props.exists = 1;
    props.is_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    props.is_regular = !props.is_directory && GetFileType(handle) == FILE_TYPE_DISK ? 1 : 0;
    props.size = ((u64)info.nFileSizeHigh << 32) | info.nFileSizeLow;
    props.last_write_time = os_file_time(info.ftLastWriteTime);
    props.device = info.dwVolumeSerialNumber;
    props.inode = ((u64)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    return props;
}

OsFile os_open_file(u32 mode, String path, u32* error, OsFileProperties* props) {
    Scratch scratch;
    u32 ignored = 0;
    if (!error) error = &ignored;
    *error = OS_FILE_ERROR_NONE;
    WCHAR* wpath = os_wpath(scratch.arena, path);
    if (!wpath) {
        *error = path.size ? OS_FILE_ERROR_OTHER : OS_FILE_ERROR_MISSING;
        return OS_FILE_INVALID;
    }
    DWORD access = 0;
    if (mode & OS_FILE_READ) access |= GENERIC_READ;
    if (mode & OS_FILE_WRITE) access |= GENERIC_WRITE;
    if (!access) access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    if (mode & OS_FILE_CREATE) disposition = CREATE_ALWAYS;
    else if (mode & OS_FILE_OPEN_ALWAYS) disposition = OPEN_ALWAYS;
    HANDLE handle = CreateFileW(wpath, access, OS_SHARE_ALL, 0, disposition, FILE_ATTRIBUTE_NORMAL, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        // A folder cannot be opened as a file: the system says "denied".
        DWORD attributes = GetFileAttributesW(wpath);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *error = OS_FILE_ERROR_NOT_REGULAR;
        } else {
            *error = os_file_error_from_code(code);
        }
        return OS_FILE_INVALID;
    }
    OsFileProperties p = os_properties_from_handle(handle);
    if (!p.is_regular) {
        *error = OS_FILE_ERROR_NOT_REGULAR;
        CloseHandle(handle);
        return OS_FILE_INVALID;
    }
    if (props) *props = p;
    return (OsFile)(intptr_t)handle;
}

void os_close_file(OsFile file) {
    if (file != OS_FILE_INVALID) CloseHandle((HANDLE)(intptr_t)file);
}

OsFileProperties os_file_properties(OsFile file) {
    if (file == OS_FILE_INVALID) return OsFileProperties{};
    return os_properties_from_handle((HANDLE)(intptr_t)file);
}

OsFileProperties os_path_properties(String path) {
    Scratch scratch;
    OsFileProperties props = {};
    WCHAR* wpath = os_wpath(scratch.arena, path);
    if (!wpath) {
        props.error = path.size ? OS_FILE_ERROR_MISSING : OS_FILE_ERROR_MISSING;
        return props;
    }
    // Backup semantics open folders too; links are followed.
    HANDLE handle = CreateFileW(wpath, FILE_READ_ATTRIBUTES, OS_SHARE_ALL, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        props.error = os_file_error_from_code(GetLastError());
        return props;
    }
    props = os_properties_from_handle(handle);
    CloseHandle(handle);
    if (!props.exists) props.error = OS_FILE_ERROR_OTHER;
    return props;
}

u64 os_read_at(OsFile file, u64 offset, u8* buffer, u64 size) {
    if (file == OS_FILE_INVALID) return 0;
    OVERLAPPED at = {};
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)(offset >> 32);
    DWORD n = 0;
    if (!ReadFile((HANDLE)(intptr_t)file, buffer, (DWORD)MIN(size, (u64)0x40000000), &n, &at)) return 0;
    return n;
}

String os_read_range(Arena* arena, OsFile file, Range64 range) {
    if (file == OS_FILE_INVALID || range.end <= range.start) return String{};
    u64 size = range.end - range.start;
    u8* bytes = (u8*)arena_push(arena, size + 1, 8);
    if (!bytes) return String{};
    u64 done = 0;
    while (done < size) {
        u64 n = os_read_at(file, range.start + done, bytes + done, size - done);
        if (n == 0) break;
        done += n;
    }
    bytes[done] = 0;
    arena_pop(arena, size - done);
    return String{bytes, done};
}

u64 os_write_range(OsFile file, Range64 range, String data) {
    if (range.end <= range.start || range.start >= data.size) return 0;
    return os_write_at(file, range.start, string_substr(data, range.start, MIN(range.end, data.size)));
}

u64 os_write_at(OsFile file, u64 offset, String data) {
    if (file == OS_FILE_INVALID) return 0;
    u64 done = 0;
    while (done < data.size) {
        OVERLAPPED at = {};
        at.Offset = (DWORD)(offset + done);
        at.OffsetHigh = (DWORD)((offset + done) >> 32);
        DWORD n = 0;
        DWORD chunk = (DWORD)MIN(data.size - done, (u64)0x40000000);
        if (!WriteFile((HANDLE)(intptr_t)file, data.str + done, chunk, &n, &at) || n == 0) break;
        done += n;
    }
    return done;
}

bool os_truncate_file(OsFile file, u64 size) {
    if (file == OS_FILE_INVALID) return false;
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = (LONGLONG)size;
    return SetFileInformationByHandle((HANDLE)(intptr_t)file, FileEndOfFileInfo, &end, sizeof(end)) != 0;
}

static u64 g_unnamed_counter;

OsFile os_open_unnamed_file(String dir) {
    // Windows has no file without a name: this one has a name nobody else
    // may open, and the system deletes it when its last handle closes,
    // also when the process is killed.
    Scratch scratch;
    for (int attempt = 0; attempt < 4; attempt += 1) {
        u64 n = atomic_add(&g_unnamed_counter, (u64)1);
        String path = string_format(scratch.arena, "%.*s%s.kavsite-spool-%llu-%llu", STR_ARG(dir),
                                    dir.size && !os_is_separator(dir.str[dir.size - 1]) ? "/" : "",
                                    (unsigned long long)os_process_id(), (unsigned long long)n);
        WCHAR* wpath = os_wpath(scratch.arena, path);
        if (!wpath) return OS_FILE_INVALID;
        HANDLE handle = CreateFileW(wpath, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, 0, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, 0);
        if (handle != INVALID_HANDLE_VALUE) return (OsFile)(intptr_t)handle;
        if (GetLastError() != ERROR_FILE_EXISTS) return OS_FILE_INVALID;
    }
    return OS_FILE_INVALID;
}

bool os_directory_is_writable(String path) {
    OsFileProperties props = os_path_properties(path);
    if (!props.exists || !props.is_directory) return false;
    // Access rights on Windows are lists that only a try reads reliably.
    OsFile probe = os_open_unnamed_file(path);
    if (probe == OS_FILE_INVALID) return false;
    os_close_file(probe);
    return true;
}

String os_real_path_error(Arena* arena, String path, u32* error) {
    *error = OS_FILE_ERROR_NONE;
    Scratch scratch(arena);
    WCHAR* wpath = os_wpath(scratch.arena, path);
    if (!wpath) {
        *error = OS_FILE_ERROR_MISSING;
        return String{};
    }
    HANDLE handle = CreateFileW(wpath, 0, OS_SHARE_ALL, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = os_file_error_from_code(GetLastError());
        return String{};
    }
    WCHAR small[MAX_PATH + 1];
    WCHAR* buffer = small;
    DWORD n = GetFinalPathNameByHandleW(handle, buffer, MAX_PATH + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n > MAX_PATH) {
        buffer = push_array_no_zero<WCHAR>(scratch.arena, (u64)n + 1);
        n = GetFinalPathNameByHandleW(handle, buffer, n + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(handle);
    if (n == 0) {
        *error = OS_FILE_ERROR_OTHER;
        return String{};
    }
    String real = os_path_from_system(scratch.arena, buffer, n);
    // No trailing separator, except after a root alone ("C:/").
    u64 root = os_path_root_size(real);
    while (real.size > root && os_is_separator(real.str[real.size - 1])) real.size -= 1;
    return string_copy(arena, real);
}

String os_real_path(Arena* arena, String path) {
    u32 error = 0;
    return os_real_path_error(arena, path, &error);
}

bool os_path_is_valid(String path) { return path.size && os_path_properties(path).exists; }

bool os_delete_file(String path) {
    Scratch scratch;
    WCHAR* wpath = os_wpath(scratch.arena, path);
    return wpath && DeleteFileW(wpath);
}

bool os_create_directories(String path) {
    Scratch scratch;
    u64 root = os_path_root_size(path);
    // Every folder along the path after its root, the last name aside.
    for (u64 at = root; at < path.size; at += 1) {
        if (!os_is_separator(path.str[at]) || at == 0 || os_is_separator(path.str[at - 1])) continue;
        WCHAR* wpath = os_wpath(scratch.arena, string_prefix(path, at));
        if (!wpath) return false;
        if (!CreateDirectoryW(wpath, 0) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

String os_current_directory(Arena* arena) {
    Scratch scratch(arena);
    DWORD need = GetCurrentDirectoryW(0, 0);
    if (need == 0) return String{};
    WCHAR* buffer = push_array_no_zero<WCHAR>(scratch.arena, need + 1);
    DWORD n = GetCurrentDirectoryW(need + 1, buffer);
    if (n == 0 || n > need) return String{};
    return string_copy(arena, os_path_from_system(scratch.arena, buffer, n));
}

// ---- Primitives of the portable parts (os_internal.h) -------------------------

u64 os_process_id() { return GetCurrentProcessId(); }

OsFile os_create_new_file(String path, u32* error) {
    Scratch scratch;
    WCHAR* wpath = os_wpath(scratch.arena, path);
    if (!wpath) {
        *error = OS_FILE_ERROR_OTHER;
        return OS_FILE_INVALID;
    }
    // DELETE access: the file is renamed through this handle.
    HANDLE handle = CreateFileW(wpath, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, 0, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = os_file_error_from_code(GetLastError());
        return OS_FILE_INVALID;
    }
    *error = OS_FILE_ERROR_NONE;
    return (OsFile)(intptr_t)handle;
}

// The rename information the system takes: the flags word, the folder
// handle (none: the name is a full path) and the name's length and units.
// FileRenameInfoEx with POSIX semantics (Windows 10 1709) replaces a file
// that others hold open; FileRenameInfo replaces it where that is missing.
#define OS_FILE_RENAME_INFO_EX ((FILE_INFO_BY_HANDLE_CLASS)22)
#define OS_RENAME_REPLACE_IF_EXISTS 0x1
#define OS_RENAME_POSIX_SEMANTICS 0x2

// Renames the file open as `handle` to `target` (a wide path), replacing
// what is there. The system's error when it fails.
static DWORD os_rename_handle(Arena* arena, HANDLE handle, const WCHAR* target, DWORD flags, FILE_INFO_BY_HANDLE_CLASS kind) {
    u64 length = wcslen(target);
    u64 size = sizeof(FILE_RENAME_INFO) + length * sizeof(WCHAR);
    FILE_RENAME_INFO* info = (FILE_RENAME_INFO*)push_array<u8>(arena, size);
    memcpy((void*)info, &flags, sizeof(flags));
    info->RootDirectory = 0;
    info->FileNameLength = (DWORD)(length * sizeof(WCHAR));
    memcpy(info->FileName, target, length * sizeof(WCHAR));
    return SetFileInformationByHandle(handle, kind, info, (DWORD)size) ? ERROR_SUCCESS : GetLastError();
}

bool os_replace_with(OsFile temp, String temp_path, String path) {
    Scratch scratch;
    HANDLE handle = (HANDLE)(intptr_t)temp;
    WCHAR* target = os_wpath(scratch.arena, path);
    if (!target) {
        CloseHandle(handle);
        return false;
    }
    // The bytes reach the file before its name does.
    bool ok = FlushFileBuffers(handle) || GetLastError() == ERROR_INVALID_FUNCTION;
    DWORD error = ERROR_ACCESS_DENIED;
    if (ok) error = os_rename_handle(scratch.arena, handle, target, OS_RENAME_REPLACE_IF_EXISTS | OS_RENAME_POSIX_SEMANTICS,
                                     OS_FILE_RENAME_INFO_EX);
    if (ok && error != ERROR_SUCCESS) error = os_rename_handle(scratch.arena, handle, target, TRUE, FileRenameInfo);
    if (ok && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)) {
        // A reader holds the old file, and the system replaces no open file
        // in one step (Wine; file systems without POSIX semantics): the old
        // file moves aside under a temporary name (which a reader's handle
        // allows), the new one takes its place, and the old one goes once
        // its last reader closes it. For the moment between the two renames
        // the path names no file; a kill there leaves the old file under a
        // temporary name, which the next build's clean-up removes.
        String aside_path = string_format(scratch.arena, "%.*s~", STR_ARG(temp_path));
        WCHAR* aside = os_wpath(scratch.arena, aside_path);
        if (aside && MoveFileExW(target, aside, 0)) {
            error = os_rename_handle(scratch.arena, handle, target, TRUE, FileRenameInfo);
            if (error == ERROR_SUCCESS) {
                DeleteFileW(aside);
            } else {
                MoveFileExW(aside, target, 0);
            }
        }
    }
    if (!CloseHandle(handle)) ok = false;
    return ok && error == ERROR_SUCCESS;
}

// ---- Many files at once ---------------------------------------------------------

// Windows takes no batches of file operations here: one call per operation.
void os_write_files_atomic(OsFileWrite* writes, u64 count) {
    for (u64 i = 0; i < count; i += 1) writes[i].ok = os_write_file_atomic(writes[i].path, writes[i].data, writes[i].flags);
}

void os_path_properties_many(const String* paths, OsFileProperties* out, u64 count) {
    for (u64 i = 0; i < count; i += 1) out[i] = os_path_properties(paths[i]);
}

u64 os_batched_operations() { return 0; }

// ---- Locks -----------------------------------------------------------------

bool os_lock_file(OsFile file, bool wait) {
    if (file == OS_FILE_INVALID) return false;
    OVERLAPPED at = {};
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    return LockFileEx((HANDLE)(intptr_t)file, flags, 0, MAXDWORD, MAXDWORD, &at) != 0;
}

void os_unlock_file(OsFile file) {
    if (file == OS_FILE_INVALID) return;
    OVERLAPPED at = {};
    UnlockFileEx((HANDLE)(intptr_t)file, 0, MAXDWORD, MAXDWORD, &at);
}

// ---- Directories -----------------------------------------------------------

// One listing of a folder through its handle: names with their file ids,
// attributes, sizes and times, many entries per call.
struct OsListing {
    HANDLE handle;
    u64 volume;
    u8* buffer;
    FILE_ID_BOTH_DIR_INFO* next;
    bool first;
    DWORD error;
};

static bool os_listing_open(Arena* arena, String dir, OsListing* listing) {
    *listing = OsListing{};
    listing->first = true;
    Scratch scratch(arena);
    WCHAR* wpath = os_wpath(scratch.arena, dir.size ? dir : S("."));
    if (!wpath) {
        listing->error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    listing->handle = CreateFileW(wpath, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, OS_SHARE_ALL, 0, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, 0);
    if (listing->handle == INVALID_HANDLE_VALUE) {
        listing->error = GetLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(listing->handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(listing->handle);
        listing->error = ERROR_DIRECTORY;
        return false;
    }
    listing->volume = info.dwVolumeSerialNumber;
    listing->buffer = push_array_no_zero<u8>(arena, KB(64));
    return true;
}

// The next entry ("." and ".." left out), or null at the end.
static FILE_ID_BOTH_DIR_INFO* os_listing_next(OsListing* listing) {
    for (;;) {
        if (!listing->next) {
            FILE_INFO_BY_HANDLE_CLASS kind = listing->first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
            listing->first = false;
            if (!GetFileInformationByHandleEx(listing->handle, kind, listing->buffer, KB(64))) return 0;
            listing->next = (FILE_ID_BOTH_DIR_INFO*)listing->buffer;
        }
        FILE_ID_BOTH_DIR_INFO* entry = listing->next;
        listing->next = entry->NextEntryOffset ? (FILE_ID_BOTH_DIR_INFO*)((u8*)entry + entry->NextEntryOffset) : 0;
        u64 length = entry->FileNameLength / sizeof(WCHAR);
        if ((length == 1 && entry->FileName[0] == L'.') ||
            (length == 2 && entry->FileName[0] == L'.' && entry->FileName[1] == L'.')) {
            continue;
        }
        return entry;
    }
}

OsDirName* os_dir_names(Arena* arena, String dir, u64* count) {
    *count = 0;
    Scratch scratch(arena);
    OsListing listing;
    if (!os_listing_open(scratch.arena, dir, &listing)) return 0;
    u64 capacity = 64;
    OsDirName* names = push_array_no_zero<OsDirName>(arena, capacity);
    for (FILE_ID_BOTH_DIR_INFO* e = os_listing_next(&listing); e; e = os_listing_next(&listing)) {
        if (*count == capacity) {
            OsDirName* grown = push_array_no_zero<OsDirName>(arena, capacity * 2);
            memcpy(grown, names, sizeof(OsDirName) * capacity);
            names = grown;
            capacity *= 2;
        }
        names[*count] = OsDirName{os_utf8(arena, e->FileName, e->FileNameLength / sizeof(WCHAR)),
                                  (u64)e->FileId.QuadPart};
        *count += 1;
    }
    CloseHandle(listing.handle);
    return names;
}

OsDirIter os_dir_begin(Arena* arena, String* dir_path) {
    OsDirIter iter = {};
    String path = string_trim_whitespace(*dir_path);
    u64 cut = path.size;
    while (cut > 0 && !char_is_slash(path.str[cut - 1])) cut -= 1;
    path = string_prefix(path, cut);
    *dir_path = path;

    Scratch scratch(arena);
    OsListing listing;
    if (!os_listing_open(scratch.arena, path, &listing)) {
        iter.error = listing.error == ERROR_DIRECTORY ? OS_FILE_ERROR_NOT_DIRECTORY : os_file_error_from_code(listing.error);
        return iter;
    }
    u64 capacity = 64;
    OsDirEntry* entries = push_array_no_zero<OsDirEntry>(arena, capacity);
    u64 count = 0;
    for (FILE_ID_BOTH_DIR_INFO* d = os_listing_next(&listing); d; d = os_listing_next(&listing)) {
        if (count == capacity) {
            OsDirEntry* grown = push_array_no_zero<OsDirEntry>(arena, capacity * 2);
            memcpy(grown, entries, sizeof(OsDirEntry) * count);
            entries = grown;
            capacity *= 2;
        }
        OsDirEntry* e = &entries[count++];
        memset(e, 0, sizeof(*e));
        e->name = os_utf8(arena, d->FileName, d->FileNameLength / sizeof(WCHAR));
        bool link = (d->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        bool folder = (d->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A regular file needs no look of its own, as on Linux.
        if (!link && !folder) continue;
        if (link) {
            e->flags |= OS_DIR_ENTRY_SYMLINK;
            // Where the link leads decides whether it is a folder.
            String target = string_format(scratch.arena, "%.*s%.*s", STR_ARG(path), STR_ARG(e->name));
            OsFileProperties props = os_path_properties(target);
            if (props.exists) {
                if (props.is_directory) e->flags |= OS_DIR_ENTRY_DIRECTORY;
                e->size = props.size;
                e->last_write_time = props.last_write_time;
                e->device = props.device;
                e->inode = props.inode;
                continue;
            }
        }
        if (folder && !link) e->flags |= OS_DIR_ENTRY_DIRECTORY;
        e->size = (u64)d->EndOfFile.QuadPart;
        FILETIME written = {(DWORD)d->LastWriteTime.LowPart, (DWORD)d->LastWriteTime.HighPart};
        e->last_write_time = os_file_time(written);
        e->device = listing.volume;
        e->inode = (u64)d->FileId.QuadPart;
    }
    CloseHandle(listing.handle);
    os_dir_sort(entries, count);
    iter.entries = entries;
    iter.count = count;
    return iter;
}

bool os_dir_next(Arena* arena, OsDirIter* iter, OsDirEntry* out) {
    (void)arena;
    iter->started = 1;
    if (iter->next_index >= iter->count) return false;
    *out = iter->entries[iter->next_index++];
    return true;
}

// ---- Once, process, shared libraries ----------------------------------------

static std::mutex g_once_mutex;
static std::condition_variable g_once_done;

void os_once(OsOnce* once, OsOnceFunction* fn) {
    if (atomic_load(&once->state) == 2) return;
    std::unique_lock<std::mutex> lock(g_once_mutex);
    if (once->state == 0) {
        once->state = 1;
        lock.unlock();
        fn();
        lock.lock();
        atomic_store(&once->state, 2u);
        g_once_done.notify_all();
        return;
    }
    g_once_done.wait(lock, [once] { return once->state == 2; });
}

void os_exit_now(int status) {
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), (UINT)status);
    ExitProcess((UINT)status);
}

OsLibrary* os_library_open(const char* name) {
    Scratch scratch;
    // Only the system's folder is searched: a library of the same name in
    // the current folder is never loaded.
    return (OsLibrary*)LoadLibraryExW(os_wide(scratch.arena, string_from_cstr(name)), 0, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* os_library_symbol(OsLibrary* library, const char* name) {
    return library ? (void*)GetProcAddress((HMODULE)library, name) : 0;
}

// ---- Command line and console ------------------------------------------------

StringList os_arguments(Arena* arena, int argc, char** argv) {
    (void)argc;
    (void)argv;
    // argv comes in the ANSI code page, which cannot hold every name: the
    // wide command line is read and turned into UTF-8 instead.
    StringList list = {};
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return list;
    for (int i = 1; i < count; i += 1) string_list_push(arena, &list, os_utf8(arena, wide[i]));
    LocalFree(wide);
    // Pages and reports go out byte for byte: no "\r" before each "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    return list;
}

// ---- Termination requests -------------------------------------------------------

// Set by the console's control handler (its own thread) when Ctrl-C, Ctrl-
// Break or the console's closing asks the program to stop.
static volatile LONG g_termination_requested;
static HANDLE g_termination_event;
static HANDLE g_termination_port;  // the watch's completion port, once made
static bool g_termination_held;

static BOOL WINAPI os_console_control(DWORD kind) {
    switch (kind) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            InterlockedExchange(&g_termination_requested, 1);
            SetEvent(g_termination_event);
            if (g_termination_port) PostQueuedCompletionStatus(g_termination_port, 0, 0, 0);
            if (kind == CTRL_CLOSE_EVENT || kind == CTRL_SHUTDOWN_EVENT) {
                // The system ends the process when this handler returns:
                // give the main thread time to finish its writes.
                Sleep(4000);
            }
            return TRUE;
        default: return FALSE;
    }
}

static void os_termination_install() {
    if (g_termination_event) return;
    g_termination_event = CreateEventW(0, TRUE, FALSE, 0);
    SetConsoleCtrlHandler(os_console_control, TRUE);
}

void os_termination_hold() {
    if (g_termination_held) return;
    g_termination_held = true;
    os_termination_install();
}

// The one handler serves both: a request is a flag (and an event for the
// watch) whether it is held or caught.
void os_termination_catch() { os_termination_install(); }

bool os_termination_requested() { return InterlockedCompareExchange(&g_termination_requested, 0, 0) != 0; }

// ---- Watching folders --------------------------------------------------------

// One watch per folder, each for its direct entries only: Wine (and network
// shares) report no changes in subfolders through a tree watch of a folder
// that existed before, so a tree is watched folder by folder and folders
// made later are added as they appear. Every folder's reads complete on one
// port that the termination handler can wake.
#define OS_WATCH_SLOT_COUNT 256
#define OS_WATCH_BUFFER KB(64)

struct OsWatchFolder {
    OsWatchFolder* next;  // in its slot, or on the free list
    u64 key;              // the completion key
    HANDLE handle;
    u32 flags;
    String path;  // absolute, ends in "/", NUL-terminated
    OVERLAPPED overlapped;
    u8* buffer;  // OS_WATCH_BUFFER, DWORD-aligned
    bool closing;
};

struct OsWatch {
    Arena* arena;
    HANDLE port;
    u64 next_key;
    OsWatchFolder* slots[OS_WATCH_SLOT_COUNT];
    OsWatchFolder* free_folders;
    StringList excluded;
};

static String os_folder_path(Arena* arena, String folder) {
    if (folder.size && os_is_separator(folder.str[folder.size - 1])) {
        String copy = string_copy(arena, folder);
        copy.str[copy.size - 1] = '/';
        return copy;
    }
    return string_format(arena, "%.*s/", STR_ARG(folder));
}

static void os_watch_push_event(Arena* arena, OsWatchEvents* out, String path, u32 flags) {
    OsWatchEvent* e = push_struct<OsWatchEvent>(arena);
    e->path = string_copy(arena, path);
    e->flags = flags;
    SLL_QUEUE_PUSH(out->first, out->last, e);
    out->count += 1;
}

static OsWatchFolder* os_watch_find(OsWatch* w, u64 key) {
    for (OsWatchFolder* f = w->slots[key % OS_WATCH_SLOT_COUNT]; f; f = f->next) {
        if (f->key == key) return f;
    }
    return 0;
}

static OsWatchFolder* os_watch_find_path(OsWatch* w, String path) {
    for (u64 slot = 0; slot < OS_WATCH_SLOT_COUNT; slot += 1) {
        for (OsWatchFolder* f = w->slots[slot]; f; f = f->next) {
            if (!f->closing && os_names_equal(f->path, path)) return f;
        }
    }
    return 0;
}

static bool os_watch_excluded(OsWatch* w, String folder) {
    for (StringNode* n = w->excluded.first; n; n = n->next) {
        if (folder.size >= n->string.size && os_names_equal(string_prefix(folder, n->string.size), n->string)) return true;
    }
    return false;
}

static bool os_watch_read(OsWatchFolder* f) {
    memset(&f->overlapped, 0, sizeof(f->overlapped));
    DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                   FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_CREATION;
    return ReadDirectoryChangesW(f->handle, f->buffer, OS_WATCH_BUFFER, FALSE, filter, 0, &f->overlapped, 0) != 0;
}

// Closes the folder's handle; its record is freed when the cancelled read
// completes.
static void os_watch_close(OsWatchFolder* f) {
    if (f->closing) return;
    f->closing = true;
    CancelIoEx(f->handle, &f->overlapped);
    CloseHandle(f->handle);
}

static void os_watch_forget(OsWatch* w, OsWatchFolder* folder) {
    OsWatchFolder** link = &w->slots[folder->key % OS_WATCH_SLOT_COUNT];
    while (*link && *link != folder) link = &(*link)->next;
    if (*link) *link = folder->next;
    folder->next = w->free_folders;
    w->free_folders = folder;
}

static void os_watch_drop_below(OsWatch* w, String folder) {
    for (u64 slot = 0; slot < OS_WATCH_SLOT_COUNT; slot += 1) {
        for (OsWatchFolder* f = w->slots[slot]; f; f = f->next) {
            if (f->path.size >= folder.size && os_names_equal(string_prefix(f->path, folder.size), folder)) os_watch_close(f);
        }
    }
}

struct OsFolderStackNode {
    OsFolderStackNode* next;
    String path;  // ends in "/"
};

// As on Linux: watches `folder` and, for a tree, every folder below it;
// with `out`, the files found are reported as changed.
static bool os_watch_add_folders(OsWatch* w, Arena* arena, OsWatchEvents* out, String folder, u32 flags) {
    Scratch scratch(arena);
    OsFolderStackNode* stack = push_struct<OsFolderStackNode>(scratch.arena);
    stack->path = os_folder_path(scratch.arena, folder);
    bool top = true, top_watched = false;
    while (stack) {
        String path = stack->path;
        SLL_STACK_POP(stack);
        bool is_top = top;
        top = false;
        if ((flags & OS_WATCH_TREE) && os_watch_excluded(w, path)) continue;
        OsWatchFolder* known = os_watch_find_path(w, path);
        if (known) {
            known->flags |= flags;
            top_watched = top_watched || is_top;
            continue;
        }
        WCHAR* wpath = os_wpath(scratch.arena, path);
        if (!wpath) continue;
        HANDLE handle = CreateFileW(wpath, FILE_LIST_DIRECTORY, OS_SHARE_ALL, 0, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, 0);
        if (handle == INVALID_HANDLE_VALUE) continue;
        OsWatchFolder* record = w->free_folders;
        if (record) {
            w->free_folders = record->next;
        } else {
            record = push_struct<OsWatchFolder>(w->arena);
            record->buffer = (u8*)arena_push(w->arena, OS_WATCH_BUFFER, 8);
        }
        record->key = ++w->next_key;
        record->handle = handle;
        record->flags = flags;
        record->closing = false;
        record->path = string_copy(w->arena, path);
        if (!CreateIoCompletionPort(handle, w->port, (ULONG_PTR)record->key, 0) || !os_watch_read(record)) {
            CloseHandle(handle);
            record->next = w->free_folders;
            w->free_folders = record;
            continue;
        }
        record->next = w->slots[record->key % OS_WATCH_SLOT_COUNT];
        w->slots[record->key % OS_WATCH_SLOT_COUNT] = record;
        top_watched = top_watched || is_top;
        if (!(flags & OS_WATCH_TREE) && !out) continue;

        String listed = path;
        OsDirIter iter = os_dir_begin(scratch.arena, &listed);
        OsDirEntry entry = {};
        while (os_dir_next(scratch.arena, &iter, &entry)) {
            String child = string_format(scratch.arena, "%.*s%.*s", STR_ARG(path), STR_ARG(entry.name));
            if (entry.flags & OS_DIR_ENTRY_DIRECTORY) {
                if (!(flags & OS_WATCH_TREE)) continue;
                OsFolderStackNode* node = push_struct<OsFolderStackNode>(scratch.arena);
                node->path = string_format(scratch.arena, "%.*s/", STR_ARG(child));
                SLL_STACK_PUSH(stack, node);
            } else if (out) {
                os_watch_push_event(arena, out, child, OS_WATCH_CHANGED);
            }
        }
    }
    return top_watched;
}

OsWatch* os_watch_create() {
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, 0, 0, 1);
    if (!port) return 0;
    Arena* arena = arena_create(MB(64), KB(64));
    OsWatch* w = push_struct<OsWatch>(arena);
    w->arena = arena;
    w->port = port;
    g_termination_port = port;
    if (g_termination_requested) PostQueuedCompletionStatus(port, 0, 0, 0);
    return w;
}

bool os_watch_add(OsWatch* watch, String folder, u32 flags) {
    Scratch scratch;
    return os_watch_add_folders(watch, scratch.arena, 0, folder, flags);
}

void os_watch_exclude(OsWatch* watch, String folder) {
    string_list_push(watch->arena, &watch->excluded, os_folder_path(watch->arena, folder));
}

bool os_watch_has(OsWatch* watch, String folder) {
    Scratch scratch;
    return os_watch_find_path(watch, os_folder_path(scratch.arena, folder)) != 0;
}

// Turns one folder's notifications into changes appended to `out`.
static void os_watch_take(OsWatch* w, Arena* arena, OsWatchEvents* out, OsWatchFolder* folder, DWORD size) {
    Scratch scratch(arena);
    for (u64 at = 0; at < size;) {
        FILE_NOTIFY_INFORMATION* n = (FILE_NOTIFY_INFORMATION*)(folder->buffer + at);
        String name = os_path_from_system(scratch.arena, n->FileName, n->FileNameLength / sizeof(WCHAR));
        String path = string_format(scratch.arena, "%.*s%.*s", STR_ARG(folder->path), STR_ARG(name));
        bool removed = n->Action == FILE_ACTION_REMOVED || n->Action == FILE_ACTION_RENAMED_OLD_NAME;
        if (removed) {
            // A folder that went away is known by its watch, a file by not
            // being one.
            String as_folder = os_folder_path(scratch.arena, path);
            if (os_watch_find_path(w, as_folder)) {
                os_watch_push_event(arena, out, path, OS_WATCH_REMOVED | OS_WATCH_FOLDER);
                os_watch_drop_below(w, as_folder);
            } else {
                os_watch_push_event(arena, out, path, OS_WATCH_REMOVED);
            }
        } else {
            OsFileProperties props = os_path_properties(path);
            if (props.is_directory) {
                bool added = n->Action == FILE_ACTION_ADDED || n->Action == FILE_ACTION_RENAMED_NEW_NAME;
                if (added && (folder->flags & OS_WATCH_TREE)) os_watch_add_folders(w, arena, out, path, OS_WATCH_TREE);
            } else {
                os_watch_push_event(arena, out, path, OS_WATCH_CHANGED);
            }
        }
        if (n->NextEntryOffset == 0) break;
        at += n->NextEntryOffset;
    }
}

OsWatchWait os_watch_wait(Arena* arena, OsWatch* watch, u64 deadline, OsWatchEvents* out) {
    u64 count_before = out->count;
    for (;;) {
        if (g_termination_held && g_termination_requested) return OS_WATCH_WAIT_TERMINATE;
        DWORD timeout = INFINITE;
        if (deadline != DEADLINE_NONE) {
            u64 now = os_now_microseconds();
            timeout = deadline <= now ? 0 : (DWORD)MIN((deadline - now + 999) / 1000, (u64)0xFFFFFFFEu);
        }
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = 0;
        BOOL ok = GetQueuedCompletionStatus(watch->port, &bytes, &key, &overlapped, timeout);
        if (!overlapped) {
            if (key == 0 && ok) continue;  // the termination handler's wake-up
            return out->count > count_before ? OS_WATCH_WAIT_EVENTS : OS_WATCH_WAIT_TIMEOUT;
        }
        OsWatchFolder* folder = os_watch_find(watch, (u64)key);
        if (!folder) continue;
        if (folder->closing) {
            os_watch_forget(watch, folder);
            continue;
        }
        if (!ok) {
            // The folder itself went away (or its share did).
            os_watch_push_event(arena, out, string_chop(folder->path, 1), OS_WATCH_REMOVED | OS_WATCH_FOLDER);
            os_watch_drop_below(watch, folder->path);
        } else {
            if (bytes == 0) {
                // More changes than the buffer holds (ERROR_NOTIFY_ENUM_DIR):
                // anything below may have changed.
                os_watch_push_event(arena, out, String{}, OS_WATCH_OVERFLOW);
            } else {
                os_watch_take(watch, arena, out, folder, bytes);
            }
            if (!folder->closing && !os_watch_read(folder)) {
                os_watch_push_event(arena, out, string_chop(folder->path, 1), OS_WATCH_REMOVED | OS_WATCH_FOLDER);
                os_watch_close(folder);
            }
        }
        if (out->count > count_before) return OS_WATCH_WAIT_EVENTS;
    }
}

// ---- Sockets -------------------------------------------------------------------

OsSocket os_listen_loopback(u16 port, OsListenResult* result) {
    os_init();
    *result = OS_LISTEN_FAILED;
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, 0, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return OS_SOCKET_INVALID;
    // No other socket may take the same port while this one listens.
    BOOL one = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char*)&one, sizeof(one));
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, (struct sockaddr*)&address, sizeof(address)) != 0) {
        int code = WSAGetLastError();
        if (code == WSAEADDRINUSE || code == WSAEACCES) *result = OS_LISTEN_IN_USE;
        closesocket(s);
        return OS_SOCKET_INVALID;
    }
    if (listen(s, 64) != 0) {
        closesocket(s);
        return OS_SOCKET_INVALID;
    }
    *result = OS_LISTEN_OK;
    return (OsSocket)s;
}

bool os_tcp_connects(String host, u16 port, u64 timeout_ms) {
    os_init();
    Scratch scratch;
    String name = string_copy(scratch.arena, host);
    char service[8];
    snprintf(service, sizeof(service), "%u", (unsigned)port);
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* addresses = 0;
    if (getaddrinfo((const char*)name.str, service, &hints, &addresses) != 0) return false;
    u64 deadline = os_now_microseconds() + timeout_ms * 1000;
    bool connected = false;
    for (struct addrinfo* a = addresses; a && !connected; a = a->ai_next) {
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) continue;
        u_long nonblocking = 1;
        ioctlsocket(s, FIONBIO, &nonblocking);
        if (connect(s, a->ai_addr, (int)a->ai_addrlen) == 0) {
            connected = true;
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            WSAPOLLFD p = {s, POLLOUT, 0};
            u64 now = os_now_microseconds();
            if (now < deadline && WSAPoll(&p, 1, (INT)((deadline - now + 999) / 1000)) == 1) {
                int error = 0;
                int length = sizeof(error);
                connected = (p.revents & POLLOUT) &&
                            getsockopt(s, SOL_SOCKET, SO_ERROR, (char*)&error, &length) == 0 && error == 0;
            }
        }
        closesocket(s);
    }
    freeaddrinfo(addresses);
    return connected;
}

void os_close_socket(OsSocket socket) {
    if (socket != OS_SOCKET_INVALID) closesocket((SOCKET)socket);
}
