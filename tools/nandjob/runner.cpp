#include "runner.h"

#include "error.h"

namespace nandjob {

Report runJob(const Job&, const Image&, const RunOptions&) {
  throw Error("the simulated programmer is not part of this build yet");
}

}  // namespace nandjob
