#include "ose.h"
#include "quiet_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>
#include <vector>

namespace ose {
namespace {

// Thrown into a killed process's blocking call; deliberately not a
// std::exception, so that it unwinds to the process's own entry.
struct Killed {};

struct Header {
  OSBUFSIZE size;
  PROCESS owner;  // 0 while queued
  PROCESS from;
};
// Rounds the header up to a multiple of the strictest fundamental alignment, so that the payload
// behind it is aligned too: with an alignment of 16, the 12-byte header takes (12 + 15) / 16 * 16
// = 16 bytes.
constexpr size_t kHeaderBytes =
    (sizeof(Header) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

enum class State { Running, Receiving, Stopped, Ended };

struct Proc {
  PROCESS id = 0;
  std::string name;
  std::deque<Header*> queue;
  State state = State::Running;
  std::vector<SIGSELECT> sel;
  bool killed = false;
  std::thread thread;
};

struct Kernel {
  std::mutex m;
  std::condition_variable cv;
  std::map<PROCESS, std::unique_ptr<Proc>> procs;
  // Headers of the buffers given out and not yet released; a caller's pointer is looked up here
  // before its header is read.
  std::unordered_set<Header*> live;
  PROCESS nextId = 0x10001;

  std::mutex clockM;
  uint32_t clockUs = 0;
  std::function<void(uint32_t)> listener;

  std::mutex dbgM;
  std::string debug;

  std::mutex heapM;
  std::unordered_set<void*> heap;
  int heapFailAt = 0;

  ~Kernel() { reset(); }
};

Kernel& k() {
  static Kernel kernel;
  return kernel;
}

thread_local PROCESS t_self = 0;

std::string where(const char* file, int line) {
  return std::string(file ? file : "?") + ":" + std::to_string(line);
}

[[noreturn]] void fault(const std::string& what, const char* file, int line) {
  throw Fault("ose: " + what + " at " + where(file, line));
}

// The Locked suffix means that the caller already holds Kernel::m, which is not recursive.
Proc* findLocked(PROCESS pid) {
  auto it = k().procs.find(pid);
  return it == k().procs.end() ? nullptr : it->second.get();
}

PROCESS selfLocked() {
  if (t_self == 0 || !findLocked(t_self)) {
    // A host entry gets no std::thread, and by that kill_proc and reset tell it from a started
    // process.
    auto p = std::make_unique<Proc>();
    p->id = k().nextId++;
    p->name = "host";
    t_self = p->id;
    k().procs.emplace(p->id, std::move(p));
  }
  return t_self;
}

Header* headerOf(SIGNAL* s) {
  return reinterpret_cast<Header*>(reinterpret_cast<unsigned char*>(s) - kHeaderBytes);
}
SIGNAL* payloadOf(Header* h) {
  return reinterpret_cast<SIGNAL*>(reinterpret_cast<unsigned char*>(h) + kHeaderBytes);
}
SIGSELECT signoOf(Header* h) {
  SIGSELECT n;
  std::memcpy(&n, payloadOf(h), sizeof n);
  return n;
}

Header* checkedLocked(SIGNAL** sig, const char* what, const char* file, int line) {
  if (!sig || !*sig) fault(std::string(what) + " of a null signal", file, line);
  Header* h = headerOf(*sig);
  if (!k().live.count(h)) fault(std::string(what) + " of a buffer that is not a live signal", file, line);
  return h;
}

Header* ownedLocked(SIGNAL** sig, const char* what, const char* file, int line) {
  Header* h = checkedLocked(sig, what, file, line);
  if (h->owner != selfLocked()) fault(std::string(what) + " of a signal the caller does not own", file, line);
  return h;
}

void releaseLocked(Header* h) {
  k().live.erase(h);
  ::operator delete(h, std::align_val_t(alignof(std::max_align_t)));
}

bool accepts(const std::vector<SIGSELECT>& sel, SIGSELECT n) {
  if (sel.empty() || sel[0] == 0) return true;
  // Starts at 1 because sel[0] is the count: {2, 5, 9} accepts 5 and 9, but not 2.
  for (size_t i = 1; i < sel.size(); ++i)
    if (sel[i] == n) return true;
  return false;
}

std::deque<Header*>::iterator firstAccepted(Proc& p) {
  return std::find_if(p.queue.begin(), p.queue.end(), [&](Header* h) { return accepts(p.sel, signoOf(h)); });
}

// Copies the count and its numbers, three words for {2, 5, 9}, so that wait_idle can test the list
// from another thread without touching the caller's array. A null list accepts any signal.
std::vector<SIGSELECT> selection(const SIGSELECT* sel) {
  if (!sel || sel[0] == 0) return {0};
  return std::vector<SIGSELECT>(sel, sel + 1 + sel[0]);
}

void checkKilledLocked(Proc& p) {
  if (p.killed) throw Killed{};
}

SIGNAL* receiveImpl(const SIGSELECT* sel, bool timed, OSTIME timeoutMs) {
  // Fixed before the loop, so that wake-ups meant for other processes do not lengthen the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(k().m);
  // The reference stays good during the wait: kill_proc takes the entry out of the table but keeps
  // the Proc until this thread is joined.
  Proc& p = *findLocked(selfLocked());
  p.sel = selection(sel);
  for (;;) {
    checkKilledLocked(p);
    auto it = firstAccepted(p);
    if (it != p.queue.end()) {
      Header* h = *it;
      p.queue.erase(it);
      h->owner = p.id;
      p.state = State::Running;
      return payloadOf(h);
    }
    p.state = State::Receiving;
    k().cv.notify_all();
    if (!timed) {
      k().cv.wait(lock);
    } else if (k().cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      checkKilledLocked(p);
      // A signal may have been queued before the lock was taken back. In that case the loop goes
      // round and takes it instead of returning null.
      auto late = firstAccepted(p);
      if (late == p.queue.end()) {
        p.state = State::Running;
        return nullptr;
      }
    }
  }
}

void formatInto(std::string& out, const char* fmt, va_list ap) {
  // The first pass only measures and uses up its argument list, so it works on a copy; the second
  // pass needs the original.
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), fmt, ap);
  text.resize(static_cast<size_t>(n));
  out += text;
}

void debugAppend(const std::string& text) {
  std::lock_guard<std::mutex> lock(k().dbgM);
  k().debug += text;
}

}  // namespace

SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo, const char* file, int line) {
  (void)file;
  (void)line;
  // Leaves room for the signal number even when less is asked for. A size of 0 gets 4 payload
  // bytes, while sigsize still answers 0.
  size_t payload = std::max<size_t>(size, sizeof(SIGSELECT));
  auto* h = static_cast<Header*>(::operator new(kHeaderBytes + payload, std::align_val_t(alignof(std::max_align_t))));
  std::memset(static_cast<void*>(h), 0, kHeaderBytes + payload);
  std::lock_guard<std::mutex> lock(k().m);
  h->size = size;
  h->owner = selfLocked();
  h->from = h->owner;
  std::memcpy(payloadOf(h), &signo, sizeof signo);
  k().live.insert(h);
  return payloadOf(h);
}

void send(SIGNAL** sig, PROCESS to, const char* file, int line) {
  std::lock_guard<std::mutex> lock(k().m);
  Header* h = ownedLocked(sig, "send", file, line);
  *sig = nullptr;
  h->from = selfLocked();
  Proc* dest = findLocked(to);
  if (!dest || dest->state == State::Ended || dest->killed) {
    releaseLocked(h);
    return;
  }
  // No process has id 0, so a kept copy of the pointer cannot free or resend the buffer while it
  // is queued.
  h->owner = 0;
  dest->queue.push_back(h);
  k().cv.notify_all();
}

SIGNAL* receive(const SIGSELECT* sel, const char* file, int line) {
  (void)file;
  (void)line;
  return receiveImpl(sel, false, 0);
}

