// Erase and blank check: their failure reports, results and the sockets and
// blocks they touch.
#include "ops_fixture.h"

namespace ops_test {
namespace {

// Runs Erase and BlankCheck on a simulated programmer with four sockets and checks what each run
// returns, which failures reach the host, and which sockets stay on or how many blocks they
// erased. Each run gets a new programmer and algorithm from Start, or from Build, Init and
// PowerUp, so faults planted through socket(n) must come after that call. The TestScheme hooks are
// static and are set before Start. Report addresses carry the block number from bit 12 up: 0x2000
// is block 2.
constexpr u32 kBlocks = 4;
// Blocks a full erase takes with the maps of Limit(kBlocks): the enabled
// ones and every block past the Skip scheme's 4016.
constexpr u32 kFullEraseBlocks = kBlocks + kEraseSlack + 80;

// A failure ends a socket's part in the erase: write-protected socket 1 is reported at block 0 and
// not again for the blocks after it. Erase still returns 0 while a socket is left, and
// OP_ERASE_FAIL once none is. Sockets failing the same block share one report with their bits
// joined, 0xF for all four.
TEST_F(OpsTest, EraseFailuresAreReportedPerSocket) {
  const FaultCase cases[] = {
      {"no fault", [](OpsTest&) {}, 0, {}},
      {"socket 3 fails block 2",
       [](OpsTest& t) { t.socket(3).faults().eraseFail = {2}; },
       0,
       {{ERASE, Bit(3), 0x2000, 0xC0}}},
      {"every socket fails block 2",
       [](OpsTest& t) {
         for (int n = 1; n <= 4; ++n) t.socket(n).faults().eraseFail = {2};
       },
       OP_ERASE_FAIL,
       {{ERASE, 0xF, 0x2000, 0xC0}}},
      {"socket 2 never gets ready",
       [](OpsTest& t) { t.socket(2).faults().stuckBusy = nand::bit(nand::OpKind::Erase); },
       0,
       {{ERASE, Bit(2), 0x0000, 0xC0}}},
      {"no socket gets ready",
       [](OpsTest& t) {
         for (int n = 1; n <= 4; ++n) t.socket(n).faults().stuckBusy = nand::bit(nand::OpKind::Erase);
       },
       OP_ERASE_FAIL,
       {{ERASE, 0xF, 0x0000, 0xC0}}},
      {"socket 1 write protected",
       [](OpsTest& t) { t.socket(1).faults().writeProtected = true; },
       0,
       {{ERASE, Bit(1), 0x0000, 0xC0}}},
      {"stop request at the third block", [](OpsTest& t) { t.api().stopAfterPolls(3); }, OP_STOPPED, {}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(kPaths[0], kBlocks);
    c.fault(*this);
    EXPECT_EQ(alg().Erase(), c.result);
    EXPECT_TRUE(ReportsAre(c.reports));
  }
}

// The erase polls for a stop before it erases a block, so a stop at the third poll leaves blocks 0
// and 1 erased and block 2 untouched: a count of 2 on each socket.
TEST_F(OpsTest, StoppedEraseEndsAtTheBlockOfTheRequest) {
  Start(kPaths[0], kBlocks);
  api().stopAfterPolls(3);
  EXPECT_EQ(alg().Erase(), OP_STOPPED);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(socket(n).eraseCount(), 2u);
}

TEST_F(OpsTest, FullEraseTakesEveryBlockPastTheSchemesRange) {
  Start(kPaths[0], kBlocks);
  EXPECT_EQ(alg().Erase(), 0);
  // The 80 in the expected count are blocks 4016 to 4095. Limit switches blocks off in the erase
  // map only below the scheme's range, so these stay enabled.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(socket(n).eraseCount(), kFullEraseBlocks) << "socket " << n;
}

// One full erase with block 10 of socket 2 factory bad, which is 0xA000 in the reports. The fields
// scheme to noneLeft arrange the run, the ones after them are what it must lead to.
struct BadBlockEraseCase {
  const char* name;
  u32 scheme;
  std::vector<int> failing;  // sockets whose erase of the bad block fails
  bool noneLeft;             // the host answers their report with "no socket left"
  std::vector<Report> reports;
  bool spared;  // socket 2's bad block is left alone
  u8 left;      // sockets on afterwards
};

TEST_F(OpsTest, FullEraseSparesBadBlocksUnlessTheSchemeIsNone) {
  const BadBlockEraseCase cases[] = {
      // The device refuses to erase its factory bad block and keeps the mark.
      {"None erases bad blocks", 0, {}, false, {{ERASE, Bit(2), 0xA000, 0xC0}}, false, 0xF & ~Bit(2)},
      {"Skip switches the socket off for the block", 1, {}, false, {}, true, 0xF},
      // Socket 2 is only off for the block, whatever a host that counts the
      // sockets switched on answers: the erase goes on with it.
      {"Skip, every other socket failing that block",
       1,
       {1, 3, 4},
       true,
       {{ERASE, Bit(1) | Bit(3) | Bit(4), 0xA000, 0xC0}},
       true,
       Bit(2)},
  };
  for (const BadBlockEraseCase& c : cases) {
    SCOPED_TRACE(c.name);
    fpga::ProgrammerConfig cfg = Fpga(kPaths[0].version);
    cfg.sockets[Index(2)].faults.factoryBad = {10};
    for (int n : c.failing) cfg.sockets[Index(n)].faults.eraseFail = {10};
    Build(cfg);
    Init(c.scheme);
    PowerUp();
    if (c.noneLeft) api().forceMisCompareAnswer(false);
    EXPECT_EQ(alg().Erase(), 0);
    EXPECT_TRUE(ReportsAre(c.reports));
    EXPECT_EQ(api().activeSockets(), c.left);
    if (c.spared) {
      // Limit is not called here, so the erase covers all 4096 blocks; sparing block 10 alone
      // leaves 4095.
      EXPECT_EQ(socket(2).eraseCount(), 4096u - 1);
    }
  }
}

// Socket 4 has no place for logical block 2, and socket 1 is sent to block 5000 of a 4096-block
// device for logical block 3. Each misses that one erase and ends one short, while socket 2 gets
// them all. Being left out is not a failure: nothing is reported and all four sockets stay on.
TEST_F(OpsTest, SchemeGuidedEraseLeavesOutSocketsTranslatedPastTheDevice) {
  TestScheme::hooks.needBBMErase = 1;
  TestScheme::hooks.translate = [](u32 log, u32 phys[4]) {
    if (log == 2) phys[Index(4)] = 0xFFFFFFFF;
    if (log == 3) phys[Index(1)] = 5000;
  };
  Start(kPaths[0], kBlocks, {}, kTestSchemeID);
  EXPECT_EQ(alg().Erase(), 0);
  EXPECT_TRUE(ReportsAre({}));
  // Only the enabled blocks of the scheme's range.
  const u32 enabled = kBlocks + kEraseSlack;
  EXPECT_EQ(socket(1).eraseCount(), enabled - 1);
  EXPECT_EQ(socket(2).eraseCount(), enabled);
  EXPECT_EQ(socket(4).eraseCount(), enabled - 1);
  EXPECT_EQ(api().activeSockets(), 0xF);
  EXPECT_TRUE(fpga().violations().empty()) << fpga().violations().front();
}

// ---- blank check ------------------------------------------------------------------------

nand::BitFlip Weak(u32 block, u32 page, u32 byte) { return {block, page, byte, 0x01, true}; }

// Both paths meet the same fault but report it differently. The standard path adds the page and
// the offset in it to the block's address: page 5, byte 100 of block 1 gives 0x1000 + 5 + 0x64 =
// 0x1069. The engine names the page only, 0x1005. A socket stuck busy on the read gives a READ
// report with data 0 on the standard path, and a BLANKCHECK report with 0xFFFF on the engine.
TEST_F(OpsTest, BlankCheckFailuresOnBothPaths) {
  const PathFaultCase cases[] = {
      {"blank", {}, [](OpsTest&) {}, 0, {}, {}},
      {"socket 1 word 7 of block 2",
       {},
       [](OpsTest& t) { t.socket(1).faults().bitFlips = {Weak(2, 0, 7)}; },
       0,
       {{BLANKCHECK, Bit(1), 0x2007, 0xFFFF}},
       {{BLANKCHECK, Bit(1), 0x2000, 0xFFFF}}},
      {"two words of one page, socket kept",
       {},
       [](OpsTest& t) {
         // Otherwise the first bad word would switch socket 1 off and hide the second. Kept on, it
         // gets two reports on the standard path, the first at 0x2000 + 3 + 7 = 0x200A, but one on
         // the engine, which reports by page.
         t.api().keepSocketsOnMisCompare(true);
         t.socket(1).faults().bitFlips = {Weak(2, 3, 7), Weak(2, 3, 8)};
       },
       0,
       {{BLANKCHECK, Bit(1), 0x200A, 0xFFFF}, {BLANKCHECK, Bit(1), 0x200B, 0xFFFF}},
       {{BLANKCHECK, Bit(1), 0x2003, 0xFFFF}}},
      {"every socket",
       {},
       [](OpsTest& t) {
         for (int n = 1; n <= 4; ++n) t.socket(n).faults().bitFlips = {Weak(1, 5, 100)};
       },
       OP_BLANK_FAIL,
       {{BLANKCHECK, 0xF, 0x1069, 0xFFFF}},
       {{BLANKCHECK, 0xF, 0x1005, 0xFFFF}}},
      {"socket 3 never ready after the read command",
       {},
       [](OpsTest& t) { t.socket(3).faults().stuckBusy = nand::bit(nand::OpKind::Read); },
       0,
       {{READ, Bit(3), 0x0000, 0}},
       {{BLANKCHECK, Bit(3), 0x0000, 0xFFFF}}},
      {"no socket ready after the read command",
       {},
       [](OpsTest& t) {
         for (int n = 1; n <= 4; ++n) t.socket(n).faults().stuckBusy = nand::bit(nand::OpKind::Read);
       },
       OP_BLANK_FAIL,
       {{READ, 0xF, 0x0000, 0}},
       {{BLANKCHECK, 0xF, 0x0000, 0xFFFF}}},
      {"stop request", {}, [](OpsTest& t) { t.api().stopAfterPolls(1); }, OP_STOPPED, {}, {}},
      // Verify Level 25: the engine checks pages 0-15 of each block.
      {"verify level 25, page 15",
       {{"Verify Level", 25}},
       [](OpsTest& t) { t.socket(2).faults().bitFlips = {Weak(3, 15, 0)}; },
       0,
       {{BLANKCHECK, Bit(2), 0x300F, 0xFFFF}},
       {{BLANKCHECK, Bit(2), 0x300F, 0xFFFF}}},
      {"verify level 25, page 16",
       {{"Verify Level", 25}},
       [](OpsTest& t) { t.socket(2).faults().bitFlips = {Weak(3, 16, 0)}; },
       0,
       {{BLANKCHECK, Bit(2), 0x3010, 0xFFFF}},
       {}},
  };
  for (const PathCase& path : kPaths) {
    for (const PathFaultCase& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.name);
      Start(path, kBlocks, c.settings);
      c.fault(*this);
      EXPECT_EQ(alg().BlankCheck(), c.result);
      EXPECT_TRUE(ReportsAre(path.engine ? c.engine : c.standard));
      EXPECT_TRUE(fpga().violations().empty()) << fpga().violations().front();
    }
  }
}

// Only socket 1's flip in block 1 may count. Socket 2's flip in that block falls where its data
// pointer is null, and those of sockets 3 and 4 lie in block 2, where all four pointers are null.
TEST_F(OpsTest, BlankCheckAsksADisturbingSchemeWhichSocketsGetData) {
  // Block 1: no data for socket 2; block 2: no data for any socket.
  TestScheme::hooks.disturbBlankCheck = 1;
  TestScheme::hooks.page = [](u32 blk, u32, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]) {
    // Static because the pointers put into data are used after the hook has returned.
    static u8 page[kPageBytes];
    // Returning false leaves the page to the Skip scheme's PageDataGet, so the other blocks are
    // checked as usual.
    if (blk != 1 && blk != 2) return false;
    mode = BadBlockMgr::DATA_PER_SOCKET;
    for (int i = 0; i < 4; ++i) data[i] = blk == 1 && i != Index(2) ? page : nullptr;
    return true;
  };
  for (const PathCase& path : kPaths) {
    SCOPED_TRACE(path.name);
    Start(path, kBlocks, {}, kTestSchemeID);
    socket(2).faults().bitFlips = {Weak(1, 0, 0)};
    socket(1).faults().bitFlips = {Weak(1, 0, 0)};
    for (int n = 3; n <= 4; ++n) socket(n).faults().bitFlips = {Weak(2, 0, 0)};
    EXPECT_EQ(alg().BlankCheck(), 0);
    EXPECT_TRUE(ReportsAre({{BLANKCHECK, Bit(1), 0x1000, 0xFFFF}}));
    EXPECT_EQ(api().activeSockets(), 0xF & ~Bit(1));
  }
}

// Socket 3 has no place for logical block 1, so its physical block 1 must not be judged. The flip
// planted there would show it, by a report and by socket 3 dropping out.
TEST_F(OpsTest, BlankCheckLeavesOutSocketsTranslatedPastTheDevice) {
  TestScheme::hooks.translate = [](u32 log, u32 phys[4]) {
    if (log == 1) phys[Index(3)] = 0xFFFFFFFF;
  };
  for (const PathCase& path : kPaths) {
    SCOPED_TRACE(path.name);
    Start(path, kBlocks, {}, kTestSchemeID);
    // Socket 3's block 1 is not where the scheme puts anything.
    socket(3).faults().bitFlips = {Weak(1, 0, 0)};
    EXPECT_EQ(alg().BlankCheck(), 0);
    EXPECT_TRUE(ReportsAre({}));
    EXPECT_EQ(api().activeSockets(), 0xF);
  }
}

}  // namespace
}  // namespace ops_test
