// The NAND algorithm of this build on the stand-in programmer (four sockets
// behind the FPGA model, driven through the host stand-in), for the erase,
// blank-check, program, verify, read and bad-block-marking operations.
//
// Images are small (a few blocks) and the host's erase and program maps are
// cut to them, so that whole-device passes stay short. TestScheme (unique ID
// kTestSchemeID) is the Skip scheme with the hooks a case needs: its own
// translations, per-socket pages, budgets, pre-programmed blocks, new bad
// blocks and the first-program wishes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BBMgr_Skip.h"
#include "SAM_K9F4G08U0A_TSOP48.h"
#include "common/bus_trace.h"
#include "common/standin_fixture.h"
#include "lm_alg.h"
#include "stdnand.h"

namespace ops_test {

constexpr u32 kPageBytes = 2112;
constexpr u32 kPages = 64;
constexpr u32 kBlockBytes = kPageBytes * kPages;
constexpr u32 kMarkByte = 2048;  // spare byte 0: the bad-block mark
constexpr u32 kEraseSlack = 8;

// Socket index of socket number n (index i is socket 4 - i).
constexpr int Index(int socket) { return 4 - socket; }
constexpr u8 Bit(int socket) { return static_cast<u8>(1u << Index(socket)); }

constexpr u32 kTestSchemeID = 0xFD;

// Pseudo-random pages, 0xFF at the mark byte of every page (an image must
// not carry a bad-block mark).
std::vector<u8> MakeImage(u32 blocks, u32 seed = 1);

struct SchemeHooks {
  // After the Skip translation; may change any socket's block.
  std::function<void(u32 log, u32 phys[4])> translate;
  // Replaces the page data of a page when it returns true.
  std::function<bool(u32 blk, u32 pg, BadBlockMgr::DATA_MODE_E& mode, u8* data[4])> page;
  // Replaces a read page's destination when it returns true.
  std::function<bool(u32 blk, u32 pg, u8*& data)> readPage;
  std::vector<u16> specialMark;  // the scheme's mark code list; empty = none
  int errorBitsPerSector = -1;
  int errorBitsPerBlock = -1;
  int fillZeros = 0;
  int eraseBeforeFill = 0;
  int disturbBlankCheck = 0;
  int needBBMErase = 0;
  std::vector<u32> preProg;  // image blocks to pre-program; beyond the image = the device's last block
  int blocksToMarkResult = 2;
  std::array<std::vector<u32>, 4> newBad;
  int markPages = 1;
  std::vector<u8> markPage;  // written into the mark page buffer; empty = 0x00 at the mark byte
};

class TestScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  static SchemeHooks hooks;

  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  void PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) override;
  int HasSpecialBBmark() override { return hooks.specialMark.empty() ? 0 : 1; }
  u16* GetSpecialBBmark() override { return hooks.specialMark.empty() ? nullptr : hooks.specialMark.data(); }
  int ErrorBitsAllowedPerSector(int) override { return hooks.errorBitsPerSector; }
  int TotallyErrorBitsAllowedInBlock(int) override { return hooks.errorBitsPerBlock; }
  int FillBadBlocksWithZeros() override { return hooks.fillZeros; }
  int EraseBadBlockBeforeFillWithZeros() override { return hooks.eraseBeforeFill; }
  int BBMDisturbBlankCheck() override { return hooks.disturbBlankCheck; }
  int NeedBBMStyleErase() override { return hooks.needBBMErase; }
  u32 GetNumBlocksPreProg() override { return static_cast<u32>(hooks.preProg.size()); }
  int GetPreProgBlock(u32 i, u32* blk) override;
  int GetBlocksToMarkBad(int cnt[4], u32* lists[4], u8* buf, int* out) override;
  void CleanUpGetBlocksToMarkBad(int* cnt, u32** lists) override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<TestScheme>(p); }

 private:
  std::array<std::vector<u32>, 4> handedOut_;
};

constexpr auto BLANKCHECK = AlgorithmTypes::BLANKCHECK;
constexpr auto ERASE = AlgorithmTypes::ERASE;
constexpr auto PROGRAM = AlgorithmTypes::PROGRAM;
constexpr auto VERIFY = AlgorithmTypes::VERIFY;
constexpr auto READ = AlgorithmTypes::READ;

// An expected failure report; data -1 = any.
struct Report {
  AlgorithmTypes::DEV_OP_E op;
  u8 mask;
  u32 address;
  int data = -1;
};

