// A fresh programmer per case on the stand-in hardware: board, FPGA with four
// NAND sockets, and the host API driving them, with the kernel and the
// module's services layer cleared and the host registered with them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "LM_Phapi.h"
#include "board.h"
#include "fpga/fpga.h"
#include "host.h"
#include "loader.h"
#include "ose.h"

namespace testing_support {

struct StandIn {
  explicit StandIn(const fpga::ProgrammerConfig& config = {}, board::Board::Config boardConfig = {})
      : board((reset(), boardConfig)), programmer(config), api(programmer) {
    programmer.streamFrom(api);
    theLM_Phapi.LMRegisterAPI(&api);
  }
  ~StandIn() { reset(); }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  static void reset() {
    host::Loader::resetModuleServices();
    ose::reset();
  }

  fpga::Fpga& fpga() { return programmer.fpga(); }
  nand::Device& socket(int index) { return programmer.socket(index); }
  // The last error report's text ("" when none was made) and code (0).
  std::string lastError() const { return api.errors().empty() ? "" : api.errors().back().message; }
  u32 lastErrorCode() const { return api.errors().empty() ? 0 : api.errors().back().code; }
  // Whether the line was posted to the event log; how many lines begin with prefix.
  bool logged(const std::string& line) const {
    const auto& log = api.eventLog();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  size_t logCount(const std::string& prefix) const {
    const auto& log = api.eventLog();
    return size_t(std::count_if(log.begin(), log.end(),
                                [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; }));
  }

  board::Board board;
  fpga::Programmer programmer;
  host::Host api;
};

}  // namespace testing_support
