// The real NAND algorithm of this build (AlgoCreate) on the stand-in
// programmer: four sockets behind the FPGA model, driven through the host
// stand-in, with the module's services layer fresh for each case.
//
// RecordingScheme (unique ID kRecordingSchemeID) is a Skip scheme that logs
// the engine's calls into its slots and answers as the case configures it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BBMgr_Skip.h"
#include "SAM_K9F4G08U0A_TSOP48.h"
#include "common/bus_trace.h"
#include "common/standin_fixture.h"
#include "lm_alg.h"
#include "stdnand.h"

namespace engine_test {

using testing_support::BusTrace;
using testing_support::Cycle;

// Socket index i is host socket 4 - i.
constexpr int kSocket1 = 3;
constexpr int kSocket2 = 2;
constexpr int kSocket3 = 1;
constexpr int kSocket4 = 0;

constexpr u32 kRecordingSchemeID = 0xFE;

using Lanes = std::array<u8, 4>;

struct SchemeConfig {
  int blocksToMarkResult = 2;
  std::array<std::vector<u32>, 4> newBad;  // handed out by GetBlocksToMarkBad
  int style = 0;
  int getBadBlockInfo = 0;                 // answer of BB_GetBadBlockInfo
  std::vector<u8> table;                   // what BB_GetBadBlockInfo writes (when answering 1)
  std::vector<u16> specialMark;            // empty = no special mark
  int badBlocksReadNotify = 0;
  int reportBadBlockAnswer = 0;
  // Table style: pages to read as {block, page}; the raw words read are kept.
  std::vector<std::pair<int, int>> tablePages;
  std::vector<std::array<std::vector<u16>, 4>> tableRead;
  // Page-check style: pages per block, page, expected data and mask per word;
  // the per-word results of each analysed page are kept.
  int markPages = 0;
  int markPage = 0;
  u16 markData = 0xFFFF;
  u16 markMask = 0xFFFF;
  std::function<u16(int blk, const u16* res)> analyse;
};

class RecordingScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  static SchemeConfig config;
  static std::vector<std::string> calls;

  void Initialize() override;
  void NewImageDataNotify() override;
  int GetBlocksToMarkBad(int cnt[4], u32* lists[4], u8* buf, int* out) override;
  void CleanUpGetBlocksToMarkBad(int* cnt, u32** lists) override;
  void NewDevicesNotify() override;
  int ReportBadBlock(u16 dutMask, u32 block) override;
  int ReportBackBadBlock(u8* table) override;
  void PostBadBlockInfo() override;
  bool BadBlocksReadNotify() override;
  int HasSpecialBBmark() override;
  u16* GetSpecialBBmark() override;
  int BB_QueryStyle() override;
  int BB_InitialHandleBBMark() override;
  int BB_TableGetNumPages() override;
  int BB_TableQueryPage(int i, int& blk, int& pg) override;
  int BB_TableAnalyzeResult(int i, u16** bufs) override;
  int BB_GetBadBlockInfo(u8* table) override;
  int BB_MarkGetNumPages(int blk) override;
  int BB_MarkQueryPage(int i, int blk, int& pg, u16* data, u16* mask) override;
  u16 BB_MarkAnalyzePageResult(int i, int blk, u16* res) override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<RecordingScheme>(p); }

 private:
  std::array<std::vector<u32>, 4> handedOut_;
};

struct Rig {
  using Factory = std::function<StdNand*()>;
  explicit Rig(const fpga::ProgrammerConfig& config, const Factory& factory = {});
  ~Rig();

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
  void SetUp() override {
    RecordingScheme::config = SchemeConfig();
    RecordingScheme::calls.clear();
  }
  void Build(const fpga::ProgrammerConfig& config = StandardFpga(), const Rig::Factory& factory = {}) {
    trace.reset();
    rig.reset();
    rig = std::make_unique<Rig>(config, factory);
  }
  // Initialize with only the setting the scheme factory requires.
  void Init(u32 scheme = 1) {
    api().setSetting("Bad block handling type", scheme);
    alg().Initialize();
  }
  // Initialize and PowerUp on healthy sockets; the host's records of it are
  // left behind.
  void PoweredUp(u32 scheme = 1) {
    Init(scheme);
    ASSERT_EQ(alg().PowerUp(), 0);
    misComparesBefore = api().misCompares().size();
  }
  size_t NewMisCompares() const { return api().misCompares().size() - misComparesBefore; }
  void StartTrace() { trace = std::make_unique<BusTrace>(rig->standIn.fpga()); }
  void TearDown() override {
    trace.reset();
    rig.reset();
  }

  host::Host& api() const { return rig->api(); }
  StdNand& alg() { return *rig->alg; }
  nand::Device& socket(int index) { return rig->socket(index); }
  const u8* table() const { return rig->alg->m_PrimaryBadBlockInfo_p; }
  std::string lastError() const { return rig->standIn.lastError(); }
  u32 lastErrorCode() const { return rig->standIn.lastErrorCode(); }
  bool Logged(const std::string& line) const { return rig->standIn.logged(line); }
  size_t LogCount(const std::string& prefix) const { return rig->standIn.logCount(prefix); }

  std::unique_ptr<Rig> rig;
  std::unique_ptr<BusTrace> trace;
  size_t misComparesBefore = 0;
};

}  // namespace engine_test
