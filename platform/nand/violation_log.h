// Protocol slips a stand-in saw, as short texts, kept for tests and job
// reports. Bounded so that a runaway loop cannot eat memory.
#pragma once

#include <string>
#include <vector>

namespace nand {

class ViolationLog {
 public:
  static constexpr size_t kMaxEntries = 1000;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  const std::vector<std::string>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

 private:
  std::vector<std::string> entries_;
};

}  // namespace nand
