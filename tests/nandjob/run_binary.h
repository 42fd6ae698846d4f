// Runs the built nandjob as a user would and captures what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Starts the built program through the shell with its output sent to two files in the caller's
// scratch directory, then reads both back beside the exit status.
struct BinaryRun {
  int status = -1;
  std::string out, err;
};

inline std::string nandjobBinary() { return std::string(NAND_BINARY_DIR) + "/tools/nandjob/nandjob"; }
inline std::string jobsDir() { return std::string(NAND_SOURCE_DIR) + "/tests/nandjob/jobs"; }

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  // A quote cannot be escaped inside single quotes, so it closes them, adds \' and reopens: it's
  // becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// scratch: a directory for the captured output; stdoutTo: where standard
// output goes instead (then out is empty).
inline BinaryRun runNandjob(const std::vector<std::string>& args, const std::string& scratch,
                            const std::string& stdoutTo = "") {
  std::string cmd = shellQuote(nandjobBinary());
  for (const auto& a : args) cmd += " " + shellQuote(a);
  const std::string out = scratch + "/stdout.txt", err = scratch + "/stderr.txt";
  if (!stdoutTo.empty()) std::ofstream(out, std::ios::trunc);
  cmd += " >" + shellQuote(stdoutTo.empty() ? out : stdoutTo) + " 2>" + shellQuote(err) + " </dev/null";
  BinaryRun r;
  int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}
