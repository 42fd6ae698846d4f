/*
 * Runs the module's one process: it builds the algorithm, trades pointers with the host and then
 * serves signals without end. Only a destroy request changes anything after that.
 */
#include "lm_alg.h"

namespace {

// The kernel's debug forms get no source position from this unit.
const char kNoFile[] = "file_info_unavailable";
constexpr int kNoLine = 0;

// The first element counts the signal numbers that follow; a count of 0 selects every signal.
const ose::SIGSELECT kSelectProgApi[] = {1, LM_SIG_PROGAPI};
const ose::SIGSELECT kSelectAny[] = {0};

void answer(ose::SIGSELECT signo, ose::OSBUFSIZE size, KSAlgorithm* alg, ose::PROCESS to) {
  SIGNAL* out = ose::alloc(size, signo, kNoFile, kNoLine);
  // Only the larger algorithm signal has room for alg_p; a destroy answer is allocated without it.
  if (signo == LM_SIG_PROGAPI) out->algorithm.alg_p = alg;
  ose::send(&out, to, kNoFile, kNoLine);
}

// Returns the process the algorithm was handed to, 0 when handing over failed.
ose::PROCESS handOver(KSAlgorithm* alg) {
  for (;;) {
    // Selects signal 3 alone, so a signal 4 that arrives early stays queued for the loop in
    // LmAlgServe.
    SIGNAL* sig = ose::receive(kSelectProgApi, kNoFile, kNoLine);
    if (ose::sigsize(&sig, kNoFile, kNoLine) < sizeof(LmProgApiSignal)) {
      ose::dbgwrite("LmAlgInit(): Received unknown signal\n");
      ose::free_buf(&sig, kNoFile, kNoLine);
      continue;
    }
    ose::dbgwrite("LmAlgInit():  Received ptr to ProgAPI\n");
    // Read while the buffer still exists, because the answer goes out under this process ID.
    ose::PROCESS from = ose::sender(&sig, kNoFile, kNoLine);
    bool handed = true;
    try {
      alg->ProgApiPtrSet(sig->prog_api.prog_api_p);
    } catch (...) {
      // Already reported to the host; this process must keep serving.
      handed = false;
    }
    if (!handed) {
      ose::free_buf(&sig, kNoFile, kNoLine);
      ose::dbgwrite("LmAlgInit():  Error while handing ptr to ProgAPI, no answer sent.\n");
      return 0;
    }
    answer(LM_SIG_PROGAPI, sizeof(LmAlgorithmSignal), alg, from);
    ose::dbgwrite("LmAlgInit():  Sent ptr to KSAlgorithm.\n");
    ose::free_buf(&sig, kNoFile, kNoLine);
    return from;
  }
}

}  // namespace

void LmAlgServe(const std::function<KSAlgorithm*()>& create) {
  KSAlgorithm* alg = create ? create() : nullptr;
  ose::PROCESS owner = 0;
  if (!alg)
    ose::dbgwrite("LmAlgInit():  Unable to create algorithm.\n");
  else
    owner = handOver(alg);

  for (;;) {
    SIGNAL* sig = ose::receive(kSelectAny, kNoFile, kNoLine);
    ose::PROCESS from = ose::sender(&sig, kNoFile, kNoLine);
    // With owner 0, after a failed build or hand-over, a signal 4 from any process is accepted.
    if (sig->sig_no == LM_SIG_DESTROY && (owner == 0 || from == owner)) {
      if (alg) {
        KSAlgorithm::AlgorithmDestruct(alg);
        // Cleared so that a repeated signal 4 is answered without destroying the object twice.
        alg = nullptr;
      }
      answer(LM_SIG_DESTROY, sizeof(LmDestroySignal), nullptr, from);
    } else {
      ose::dbgwrite("LmAlgInit(): Received unknown signal\n");
    }
    ose::free_buf(&sig, kNoFile, kNoLine);
  }
}

void LmAlgInit() { LmAlgServe(AlgoCreate); }
