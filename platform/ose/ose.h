// Real-time kernel stand-in: processes as threads, signal buffers, virtual
// time, heap and the debug print channel.
//
// Module side (what the load module calls):
//  - Signal buffers: alloc() gives a buffer whose first word is the signal
//    number, owned by the caller. send() moves it into the receiver's queue and
//    clears the caller's pointer; sending to a process that does not exist (or
//    has ended) frees the buffer. receive() takes the first queued signal whose
//    number is in the selection list and leaves the others queued in order;
//    list = {count, numbers...}, count 0 accepts any signal. It blocks.
//  - The debug forms carry the caller's file and line; the defaults fill in
//    the call site. Using a buffer one does not own, or one that was freed,
//    throws ose::Fault.
//  - delay() and the host's delays advance a virtual microsecond clock and
//    return at once; clock_us() reads it (32 bits, wrapping).
//  - dbgprintf/dbgwrite go to the debug channel, which tests read back with
//    debug_take().
//
// Stand-in side (loader, hosts and tests): create_process, kill_proc,
// wait_idle, reset and the observation helpers below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

union SIGNAL;  // laid out by the users of the signals; its first word is the signal number

namespace ose {

using PROCESS = uint32_t;
using SIGSELECT = uint32_t;
using OSBUFSIZE = uint32_t;
using OSTIME = uint32_t;

// ---- module side ------------------------------------------------------------

SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo, const char* file = __builtin_FILE(),
              int line = __builtin_LINE());
void send(SIGNAL** sig, PROCESS to, const char* file = __builtin_FILE(), int line = __builtin_LINE());
SIGNAL* receive(const SIGSELECT* sel, const char* file = __builtin_FILE(), int line = __builtin_LINE());
// Like receive, but gives up after timeoutMs of real time and returns nullptr;
// 0 only looks at what is queued.
SIGNAL* receive_w_tmo(OSTIME timeoutMs, const SIGSELECT* sel, const char* file = __builtin_FILE(),
                      int line = __builtin_LINE());
PROCESS sender(SIGNAL** sig, const char* file = __builtin_FILE(), int line = __builtin_LINE());
// Size the buffer was allocated with.
OSBUFSIZE sigsize(SIGNAL** sig, const char* file = __builtin_FILE(), int line = __builtin_LINE());
void free_buf(SIGNAL** sig, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The calling thread's process; a thread the kernel did not start becomes a
// process of its own on first use (the host's threads).
PROCESS current_process();
// Stopping one's own process never returns; it waits there until killed.
// Stopping another process is not supported here and throws Fault.
void stop(PROCESS pid);
void delay(OSTIME ms);
uint32_t clock_us();

// Heap of the module's process; nullptr when exhausted (see heap_fail_at).
void* heap_alloc(size_t bytes);
void heap_free(void* p);

void dbgprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void dbgwrite(const char* text);

// ---- stand-in side ----------------------------------------------------------

struct Fault : std::runtime_error {
  explicit Fault(const std::string& what) : std::runtime_error(what) {}
};

// Starts a process on its own thread. The entry runs until it returns or the
// process is killed; an exception escaping it ends the process with a debug
// line.
PROCESS create_process(const char* name, std::function<void()> entry, int priority,
                       uint32_t stackBytes);
// Ends a started process (waits for its thread); its queued buffers are freed.
// Blocked receive, stop and delay calls of that process unwind.
void kill_proc(PROCESS pid);
// Waits (real time, at most timeoutMs) until pid has nothing left to do: it is
// blocked in receive with no queued signal its list accepts, stopped, or ended.
// Returns false on timeout.
bool wait_idle(PROCESS pid, OSTIME timeoutMs = 5000);
bool process_exists(PROCESS pid);
std::string process_name(PROCESS pid);
// Number of signals queued for pid.
size_t queued(PROCESS pid);

// Kills every started process, frees every queued buffer, clears the debug
// channel and the heap fault; the clock and the listener stay.
void reset();

void advance_us(uint32_t us);
void set_clock_us(uint32_t us);
// Called (outside the kernel's lock) with the microseconds of every delay and
// advance; empty function = none.
void set_delay_listener(std::function<void(uint32_t us)> listener);

// The debug channel's text since the last take, then cleared.
std::string debug_take();

// Signal buffers allocated and not freed.
size_t buffers_live();
size_t heap_live();
// The n-th heap_alloc from now (1 = the next) returns nullptr; 0 = never.
void heap_fail_at(int n);

}  // namespace ose
