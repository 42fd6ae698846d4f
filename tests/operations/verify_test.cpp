// Verify and read: the bit-error budgets per page and per block, per-socket
// compares, the engine's results (collected once, at the page compared),
// failure paths on both paths, and reads into the host's window.
#include <cstring>

#include "ops_fixture.h"

namespace ops_test {
namespace {

constexpr u32 kBlocks = 4;

struct Flip {
  u32 byte;
  u8 mask;
};

struct BudgetCase {
  const char* name;
  std::map<std::string, u32> settings;
  int schemeBits;           // ErrorBitsAllowedPerSector; -1 = no limit of its own
  std::vector<Flip> flips;  // on socket 3, block 2 page 4
  bool fails;
};

TEST_F(OpsTest, PageBudgetIsTheSmallerOfSchemeAndSetting) {
  const BudgetCase cases[] = {
      {"no setting: one bit fails", {}, -1, {{10, 0x01}}, true},
      {"no setting, the scheme allows 4", {}, 4, {{10, 0x01}}, true},
      {"setting 8, scheme 4: 4 bits pass", {{"Error bits allowed in one page", 8}}, 4, {{10, 0x0F}}, false},
      {"setting 8, scheme 4: 5 bits fail", {{"Error bits allowed in one page", 8}}, 4, {{10, 0x0F}, {11, 0x01}}, true},
      {"setting 2, scheme 4: 2 bits pass", {{"Error bits allowed in one page", 2}}, 4, {{10, 0x81}}, false},
      {"setting 2, scheme 4: 3 bits fail", {{"Error bits allowed in one page", 2}}, 4, {{10, 0x07}}, true},
      {"setting 2: two bytes of one bit pass",
       {{"Error bits allowed in one page", 2}},
       -1,
       {{0, 0x01}, {2111, 0x80}},
       false},
      {"setting 2: three bytes of one bit fail",
       {{"Error bits allowed in one page", 2}},
       -1,
       {{0, 0x01}, {700, 0x10}, {2111, 0x80}},
       true},
  };
  std::vector<u8> image = MakeImage(kBlocks);
  for (const PathCase& path : kPaths) {
    for (const BudgetCase& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.name);
      TestScheme::hooks.errorBitsPerSector = c.schemeBits;
      Start(path, kBlocks, c.settings, kTestSchemeID);
      EXPECT_EQ(Program(image, kBlocks), 0);
      for (const Flip& f : c.flips) socket(3).faults().bitFlips.push_back({2, 4, f.byte, f.mask, true});
      EXPECT_EQ(Verify(image, kBlocks), 0);
      if (c.fails) {
        EXPECT_TRUE(ReportsAre({{VERIFY, Bit(3), 0x2004}}));
      } else {
        EXPECT_TRUE(ReportsAre({}));
      }
      // Bit errors within the budget leave the other sockets' budgets alone.
      for (int n : {1, 2, 4}) EXPECT_EQ(alg().m_BlockErrBitsLeft[Index(n)], ~0u) << "socket " << n;
    }
  }
}

TEST_F(OpsTest, ALimitedBlockBudgetNeedsThePageEngine) {
  TestScheme::hooks.errorBitsPerBlock = 100;
  std::vector<u8> image = MakeImage(kBlocks);
  Start(kPaths[0], kBlocks, {}, kTestSchemeID);
  EXPECT_EQ(Program(image, kBlocks), 0);
  EXPECT_THROW(Verify(image, kBlocks), host::HostError);
  EXPECT_EQ(lastErrorCode(), 552u);
  EXPECT_EQ(lastError(), "TotallyErrorBitsAllowedInBlock not supported on ZQI");
}

// Per-socket page data (every socket the image page) for the pages given.
void PerSocketPages(std::vector<u8>& image, u32 block, std::vector<u32> pages) {
  TestScheme::hooks.page = [&image, block, pages](u32 blk, u32 pg, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]) {
    if (blk != block || std::find(pages.begin(), pages.end(), pg) == pages.end()) return false;
    mode = BadBlockMgr::DATA_PER_SOCKET;
    for (int i = 0; i < 4; ++i) data[i] = OpsTest::Page(image, blk, pg);
    return true;
  };
}

