// Power-up: the bad-block scan in its three styles, the table bytes, the
// scheme's notifications, and power-down with the rescan.
#include <algorithm>

#include "engine_fixture.h"
#include "ose.h"

namespace engine_test {
namespace {

// Exercises power-up and power-down on simulated sockets whose bad blocks, faults and settings are
// chosen per test. Configuration goes in before Build, settings before Init, and PowerUp then
// scans the devices and fills table(), which has one byte per block and one bit per socket.
// RecordingScheme plays the bad-block scheme: its static config steers the answers and its static
// call log shows the order of notifications. Because that state is shared, loops over cases call
// SetUp again before each one. Results are read from the table, the log, the mismatch reports and
// the device pages.
std::vector<std::string> SchemeCallsFrom(const std::string& first) {
  const auto& calls = RecordingScheme::calls;
  // If the name was not called, find returns the end and the result is empty, so the comparison
  // fails instead of reading past the log.
  auto it = std::find(calls.begin(), calls.end(), first);
  return std::vector<std::string>(it, calls.end());
}

TEST_F(EngineTest, FactoryMarksGiveTableBytesReportsAndLogLines) {
  auto cfg = StandardFpga();
  cfg.sockets[kSocket2].faults.factoryBad = {5, 100};
  cfg.sockets[kSocket1].faults.factoryBad = {100, 4095};
  // A bit mask of pages: bit 1 is page 1, so the scan has to look beyond the first page to find
  // these marks.
  cfg.sockets[kSocket1].badMarkPages = 0x2;  // the mark on page 1 alone
  // Neither 0x00 nor 0xFF. It still counts as a mark, and unlike 0x00 it also appears on the debug
  // channel.
  cfg.sockets[kSocket4].badMark = 0x0F;
  cfg.sockets[kSocket4].faults.factoryBad = {7};
  Build(cfg);
  PoweredUp(kRecordingSchemeID);
  // Factory marks are normal findings and must not be reported as device failures.
  EXPECT_EQ(NewMisCompares(), 0u);
  for (u32 b = 0; b < 4096; ++b) {
    u8 want = 0;
    if (b == 5) want = 0x04;
    // Sockets 1 and 2 share block 100: 0x08 + 0x04 = 0x0C. Socket 1 has the highest bit and socket
    // 4 the lowest.
    if (b == 100) want = 0x0C;
    if (b == 4095) want = 0x08;
    if (b == 7) want = 0x01;
    ASSERT_EQ(table()[b], want) << "block " << b;
  }
  // Reports run in ascending block order, and a block that is bad on several sockets gives one
  // call with the combined mask.
  EXPECT_EQ(SchemeCallsFrom("NewDevicesNotify"),
            (std::vector<std::string>{"NewDevicesNotify", "ReportBadBlock(0x4,5)", "ReportBadBlock(0x1,7)",
                                      "ReportBadBlock(0xC,100)", "ReportBadBlock(0x8,4095)", "ReportBackBadBlock",
                                      "PostBadBlockInfo", "BadBlocksReadNotify"}));
  EXPECT_TRUE(Logged("Skt4 bad blocks= < 1> 7,"));
  EXPECT_TRUE(Logged("Skt2 bad blocks= < 2> 5, 100,"));
  EXPECT_TRUE(Logged("Skt1 bad blocks= < 2> 100, 4095,"));
  EXPECT_TRUE(Logged("Skt3 bad blocks= < 0>"));
  const std::string debug = ose::debug_take();
  // The debug text counts from index 0 plus one, so socket 4, with bit 0, appears as DUT1.
  EXPECT_NE(debug.find("StdNand::BadBlockMemUpdate(): read 0xF on blk 7, page 0 on DUT1\n"), std::string::npos);
  EXPECT_EQ(debug.find("on blk 5,"), std::string::npos) << "a mark of 0x00 is not shown";
}

TEST_F(EngineTest, NoBadBlocksStillNotifiesTheSchemeInOrder) {
  Build();
  PoweredUp(kRecordingSchemeID);
  EXPECT_EQ(SchemeCallsFrom("GetBlocksToMarkBad"),
            (std::vector<std::string>{"GetBlocksToMarkBad", "NewDevicesNotify", "ReportBackBadBlock", "PostBadBlockInfo",
                                      "BadBlocksReadNotify"}));
  // Counts zero bytes over the whole table, so one stray mark anywhere makes the number fall short
  // of 4096.
  EXPECT_EQ(std::count(table(), table() + 4096, 0), 4096);
}

TEST_F(EngineTest, ScanReadsTheSpareByteAtTheMarkPages) {
  Build();
  Init();
  StartTrace();
  ASSERT_EQ(alg().PowerUp(), 0);
  // Block 0, pages 0 and 1, column 2048.
  size_t at = 0;
  std::vector<std::vector<Lanes>> reads;
  // Stops after two matching reads; the scan goes on through the other blocks, which are not of
  // interest here.
  for (size_t i = 0; i < trace->cycles.size() && reads.size() < 2; ++i) {
    const Cycle& c = trace->cycles[i];
    if (c.kind != Cycle::Command || c.value != 0x00) continue;
    auto rows = trace->addressAfter(0x00, i);
    // Five address cycles follow the read command, and a second cycle of 0x08 means column 0x0800
    // or 2048, the first spare byte. Other uses of the command are passed over.
    if (rows.size() == 5 && rows[1][0] == 0x08) reads.push_back(rows), at = i;
  }
  (void)at;
  ASSERT_EQ(reads.size(), 2u);
  // The third cycle is the low row byte. A row is block * 64 + page, so block 0 gives 0 and then
  // 1.
  EXPECT_EQ(reads[0][2][0], 0x00);
  EXPECT_EQ(reads[1][2][0], 0x01);
  EXPECT_EQ(reads[0][0][0], 0x00);
}

TEST_F(EngineTest, SocketStuckBusyDuringTheScanIsTakenOut) {
  auto cfg = StandardFpga();
  cfg.sockets[kSocket2].faults.stuckBusy = nand::bit(nand::OpKind::Read);
  cfg.sockets[kSocket2].faults.factoryBad = {9};
  Build(cfg);
  PoweredUp();
  // One report for the whole scan: the socket is dropped at its first read and not tried again on
  // the remaining blocks.
  ASSERT_EQ(api().misCompares().size(), 1u);
  const auto& m = api().misCompares()[0];
  EXPECT_EQ(m.op, AlgorithmTypes::READ);
  EXPECT_EQ(m.mask, 0x04);
  EXPECT_EQ(m.address, 0x800u) << "block 0 page 0, with the spare column";
  // All four sockets are 0xF; without socket 2's bit 0x4 that leaves 0xB.
  EXPECT_EQ(api().activeSockets(), 0xB);
  EXPECT_EQ(table()[9], 0) << "the socket was out before its marks were read";
}

TEST_F(EngineTest, NewBadBlocksOfTheSchemeAreMergedBeforeTheReports) {
  RecordingScheme::config.blocksToMarkResult = 0;
  RecordingScheme::config.newBad[kSocket3] = {33};
  Build();
  PoweredUp(kRecordingSchemeID);
  EXPECT_EQ(table()[33], 0x02);
  ASSERT_NE(alg().m_ScanTableCopy, nullptr);
  // The copy keeps the scan's own result, without block 33, so that the scheme's additions can be
  // told from marks found on the device.
  EXPECT_EQ(alg().m_ScanTableCopy[33], 0);
  EXPECT_NE(std::find(RecordingScheme::calls.begin(), RecordingScheme::calls.end(), "ReportBadBlock(0x2,33)"),
            RecordingScheme::calls.end());
  // A second power-up without a power-down finds the old copy.
  EXPECT_THROW(alg().PowerUp(), host::HostError);
  EXPECT_EQ(lastError(), "Memory Leak Detected");
}

TEST_F(EngineTest, SchemeRefusalsEndThePowerUp) {
  struct Case {
    int reportAnswer;
    int readNotify;
    const char* message;
  } cases[] = {{1, 0, "Unknown error calling ReportBadBlock"},
               {0, 1, "unexpected number or position of bad blocks see eventlog"}};
  for (const Case& c : cases) {
    // Puts the scheme's static config back to its defaults, so that the first case's refusal does
    // not leak into the second.
    SetUp();
    RecordingScheme::config.reportBadBlockAnswer = c.reportAnswer;
    RecordingScheme::config.badBlocksReadNotify = c.readNotify;
    auto cfg = StandardFpga();
    // Without a bad block the scheme would get no ReportBadBlock call, and its refusal could not
    // be seen.
    cfg.sockets[kSocket1].faults.factoryBad = {3};
    Build(cfg);
    Init(kRecordingSchemeID);
    EXPECT_THROW(alg().PowerUp(), host::HostError);
    EXPECT_EQ(lastError(), c.message);
    EXPECT_EQ(lastErrorCode(), 553u);
  }
}

TEST_F(EngineTest, DetectionWithoutASchemeTableFailsEverySocketOrFallsBack) {
  struct Case {
    u32 detection;
    bool fails;
  } cases[] = {{1, true}, {2, false}};
  for (const Case& c : cases) {
    SetUp();
    RecordingScheme::config.style = BadBlockMgr::BBMARK_TABLE;
    // The scheme asks for the table style but supplies no table, which is the error that both
    // detection values have to handle.
    RecordingScheme::config.getBadBlockInfo = 0;
    auto cfg = StandardFpga();
    cfg.sockets[kSocket2].faults.factoryBad = {8};
    Build(cfg);
    api().setSetting("bad block detection", c.detection);
    Init(kRecordingSchemeID);
    // Value 1 treats the missing table as fatal and fails all four sockets; value 2 falls back to
    // the default scan, which then finds block 8 on socket 2.
    if (c.fails) {
      EXPECT_THROW(alg().PowerUp(), host::HostError);
      EXPECT_EQ(lastError(), "Unknown error calling BadBlockMemUpdate");
      ASSERT_FALSE(api().misCompares().empty());
      EXPECT_EQ(api().misCompares().back().op, AlgorithmTypes::BBDETECT);
      EXPECT_EQ(api().misCompares().back().mask, 0xF);
      EXPECT_TRUE(Logged("BB mark style As error met\n"));
    } else {
      EXPECT_EQ(alg().PowerUp(), 0);
      EXPECT_TRUE(Logged("Use BBMARK_DEFAULT BB mark style As error met\n"));
      EXPECT_EQ(table()[8], 0x04);
    }
  }
}

// The table style reads every word with its own read strobe: each socket's
// buffer holds its own device's page.
TEST_F(EngineTest, TableStyleReadsEachSocketsPage) {
  RecordingScheme::config.style = BadBlockMgr::BBMARK_TABLE;
  // Pairs of block and page. Two pages of one block show that the buffers follow the page and not
  // just the block.
  RecordingScheme::config.tablePages = {{12, 0}, {12, 1}};
  RecordingScheme::config.getBadBlockInfo = 1;
  RecordingScheme::config.table.assign(4096, 0);
  RecordingScheme::config.table[12] = 0x04;
  auto cfg = StandardFpga();
  cfg.sockets[kSocket2].faults.factoryBad = {12};
  Build(cfg);
  api().setSetting("bad block detection", 1);
  PoweredUp(kRecordingSchemeID);
  ASSERT_EQ(RecordingScheme::config.tableRead.size(), 2u);
  for (int k = 0; k < 4; ++k) {
    // The first index is the page in the order requested, the second the socket.
    const auto& page0 = RecordingScheme::config.tableRead[0][k];
    ASSERT_EQ(page0.size(), 2112u);
    EXPECT_EQ(page0[0] & 0xFF, 0xFF) << k;
    // Only socket 2 carries the mark, and only on page 0, so data taken from a neighbouring socket
    // or page would show. The upper byte is masked off because the bus has 8 bits.
    EXPECT_EQ(page0[2048] & 0xFF, k == kSocket2 ? 0x00 : 0xFF) << k;
    EXPECT_EQ(RecordingScheme::config.tableRead[1][k][2048] & 0xFF, 0xFF) << k;
  }
  EXPECT_EQ(table()[12], 0x04);
  EXPECT_TRUE(Logged("Skt2 bad blocks= < 1> 12,"));
}

TEST_F(EngineTest, TableStyleBuffersAreChecked) {
  RecordingScheme::config.style = BadBlockMgr::BBMARK_TABLE;
  RecordingScheme::config.tablePages = {{1, 0}};
  Build();
  api().setSetting("bad block detection", 1);
  Init(kRecordingSchemeID);
  const size_t live = api().liveAllocations();
  // Fails the third allocation, so PowerUp already holds buffers that it must release before the
  // exception leaves it.
  api().failMallocAt(3);
  EXPECT_THROW(alg().PowerUp(), host::HostError);
  EXPECT_EQ(lastError(), "No enough memory allocated\n");
  EXPECT_EQ(api().liveAllocations(), live) << "the buffers taken before are given back";
}

TEST_F(EngineTest, PageCheckStyleComparesEachWordAndLetsTheSchemeDecide) {
  RecordingScheme::config.style = BadBlockMgr::BBMARK_PAGECHECK;
  RecordingScheme::config.markPages = 1;
  RecordingScheme::config.markPage = 0;
  // The expected word for a good page is erased data. The mask takes the upper byte out of the
  // comparison, since an 8-bit device does not drive it.
  RecordingScheme::config.markData = 0x00FF;
  RecordingScheme::config.markMask = 0xFF00;
  RecordingScheme::config.getBadBlockInfo = 1;
  RecordingScheme::config.table.assign(4096, 0);
  std::vector<int> seen(4096, 0);
  RecordingScheme::config.analyse = [&seen](int blk, const u16* res) -> u16 {
    // A result word has one bit per socket that differed. Word 2048 is the first spare byte, where
    // the mark sits.
    seen[blk] = res[2048] & 0xF;
    return 0;
  };
  auto cfg = StandardFpga();
  cfg.sockets[kSocket1].faults.factoryBad = {40};
  Build(cfg);
  api().setSetting("bad block detection", 1);
  PoweredUp(kRecordingSchemeID);
  // The mark on socket 1 sets bit 3 for block 40, while the neighbouring block stays at 0.
  EXPECT_EQ(seen[40], 0x8);
  EXPECT_EQ(seen[41], 0);
}

TEST_F(EngineTest, PageCheckBuffersAreChecked) {
  const char* messages[] = {"NO enough memory for pcompdata\n", "NO enough memory for pcompmask\n",
                            "NO enough memory for pcompresult\n"};
  for (int i = 0; i < 3; ++i) {
    SetUp();
    RecordingScheme::config.style = BadBlockMgr::BBMARK_PAGECHECK;
    Build();
    api().setSetting("bad block detection", 1);
    Init(kRecordingSchemeID);
    // Taken after Init, so memory that Init keeps for good does not count as a leak of PowerUp.
    const size_t live = api().liveAllocations();
    // Allocation i + 1 belongs to message i, so the loop also fixes the order in which the three
    // buffers are requested.
    api().failMallocAt(i + 1);
    EXPECT_THROW(alg().PowerUp(), host::HostError);
    EXPECT_EQ(lastError(), messages[i]);
    EXPECT_EQ(api().liveAllocations(), live);
  }
}

// An inverted special mark (a socket is marked when its word equals the
// flag) must not name switched-off sockets.
TEST_F(EngineTest, InvertedSpecialMarkCountsOnlySocketsThatAreOn) {
  // The 3 stands at index 5, which selects spare byte 5, the one the last check speaks of.
  RecordingScheme::config.specialMark = {0, 0, 0, 0, 0, 3, 15};
  auto cfg = StandardFpga();
  // An empty socket is switched off during power-up, which leaves 0xF without bit 0, or 0xE.
  cfg.sockets[kSocket4].faults.empty = true;
  Build(cfg);
  api().setSetting("Bad Block Flag Type", 1);
  api().setSetting("Special BB flag", 0x5A);
  Init(kRecordingSchemeID);
  ASSERT_EQ(alg().PowerUp(), 0);
  EXPECT_EQ(api().activeSockets(), 0xE);
  // The sockets that are on read erased bytes, not 0x5A, so a nonzero entry could only come from
  // the socket that is off.
  EXPECT_EQ(std::count(table(), table() + 4096, 0), 4096) << "no socket's spare byte 5 holds the flag";
}

TEST_F(EngineTest, SpecialMarkWithoutItsFlagIsASetupError) {
  RecordingScheme::config.specialMark = {3, 15};
  Build();
  // Chooses the flag type but leaves Special BB flag unset, so the scan has nothing to compare
  // with and must stop.
  api().setSetting("Bad Block Flag Type", 1);
  Init(kRecordingSchemeID);
  EXPECT_THROW(alg().PowerUp(), host::HostError);
  EXPECT_EQ(lastError(), "Cannot find Special BB mark");
  EXPECT_EQ(lastErrorCode(), 552u);
}

TEST_F(EngineTest, SpecialMarkListFindsTheFactoryMark) {
  // The 3 now stands at index 0, the spare byte that holds the factory mark, and no flag setting
  // is involved.
  RecordingScheme::config.specialMark = {3, 0, 0, 0, 0, 0, 15};
  auto cfg = StandardFpga();
  cfg.sockets[kSocket3].faults.factoryBad = {21};
  Build(cfg);
  PoweredUp(kRecordingSchemeID);
  EXPECT_EQ(table()[21], 0x02);
  EXPECT_EQ(std::count(table(), table() + 4096, 0), 4095);
}

TEST_F(EngineTest, ZeroFillOfFactoryBadBlocksInAProgramJob) {
  auto cfg = StandardFpga();
  cfg.sockets[kSocket2].faults.factoryBad = {6};
  Build(cfg);
  api().setSetting("Fill00 to Initial BB", 1);
  PoweredUp();
  // The fill covers both mark pages, the same two that the scan reads.
  for (u32 page : {0u, 1u}) {
    const u8* data = socket(kSocket2).pageData(nand::Geometry::row(6, page));
    ASSERT_NE(data, nullptr) << page;
    // Counts 2112 zeros, the full page with its spare bytes and not just the 2048 of the main
    // area.
    EXPECT_EQ(std::count(data, data + nand::Geometry::kPageBytes, 0), 2112) << page;
    // The fill must not reach sockets where block 6 is good, so these are off while socket 2 is
    // written.
    for (int k : {kSocket1, kSocket3, kSocket4}) EXPECT_FALSE(socket(k).pageProgrammed(nand::Geometry::row(6, page)));
  }
  EXPECT_EQ(api().activeSockets(), 0xF) << "the other sockets are back on";
  EXPECT_EQ(table()[6], 0x04);
}

// Every host allocation at power-up (default scan, zero fill) is checked.
TEST_F(EngineTest, EveryAllocationOfPowerUpIsChecked) {
  std::vector<std::string> messages;
  // Each round fails a later allocation on a fresh build. Once n exceeds the number of
  // allocations, PowerUp succeeds and the break ends the loop; a failure that does not throw would
  // end it early too.
  for (int n = 1; n < 10; ++n) {
    auto cfg = StandardFpga();
    cfg.sockets[kSocket2].faults.factoryBad = {6};
    Build(cfg);
    api().setSetting("Fill00 to Initial BB", 1);
    Init();
    api().failMallocAt(n);
    try {
      alg().PowerUp();
      break;
    } catch (const host::HostError& e) {
      messages.push_back(e.report.message);
    }
  }
  ASSERT_FALSE(messages.empty());
  // The zero page is the first thing allocated, so its message comes from the round with n = 1.
  EXPECT_EQ(messages[0], "No enough memory for the zero page");
}

TEST_F(EngineTest, PowerUpOrderOfSuppliesAndPins) {
  Build();
  Init();
  ASSERT_EQ(alg().PowerUp(), 0);
  std::vector<std::pair<int, u32>> supplies;
  for (const auto& c : api().hardwareCalls()) {
    if (c.kind == host::HwCall::Supply1) supplies.push_back({1, c.a});
    if (c.kind == host::HwCall::Supply2) supplies.push_back({2, c.a});
    if (c.kind == host::HwCall::Supply3) supplies.push_back({3, c.a});
  }
  // The values come from the device record. The order matters as well: supply 3 is raised before
  // supply 2.
  EXPECT_EQ(supplies, (std::vector<std::pair<int, u32>>{{1, 330}, {3, 300}, {2, 800}}));
  EXPECT_EQ(alg().m_HF_Position, ~0ull);
  // Bits are cleared as first operations happen, so 0xFF means that nothing has been done since
  // power-up.
  EXPECT_EQ(alg().m_FirstOpFlags, 0xFF);
}

TEST_F(EngineTest, PowerUpNeedsInitialize) {
  Build();
  EXPECT_THROW(alg().PowerUp(), host::HostError);
  EXPECT_EQ(lastError(), "Initialization failed");
}

// ---- power-down ----

TEST_F(EngineTest, BadBlockGrownDuringTheJobFailsThatSocketOnly) {
  auto cfg = StandardFpga();
  cfg.sockets[kSocket3].faults.factoryBad = {2};
  Build(cfg);
  PoweredUp();
  // Marked after the scan, so only the rescan in PowerDown can find it. Block 2 of socket 3 was
  // known before and must not be logged again.
  socket(kSocket1).markBad(200);
  alg().PowerDown();
  EXPECT_TRUE(Logged("Inconsistent Bad Block Info: Block 200 was 0x0, now it's 0x8\n"));
  EXPECT_EQ(LogCount("Inconsistent Bad Block Info"), 1u);
  ASSERT_EQ(NewMisCompares(), 1u);
  const auto& m = api().misCompares().back();
  EXPECT_EQ(m.op, AlgorithmTypes::READ);
  // Only the socket that changed is named, although the rescan covers all four.
  EXPECT_EQ(m.mask, 0x8);
  EXPECT_EQ(m.address, 0u);
  EXPECT_EQ(m.data, 0);
  EXPECT_EQ(std::count(table(), table() + 4096, 0), 4096) << "tables cleared";
  // The mismatch must not cut the shutdown short: supplies and outputs are still switched off.
  EXPECT_EQ(rig->standIn.fpga().supply(1), 0);
  EXPECT_FALSE(rig->standIn.fpga().outputsEnabled());
}

TEST_F(EngineTest, NoRescanWhenTheDataFileCheckIsOff) {
  Build();
  // Same setup as a block grown during the job, but with the setting at 0 the rescan is skipped
  // and the new mark goes unnoticed.
  api().setSetting("Check BB Marker In DataFile", 0);
  PoweredUp();
  socket(kSocket1).markBad(200);
  alg().PowerDown();
  EXPECT_EQ(LogCount("Inconsistent Bad Block Info"), 0u);
  EXPECT_EQ(NewMisCompares(), 0u);
}

// New bad blocks to be marked at the first program have no mark on the
// device until a program wrote it: a job that never programmed does not
// fail their socket.
TEST_F(EngineTest, UnwrittenNewBadBlocksAreNotInconsistent) {
  // Only a result of 0 with a program done outside a read job fails: block 77 should have its mark
  // by then, and the device has none. The other rows have a reason for the missing mark.
  struct Case {
    int result;
    bool programmed;
    bool readJob;
    bool fails;
  } cases[] = {{2, false, false, false}, {1, false, false, false}, {0, false, false, false},
               {0, true, true, false},   {0, true, false, true},   {1, true, false, false}};
  for (const Case& c : cases) {
    SetUp();
    RecordingScheme::config.blocksToMarkResult = c.result;
    RecordingScheme::config.newBad[kSocket2] = {77};
    Build();
    PoweredUp(kRecordingSchemeID);
    // Clears bit 0 to look as if the first program had run, without writing to the device, so
    // block 77 stays unmarked.
    if (c.programmed) alg().m_FirstOpFlags = 0xFE;
    alg().m_bReadJob = c.readJob;
    alg().PowerDown();
    const bool inconsistent = c.result != 2 && c.fails;
    EXPECT_EQ(NewMisCompares(), inconsistent ? 1u : 0u) << c.result << c.programmed << c.readJob;
    EXPECT_EQ(alg().m_ScanTableCopy, nullptr);
    // PowerDown resets the flag, so a read job does not excuse missing marks in the job after it.
    EXPECT_FALSE(alg().m_bReadJob);
  }
}

TEST_F(EngineTest, PowerDownReleasesWhatPowerUpTook) {
  RecordingScheme::config.blocksToMarkResult = 0;
  Build();
  PoweredUp(kRecordingSchemeID);
  alg().PowerDown();
  EXPECT_EQ(RecordingScheme::calls.back(), "CleanUpGetBlocksToMarkBad");
  // Had the table copy stayed behind, this second PowerUp would throw the memory leak error.
  EXPECT_EQ(alg().PowerUp(), 0) << "no stale table copy";
  // The page buffer must start out erased again. ASSERT stops at the first wrong byte instead of
  // listing up to 2112 failures.
  for (u32 i = 0; i < alg().m_PageBytes; ++i) ASSERT_EQ(alg().m_PageBuf[i], 0xFF);
}

}  // namespace
}  // namespace engine_test
