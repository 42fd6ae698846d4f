// The module's process and its start-up handshake with the host.
//
// Signals (the first word is the signal number):
//  - 3, host to module: LmProgApiSignal, the host programming API object;
//  - 3, module to the sender of the host's 3: LmAlgorithmSignal, the
//    algorithm's KSAlgorithm part;
//  - 4, host to module (any size): destroy the algorithm;
//  - 4, module to the sender: LmDestroySignal.
#pragma once

#include <functional>

#include "KSAlgorithm.h"
#include "ose.h"

constexpr ose::SIGSELECT LM_SIG_PROGAPI = 3;
constexpr ose::SIGSELECT LM_SIG_DESTROY = 4;

struct LmProgApiSignal {
  ose::SIGSELECT sig_no;
  ProgAPI* prog_api_p;
};

struct LmAlgorithmSignal {
  ose::SIGSELECT sig_no;
  KSAlgorithm* alg_p;
};

struct LmDestroySignal {
  ose::SIGSELECT sig_no;
};

union SIGNAL {
  ose::SIGSELECT sig_no;
  LmProgApiSignal prog_api;
  LmAlgorithmSignal algorithm;
  LmDestroySignal destroy;
};

// Builds this build's algorithm object (in the object pool); NULL when it
// could not be built. Defined by the device definition unit.
KSAlgorithm* AlgoCreate();

// Entry of the module's main process.
extern "C" void lm_alg_main();

// The handshake with the algorithm of AlgoCreate; serves forever.
void LmAlgInit();

// The handshake and serving loop over the algorithm that create builds:
//  1. create; on NULL a debug line, then straight to 3;
//  2. wait for a signal 3 of full size (a short one is an unknown signal),
//     hand the API to the algorithm and answer the sender with the algorithm.
//     When handing over raises an error report, the buffer is freed, a debug
//     line written and the loop goes on to 3 without an answer;
//  3. forever: signal 4 destroys the algorithm (if any) and is answered; once
//     the algorithm was handed to a process, only that process's signal 4
//     counts. Any other signal is logged as unknown and dropped.
void LmAlgServe(const std::function<KSAlgorithm*()>& create);
