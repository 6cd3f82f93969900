// Operating-system helpers written once on top of the platform layer.
#include "base/os.h"

String os_read_whole_file(Arena* arena, String path) {
    OsFile file = os_open_file(OS_FILE_READ | OS_FILE_SHARE_READ, path);
    if (file == OS_FILE_INVALID) return String{};
    OsFileProperties props = os_file_properties(file);
    String result = os_read_range(arena, file, Range64{0, props.size});
    os_close_file(file);
    return result;
}

#include <algorithm>
#include <string.h>

#include "base/os_internal.h"

// ---- Path text -------------------------------------------------------------

#if defined(_WIN32)
// Bytes from `at` past two more names and their separators ("server/share/").
static u64 os_skip_two_names(String path, u64 at) {
    for (int name = 0; name < 2; name += 1) {
        while (at < path.size && !os_is_separator(path.str[at])) at += 1;
        if (at < path.size) at += 1;
    }
    return at;
}
#endif

u64 os_path_root_size(String path) {
#if defined(_WIN32)
    // "C:/" (a drive letter alone, "C:", is relative to that drive's
    // current folder and has no root of its own).
    if (path.size >= 3 && char_is_alpha(path.str[0]) && path.str[1] == ':' && os_is_separator(path.str[2])) return 3;
    if (path.size >= 2 && os_is_separator(path.str[0]) && os_is_separator(path.str[1])) {
        // "//?/C:/", "//./C:/" and "//?/UNC/server/share/": the device
        // prefix, then a drive or a share.
        if (path.size >= 4 && (path.str[2] == '?' || path.str[2] == '.') && os_is_separator(path.str[3])) {
            String rest = string_skip(path, 4);
            if (os_path_root_size(rest) == 3) return 7;
            if (rest.size >= 4 && char_to_lower(rest.str[0]) == 'u' && char_to_lower(rest.str[1]) == 'n' &&
                char_to_lower(rest.str[2]) == 'c' && os_is_separator(rest.str[3])) {
                return os_skip_two_names(path, 8);
            }
            return 4;
        }
        return os_skip_two_names(path, 2);  // "//server/share/"
    }
    if (path.size >= 1 && os_is_separator(path.str[0])) return 1;  // the current drive's root
    return 0;
#else
    return path.size && path.str[0] == '/' ? 1 : 0;
#endif
}

u64 os_path_last_separator(String path) {
    u64 root = os_path_root_size(path);
    for (u64 i = path.size; i > root; i -= 1) {
        if (os_is_separator(path.str[i - 1])) return i - 1;
    }
    return path.size;
}

bool os_names_equal(String a, String b) {
#if defined(_WIN32)
    if (a.size != b.size) return false;
    for (u64 i = 0; i < a.size; i += 1) {
        u8 x = a.str[i], y = b.str[i];
        if (os_is_separator(x) && os_is_separator(y)) continue;
        if (char_to_lower(x) != char_to_lower(y)) return false;
    }
    return true;
#else
    return string_equal(a, b);
#endif
}

bool os_path_below(String real, String root_real) {
    u64 root_size = os_path_root_size(root_real);
    // A root alone ("/", "C:/") holds every path that starts with it.
    if (root_size && root_size == root_real.size) {
        return real.size >= root_size && os_names_equal(string_prefix(real, root_size), root_real);
    }
    return os_names_equal(real, root_real) || (real.size > root_real.size &&
                                               os_names_equal(string_prefix(real, root_real.size), root_real) &&
                                               os_is_separator(real.str[root_real.size]));
}

// ---- Directory listings ----------------------------------------------------

static bool os_dir_entry_less(const OsDirEntry& a, const OsDirEntry& b) {
    u64 n = MIN(a.name.size, b.name.size);
    for (u64 i = 0; i < n; i += 1) {
        u8 x = char_to_lower(a.name.str[i]), y = char_to_lower(b.name.str[i]);
        if (x != y) return x < y;
    }
    if (a.name.size != b.name.size) return a.name.size < b.name.size;
    return memcmp(a.name.str, b.name.str, n) < 0;
}

void os_dir_sort(OsDirEntry* entries, u64 count) { std::sort(entries, entries + count, os_dir_entry_less); }

bool os_path_is_below(String path, String root) { return os_path_below(path, root); }

String os_path_from_user(Arena* arena, String path) {
#if defined(_WIN32)
    String copy = string_copy(arena, path);
    for (u64 i = 0; i < copy.size; i += 1) {
        if (copy.str[i] == '\\') copy.str[i] = '/';
    }
    return copy;
#else
    (void)arena;
    return path;
#endif
}

String os_path_identity(Arena* arena, String path) {
#if defined(_WIN32)
    String copy = string_copy(arena, path);
    for (u64 i = 0; i < copy.size; i += 1) copy.str[i] = char_to_lower(copy.str[i]);
    return copy;
#else
    (void)arena;
    return path;
#endif
}

#if defined(_WIN32)
static bool os_name_reserved(String name) {
    // Device names stay devices in every folder, with any extension.
    u64 stem = 0;
    while (stem < name.size && name.str[stem] != '.' && name.str[stem] != ' ') stem += 1;
    String base = string_prefix(name, stem);
    static const char* devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : devices) {
        String device = string_from_cstr(d);
        if (base.size == device.size && os_names_equal(base, device)) return true;
    }
    if (base.size == 4 && (os_names_equal(string_prefix(base, 3), S("COM")) ||
                           os_names_equal(string_prefix(base, 3), S("LPT")))) {
        u8 digit = base.str[3];
        if (digit >= '0' && digit <= '9') return true;
    }
    return false;
}
#endif

bool os_name_creatable(String name) {
#if defined(_WIN32)
    // No reserved device name, no character the file systems refuse, no
    // trailing dot or space (which the system would drop).
    if (name.size == 0 || string_equal(name, S(".")) || string_equal(name, S(".."))) return true;
    for (u64 i = 0; i < name.size; i += 1) {
        u8 c = name.str[i];
        if (c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*') return false;
    }
    u8 last = name.str[name.size - 1];
    if (last == '.' || last == ' ') return false;
    return !os_name_reserved(name);
#else
    (void)name;
    return true;
#endif
}

bool os_path_creatable(String path) {
    u64 root = os_path_root_size(path);
    for (u64 at = root; at < path.size;) {
        u64 end = at;
        while (end < path.size && !os_is_separator(path.str[end])) end += 1;
        if (!os_name_creatable(string_substr(path, at, end))) return false;
        at = end + 1;
    }
    return true;
}
