// Threads of the stand-ins (the kernel's processes, the page store's
// helper) leave the stop signals SIGINT, SIGTERM and SIGHUP to the thread
// of the program that runs them: a handler of that program (removing its
// temporaries, say) must not run beside its own thread's work. A thread
// takes its signal mask from its creator, so the signals are held while it
// is created.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace ose {

template <class F>
std::thread startQuietThread(F&& entry) {
  sigset_t stop;
  sigemptyset(&stop);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, s);
  struct Held {
    sigset_t old;
    explicit Held(const sigset_t& set) { pthread_sigmask(SIG_BLOCK, &set, &old); }
    ~Held() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
  } held(stop);
  return std::thread(std::forward<F>(entry));
}

}  // namespace ose
