/*
 * Plays the loader's side of a signal exchange with an algorithm module: signal 3 hands over the
 * API and brings the algorithm back, signal 4 has it destroyed. Each test builds a loader around a
 * factory, drives it with whole handshakes or raw signals, and then checks the debug log, the
 * number of destructions and the buffers or answers left over. Reading the debug log also empties
 * it, so a test takes it early when only later lines matter.
 */
#include <gtest/gtest.h>

#include <thread>

#include "lm_alg.h"
#include "common/programmer_fixture.h"

namespace {

using testing_support::PoolAlgorithm;
using testing_support::ProgrammerFixture;

// Most tests compare these texts whole, spacing included: kUnknown has one space after the colon,
// the other LmAlgInit lines have two.
const char kReceived[] = "LmAlgInit():  Received ptr to ProgAPI\n";
const char kSent[] = "LmAlgInit():  Sent ptr to KSAlgorithm.\n";
const char kUnknown[] = "LmAlgInit(): Received unknown signal\n";
const char kUnable[] = "LmAlgInit():  Unable to create algorithm.\n";
const char kPoolDelete[] = "KSAlg Destruct: manual delete from LM_Phapi buffer\n";

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Takes one queued answer of this number from the test's own queue.
bool takeAnswer(ose::SIGSELECT signo, ose::OSBUFSIZE* size = nullptr) {
  // The first element is how many signal numbers follow.
  const ose::SIGSELECT sel[] = {1, signo};
  // With a timeout of 0 this only polls, so an answer must already be queued when the helper is
  // called.
  SIGNAL* s = ose::receive_w_tmo(0, sel);
  if (!s) return false;
  // The size has to be read while the buffer is still owned, before free_buf gives it back.
  if (size) *size = ose::sigsize(&s);
  ose::free_buf(&s);
  return true;
}

struct Handshake : ProgrammerFixture {
  int destroyed = 0;
  host::Loader::Factory factory() {
    // The lambda keeps a pointer to the fixture, so a loader must not outlive it; as a local of
    // the test body it doesn't.
    return [this] { return PoolAlgorithm::create(&destroyed); };
  }
  // Runs after the test body, when its loader is already gone. An answer that a test provoked but
  // did not take fails here.
  void TearDown() override { EXPECT_EQ(ose::queued(ose::current_process()), 0u); }
};

TEST_F(Handshake, HandsTheApiOverAndDestroysOnSignal4) {
  host::Loader loader(factory());
  KSAlgorithm* alg = loader.handshake(api);
  ASSERT_NE(alg, nullptr);
  EXPECT_EQ(alg->AlgoTypeGet(), AlgorithmTypes::ALGO_PAGED);
  EXPECT_EQ(LM_Phapi::m_flashapi_p, &api);
  EXPECT_EQ(LM_Phapi::m_initialized, 1);
  // An exact match, so it also fixes the order: construction, receipt of the API, then the answer.
  EXPECT_EQ(ose::debug_take(), std::string("KSAlgorithm Constructed\n") + kReceived + kSent);

  EXPECT_TRUE(loader.destroy());
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
  EXPECT_EQ(ose::debug_take(), kPoolDelete);
  EXPECT_EQ(ose::buffers_live(), 0u);
}

TEST_F(Handshake, AnswerCarriesTheAlgorithmInAFullSizeSignal) {
  host::Loader loader(factory());
  // The exchange is done by hand here because handshake() returns only the algorithm, not the size
  // and sender of the signal.
  SIGNAL* sig = ose::alloc(sizeof(LmProgApiSignal), LM_SIG_PROGAPI);
  sig->prog_api.prog_api_p = &api;
  ose::send(&sig, loader.module());
  const ose::SIGSELECT sel[] = {1, LM_SIG_PROGAPI};
  SIGNAL* reply = ose::receive_w_tmo(5000, sel);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(ose::sigsize(&reply), sizeof(LmAlgorithmSignal));
  EXPECT_EQ(ose::sender(&reply), loader.module());
  EXPECT_NE(reply->algorithm.alg_p, nullptr);
  ose::free_buf(&reply);
  EXPECT_TRUE(loader.destroy());
}

TEST_F(Handshake, Signal4BeforeSignal3WaitsForTheHandOver) {
  host::Loader loader(factory());
  // Sent before any signal 3, so the module has no API yet and must not act on it.
  loader.sendRaw(LM_SIG_DESTROY, sizeof(LmDestroySignal));
  EXPECT_EQ(ose::queued(loader.module()), 1u);  // stays queued behind the wait for 3
  EXPECT_EQ(destroyed, 0);

  // Compare this pointer with null only. The queued signal 4 is handled right after the answer, so
  // the object is already destroyed.
  EXPECT_NE(loader.handshake(api), nullptr);
  EXPECT_EQ(destroyed, 1);
  ose::OSBUFSIZE size = 0;
  // handshake() leaves the answer to signal 4 in the queue; without this call TearDown would find
  // it.
  EXPECT_TRUE(takeAnswer(LM_SIG_DESTROY, &size));
  EXPECT_EQ(size, sizeof(LmDestroySignal));
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
}

TEST_F(Handshake, Signal4TwiceIsAnsweredTwiceAndDestroysOnce) {
  host::Loader loader(factory());
  ASSERT_NE(loader.handshake(api), nullptr);
  EXPECT_TRUE(loader.destroy());
  // Nothing is left to destroy, yet the sender still gets its answer and does not wait in vain.
  EXPECT_TRUE(loader.destroy());
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(count(ose::debug_take(), kPoolDelete), 1);
}

TEST_F(Handshake, Signal3TwiceIsAnsweredOnce) {
  host::Loader loader(factory());
  KSAlgorithm* alg = loader.handshake(api);
  ASSERT_NE(alg, nullptr);
  host::Host other(api.hardware());
  // The module has stopped taking signal 3, so the second one is logged as unknown and the
  // handshake ends with null.
  EXPECT_EQ(loader.handshake(other), nullptr);
  EXPECT_EQ(count(ose::debug_take(), kUnknown), 1);
  EXPECT_EQ(LM_Phapi::m_flashapi_p, &api);  // the first API stays
  EXPECT_TRUE(loader.destroy());
}

TEST_F(Handshake, FailedCreationLeavesSignal3UnansweredButAnswers4) {
  host::Loader loader([] { return static_cast<KSAlgorithm*>(nullptr); });
  EXPECT_EQ(loader.handshake(api), nullptr);
  std::string debug = ose::debug_take();
  // The failure is logged first, then signal 3 itself falls through to the unknown case. The
  // receipt line is absent.
  EXPECT_EQ(debug, std::string(kUnable) + kUnknown);
  EXPECT_TRUE(loader.destroy());
  EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
}

TEST_F(Handshake, ShortSignal3IsUnknownAndTheRealOneStillWorks) {
  host::Loader loader(factory());
  // Only the signal number fits in this size, no API pointer. The module must go by the size
  // before it reads the field.
  loader.sendRaw(LM_SIG_PROGAPI, sizeof(ose::SIGSELECT));
  EXPECT_EQ(ose::debug_take(), std::string("KSAlgorithm Constructed\n") + kUnknown);
  EXPECT_NE(loader.handshake(api), nullptr);
  EXPECT_TRUE(loader.destroy());
}

TEST_F(Handshake, Signal4FromAStrangerIsDropped) {
  host::Loader loader(factory());
  ASSERT_NE(loader.handshake(api), nullptr);
  ose::debug_take();
  // Starts as true so that the test fails if the thread never gets as far as its check.
  bool strangerAnswered = true;
  // A thread of its own sends under another process identity than the loader, which is what makes
  // it a stranger to the module.
  std::thread stranger([&] {
    SIGNAL* s = ose::alloc(sizeof(LmDestroySignal), LM_SIG_DESTROY);
    ose::send(&s, loader.module());
    // Without this wait the queue could be checked before the module has handled the signal, and a
    // late answer would be missed.
    ose::wait_idle(loader.module());
    strangerAnswered = ose::queued(ose::current_process()) != 0;
  });
  stranger.join();
  EXPECT_FALSE(strangerAnswered);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(ose::debug_take(), kUnknown);
  EXPECT_TRUE(loader.destroy());
  EXPECT_EQ(destroyed, 1);
}

TEST_F(Handshake, UnknownSignalsAreLoggedAndDropped) {
  host::Loader loader(factory());
  ASSERT_NE(loader.handshake(api), nullptr);
  ose::debug_take();
  loader.sendRaw(7, 64);
  EXPECT_EQ(ose::debug_take(), kUnknown);
  // The dropped signal's buffer must be freed by the module, not just ignored.
  EXPECT_EQ(ose::buffers_live(), 0u);
  EXPECT_TRUE(loader.destroy());
}

// The board cannot be recognised: registering the API inside the hand-over
// raises error 37 through the host. The module's process survives it.
using HandshakeOnUnknownBoard = testing_support::UnknownBoardFixture;

TEST_F(HandshakeOnUnknownBoard, ErrorInsideProgApiPtrSetKeepsTheProcessServing) {
  // Declared outside the block so that the counter outlives the loader, whose algorithm writes to
  // it.
  int destroyed = 0;
  {
    host::Loader loader([&] { return PoolAlgorithm::create(&destroyed); });
    EXPECT_EQ(loader.handshake(api), nullptr);
    ASSERT_EQ(api.errors().size(), 1u);
    EXPECT_EQ(api.errors()[0].code, 37u);
    EXPECT_EQ(api.errors()[0].line, 240);
    EXPECT_EQ(api.errors()[0].file, "LM_Phapi");
    EXPECT_EQ(api.errors()[0].message, "unable to determine Controller Board type");
    EXPECT_EQ(LM_Phapi::m_initialized, 0);
    EXPECT_TRUE(ose::process_exists(loader.module()));
    EXPECT_EQ(ose::buffers_live(), 0u);

    // The algorithm was created before the error, so signal 4 still has one object to destroy.
    EXPECT_TRUE(loader.destroy());
    EXPECT_EQ(destroyed, 1);
  }
}

}  // namespace