TEST_F(OpsTest, PerSocketCompareReportsEachSocketOnceAtTheWordOverBudget) {
  std::vector<u8> image = MakeImage(kBlocks);
  PerSocketPages(image, 2, {4});
  for (const PathCase& path : kPaths) {
    SCOPED_TRACE(path.name);
    Start(path, kBlocks, {{"Error bits allowed in one page", 2}}, kTestSchemeID);
    api().keepSocketsOnMisCompare(true);
    EXPECT_EQ(Program(image, kBlocks), 0);
    // Socket 1: a bit at words 3, 7 and 9 (over at 9), more after it.
    // Socket 2: three bits at word 1 (over at once), more after it.
    socket(1).faults().bitFlips = {
        {2, 4, 3, 0x01, true}, {2, 4, 7, 0x02, true}, {2, 4, 9, 0x04, true}, {2, 4, 12, 0x01, true}};
    socket(2).faults().bitFlips = {{2, 4, 1, 0x07, true}, {2, 4, 4, 0x01, true}, {2, 4, 6, 0x01, true}};
    EXPECT_EQ(Verify(image, kBlocks), 0);
    EXPECT_TRUE(ReportsAre({{VERIFY, Bit(2), 0x2004 + 1, 0}, {VERIFY, Bit(1), 0x2004 + 9, 0}}));
    EXPECT_TRUE(Logged("Dut#2 found ErrorBits#3 till byte#1 (in one page), block=#2, page =#4\n"));
    EXPECT_TRUE(Logged("Dut#3 found ErrorBits#3 till byte#9 (in one page), block=#2, page =#4\n"));
    EXPECT_EQ(LogCount("Dut#"), 2u);
  }
}

TEST_F(OpsTest, BlockBudgetIsChargedOncePerPage) {
  // Pages 4-6 per socket; socket 1 has two single-bit errors in each: the
  // block allows 5 in all, so page 6 goes over.
  TestScheme::hooks.errorBitsPerBlock = 5;
  std::vector<u8> image = MakeImage(kBlocks);
  PerSocketPages(image, 2, {4, 5, 6});
  Start(kPaths[1], kBlocks, {{"Error bits allowed in one page", 4}}, kTestSchemeID);
  EXPECT_EQ(Program(image, kBlocks), 0);
  for (u32 p = 4; p <= 6; ++p) {
    socket(1).faults().bitFlips.push_back({2, p, 10, 0x01, true});
    socket(1).faults().bitFlips.push_back({2, p, 20, 0x01, true});
  }
  EXPECT_EQ(Verify(image, kBlocks), 0);
  EXPECT_TRUE(ReportsAre({{VERIFY, Bit(1), 0x2006 + 20, 0}}));
  EXPECT_TRUE(Logged("Verify blk 2 page 6 - fail Skt1 (2 bit-errors, only 1 bit-errors left allowed in this block)"));
}

