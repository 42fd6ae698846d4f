// nandjob: the command-line host. It builds the simulated programmer (board,
// host API), loads the module and performs the start-up handshake, showing
// the module's debug and event-log lines, then unloads it.
#include <cstdio>
#include <cstring>
#include <string>

#include "board.h"
#include "host.h"
#include "loader.h"
#include "ose.h"

namespace {

// Status 1 covers two cases: the handshake gave a null algorithm, or signal 4 went unanswered.
// Status 3 is for an exception caught in main.
enum Exit { kOk = 0, kNoAlgorithm = 1, kUsage = 2, kLoadFailed = 3 };

void usage(FILE* f) {
  std::fputs("usage: nandjob [--help]\n"
             "Loads the algorithm module on the simulated programmer, hands it the host API\n"
             "(signal 3), unloads it (signal 4) and shows the module's debug and event-log lines.\n",
             f);
}

}  // namespace

int main(int argc, char** argv) {
  // Every pass returns, so the first argument alone decides: "--help x" prints the help with
  // status 0, "x --help" is a usage error with status 2.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      usage(stdout);
      return kOk;
    }
    std::fprintf(stderr, "nandjob: unknown option %s\n", argv[i]);
    usage(stderr);
    return kUsage;
  }

  try {
    // Set before the loader exists, so that debug lines from the module's start are echoed too.
    // Both ways out of the try block set it back to null.
    ose::set_debug_echo(stdout);
    board::Board board;
    host::Host api;
    api.onEventLog([](const std::string& line) { std::printf("event log: %s\n", line.c_str()); });

    host::Loader loader;
    std::printf("nandjob: module %s started (priority %d, stack %u bytes)\n", loader.config().mainName.c_str(),
                loader.config().mainPriority, loader.config().mainStackBytes);
    // May be null; the unload below is attempted all the same.
    KSAlgorithm* alg = loader.handshake(api);
    for (const host::ErrorReport& e : api.errors())
      std::printf("nandjob: error report %u at %s line %u%s%s\n", e.code, e.file.c_str(), e.line,
                  e.hasMessage ? ": " : "", e.message.c_str());
    if (alg)
      std::printf("nandjob: handshake done, algorithm type %u, API type %u\n", alg->AlgoTypeGet(),
                  alg->APITypeGet());
    else
      std::printf("nandjob: the module answered signal 3 with no algorithm\n");
    bool destroyed = loader.destroy();
    std::printf("nandjob: signal 4 %s\n", destroyed ? "answered, module unloaded" : "not answered");
    std::fflush(stdout);
    ose::set_debug_echo(nullptr);
    // Groups as (alg && destroyed) ? kOk : kNoAlgorithm. The module is unloaded by now, so alg is
    // tested for null and not dereferenced.
    return alg && destroyed ? kOk : kNoAlgorithm;
  } catch (const std::exception& e) {
    ose::set_debug_echo(nullptr);
    std::fprintf(stderr, "nandjob: %s\n", e.what());
    return kLoadFailed;
  }
}