SIGNAL* receive_w_tmo(OSTIME timeoutMs, const SIGSELECT* sel, const char* file, int line) {
  (void)file;
  (void)line;
  return receiveImpl(sel, true, timeoutMs);
}

PROCESS sender(SIGNAL** sig, const char* file, int line) {
  std::lock_guard<std::mutex> lock(k().m);
  return checkedLocked(sig, "sender", file, line)->from;
}

OSBUFSIZE sigsize(SIGNAL** sig, const char* file, int line) {
  std::lock_guard<std::mutex> lock(k().m);
  return checkedLocked(sig, "sigsize", file, line)->size;
}

void free_buf(SIGNAL** sig, const char* file, int line) {
  std::lock_guard<std::mutex> lock(k().m);
  Header* h = ownedLocked(sig, "free_buf", file, line);
  *sig = nullptr;
  releaseLocked(h);
}

PROCESS current_process() {
  std::lock_guard<std::mutex> lock(k().m);
  return selfLocked();
}

void stop(PROCESS pid) {
  std::unique_lock<std::mutex> lock(k().m);
  PROCESS self = selfLocked();
  if (pid != self) throw Fault("ose: stop of another process is not supported");
  Proc& p = *findLocked(self);
  p.state = State::Stopped;
  k().cv.notify_all();
  k().cv.wait(lock, [&] { return p.killed; });
  throw Killed{};
}

void delay(OSTIME ms) {
  {
    std::lock_guard<std::mutex> lock(k().m);
    checkKilledLocked(*findLocked(selfLocked()));
  }
  advance_us(ms * 1000u);
  std::this_thread::yield();
}

uint32_t clock_us() {
  std::lock_guard<std::mutex> lock(k().clockM);
  return k().clockUs;
}

void advance_us(uint32_t us) {
  // The listener is copied under clockM and called after its release, so it may read the clock or
  // replace the listener without a deadlock.
  std::function<void(uint32_t)> listener;
  {
    std::lock_guard<std::mutex> lock(k().clockM);
    k().clockUs += us;
    listener = k().listener;
  }
  if (listener) listener(us);
}

void set_clock_us(uint32_t us) {
  std::lock_guard<std::mutex> lock(k().clockM);
  k().clockUs = us;
}

void set_delay_listener(std::function<void(uint32_t)> listener) {
  std::lock_guard<std::mutex> lock(k().clockM);
  k().listener = std::move(listener);
}

void* heap_alloc(size_t bytes) {
  std::lock_guard<std::mutex> lock(k().heapM);
  // Counts down only while armed: after heap_fail_at(2) the next call goes through (2 to 1) and
  // the one after fails (1 to 0). The 0 then leaves the fault off.
  if (k().heapFailAt > 0 && --k().heapFailAt == 0) return nullptr;
  void* p = std::malloc(bytes ? bytes : 1);
  if (p) k().heap.insert(p);
  return p;
}

void heap_free(void* p) {
  if (!p) return;
  std::lock_guard<std::mutex> lock(k().heapM);
  if (!k().heap.erase(p)) throw Fault("ose: heap_free of a block the heap did not give out");
  std::free(p);
}

size_t heap_live() {
  std::lock_guard<std::mutex> lock(k().heapM);
  return k().heap.size();
}

void heap_fail_at(int n) {
  std::lock_guard<std::mutex> lock(k().heapM);
  k().heapFailAt = n < 0 ? 0 : n;
}

void dbgprintf(const char* fmt, ...) {
  std::string text;
  va_list ap;
  va_start(ap, fmt);
  formatInto(text, fmt, ap);
  va_end(ap);
  debugAppend(text);
}

void dbgwrite(const char* text) {
  if (text) debugAppend(text);
}

std::string debug_take() {
  std::lock_guard<std::mutex> lock(k().dbgM);
  std::string out;
  out.swap(k().debug);
  return out;
}