TEST_F(OpsTest, VerifyFailuresOnBothPaths) {
  auto stuck = [](OpsTest& t, int n) { t.socket(n).faults().stuckBusy = nand::bit(nand::OpKind::Read); };
  const PathFaultCase cases[] = {
      {"clean", {}, [](OpsTest&) {}, 0, {}, {}},
      {"socket 2 differs at block 3 page 8",
       {},
       [](OpsTest& t) {
         t.socket(2).faults().bitFlips = {{3, 8, 77, 0x40, true}};
       },
       0,
       {{VERIFY, Bit(2), 0x3008}},
       {{VERIFY, Bit(2), 0x3008}}},
      {"every socket differs",
       {},
       [](OpsTest& t) {
         for (int n = 1; n <= 4; ++n) t.socket(n).faults().bitFlips = {{1, 2, 3, 0x01, true}};
       },
       OP_VERIFY_FAIL,
       {{VERIFY, 0xF, 0x1002}},
       {{VERIFY, 0xF, 0x1002}}},
      {"socket 4 never ready after the read command",
       {},
       [&](OpsTest& t) { stuck(t, 4); },
       0,
       {{READ, Bit(4), 0, 0}},
       {{VERIFY, Bit(4), 0}}},
      // The timeout of one socket does not cost another its budget.
      {"socket 4 never ready, socket 3 within the budget",
       {{"Error bits allowed in one page", 2}},
       [&](OpsTest& t) {
         stuck(t, 4);
         t.socket(3).faults().bitFlips = {{0, 0, 5, 0x01, true}};
       },
       0,
       {{READ, Bit(4), 0, 0}},
       {{VERIFY, Bit(4), 0}}},
      {"no socket ready after the read command",
       {},
       [&](OpsTest& t) {
         for (int n = 1; n <= 4; ++n) stuck(t, n);
       },
       OP_VERIFY_FAIL,
       {{READ, 0xF, 0, 0}},
       {{VERIFY, 0xF, 0}}},
      {"stop request", {}, [](OpsTest& t) { t.api().stopAfterPolls(2); }, OP_STOPPED, {}, {}},
      // With on-chip ECC the device writes its own spare bytes: only the main
      // area is compared.
      {"on-chip ECC, first spare byte",
       {{"Hardware ECC", 1}},
       [](OpsTest& t) {
         t.socket(2).faults().bitFlips = {{3, 8, 2048, 0x01, true}};
       },
       0,
       {},
       {}},
      {"on-chip ECC, last main byte",
       {{"Hardware ECC", 1}},
       [](OpsTest& t) {
         t.socket(2).faults().bitFlips = {{3, 8, 2047, 0x01, true}};
       },
       0,
       {{VERIFY, Bit(2), 0x3008}},
       {{VERIFY, Bit(2), 0x3008}}},
      // Verify Level 25: the engine compares pages 0-15 of each block.
      {"verify level 25, page 20",
       {{"Verify Level", 25}},
       [](OpsTest& t) {
         t.socket(1).faults().bitFlips = {{0, 20, 0, 0x01, true}};
       },
       0,
       {{VERIFY, Bit(1), 0x0014}},
       {}},
  };
  std::vector<u8> image = MakeImage(kBlocks);
  for (const PathCase& path : kPaths) {
    for (const PathFaultCase& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.name);
      Start(path, kBlocks, c.settings);
      EXPECT_EQ(Program(image, kBlocks), 0);
      c.fault(*this);
      EXPECT_EQ(Verify(image, kBlocks), c.result);
      EXPECT_TRUE(ReportsAre(path.engine ? c.engine : c.standard));
      EXPECT_TRUE(fpga().violations().empty()) << fpga().violations().front();
    }
  }
}

TEST_F(OpsTest, EngineResultsAreCollectedOnceAtThePageCompared) {
  // The last page of block 1 differs on socket 1; page 0 of block 2 on
  // socket 2, followed by a per-socket page that the engine does not compare.
  std::vector<u8> image = MakeImage(kBlocks);
  PerSocketPages(image, 2, {1});
  Start(kPaths[1], kBlocks, {}, kTestSchemeID);
  api().keepSocketsOnMisCompare(true);
  EXPECT_EQ(Program(image, kBlocks), 0);
  socket(1).faults().bitFlips = {{1, 63, 5, 0x01, true}};
  socket(2).faults().bitFlips = {{2, 0, 5, 0x01, true}};
  EXPECT_EQ(Verify(image, kBlocks), 0);
  EXPECT_TRUE(ReportsAre({{VERIFY, Bit(1), 0x103F}, {VERIFY, Bit(2), 0x2000}}));
}

// ---- read --------------------------------------------------------------------------------

