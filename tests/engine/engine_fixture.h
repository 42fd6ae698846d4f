// The real NAND algorithm of this build (AlgoCreate) on the stand-in
// programmer: four sockets behind the FPGA model, driven through the host
// stand-in, with the module's services layer fresh for each case.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SAM_K9F4G08U0A_TSOP48.h"
#include "lm_alg.h"
#include "common/standin_fixture.h"
#include "stdnand.h"

namespace engine_test {

// Socket index i is host socket 4 - i.
constexpr int kSocket1 = 3;
constexpr int kSocket2 = 2;
constexpr int kSocket3 = 1;
constexpr int kSocket4 = 0;

struct Rig {
  explicit Rig(const fpga::ProgrammerConfig& config) : standIn(config) {
    bDisable_HF = false;
    saved = _parms;
    savedCodes.assign(default_BBmark_16bitsmallpage, default_BBmark_16bitsmallpage + kDefaultBBmarkCodes);
    KSAlgorithm* ks = AlgoCreate();
    alg = static_cast<StdNand*>(ks);
    alg->ProgApiPtrSet(&standIn.api);
  }
  ~Rig() {
    KSAlgorithm::AlgorithmDestruct(alg);
    _parms = saved;
    std::copy(savedCodes.begin(), savedCodes.end(), default_BBmark_16bitsmallpage);
    bDisable_HF = false;
  }

  host::Host& api() { return standIn.api; }
  nand::Device& socket(int index) { return standIn.socket(index); }

  testing_support::StandIn standIn;
  StdNand* alg = nullptr;
  DEVPARMS saved;
  std::vector<u16> savedCodes;
};

inline fpga::ProgrammerConfig StandardFpga() {
  fpga::ProgrammerConfig c;
  c.fpga.version = fpga::kind::kStandard;
  return c;
}

struct EngineTest : ::testing::Test {
  void Build(const fpga::ProgrammerConfig& config = StandardFpga()) {
    rig.reset();
    rig = std::make_unique<Rig>(config);
  }
  // Initialize with only the setting the scheme factory requires.
  void Init(u32 scheme = 1) {
    api().setSetting("Bad block handling type", scheme);
    alg().Initialize();
  }
  host::Host& api() { return rig->api(); }
  StdNand& alg() { return *rig->alg; }
  nand::Device& socket(int index) { return rig->socket(index); }
  std::string lastError() const { return rig->standIn.lastError(); }
  bool Logged(const std::string& line) const {
    for (const auto& l : rig->standIn.api.eventLog())
      if (l == line) return true;
    return false;
  }
  size_t LogCount(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& l : rig->standIn.api.eventLog())
      if (l.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }

  std::unique_ptr<Rig> rig;
};

}  // namespace engine_test
