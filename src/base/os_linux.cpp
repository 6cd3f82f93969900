// The operating-system layer on Linux (POSIX).
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <linux/io_uring.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "base/os.h"
#include "base/os_internal.h"
#include "base/os_pool.h"
#include "base/atomics.h"

// ---- Object pools ----------------------------------------------------------

struct OsThread {
    OsThread* next;
    pthread_t handle;
    u64 id;
    u64 param;
    OsThreadEntry* entry;
};

static SystemInfo g_system_info = {1, 0, 4096, 1000000};
static bool g_os_initialized;
static OsPool<OsThread> g_thread_pool;

// ---- System information and time ------------------------------------------

u32 os_init() {
    if (g_os_initialized) return 0;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    g_system_info.processor_count = processors > 0 ? (u32)processors : 1;
    g_system_info.large_page_size = 0;
    long page = sysconf(_SC_PAGESIZE);
    g_system_info.page_size = page > 0 ? (u64)page : 4096;
    g_system_info.counter_frequency = 1000000;
    g_os_initialized = true;
    return 0;
}

const SystemInfo* os_system_info() { return &g_system_info; }

u64 os_now_microseconds() {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return (u64)ts.tv_sec * 1000000ull + (u64)ts.tv_nsec / 1000ull;
}

u64 os_unix_time() {
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
    return (u64)ts.tv_sec;
}

void os_sleep(u64 milliseconds) {
    struct timespec ts;
    ts.tv_sec = (time_t)(milliseconds / 1000);
    ts.tv_nsec = (long)((milliseconds % 1000) * 1000000);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---- Network errors --------------------------------------------------------

u32 os_net_error_kind(s64 system_code) {
    switch (system_code) {
        case ECONNREFUSED: return OS_NET_ERROR_REFUSED;
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EHOSTDOWN:
        case ENETDOWN: return OS_NET_ERROR_UNREACHABLE;
        default: return OS_NET_ERROR_OTHER;
    }
}

// ---- Threads ---------------------------------------------------------------

static void* os_thread_main(void* raw) {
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
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&thread->handle, &attr, os_thread_main, thread);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        os_pool_give_back(&g_thread_pool, thread);
        return 0;
    }
    thread->id = (u64)thread->handle;
    return thread;
}

void os_thread_set_background() {
    struct sched_param param = {};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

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
    char short_name[16];
    u64 short_length = MIN(name.size, (u64)15);
    memcpy(short_name, name.str, short_length);
    short_name[short_length] = 0;
    pthread_setname_np(pthread_self(), short_name);
}

// ---- Memory ----------------------------------------------------------------

