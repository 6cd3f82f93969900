// Mutexes, read-write locks and condition variables, on the C++ standard
// library's: the same on every system, from the pools of os_pool.h.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "base/os.h"
#include "base/os_pool.h"

struct OsMutex {
    OsMutex* next;
    std::mutex mutex;
};

struct OsRwLock {
    OsRwLock* next;
    std::shared_mutex lock;
};

struct OsCondition {
    OsCondition* next;
    std::condition_variable_any cv;
};

static OsPool<OsMutex> g_mutex_pool;
static OsPool<OsRwLock> g_rw_lock_pool;
static OsPool<OsCondition> g_condition_pool;

// ---- Synchronization -------------------------------------------------------

OsMutex* os_mutex_alloc() { return os_pool_take(&g_mutex_pool); }
void os_mutex_lock(OsMutex* mutex) { mutex->mutex.lock(); }
void os_mutex_unlock(OsMutex* mutex) { mutex->mutex.unlock(); }

OsRwLock* os_rw_lock_alloc() { return os_pool_take(&g_rw_lock_pool); }
void os_rw_lock_shared(OsRwLock* lock) { lock->lock.lock_shared(); }
void os_rw_unlock_shared(OsRwLock* lock) { lock->lock.unlock_shared(); }
void os_rw_lock_exclusive(OsRwLock* lock) { lock->lock.lock(); }
void os_rw_unlock_exclusive(OsRwLock* lock) { lock->lock.unlock(); }

OsCondition* os_condition_alloc() { return os_pool_take(&g_condition_pool); }

// os_now_microseconds reads the monotonic clock that steady_clock reads, on
// every system, so a deadline converts by its value alone.
static std::chrono::steady_clock::time_point os_deadline_point(u64 deadline) {
    return std::chrono::steady_clock::time_point(std::chrono::microseconds((s64)MIN(deadline, (u64)INT64_MAX / 2)));
}

template <typename Lock>
static bool os_condition_wait(OsCondition* cv, Lock& lock, u64 deadline) {
    if (deadline == DEADLINE_NONE) {
        cv->cv.wait(lock);
        return true;
    }
    return cv->cv.wait_until(lock, os_deadline_point(deadline)) == std::cv_status::no_timeout;
}

bool os_condition_wait_mutex(OsCondition* cv, OsMutex* mutex, u64 deadline) {
    std::unique_lock<std::mutex> lock(mutex->mutex, std::adopt_lock);
    bool woken = os_condition_wait(cv, lock, deadline);
    lock.release();
    return woken;
}

bool os_condition_wait_rw(OsCondition* cv, OsRwLock* rw, u64 deadline, bool shared) {
    bool woken;
    if (shared) {
        std::shared_lock<std::shared_mutex> lock(rw->lock, std::adopt_lock);
        woken = os_condition_wait(cv, lock, deadline);
        lock.release();
    } else {
        std::unique_lock<std::shared_mutex> lock(rw->lock, std::adopt_lock);
        woken = os_condition_wait(cv, lock, deadline);
        lock.release();
    }
    return woken;
}

void os_condition_broadcast(OsCondition* cv) { cv->cv.notify_all(); }
