// Pools of the OS layer's small records (threads, mutexes, read-write locks,
// condition variables), shared by every system's file.
//
// A pool hands out cleared records from its own arena, made on first use,
// and takes released ones back on a free list: no record costs a heap
// allocation of its own, and a record's address stays valid until it is
// given back. Records are constructed in place when taken and destroyed when
// given back. Safe to use from every thread.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>

#include "base/arena.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OS_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OS_LEAK_CHECKER 1
#endif
#if OS_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

template <typename T>
struct OsPool {
    std::once_flag made;
    std::mutex lock;
    Arena* arena;
    T* free_list;
};

// Takes a cleared record from the pool and constructs it in place.
template <typename T>
static T* os_pool_take(OsPool<T>* pool) {
    std::call_once(pool->made, [pool] { pool->arena = arena_create(KB(256), KB(4)); });
    T* record = 0;
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        record = pool->free_list;
        if (record) {
            pool->free_list = record->next;
        } else {
            record = (T*)arena_push(pool->arena, sizeof(T), alignof(T));
        }
    }
    if (!record) {
        fprintf(stderr, "out of memory for system objects\n");
        abort();
    }
    memset((void*)record, 0, sizeof(T));
#if OS_LEAK_CHECKER
    // Some records (condition variables) keep heap memory whose only pointer
    // lives in pool memory, which the leak checker does not scan.
    __lsan::ScopedDisabler not_a_leak;
#endif
    return new (record) T();
}

template <typename T>
static void os_pool_give_back(OsPool<T>* pool, T* record) {
    record->~T();
    std::lock_guard<std::mutex> guard(pool->lock);
    record->next = pool->free_list;
    pool->free_list = record;
}
