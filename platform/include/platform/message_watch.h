// Off unless a benchmark asks for it: how long the messages posted or sent
// to one thread waited before that thread took them.
#pragma once
#include <win/messages.h>

#include <cstdint>

namespace platform::messages {

// Called on the watched thread as it takes a message posted or sent to it
// (a peek that leaves the message does not count), with the steady-clock
// nanoseconds of the post and of the take. It runs under the message lock:
// it may record, and must call nothing of the platform's message layer.
using TakeHook = void (*)(void* context, const MSG& m, std::int64_t postedNs, std::int64_t takenNs);

// Watches the thread's queue from now on (tid 0: no thread); messages
// already queued are not timed.
void Watch(DWORD tid, TakeHook hook, void* context);

}  // namespace platform::messages
