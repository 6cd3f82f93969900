// The preview server's change events, shared by its implementations: a ring
// of the last SERVE_EVENT_COUNT events as whole server-sent-event messages,
// and the wait of one stream for its next message.
//
// Invariants: event n is at n % SERVE_EVENT_COUNT; `number` only grows; a
// stream that has seen event k and is more than SERVE_EVENT_COUNT - 1 behind
// is told that everything changed; after the stop every wait ends at once.
#pragma once

#include "base/os.h"
#include "base/string.h"

// Change events kept for streams that fall behind.
#define SERVE_EVENT_COUNT 16
#define SERVE_EVENT_BYTES KB(16)
#define SERVE_EVENT_MESSAGE_BYTES (SERVE_EVENT_BYTES + 256)
// An idle stream sends a comment this often, so a closed page's connection
// is noticed and its thread ends.
#define SERVE_KEEP_ALIVE_US (10ull * 1000 * 1000)
// The first bytes of every stream: a browser reconnects after a second when
// the stream ends (the server stopped and may come back).
#define SERVE_EVENTS_HELLO "retry: 1000\n: connected\n\n"

struct ServeEvent {
    u64 size;
    char text[SERVE_EVENT_BYTES];  // the whole SSE message
};

struct ServeEvents {
    OsMutex* mutex;   // guards everything below
    OsCondition* cv;  // a new event or the stop wakes every stream
    u64 number;       // events published so far
    bool stopping;
    ServeEvent events[SERVE_EVENT_COUNT];
};

void serve_events_init(ServeEvents* events);
// As serve_publish: appends the event and wakes every stream.
void serve_events_publish(ServeEvents* events, const StringList* pages, bool all, bool css);
// Waits for the event after *seen, or a keep-alive time, and writes the
// message to send into `out` (*seen moves on); 0 once the server stops.
u64 serve_events_next(ServeEvents* events, u64* seen, char* out, u64 capacity);
// Ends every wait, now and later.
void serve_events_stop(ServeEvents* events);
