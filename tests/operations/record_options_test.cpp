// Device record options this build's records leave unset: one device reset
// at the end of an erase, the program status read after every page, and a
// sector bias between device blocks and the host's sector numbers.
#include "ops_fixture.h"

namespace ops_test {
namespace {

using testing_support::BusTrace;
using testing_support::Cycle;

constexpr u32 kBlocks = 4;

size_t Commands(const BusTrace& trace, u16 command) {
  size_t n = 0;
  for (const Cycle& c : trace.cycles) n += c.kind == Cycle::Command && c.value == command;
  return n;
}

TEST_F(OpsTest, EraseResetsAfterEveryBlockOrOnceAtTheEnd) {
  struct Case {
    const char* what;
    u32 flags2, flags3;
    bool once;
  } cases[] = {
      {"full erase", 0, 0, false},
      {"full erase, one reset", 0x8, 0, true},
      {"erase along the scheme", 0, 0x1, false},
      {"erase along the scheme, one reset", 0x8, 0x1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(kPaths[0], kBlocks);
    _parms.flags2 |= c.flags2;
    _parms.flags3 |= c.flags3;
    BusTrace trace(fpga());
    EXPECT_EQ(alg().Erase(), 0);
    const size_t erases = Commands(trace, 0x60);
    EXPECT_GE(erases, kBlocks);
    EXPECT_EQ(Commands(trace, 0xFF), c.once ? 1 : erases);
    // Each reset follows its erase; the single one ends the operation.
    size_t lastErase = 0, lastReset = 0;
    for (size_t i = 0; i < trace.cycles.size(); ++i) {
      if (trace.cycles[i].kind != Cycle::Command) continue;
      if (trace.cycles[i].value == 0x60) lastErase = i;
      if (trace.cycles[i].value == 0xFF) lastReset = i;
    }
    EXPECT_GT(lastReset, lastErase);
    EXPECT_TRUE(ReportsAre({}));
  }
}

TEST_F(OpsTest, TheSingleResetAfterEraseFailingFailsTheErase) {
  Start(kPaths[0], kBlocks);
  _parms.flags2 |= 0x8;
  for (int n = 1; n <= 4; ++n) socket(n).faults().stuckBusy = nand::bit(nand::OpKind::Reset);
  EXPECT_EQ(alg().Erase(), OP_ERASE_FAIL);
  for (int n = 1; n <= 4; ++n) EXPECT_GE(socket(n).eraseCount(), kBlocks) << "every block was erased first";
}

// With the status read after every page, a page whose program fails on every
// socket ends the block at once; otherwise its status is read once the next
// page's data has been fetched.
TEST_F(OpsTest, StatusPerPageEndsTheBlockAtTheFailingPage) {
  for (const bool perPage : {false, true}) {
    SCOPED_TRACE(perPage ? "status after every page" : "status before the next page");
    std::vector<std::pair<u32, u32>> asked;
    TestScheme::hooks.page = [&asked](u32 blk, u32 pg, BadBlockMgr::DATA_MODE_E&, u8**) {
      asked.push_back({blk, pg});
      return false;
    };
    Start(kPaths[0], kBlocks, {}, kTestSchemeID);
    if (perPage) _parms.flags1 |= 0x1000;
    for (int n = 1; n <= 4; ++n) socket(n).faults().programFail.push_back({1, 5, false});
    std::vector<u8> image = MakeImage(kBlocks);
    EXPECT_EQ(Program(image, kBlocks), OP_PROGRAM_FAIL);
    EXPECT_TRUE(ReportsAre({{PROGRAM, 0xF, 0x1005, 0xC0}}));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), (std::pair<u32, u32>{1, perPage ? 5u : 6u}));
  }
}

// A sector bias of the test's own record: device block b is host sector
// b + 100 on every path, in every map query and change.
TEST_F(OpsTest, SectorBiasNumbersTheHostsSectorsOnEveryPath) {
  constexpr u32 kBias = 100;
  StdNandParamsPins params = alg_params;
  params.sector_bias = kBias;
  for (const PathCase& path : kPaths) {
    SCOPED_TRACE(path.name);
    std::vector<u8> image = MakeImage(kBlocks);
    TestScheme::hooks.preProg = {2};
    Build(Fpga(path.version), [&params] {
      return StdNand::CreateObj(&_parms, _pins, _sects, &params, 0, 0, 0, 0, 0, false);
    });
    api().setImage(image);
    Init(kTestSchemeID);
    // The program map holds host sectors 100-103 but 101; the unbiased
    // numbers of the same blocks stay enabled.
    for (u32 s = kBlocks + kBias; s < 4096 + kBias; ++s) api().setSectorEnabled(1, s, false);
    api().setSectorEnabled(1, kBias + 1, false);
    PowerUp();
    ASSERT_EQ(Program(image, kBlocks), 0);
    for (u32 b = 0; b < kBlocks; ++b) {
      if (b == 1) {
        for (u32 p = 0; p < kPages; ++p) EXPECT_TRUE(PageErased(1, b, p)) << "block 1 page " << p;
      } else {
        EXPECT_TRUE(Holds(1, b, image, b)) << "block " << b;
      }
    }
    // The pre-programmed block left the map under its host sector.
    EXPECT_FALSE(api().SectorEnableGet(1, kBias + 2));
    EXPECT_TRUE(api().SectorEnableGet(1, 2));
    EXPECT_EQ(Verify(image, kBlocks), 0);
    EXPECT_TRUE(ReportsAre({}));

    // Blank check of host sector 101 alone: block 1 is erased.
    for (u32 b = 0; b < kBlocks; ++b) api().setSectorEnabled(1, kBias + b, b == 1);
    EXPECT_EQ(alg().BlankCheck(), 0);
    EXPECT_TRUE(ReportsAre({}));

    // The next power-up puts the pre-programmed block back.
    api().setSectorEnabled(1, kBias + 2, false);
    PowerUp();
    EXPECT_TRUE(api().SectorEnableGet(1, kBias + 2));
    TearDown();
    TestScheme::hooks = SchemeHooks();
  }
}

}  // namespace
}  // namespace ops_test