// The FPGA kinds whose paths differ: gang port only, and page engine.
struct PathCase {
  const char* name;
  u32 version;
  bool engine;
};
constexpr PathCase kPaths[] = {
    {"standard", fpga::kind::kStandard, false},
    {"engine", fpga::kind::kF111Rev3, true},
};

inline fpga::ProgrammerConfig Fpga(u32 version) {
  fpga::ProgrammerConfig c;
  c.fpga.version = version;
  return c;
}

struct OpsTest : ::testing::Test {
  static constexpr u32 kStandard = fpga::kind::kStandard;
  static constexpr u32 kEngine = fpga::kind::kF111Rev3;

  void SetUp() override { TestScheme::hooks = SchemeHooks(); }
  void TearDown() override;

  // A fresh programmer; the algorithm is built by AlgoCreate unless the
  // factory builds another.
  void Build(const fpga::ProgrammerConfig& config, std::function<StdNand*()> factory = {});
  void Build(u32 version) { Build(Fpga(version)); }
  // Initialize with the scheme and these settings (on top of earlier ones).
  void Init(u32 scheme = 1, const std::map<std::string, u32>& settings = {});
  // Host maps cut to the first `blocks` blocks (program) and, for erase, to
  // them, kEraseSlack more and the blocks past the scheme's range (which
  // erase always takes).
  void Limit(u32 blocks);
  // Power-up that must pass.
  void PowerUp();
  // A memory window over image blocks [first, first + count).
  ImagePageInfo Window(std::vector<u8>& image, u32 first, u32 count);
  int Program(std::vector<u8>& image, u32 blocks);
  // A page of the image, and one made free (all 0xFF).
  static u8* Page(std::vector<u8>& image, u32 block, u32 page) {
    return image.data() + (size_t(block) * kPages + page) * kPageBytes;
  }
  static void MakeFree(std::vector<u8>& image, u32 block, u32 page) {
    std::fill(Page(image, block, page), Page(image, block, page) + kPageBytes, 0xFF);
  }
  int Verify(std::vector<u8>& image, u32 blocks);
  // Reads through the single-socket port of the socket, as the host does.
  int Read(std::vector<u8>& window, u32 blocks, int socket);

  host::Host& api() { return standIn->api; }
  StdNand& alg() { return *algo; }
  nand::Device& socket(int n) { return standIn->socket(Index(n)); }
  fpga::Fpga& fpga() { return standIn->fpga(); }
  const std::vector<host::MisCompareReport>& reports() const { return standIn->api.misCompares(); }
  // The reports as "(op, mask, address, data)" lines, for failure messages.
  std::string Reports() const;
  ::testing::AssertionResult ReportsAre(const std::vector<Report>& want) const;
  // Build, Init (with settings), Limit(blocks) and PowerUp.
  void Start(const PathCase& path, u32 blocks, const std::map<std::string, u32>& settings = {}, u32 scheme = 1);
  u32 lastErrorCode() const { return standIn->lastErrorCode(); }
  std::string lastError() const { return standIn->lastError(); }
  bool Logged(const std::string& line) const { return standIn->logged(line); }
  size_t LogCount(const std::string& prefix) const { return standIn->logCount(prefix); }

  // Block b of socket n holds image block l, page by page.
  ::testing::AssertionResult Holds(int n, u32 b, const std::vector<u8>& image, u32 l);
  // Every image block on socket n where the Skip scheme places it, past the
  // socket's factory bad blocks.
  ::testing::AssertionResult HoldsImage(int n, const std::vector<u8>& image, const std::vector<u32>& bad = {});
  bool PageErased(int n, u32 block, u32 page);

  std::unique_ptr<testing_support::StandIn> standIn;
  StdNand* algo = nullptr;
  DEVPARMS saved = {};
};

// A row of a failure table: the fault the case injects, the operation's
// result and the reports it leaves.
struct FaultCase {
  const char* name;
  std::function<void(OpsTest&)> fault;
  int result;
  std::vector<Report> reports;
};
// The same with settings, and the reports of each path.
struct PathFaultCase {
  const char* name;
  std::map<std::string, u32> settings;
  std::function<void(OpsTest&)> fault;
  int result;
  std::vector<Report> standard;
  std::vector<Report> engine;
};

// Physical block of image block l on a socket with these bad blocks (Skip).
u32 SkipPlaced(u32 l, const std::vector<u32>& bad);

}  // namespace ops_test
