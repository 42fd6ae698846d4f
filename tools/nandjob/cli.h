// The command line of nandjob: options, help, and the whole command as a
// function, so that tests run it as users do.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace nandjob {

struct Options {
  std::string jobFile;  // empty: the built-in default job
  std::string jsonFile;
  std::string stateDir;
  std::string dumpDir;
  bool debug = false;
  bool help = false;
};

// Throws Error (exit status 2) on bad usage.
Options parseOptions(const std::vector<std::string>& args);
const char* helpText();

// Runs the command: the report goes to out, errors and the progress line to
// err (the progress line only when progress is true). Returns the exit status.
int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress);

}  // namespace nandjob
