/*
 * Runs the ose kernel's processes, signals, virtual clock, heap and debug channel inside one test
 * program. The test's own thread counts as a process, so it can signal itself or trade signals
 * with processes it creates. A buffer has one owner at a time: alloc gives it to the caller, send
 * passes it on and clears the caller's pointer, and the receiver frees it or sends it again.
 * Kernel state outlives a test, so the fixture resets it before and after.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lm_alg.h"
#include "ose.h"

namespace {

struct Kernel : ::testing::Test {
  void SetUp() override { ose::reset(); }
  void TearDown() override {
    ose::reset();
    EXPECT_EQ(ose::buffers_live(), 0u);
  }
  void sendToSelf(ose::SIGSELECT n) {
    SIGNAL* s = ose::alloc(8, n);
    ose::send(&s, ose::current_process());
    EXPECT_EQ(s, nullptr);
  }
  // sel holds a count and then that many signal numbers, or a lone 0 for any signal. With a zero
  // timeout an unmatched receive comes back at once as 0, so 0 can't serve as a signal number
  // here.
  ose::SIGSELECT take(std::vector<ose::SIGSELECT> sel) {
    SIGNAL* s = ose::receive_w_tmo(0, sel.data());
    if (!s) return 0;
    ose::SIGSELECT n = s->sig_no;
    ose::free_buf(&s);
    return n;
  }
};

TEST_F(Kernel, ReceiveTakesTheFirstQueuedListedSignal) {
  struct Case {
    std::vector<ose::SIGSELECT> sel;
    ose::SIGSELECT got;
  };
  // Queue: 5 3 7 3 9.
  const Case cases[] = {
      {{1, 3}, 3},     // first 3; queue 5 7 3 9
      {{2, 9, 7}, 7},  // 7 comes before 9 in the queue; queue 5 3 9
      {{1, 8}, 0},     // nothing listed is queued
      {{0}, 5},        // any: the oldest
      {{1, 3}, 3},
      {{0}, 9},
      {{0}, 0},
  };
  for (ose::SIGSELECT n : {5, 3, 7, 3, 9}) sendToSelf(n);
  // The cases drain one queue, so their order matters: once 3, 7, 5 and 3 are gone, 9 is all that
  // is left for {0}, and the last case finds nothing.
  for (const Case& c : cases) EXPECT_EQ(take(c.sel), c.got);
}

TEST_F(Kernel, SignalsCarrySenderAndSize) {
  SIGNAL* s = ose::alloc(20, 42);
  EXPECT_EQ(s->sig_no, 42u);
  EXPECT_EQ(ose::sigsize(&s), 20u);
  ose::PROCESS me = ose::current_process();
  ose::send(&s, me);
  const ose::SIGSELECT any[] = {0};
  SIGNAL* r = ose::receive(any);
  EXPECT_EQ(ose::sender(&r), me);
  EXPECT_EQ(ose::sigsize(&r), 20u);
  ose::free_buf(&r);
  EXPECT_EQ(r, nullptr);
}

TEST_F(Kernel, MisusedBuffersFault) {
  SIGNAL* s = ose::alloc(4, 1);
  // free_buf clears the pointer it is given, so a second free can only be tried through a copy
  // kept from before.
  SIGNAL* copy = s;
  ose::free_buf(&s);
  EXPECT_THROW(ose::free_buf(&copy), ose::Fault);
  SIGNAL* none = nullptr;
  EXPECT_THROW(ose::send(&none, ose::current_process()), ose::Fault);

  SIGNAL* mine = ose::alloc(4, 2);
  // The other thread does not own the buffer. The refused free must leave it intact, since its
  // owner frees it next.
  std::thread other([&] { EXPECT_THROW(ose::free_buf(&mine), ose::Fault); });
  other.join();
  ose::free_buf(&mine);
}

TEST_F(Kernel, SignalToAMissingProcessIsFreed) {
  SIGNAL* s = ose::alloc(4, 1);
  ose::send(&s, 0xDEAD);
  EXPECT_EQ(ose::buffers_live(), 0u);
}

TEST_F(Kernel, ProcessesExchangeSignalsAndIdleIsSeen) {
  ose::PROCESS me = ose::current_process();
  std::atomic<int> served{0};
  ose::PROCESS echo = ose::create_process("echo", [&] {
    const ose::SIGSELECT any[] = {0};
    for (;;) {
      SIGNAL* s = ose::receive(any);
      ose::PROCESS from = ose::sender(&s);
      ose::send(&s, from);
      ++served;
    }
  }, 20, 0x1000);
  EXPECT_EQ(ose::process_name(echo), "echo");
  for (int i = 0; i < 3; ++i) {
    SIGNAL* s = ose::alloc(8, 100 + i);
    ose::send(&s, echo);
  }
  // served is raised after the reply is sent, so a queued reply does not prove the count; waiting
  // until echo blocks again does.
  ASSERT_TRUE(ose::wait_idle(echo));
  EXPECT_EQ(served, 3);
  EXPECT_EQ(ose::queued(me), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(take({0}), ose::SIGSELECT(100 + i));

  ose::kill_proc(echo);  // unwinds the blocked receive
  EXPECT_FALSE(ose::process_exists(echo));
}

TEST_F(Kernel, StopOfOwnProcessWaitsUntilKilledAndEndsIdle) {
  std::atomic<bool> after{false};
  ose::PROCESS p = ose::create_process("stopper", [&] {
    ose::stop(ose::current_process());
    after = true;
  }, 20, 0x1000);
  EXPECT_TRUE(ose::wait_idle(p));
  ose::kill_proc(p);
  EXPECT_FALSE(after);
}

TEST_F(Kernel, AnExceptionEndsOnlyItsProcess) {
  ose::PROCESS p = ose::create_process("thrower", [] { throw std::runtime_error("boom"); }, 20, 0x1000);
  EXPECT_TRUE(ose::wait_idle(p));
  EXPECT_FALSE(ose::process_exists(p));
  EXPECT_EQ(ose::debug_take(), "ose: process thrower ended by an exception: boom\n");
  ose::kill_proc(p);
}

// A process's thread holds SIGINT, SIGTERM and SIGHUP: the program running
// the kernel handles them on its own thread (nandjob removes its
// temporaries there), never beside it on a process's thread. The creator's
// own mask is left as it was.
TEST_F(Kernel, ProcessesLeaveTheStopSignalsToTheirCreator) {
  // -1 would show that the body never ran; 3 needs sigismember to give 1 for all three signals.
  std::atomic<int> held{-1};
  ose::PROCESS p = ose::create_process("masked", [&] {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    held = sigismember(&now, SIGINT) + sigismember(&now, SIGTERM) + sigismember(&now, SIGHUP);
  }, 20, 0x1000);
  EXPECT_TRUE(ose::wait_idle(p));
  ose::kill_proc(p);
  EXPECT_EQ(held, 3);
  sigset_t mine;
  pthread_sigmask(SIG_SETMASK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGTERM));
}

TEST_F(Kernel, TimedReceiveGivesUp) {
  const ose::SIGSELECT any[] = {0};
  EXPECT_EQ(ose::receive_w_tmo(5, any), nullptr);
}

TEST_F(Kernel, DelayAdvancesTheVirtualClockAndTellsTheListener) {
  uint32_t heard = 0;
  ose::set_delay_listener([&](uint32_t us) { heard += us; });
  // This is 2^32 - 4096, so adding 10 ms (10000 us) wraps the clock to 5904.
  ose::set_clock_us(0xFFFFF000u);
  ose::delay(10);
  EXPECT_EQ(heard, 10000u);
  EXPECT_EQ(ose::clock_us(), 0xFFFFF000u + 10000u);  // wraps at 32 bits
  ose::advance_us(7);
  EXPECT_EQ(heard, 10007u);
  // The listener refers to the local heard, so it is dropped before heard goes out of scope.
  ose::set_delay_listener({});
  ose::set_clock_us(0);
}

TEST_F(Kernel, HeapCountsAndFailsOnRequest) {
  void* a = ose::heap_alloc(16);
  // The count starts from this call: b is the first allocation and succeeds, the second returns
  // null, and c succeeds again. The failed one is not live, which leaves three.
  ose::heap_fail_at(2);
  void* b = ose::heap_alloc(16);
  EXPECT_EQ(ose::heap_alloc(16), nullptr);
  void* c = ose::heap_alloc(16);
  EXPECT_EQ(ose::heap_live(), 3u);
  ose::heap_free(a);
  ose::heap_free(b);
  ose::heap_free(c);
  ose::heap_free(nullptr);
  EXPECT_EQ(ose::heap_live(), 0u);
  int x = 0;
  EXPECT_THROW(ose::heap_free(&x), ose::Fault);
}

TEST_F(Kernel, DebugChannelKeepsFormattedAndRawText) {
  ose::dbgprintf("n=%d %s\n", 5, "x");
  ose::dbgwrite("raw %d\n");
  EXPECT_EQ(ose::debug_take(), "n=5 x\nraw %d\n");
  EXPECT_EQ(ose::debug_take(), "");
}

}  // namespace
