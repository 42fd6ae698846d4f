// nandjob's one error type and its exit statuses.
#pragma once

#include <stdexcept>
#include <string>

namespace nandjob {

// Exit statuses of the command (also the result of run()).
enum ExitStatus : int {
  kExitPassed = 0,        // every operation passed on every socket
  kExitSocketFailed = 1,  // at least one socket failed
  kExitUsage = 2,         // bad usage, bad job file, or a file nandjob cannot read or write
  kExitFatal = 3,         // the module reported a fatal error
};

// A problem nandjob reports itself: a one-line message for the user (naming
// the file, the key or line, and what is wrong) and the exit status.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, int status = kExitUsage)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace nandjob
