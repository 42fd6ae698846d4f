#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
  // A reader gone from standard output is a report that cannot be written:
  // exit 2 with the outputs' temporaries removed, not a death by SIGPIPE
  // that leaves them behind.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return nandjob::runCommand(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
}