PROCESS create_process(const char* name, std::function<void()> entry, int priority, uint32_t stackBytes) {
  (void)priority;
  (void)stackBytes;
  std::lock_guard<std::mutex> lock(k().m);
  auto p = std::make_unique<Proc>();
  PROCESS id = k().nextId++;
  p->id = id;
  p->name = name ? name : "";
  Proc* raw = p.get();
  k().procs.emplace(id, std::move(p));
  raw->thread = startQuietThread([id, raw, entry = std::move(entry)] {
    t_self = id;
    std::string failure;
    try {
      entry();
    } catch (const Killed&) {
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    if (!failure.empty())
      debugAppend("ose: process " + raw->name + " ended by an exception: " + failure + "\n");
    std::lock_guard<std::mutex> l(k().m);
    raw->state = State::Ended;
    for (Header* h : raw->queue) releaseLocked(h);
    raw->queue.clear();
    k().cv.notify_all();
  });
  return id;
}

// Works in two steps, because joining with m held would deadlock with a victim that needs m to
// unwind. The local unique_ptr keeps the Proc alive until its thread has finished.
void kill_proc(PROCESS pid) {
  std::unique_ptr<Proc> victim;
  {
    std::lock_guard<std::mutex> lock(k().m);
    auto it = k().procs.find(pid);
    if (it == k().procs.end()) return;
    if (!it->second->thread.joinable()) {
      for (Header* h : it->second->queue) releaseLocked(h);
      it->second->queue.clear();
      return;
    }
    // A thread cannot join itself, so a process that kills itself unwinds instead, and its entry
    // stays in the table as Ended.
    if (it->second->thread.get_id() == std::this_thread::get_id()) throw Killed{};
    it->second->killed = true;
    k().cv.notify_all();
    victim = std::move(it->second);
    k().procs.erase(it);
  }
  victim->thread.join();
  std::lock_guard<std::mutex> lock(k().m);
  for (Header* h : victim->queue) releaseLocked(h);
  k().cv.notify_all();
}

bool wait_idle(PROCESS pid, OSTIME timeoutMs) {
  std::unique_lock<std::mutex> lock(k().m);
  return k().cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    Proc* p = findLocked(pid);
    if (!p || p->state == State::Ended || p->state == State::Stopped) return true;
    // The state alone is not enough: after a send it still reads Receiving until the target wakes,
    // so an accepted signal in the queue counts as work to do.
    return p->state == State::Receiving && firstAccepted(*p) == p->queue.end();
  });
}

bool process_exists(PROCESS pid) {
  std::lock_guard<std::mutex> lock(k().m);
  Proc* p = findLocked(pid);
  return p && p->state != State::Ended;
}

std::string process_name(PROCESS pid) {
  std::lock_guard<std::mutex> lock(k().m);
  Proc* p = findLocked(pid);
  return p ? p->name : std::string();
}

size_t queued(PROCESS pid) {
  std::lock_guard<std::mutex> lock(k().m);
  Proc* p = findLocked(pid);
  return p ? p->queue.size() : 0;
}

size_t buffers_live() {
  std::lock_guard<std::mutex> lock(k().m);
  return k().live.size();
}

void reset() {
  // The ids are collected first because kill_proc locks m itself and erases from the map walked
  // here. Host entries stay in the table and only lose their queues.
  std::vector<PROCESS> started;
  {
    std::lock_guard<std::mutex> lock(k().m);
    for (auto& [id, p] : k().procs)
      if (p->thread.joinable()) started.push_back(id);
  }
  for (PROCESS id : started) kill_proc(id);
  {
    std::lock_guard<std::mutex> lock(k().m);
    for (auto& [id, p] : k().procs) {
      for (Header* h : p->queue) releaseLocked(h);
      p->queue.clear();
    }
  }
  {
    std::lock_guard<std::mutex> lock(k().dbgM);
    k().debug.clear();
  }
  heap_fail_at(0);
}

}  // namespace ose