void* os_reserve(u64 size) {
    void* result = mmap(0, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return result == MAP_FAILED ? 0 : result;
}

bool os_commit(void* address, u64 size) {
    u64 page = g_system_info.page_size ? g_system_info.page_size : 4096;
    if (mprotect(address, ALIGN_POW2(size, page), PROT_READ | PROT_WRITE) != 0) return false;
#ifdef MADV_POPULATE_WRITE
    // Memory is committed to be written: one call maps every page of the
    // range, where touching them one by one costs a fault each (several
    // times the cost per page). Arenas commit in steps that grow with their
    // use, so little is mapped that is not written. Kernels without the
    // advice fault the pages in as before.
    madvise(address, ALIGN_POW2(size, page), MADV_POPULATE_WRITE);
#endif
    return true;
}

void os_release(void* address, u64 size) {
    if (address) munmap(address, size);
}

void* os_reserve_commit_large(u64 size) {
    void* result = mmap(0, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return result == MAP_FAILED ? 0 : result;
}

void os_protect_read_only(void* address, u64 size) {
    u64 page = g_system_info.page_size ? g_system_info.page_size : 4096;
    mprotect(address, ALIGN_POW2(size, page), PROT_READ);
}

// ---- Files -----------------------------------------------------------------

// A NUL-terminated copy of a path for the system calls.
static const char* os_cpath(Arena* arena, String path) { return (const char*)string_copy(arena, path).str; }

static u64 os_stat_time(const struct stat& st) {
    return (u64)st.st_mtim.tv_sec * 1000000000ull + (u64)st.st_mtim.tv_nsec;
}

static u32 os_file_error_from_errno(int error_number) {
    switch (error_number) {
        case 0: return OS_FILE_ERROR_NONE;
        case ENOENT: return OS_FILE_ERROR_MISSING;
        case EACCES:
        case EPERM:
        case EROFS: return OS_FILE_ERROR_DENIED;
        case ENAMETOOLONG: return OS_FILE_ERROR_NAME_TOO_LONG;
        case ELOOP: return OS_FILE_ERROR_LINK_LOOP;
        case ENOTDIR: return OS_FILE_ERROR_NOT_DIRECTORY;
        case EISDIR:
        case ENXIO:
        case ENODEV: return OS_FILE_ERROR_NOT_REGULAR;
        case EIO: return OS_FILE_ERROR_IO;
        case EFBIG:
        case EOVERFLOW: return OS_FILE_ERROR_TOO_LARGE;
        default: return OS_FILE_ERROR_OTHER;
    }
}

static OsFileProperties os_properties_from_stat(const struct stat& st) {
    OsFileProperties props = {};
    props.exists = 1;
    props.is_regular = S_ISREG(st.st_mode) ? 1 : 0;
    props.device = (u64)st.st_dev;
    props.inode = (u64)st.st_ino;
    props.is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
    props.size = (u64)st.st_size;
    props.last_write_time = os_stat_time(st);
    return props;
}

OsFile os_open_file(u32 mode, String path, u32* error, OsFileProperties* props) {
    Scratch scratch;
    u32 ignored = 0;
    if (!error) error = &ignored;
    *error = OS_FILE_ERROR_NONE;
    int flags = O_CLOEXEC;
    if ((mode & OS_FILE_READ) && (mode & OS_FILE_WRITE)) {
        flags |= O_RDWR;
    } else if (mode & OS_FILE_WRITE) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    if (mode & OS_FILE_CREATE) flags |= O_CREAT | O_TRUNC;
    if (mode & OS_FILE_OPEN_ALWAYS) flags |= O_CREAT;
    // Opening a FIFO for reading would wait for a writer: never block here.
    if (!(mode & OS_FILE_WRITE)) flags |= O_NONBLOCK;
    int fd = open(os_cpath(scratch.arena, path), flags, 0644);
    if (fd < 0) {
        *error = os_file_error_from_errno(errno);
        return OS_FILE_INVALID;
    }
    // Only regular files are files to this program: directories, FIFOs,
    // devices and sockets are refused.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = OS_FILE_ERROR_NOT_REGULAR;
        close(fd);
        return OS_FILE_INVALID;
    }
    // O_NONBLOCK changes nothing for a regular file: it can stay.
    if (props) *props = os_properties_from_stat(st);
    return (OsFile)fd;
}

void os_close_file(OsFile file) {
    if (file != OS_FILE_INVALID) close((int)file);
}

OsFileProperties os_file_properties(OsFile file) {
    OsFileProperties props = {};
    struct stat st;
    if (file != OS_FILE_INVALID && fstat((int)file, &st) == 0) props = os_properties_from_stat(st);
    return props;
}

OsFileProperties os_path_properties(String path) {
    Scratch scratch;
    OsFileProperties props = {};
    struct stat st;
    if (stat(os_cpath(scratch.arena, path), &st) == 0) {
        props = os_properties_from_stat(st);
    } else {
        props.error = path.size ? os_file_error_from_errno(errno) : OS_FILE_ERROR_MISSING;
    }
    return props;
}

String os_read_range(Arena* arena, OsFile file, Range64 range) {
    if (file == OS_FILE_INVALID || range.end <= range.start) return String{};
    u64 size = range.end - range.start;
    u8* bytes = (u8*)arena_push(arena, size + 1, 8);
    if (!bytes) return String{};
    u64 done = 0;
    while (done < size) {
        u64 chunk = MIN(size - done, (u64)0x7FFFF000);
        ssize_t n = pread((int)file, bytes + done, chunk, (off_t)(range.start + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (u64)n;
    }
    bytes[done] = 0;
    // Give back what a short read left unused.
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
        u64 chunk = MIN(data.size - done, (u64)0x7FFFF000);
        ssize_t n = pwrite((int)file, data.str + done, chunk, (off_t)(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (u64)n;
    }
    return done;
}

bool os_truncate_file(OsFile file, u64 size) {
    if (file == OS_FILE_INVALID) return false;
    return ftruncate((int)file, (off_t)size) == 0;
}

OsFile os_open_unnamed_file(String dir) {
    Scratch scratch;
    int fd = open(dir.size ? os_cpath(scratch.arena, dir) : ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    return fd < 0 ? OS_FILE_INVALID : (OsFile)fd;
}

bool os_directory_is_writable(String path) {
    Scratch scratch;
    const char* cpath = os_cpath(scratch.arena, path);
    struct stat st;
    return stat(cpath, &st) == 0 && S_ISDIR(st.st_mode) && access(cpath, W_OK | X_OK) == 0;
}

String os_real_path(Arena* arena, String path) {
    u32 error = 0;
    return os_real_path_error(arena, path, &error);
}

bool os_path_is_valid(String path) {
    if (path.size == 0) return false;
    Scratch scratch;
    struct stat st;
    return stat(os_cpath(scratch.arena, path), &st) == 0;
}

bool os_delete_file(String path) {
    Scratch scratch;
    return unlink(os_cpath(scratch.arena, path)) == 0;
}

bool os_create_directories(String path) {
    Scratch scratch;
    StringList parts = path_split(scratch.arena, path);
    if (parts.node_count < 2) return true;
    // Drive and "/" paths begin with a root component that is never made;
    // a relative path starts making directories at its first component.
    u64 first_prefix = (path_kind(path) == 0) ? 1 : 2;
    StringList prefix = {};
    u64 index = 0;
    for (StringNode* node = parts.first; node && node->next; node = node->next) {
        string_list_push(scratch.arena, &prefix, node->string);
        index += 1;
        if (index < first_prefix || node->string.size == 0) continue;
        StringJoin join = {String{}, S("/"), String{}};
        String dir = string_list_join(scratch.arena, &prefix, &join);
        if (mkdir((const char*)dir.str, 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

String os_current_directory(Arena* arena) {
    char buffer[4096];
    if (!getcwd(buffer, sizeof(buffer))) return String{};
    return string_copy(arena, string_from_cstr(buffer));
}

// ---- Primitives of the portable parts (os_internal.h) -------------------------

u64 os_process_id() { return (u64)getpid(); }

OsFile os_create_new_file(String path, u32* error) {
    Scratch scratch;
    int fd = open(os_cpath(scratch.arena, path), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errno == EEXIST ? OS_FILE_ERROR_EXISTS : os_file_error_from_errno(errno);
        return OS_FILE_INVALID;
    }
    *error = OS_FILE_ERROR_NONE;
    return (OsFile)fd;
}

bool os_replace_with(OsFile temp, String temp_path, String path) {
    bool ok = close((int)temp) == 0;
    Scratch scratch;
    return ok && rename(os_cpath(scratch.arena, temp_path), os_cpath(scratch.arena, path)) == 0;
}

String os_real_path_error(Arena* arena, String path, u32* error) {
    Scratch scratch(arena);
    char buffer[PATH_MAX];
    *error = OS_FILE_ERROR_NONE;
    if (path.size == 0) {
        *error = OS_FILE_ERROR_MISSING;
        return String{};
    }
    if (!realpath(os_cpath(scratch.arena, path), buffer)) {
        *error = os_file_error_from_errno(errno);
        return String{};
    }
    return string_copy(arena, string_from_cstr(buffer));
}

u64 os_read_at(OsFile file, u64 offset, u8* buffer, u64 size) {
    for (;;) {
        ssize_t n = pread((int)file, buffer, size, (off_t)offset);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? (u64)n : 0;
    }
}

// ---- Many files at once ---------------------------------------------------------

// Batches of file operations go through the kernel's submission ring: many
// operations per system call, carried out by the kernel's own workers. When
// the ring cannot be set up (an old kernel, a sandbox that refuses it) or
// KAVSITE_NO_IO_URING is set to anything but "0" at the first use, the plain
// calls do the same work one by one.

// Pages in one round: each takes a registered file slot and three entries
// (open, write, close) in the first step, one (rename) in the second.
#define OS_RING_ROUND 256
#define OS_RING_ENTRIES 1024

enum OsRingState : u32 {
    OS_RING_UNTRIED = 0,
    OS_RING_READY = 1,
    OS_RING_OFF = 2,
};

struct OsRing {
    std::mutex lock;  // one batch at a time
    u32 state;        // OsRingState
    int fd;
    u32* sq_tail;
    u32* sq_mask;
    u32* sq_array;
    u32* cq_head;
    u32* cq_tail;
    u32* cq_mask;
    io_uring_sqe* sqes;
    io_uring_cqe* cqes;
    u32 tail;       // next submission entry (published on submit)
    u32 queued;     // entries filled and not submitted
    u64 operations;  // performed since start, for the benchmark and tests
};

static OsRing g_ring;

static int os_ring_enter(int fd, u32 submit, u32 wait, u32 flags) {
    return (int)syscall(__NR_io_uring_enter, fd, submit, wait, flags, (void*)0, (size_t)0);
}

static int os_ring_register(int fd, u32 opcode, void* arg, u32 count) {
    return (int)syscall(__NR_io_uring_register, fd, opcode, arg, count);
}

// A child made by fork shares the parent's ring memory: it uses plain calls.
static void os_ring_forked() { g_ring.state = OS_RING_OFF; }

static bool os_ring_setup(OsRing* r) {
    const char* off = getenv("KAVSITE_NO_IO_URING");
    if (off && off[0] && strcmp(off, "0") != 0) return false;
    io_uring_params params = {};
    int fd = (int)syscall(__NR_io_uring_setup, OS_RING_ENTRIES, &params);
    if (fd < 0) return false;
    u64 sq_size = params.sq_off.array + params.sq_entries * sizeof(u32);
    u64 cq_size = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    void* rings = MAP_FAILED;
    void* sqes = MAP_FAILED;
    if (params.features & IORING_FEAT_SINGLE_MMAP) {
        rings = mmap(0, MAX(sq_size, cq_size), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
        sqes = mmap(0, params.sq_entries * sizeof(io_uring_sqe), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                    IORING_OFF_SQES);
    }
    // Empty slots for the temporaries' descriptors, which never enter the
    // process's own table.
    io_uring_rsrc_register files = {};
    files.nr = OS_RING_ROUND;
    files.flags = IORING_RSRC_REGISTER_SPARSE;
    if (rings == MAP_FAILED || sqes == MAP_FAILED ||
        os_ring_register(fd, IORING_REGISTER_FILES2, &files, sizeof(files)) < 0) {
        close(fd);  // also unmaps what was mapped
        return false;
    }
    // Two kernel workers are enough to keep up with one writer; without a
    // bound the kernel starts one per waiting operation.
    u32 workers[2] = {2, 2};
    os_ring_register(fd, IORING_REGISTER_IOWQ_MAX_WORKERS, workers, 2);
    u8* base = (u8*)rings;
    r->fd = fd;
    r->sq_tail = (u32*)(base + params.sq_off.tail);
    r->sq_mask = (u32*)(base + params.sq_off.ring_mask);
    r->sq_array = (u32*)(base + params.sq_off.array);
    r->cq_head = (u32*)(base + params.cq_off.head);
    r->cq_tail = (u32*)(base + params.cq_off.tail);
    r->cq_mask = (u32*)(base + params.cq_off.ring_mask);
    r->cqes = (io_uring_cqe*)(base + params.cq_off.cqes);
    r->sqes = (io_uring_sqe*)sqes;
    r->tail = __atomic_load_n(r->sq_tail, __ATOMIC_ACQUIRE);
    pthread_atfork(0, 0, os_ring_forked);
    return true;
}

// The ring, locked, or null (unlocked) when plain calls are to be used.
static OsRing* os_ring_take() {
    OsRing* r = &g_ring;
    r->lock.lock();
    if (r->state == OS_RING_UNTRIED) r->state = os_ring_setup(r) ? OS_RING_READY : OS_RING_OFF;
    if (r->state != OS_RING_READY) {
        r->lock.unlock();
        return 0;
    }
    return r;
}

// A zeroed entry; `user_data` says where its result goes.
static io_uring_sqe* os_ring_entry(OsRing* r, u8 opcode, u64 user_data) {
    u32 index = (r->tail + r->queued) & *r->sq_mask;
    io_uring_sqe* sqe = &r->sqes[index];
    memset(sqe, 0, sizeof(*sqe));
    sqe->opcode = opcode;
    sqe->user_data = user_data;
    r->sq_array[index] = index;
    r->queued += 1;
    return sqe;
}

// Submits the queued entries and waits for all of their completions, whose
// results land in results[user_data]. Entries never submitted, or whose
// completion never came (the ring failed), keep -ECANCELED; the ring is then
// given up for plain calls.
static void os_ring_run(OsRing* r, s32* results) {
    u32 count = r->queued;
    for (u32 i = 0; i < count; i += 1) results[i] = -ECANCELED;
    r->tail += count;
    r->queued = 0;
    __atomic_store_n(r->sq_tail, r->tail, __ATOMIC_RELEASE);
    u32 unsubmitted = count;
    u32 done = 0;
    while (done < count) {
        int n = os_ring_enter(r->fd, unsubmitted, count - done, IORING_ENTER_GETEVENTS);
        if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY) {
            r->state = OS_RING_OFF;
            return;
        }
        if (n > 0) unsubmitted -= MIN((u32)n, unsubmitted);
        u32 head = *r->cq_head;
        u32 tail = __atomic_load_n(r->cq_tail, __ATOMIC_ACQUIRE);
        for (; head != tail; head += 1) {
            io_uring_cqe* cqe = &r->cqes[head & *r->cq_mask];
            if (cqe->user_data < count) results[cqe->user_data] = cqe->res;
            done += 1;
        }
        __atomic_store_n(r->cq_head, head, __ATOMIC_RELEASE);
    }
    r->operations += count;
}

// Opens, writes and closes the temporaries of `pages` (indexes into the
// round) through the ring: open -> write -> close per page, linked so that
// the write waits for the open and the close follows the write even when it
// fails. `open_error` receives each open's result, `whole` whether the
// temporary holds every byte.
static void os_ring_write_temporaries(OsRing* r, OsAtomicPlan** plans, OsFileWrite* writes, const u32* pages, u32 count,
                                      s32* open_error, bool* whole) {
    Scratch scratch;
    s32* results = push_array_no_zero<s32>(scratch.arena, (u64)count * 3);
    for (u32 k = 0; k < count; k += 1) {
        u32 i = pages[k];
        io_uring_sqe* open_sqe = os_ring_entry(r, IORING_OP_OPENAT, (u64)k * 3);
        open_sqe->fd = AT_FDCWD;
        open_sqe->addr = (u64)plans[i]->temp.str;
        open_sqe->len = 0644;
        open_sqe->open_flags = O_WRONLY | O_CREAT | O_EXCL;
        open_sqe->file_index = k + 1;
        open_sqe->flags = IOSQE_IO_LINK;
        io_uring_sqe* write_sqe = os_ring_entry(r, IORING_OP_WRITE, (u64)k * 3 + 1);
        write_sqe->fd = (s32)k;
        write_sqe->addr = (u64)writes[i].data.str;
        write_sqe->len = (u32)writes[i].data.size;
        write_sqe->off = 0;
        write_sqe->flags = IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
        io_uring_sqe* close_sqe = os_ring_entry(r, IORING_OP_CLOSE, (u64)k * 3 + 2);
        close_sqe->file_index = k + 1;
    }
    os_ring_run(r, results);
    for (u32 k = 0; k < count; k += 1) {
        open_error[k] = results[k * 3] < 0 ? results[k * 3] : 0;
        whole[k] = results[k * 3] >= 0 && results[k * 3 + 1] >= 0 &&
                   (u64)results[k * 3 + 1] == writes[pages[k]].data.size && results[k * 3 + 2] == 0;
        // A close that did not happen leaves the slot taken: empty it.
        if (results[k * 3] >= 0 && results[k * 3 + 2] != 0) {
            s32 none = -1;
            io_uring_rsrc_update2 update = {};
            update.offset = k;
            update.data = (u64)&none;
            update.nr = 1;
            os_ring_register(r->fd, IORING_REGISTER_FILES_UPDATE2, &update, sizeof(update));
        }
    }
}

// One round: up to OS_RING_ROUND writes with distinct paths.
static void os_ring_write_round(OsRing* r, OsFileWrite* writes, u64 count) {
    Scratch scratch;
    OsAtomicPlan** plans = push_array<OsAtomicPlan*>(scratch.arena, count);
    u32* pages = push_array_no_zero<u32>(scratch.arena, count);
    s32* open_error = push_array_no_zero<s32>(scratch.arena, count);
    bool* whole = push_array_no_zero<bool>(scratch.arena, count);
    bool* renamed = push_array<bool>(scratch.arena, count);
    u32 planned = 0;
    for (u64 i = 0; i < count; i += 1) {
        OsAtomicPlan* plan = push_struct<OsAtomicPlan>(scratch.arena);
        u32 outcome = os_atomic_plan(scratch.arena, writes[i].path, writes[i].data, writes[i].flags, plan);
        writes[i].ok = outcome == OS_PLAN_DONE;
        // Pages of a gigabyte or more, beyond one write of the ring, go the
        // plain way.
        if (outcome != OS_PLAN_WRITE || writes[i].data.size >= GB(1)) {
            if (outcome == OS_PLAN_WRITE) writes[i].ok = os_atomic_write_plain(scratch.arena, plan, writes[i].data);
            continue;
        }
        plans[i] = plan;
        pages[planned++] = (u32)i;
    }
    if (planned == 0) return;

    os_ring_write_temporaries(r, plans, writes, pages, planned, open_error, whole);
    // The first pages of a new folder find it missing: the folders are made
    // once, and those pages go again.
    u32 missing = 0;
    u32* again = push_array_no_zero<u32>(scratch.arena, planned);
    String made = {};
    for (u32 k = 0; k < planned; k += 1) {
        if (open_error[k] != -ENOENT) continue;
        OsAtomicPlan* plan = plans[pages[k]];
        if (!made.size || !string_equal(made, plan->dir)) {
            os_create_directories(plan->path);
            made = plan->dir;
        }
        again[missing++] = k;
    }
    if (missing && r->state == OS_RING_READY) {
        u32* retry_pages = push_array_no_zero<u32>(scratch.arena, missing);
        s32* retry_error = push_array_no_zero<s32>(scratch.arena, missing);
        bool* retry_whole = push_array_no_zero<bool>(scratch.arena, missing);
        for (u32 m = 0; m < missing; m += 1) retry_pages[m] = pages[again[m]];
        os_ring_write_temporaries(r, plans, writes, retry_pages, missing, retry_error, retry_whole);
        for (u32 m = 0; m < missing; m += 1) {
            open_error[again[m]] = retry_error[m];
            whole[again[m]] = retry_whole[m];
        }
    }

    // Whole temporaries replace their files in the order of the batch: the
    // renames are hard-linked, each waits for the one before and none is
    // cancelled by another's failure.
    s32* results = push_array_no_zero<s32>(scratch.arena, planned);
    u32* renaming = push_array_no_zero<u32>(scratch.arena, planned);
    u32 renames = 0;
    for (u32 k = 0; k < planned; k += 1) {
        if (whole[k] && r->state == OS_RING_READY) renaming[renames++] = k;
    }
    for (u32 m = 0; m < renames; m += 1) {
        OsAtomicPlan* plan = plans[pages[renaming[m]]];
        io_uring_sqe* sqe = os_ring_entry(r, IORING_OP_RENAMEAT, m);
        sqe->fd = AT_FDCWD;
        sqe->addr = (u64)plan->temp.str;
        sqe->len = (u32)AT_FDCWD;
        sqe->addr2 = (u64)plan->path.str;
        if (m + 1 < renames) sqe->flags = IOSQE_IO_HARDLINK;
    }
    if (renames) os_ring_run(r, results);
    for (u32 m = 0; m < renames; m += 1) renamed[renaming[m]] = results[m] == 0;

    // Anything that went wrong through the ring is cleaned up and done again
    // by the plain calls, whose outcome is the write's: the same errors, the
    // same files left, whichever way the bytes went first.
    for (u32 k = 0; k < planned; k += 1) {
        u32 i = pages[k];
        if (renamed[k]) {
            writes[i].ok = true;
            continue;
        }
        if (open_error[k] != -EEXIST) unlink((const char*)plans[i]->temp.str);
        writes[i].ok = os_atomic_write_plain(scratch.arena, plans[i], writes[i].data);
    }
}

void os_write_files_atomic(OsFileWrite* writes, u64 count) {
    OsRing* r = count > 1 ? os_ring_take() : 0;
    if (!r) {
        for (u64 i = 0; i < count; i += 1) writes[i].ok = os_write_file_atomic(writes[i].path, writes[i].data, writes[i].flags);
        return;
    }
    // The paths of the current round, by hash (open addressing; twice the
    // round's size keeps the probes short).
    const u64 table_size = OS_RING_ROUND * 2;
    u64 table[table_size];
    for (u64 at = 0; at < count;) {
        // A round ends before a path it already holds: the later write must
        // see the earlier one done.
        memset(table, 0xff, sizeof(table));
        u64 end = at;
        while (end < count && end - at < OS_RING_ROUND) {
            u64 slot = string_hash(writes[end].path) % table_size;
            bool repeated = false;
            for (; table[slot] != ~0ull; slot = (slot + 1) % table_size) {
                if (string_equal(writes[table[slot]].path, writes[end].path)) {
                    repeated = true;
                    break;
                }
            }
            if (repeated) break;
            table[slot] = end;
            end += 1;
        }
        if (r->state == OS_RING_READY) {
            os_ring_write_round(r, writes + at, end - at);
        } else {
            for (u64 i = at; i < end; i += 1) writes[i].ok = os_write_file_atomic(writes[i].path, writes[i].data, writes[i].flags);
        }
        at = end;
    }
    r->lock.unlock();
}

static OsFileProperties os_properties_from_statx(const struct statx& st) {
    OsFileProperties props = {};
    props.exists = 1;
    props.is_regular = S_ISREG(st.stx_mode) ? 1 : 0;
    props.is_directory = S_ISDIR(st.stx_mode) ? 1 : 0;
    props.device = (u64)makedev(st.stx_dev_major, st.stx_dev_minor);
    props.inode = (u64)st.stx_ino;
    props.size = (u64)st.stx_size;
    props.last_write_time = (u64)st.stx_mtime.tv_sec * 1000000000ull + (u64)st.stx_mtime.tv_nsec;
    return props;
}

void os_path_properties_many(const String* paths, OsFileProperties* out, u64 count) {
    OsRing* r = count > 1 ? os_ring_take() : 0;
    if (!r) {
        for (u64 i = 0; i < count; i += 1) out[i] = os_path_properties(paths[i]);
        return;
    }
    for (u64 at = 0; at < count; at += OS_RING_ROUND) {
        u64 n = MIN(count - at, (u64)OS_RING_ROUND);
        if (r->state != OS_RING_READY) {
            for (u64 i = at; i < at + n; i += 1) out[i] = os_path_properties(paths[i]);
            continue;
        }
        Scratch scratch;
        struct statx* buffers = push_array<struct statx>(scratch.arena, n);
        s32* results = push_array_no_zero<s32>(scratch.arena, n);
        for (u64 k = 0; k < n; k += 1) {
            io_uring_sqe* sqe = os_ring_entry(r, IORING_OP_STATX, k);
            sqe->fd = AT_FDCWD;
            sqe->addr = (u64)os_cpath(scratch.arena, paths[at + k]);
            sqe->len = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME;
            sqe->statx_flags = 0;  // follows links, as stat does
            sqe->addr2 = (u64)&buffers[k];
        }
        os_ring_run(r, results);
        for (u64 k = 0; k < n; k += 1) {
            OsFileProperties props = {};
            if (results[k] == 0) {
                props = os_properties_from_statx(buffers[k]);
            } else if (results[k] == -ECANCELED) {
                props = os_path_properties(paths[at + k]);
            } else {
                props.error = paths[at + k].size ? os_file_error_from_errno(-results[k]) : OS_FILE_ERROR_MISSING;
            }
            out[at + k] = props;
        }
    }
    r->lock.unlock();
}

u64 os_batched_operations() {
    std::lock_guard<std::mutex> hold(g_ring.lock);
    return g_ring.operations;
}

// ---- Locks -----------------------------------------------------------------

bool os_lock_file(OsFile file, bool wait) {
    if (file == OS_FILE_INVALID) return false;
    for (;;) {
        if (flock((int)file, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void os_unlock_file(OsFile file) {
    if (file != OS_FILE_INVALID) flock((int)file, LOCK_UN);
}

// ---- Directories -----------------------------------------------------------

OsDirName* os_dir_names(Arena* arena, String dir, u64* count) {
    *count = 0;
    Scratch scratch(arena);
    DIR* d = opendir(os_cpath(scratch.arena, dir));
    if (!d) return 0;
    u64 capacity = 64;
    OsDirName* names = push_array_no_zero<OsDirName>(arena, capacity);
    for (struct dirent* e = readdir(d); e; e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (*count == capacity) {
            OsDirName* grown = push_array_no_zero<OsDirName>(arena, capacity * 2);
            memcpy(grown, names, sizeof(OsDirName) * capacity);
            names = grown;
            capacity *= 2;
        }
        names[*count] = OsDirName{string_copy(arena, string_from_cstr(e->d_name)), (u64)e->d_ino};
        *count += 1;
    }
    closedir(d);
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
    const char* cpath = path.size ? os_cpath(scratch.arena, path) : ".";
    DIR* dir = opendir(cpath);
    if (!dir) {
        iter.error = os_file_error_from_errno(errno);
        return iter;
    }
    int dir_fd = dirfd(dir);

    // Entries are gathered and sorted in the caller's arena, nothing in the
    // thread's scratch: a caller that lists a large folder into an arena of
    // its own gives all of the listing back with it.
    u64 capacity = 64;
    OsDirEntry* entries = push_array_no_zero<OsDirEntry>(arena, capacity);
    u64 count = 0;
    for (;;) {
        struct dirent* d = readdir(dir);
        if (!d) break;
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        if (count == capacity) {
            OsDirEntry* grown = push_array_no_zero<OsDirEntry>(arena, capacity * 2);
            memcpy(grown, entries, sizeof(OsDirEntry) * count);
            entries = grown;
            capacity *= 2;
        }
        OsDirEntry* e = &entries[count++];
        memset(e, 0, sizeof(*e));
        e->name = string_copy(arena, string_from_cstr(d->d_name));
        struct stat st;
        // A regular file the listing names as one needs no look of its own:
        // a walk of many documents makes one call per entry less.
        if (d->d_type == DT_REG) continue;
        bool link = d->d_type == DT_LNK;
        if (d->d_type == DT_UNKNOWN) link = fstatat(dir_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        if (link) e->flags |= OS_DIR_ENTRY_SYMLINK;
        if (fstatat(dir_fd, d->d_name, &st, 0) == 0 || fstatat(dir_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode)) e->flags |= OS_DIR_ENTRY_DIRECTORY;
            e->size = (u64)st.st_size;
            e->last_write_time = os_stat_time(st);
            e->device = (u64)st.st_dev;
            e->inode = (u64)st.st_ino;
        }
    }
    closedir(dir);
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

void os_exit_now(int status) { _exit(status); }

OsLibrary* os_library_open(const char* name) { return (OsLibrary*)dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* os_library_symbol(OsLibrary* library, const char* name) {
    return library ? dlsym((void*)library, name) : 0;
}

// ---- Command line ----------------------------------------------------------------

StringList os_arguments(Arena* arena, int argc, char** argv) {
    StringList list = {};
    for (int i = 1; i < argc; i += 1) string_list_push(arena, &list, string_from_cstr(argv[i]));
    return list;
}

// ---- Watching folders --------------------------------------------------------

// What a watched folder reports: entries made, written, removed or moved,
// and the folder itself going away. IN_EXCL_UNLINK keeps files that were
// unlinked while open from reporting writes.
#define OS_WATCH_MASK                                                                                          \
    (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | \
     IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK)
#define OS_WATCH_SLOT_COUNT 256

struct OsWatchFolder {
    OsWatchFolder* next;  // in its slot, or on the free list
    int wd;               // the system's watch descriptor
    u32 flags;            // OsWatchFlags
    String path;          // absolute, ends in "/", NUL-terminated
};

struct OsWatch {
    Arena* arena;  // folder records and their paths
    int fd;
    OsWatchFolder* slots[OS_WATCH_SLOT_COUNT];  // by watch descriptor
    OsWatchFolder* free_folders;
    StringList excluded;  // folders no tree enters, ending in "/"
    alignas(struct inotify_event) u8 buffer[KB(64)];
};

// The held termination signals, readable as a file once they arrive; -1
// until os_termination_hold.
static int g_termination_fd = -1;
static bool g_termination_seen;

static OsWatchFolder* os_watch_find(OsWatch* w, int wd) {
    for (OsWatchFolder* f = w->slots[(u32)wd % OS_WATCH_SLOT_COUNT]; f; f = f->next) {
        if (f->wd == wd) return f;
    }
    return 0;
}

static void os_watch_forget(OsWatch* w, OsWatchFolder* folder) {
    OsWatchFolder** link = &w->slots[(u32)folder->wd % OS_WATCH_SLOT_COUNT];
    while (*link && *link != folder) link = &(*link)->next;
    if (*link) *link = folder->next;
    folder->next = w->free_folders;
    w->free_folders = folder;
}

static bool os_watch_excluded(OsWatch* w, String folder) {
    for (StringNode* n = w->excluded.first; n; n = n->next) {
        if (string_starts_with(folder, n->string, 0)) return true;
    }
    return false;
}

static String os_folder_path(Arena* arena, String folder) {
    if (folder.size && folder.str[folder.size - 1] == '/') return string_copy(arena, folder);
    return string_format(arena, "%.*s/", STR_ARG(folder));
}

static void os_watch_push_event(Arena* arena, OsWatchEvents* out, String path, u32 flags) {
    OsWatchEvent* e = push_struct<OsWatchEvent>(arena);
    e->path = string_copy(arena, path);
    e->flags = flags;
    SLL_QUEUE_PUSH(out->first, out->last, e);
    out->count += 1;
}

struct OsFolderStackNode {
    OsFolderStackNode* next;
    String path;  // ends in "/"
};

// Watches `folder` and, for a tree, every folder below it (an explicit
// stack, no recursion). With `out`, the files found in the folders are
// reported as changed: they were made before their folder was watched. A
// folder that is already watched (the same folder through another path, or
// a link loop) is not entered again. True when `folder` itself is watched.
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
        int wd = inotify_add_watch(w->fd, (const char*)path.str, OS_WATCH_MASK);
        if (wd < 0) continue;
        OsWatchFolder* known = os_watch_find(w, wd);
        if (known) {
            if (string_equal(known->path, path)) {
                known->flags |= flags;
                top_watched = top_watched || is_top;
            }
            continue;
        }
        OsWatchFolder* record = w->free_folders;
        if (record) {
            w->free_folders = record->next;
        } else {
            record = push_struct<OsWatchFolder>(w->arena);
        }
        record->wd = wd;
        record->flags = flags;
        record->path = string_copy(w->arena, path);
        record->next = w->slots[(u32)wd % OS_WATCH_SLOT_COUNT];
        w->slots[(u32)wd % OS_WATCH_SLOT_COUNT] = record;
        top_watched = top_watched || is_top;
        if (!(flags & OS_WATCH_TREE) && !out) continue;

        DIR* dir = opendir((const char*)path.str);
        if (!dir) continue;
        for (struct dirent* d = readdir(dir); d; d = readdir(dir)) {
            if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
            struct stat st;
            if (fstatat(dirfd(dir), d->d_name, &st, 0) != 0) continue;
            String name = string_from_cstr(d->d_name);
            if (S_ISDIR(st.st_mode)) {
                if (!(flags & OS_WATCH_TREE)) continue;
                OsFolderStackNode* node = push_struct<OsFolderStackNode>(scratch.arena);
                node->path = string_format(scratch.arena, "%.*s%.*s/", STR_ARG(path), STR_ARG(name));
                SLL_STACK_PUSH(stack, node);
            } else if (out && S_ISREG(st.st_mode)) {
                Scratch name_scratch(arena);
                os_watch_push_event(arena, out,
                                    string_format(name_scratch.arena, "%.*s%.*s", STR_ARG(path), STR_ARG(name)),
                                    OS_WATCH_CHANGED);
            }
        }
        closedir(dir);
    }
    return top_watched;
}

// Stops watching every folder at or below `folder` (ending in "/").
static void os_watch_drop_below(OsWatch* w, String folder) {
    for (u64 slot = 0; slot < OS_WATCH_SLOT_COUNT; slot += 1) {
        for (OsWatchFolder* f = w->slots[slot]; f;) {
            OsWatchFolder* next = f->next;
            if (string_starts_with(f->path, folder, 0)) {
                inotify_rm_watch(w->fd, f->wd);
                os_watch_forget(w, f);
            }
            f = next;
        }
    }
}

OsWatch* os_watch_create() {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return 0;
    Arena* arena = arena_create(MB(64), KB(64));
    OsWatch* w = push_struct<OsWatch>(arena);
    w->arena = arena;
    w->fd = fd;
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
    String path = os_folder_path(scratch.arena, folder);
    for (u64 slot = 0; slot < OS_WATCH_SLOT_COUNT; slot += 1) {
        for (OsWatchFolder* f = watch->slots[slot]; f; f = f->next) {
            if (string_equal(f->path, path)) return true;
        }
    }
    return false;
}

// Turns the system's events in `bytes` into changes appended to `out`.
static void os_watch_take(OsWatch* w, Arena* arena, OsWatchEvents* out, u8* bytes, u64 size) {
    Scratch scratch(arena);
    for (u64 at = 0; at + sizeof(struct inotify_event) <= size;) {
        struct inotify_event* ev = (struct inotify_event*)(bytes + at);
        at += sizeof(struct inotify_event) + ev->len;
        if (ev->mask & IN_Q_OVERFLOW) {
            os_watch_push_event(arena, out, String{}, OS_WATCH_OVERFLOW);
            continue;
        }
        OsWatchFolder* folder = os_watch_find(w, ev->wd);
        if (!folder) continue;
        if (ev->mask & IN_IGNORED) {
            os_watch_forget(w, folder);
            continue;
        }
        if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            os_watch_push_event(arena, out, string_chop(folder->path, 1), OS_WATCH_REMOVED | OS_WATCH_FOLDER);
            // A folder moved away keeps its watch at a place nobody knows.
            if (ev->mask & IN_MOVE_SELF) os_watch_drop_below(w, folder->path);
            continue;
        }
        if (ev->len == 0) continue;
        String name = string_from_cstr(ev->name);
        String path = string_format(scratch.arena, "%.*s%.*s", STR_ARG(folder->path), STR_ARG(name));
        if (ev->mask & IN_ISDIR) {
            if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
                if (folder->flags & OS_WATCH_TREE) os_watch_add_folders(w, arena, out, path, OS_WATCH_TREE);
            } else if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
                os_watch_push_event(arena, out, path, OS_WATCH_REMOVED | OS_WATCH_FOLDER);
                if (ev->mask & IN_MOVED_FROM) os_watch_drop_below(w, os_folder_path(scratch.arena, path));
            }
            continue;
        }
        u32 flags = (ev->mask & (IN_DELETE | IN_MOVED_FROM)) ? OS_WATCH_REMOVED : OS_WATCH_CHANGED;
        os_watch_push_event(arena, out, path, flags);
    }
}

OsWatchWait os_watch_wait(Arena* arena, OsWatch* watch, u64 deadline, OsWatchEvents* out) {
    u64 count_before = out->count;
    for (;;) {
        if (g_termination_seen) return OS_WATCH_WAIT_TERMINATE;
        struct pollfd fds[2] = {{watch->fd, POLLIN, 0}, {g_termination_fd, POLLIN, 0}};
        nfds_t fd_count = g_termination_fd >= 0 ? 2 : 1;
        int timeout = -1;
        if (deadline != DEADLINE_NONE) {
            u64 now = os_now_microseconds();
            timeout = deadline <= now ? 0 : (int)MIN((deadline - now + 999) / 1000, (u64)INT_MAX);
        }
        int ready = poll(fds, fd_count, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return OS_WATCH_WAIT_TIMEOUT;
        if (fd_count == 2 && (fds[1].revents & POLLIN)) {
            struct signalfd_siginfo info;
            while (read(g_termination_fd, &info, sizeof(info)) == (ssize_t)sizeof(info)) {
            }
            g_termination_seen = true;
            return OS_WATCH_WAIT_TERMINATE;
        }
        if (fds[0].revents & POLLIN) {
            for (;;) {
                ssize_t n = read(watch->fd, watch->buffer, sizeof(watch->buffer));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                os_watch_take(watch, arena, out, watch->buffer, (u64)n);
            }
            if (out->count > count_before) return OS_WATCH_WAIT_EVENTS;
        }
        if (ready == 0) return OS_WATCH_WAIT_TIMEOUT;
    }
}

// ---- Termination requests -------------------------------------------------------

void os_termination_hold() {
    if (g_termination_fd >= 0) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, 0);
    g_termination_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

static volatile sig_atomic_t g_termination_caught;

static void os_on_termination(int) { g_termination_caught = 1; }

void os_termination_catch() {
    struct sigaction action = {};
    action.sa_handler = os_on_termination;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, 0);
    sigaction(SIGTERM, &action, 0);
}

bool os_termination_requested() {
    if (g_termination_caught || g_termination_seen) return true;
    if (g_termination_fd < 0) return false;
    struct signalfd_siginfo info;
    bool any = false;
    while (read(g_termination_fd, &info, sizeof(info)) == (ssize_t)sizeof(info)) any = true;
    if (any) g_termination_seen = true;
    return any;
}

// ---- Sockets -------------------------------------------------------------------

OsSocket os_listen_loopback(u16 port, OsListenResult* result) {
    signal(SIGPIPE, SIG_IGN);
    *result = OS_LISTEN_FAILED;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return OS_SOCKET_INVALID;
    // A port left in TIME_WAIT by an earlier run is free to take again; a
    // port another socket listens on is not (on Linux this option does not
    // share listening ports).
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (struct sockaddr*)&address, sizeof(address)) != 0) {
        if (errno == EADDRINUSE) *result = OS_LISTEN_IN_USE;
        close(fd);
        return OS_SOCKET_INVALID;
    }
    if (listen(fd, 64) != 0) {
        close(fd);
        return OS_SOCKET_INVALID;
    }
    *result = OS_LISTEN_OK;
    return (OsSocket)fd;
}

bool os_tcp_connects(String host, u16 port, u64 timeout_ms) {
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
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            struct pollfd p = {fd, POLLOUT, 0};
            for (;;) {
                u64 now = os_now_microseconds();
                if (now >= deadline) break;
                int ready = poll(&p, 1, (int)((deadline - now + 999) / 1000));
                if (ready < 0 && errno == EINTR) continue;
                if (ready == 1) {
                    int error = 0;
                    socklen_t length = sizeof(error);
                    connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
                }
                break;
            }
        }
        close(fd);
    }
    freeaddrinfo(addresses);
    return connected;
}

void os_close_socket(OsSocket socket) {
    if (socket != OS_SOCKET_INVALID) close((int)socket);
}