TEST_F(OpsTest, ReadCopiesTheSelectedSocketIntoTheWindow) {
  const FaultCase cases[] = {
      {"clean", [](OpsTest&) {}, 0, {}},
      {"stop request", [](OpsTest& t) { t.api().stopAfterPolls(1); }, OP_STOPPED, {}},
      {"the socket read never gets ready, others left",
       [](OpsTest& t) { t.socket(1).faults().stuckBusy = nand::bit(nand::OpKind::Read); },
       0,
       {{READ, Bit(1), 0, 0}}},
      {"the only socket of the job never gets ready",
       [](OpsTest& t) {
         t.api().setJobSockets(Bit(1));
         t.socket(1).faults().stuckBusy = nand::bit(nand::OpKind::Read);
       },
       OP_READ_FAIL,
       {{READ, Bit(1), 0, 0}}},
  };
  std::vector<u8> image = MakeImage(kBlocks);
  for (const PathCase& path : kPaths) {
    for (const FaultCase& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.name);
      Start(path, kBlocks);
      EXPECT_EQ(Program(image, kBlocks), 0);
      c.fault(*this);
      std::vector<u8> window(image.size(), 0xEE);
      EXPECT_EQ(Read(window, kBlocks, 1), c.result);
      EXPECT_TRUE(ReportsAre(c.reports));
      if (c.result == 0 && c.reports.empty()) {
        EXPECT_TRUE(window == image);
      }
    }
  }
}

// On a 16-bit bus each port word lands in the window high byte first: the
// upper byte an 8-bit device leaves on the bus (all ones here), then the
// device's byte, which the program took from the low byte of its word.
TEST_F(OpsTest, ReadPutsSixteenBitWordsHighByteFirst) {
  static DEVPARMS parms;
  static StdNandParamsPins params;
  parms = _parms;
  parms.data_width = 16;
  params = alg_params;
  params.main_words = 1024;
  params.spare_words = 32;
  fpga::ProgrammerConfig config = Fpga(kStandard);
  config.fpga.upperByte = fpga::UpperByte::Ones;
  Build(config, [] { return StdNand::CreateObj(&parms, _pins, _sects, &params, 0, 0, 0, 0, 0, false); });
  // The IDs read 0xFFEC, 0xFFDC on this bus.
  Init(1, {{StdNand::Settings::kSafetyIDOff, 1}});
  Limit(kBlocks);
  PowerUp();
  std::vector<u8> image = MakeImage(kBlocks);
  // The mark is a whole word on this bus.
  for (size_t page = 0; page < image.size() / kPageBytes; ++page) image[page * kPageBytes + kMarkByte + 1] = 0xFF;
  EXPECT_EQ(Program(image, kBlocks), 0);
  std::vector<u8> window(image.size(), 0xEE);
  EXPECT_EQ(Read(window, kBlocks, 1), 0);
  std::vector<u8> want = image;
  for (size_t j = 0; j < want.size(); j += 2) want[j] = 0xFF;
  EXPECT_TRUE(window == want);
}

TEST_F(OpsTest, ReadLeavesPagesWithoutADestinationUntouched) {
  std::vector<u8> image = MakeImage(kBlocks);
  TestScheme::hooks.readPage = [](u32 blk, u32 pg, u8*& data) {
    if (blk != 1 || pg != 3) return false;
    data = nullptr;
    return true;
  };
  Start(kPaths[0], kBlocks, {}, kTestSchemeID);
  EXPECT_EQ(Program(image, kBlocks), 0);
  std::vector<u8> window(image.size(), 0xEE);
  EXPECT_EQ(Read(window, kBlocks, 2), 0);
  const u8* skipped = Page(window, 1, 3);
  EXPECT_TRUE(std::all_of(skipped, skipped + kPageBytes, [](u8 v) { return v == 0xEE; }));
  std::fill(Page(window, 1, 3), Page(window, 1, 3) + kPageBytes, 0);
  std::fill(Page(image, 1, 3), Page(image, 1, 3) + kPageBytes, 0);
  EXPECT_TRUE(window == image);
}

}  // namespace
}  // namespace ops_test
