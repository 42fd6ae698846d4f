// Runs a job on a freshly built simulated programmer: the FPGA and four NAND
// devices, the host stand-in playing the host firmware, and the real load
// module behind the start-up handshake.
#pragma once

#include <ostream>
#include <string>

#include "image.h"
#include "job.h"
#include "outputs.h"
#include "report.h"

namespace nandjob {

struct RunOptions {
  bool debug = false;      // keep the debug channel in the report
  std::string stateDir;    // load devices from here before the job, save them after it
  std::string dumpDir;     // write raw dumps here after the job
  std::ostream* progress = nullptr;  // where the progress line goes (a terminal), or none
};

// Throws Error when the state directory holds devices that cannot be
// loaded. Every file the job writes (read windows, state, dumps) goes
// through outputs, which the caller commits.
Report runJob(const Job& job, const Image& image, const RunOptions& options, Outputs& outputs);

}  // namespace nandjob
