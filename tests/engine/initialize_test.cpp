// Initialize: the settings of the engine, read by their exact names, with
// their defaults, limits and messages; the scheme built once.
#include "engine_fixture.h"

namespace engine_test {
namespace {

// Init sets the scheme type to 1 and nothing else, so the remaining values checked here are
// defaults or come from the device record.
TEST_F(EngineTest, DefaultsWithOnlyTheSchemeSelection) {
  Build();
  Init();
  EXPECT_EQ(alg().m_BlkBadMax, 80u);
  EXPECT_EQ(alg().m_BadBlkmarkOffset, 0);
  EXPECT_EQ(alg().m_BBMarkCompMask, 0xFF00);
  EXPECT_EQ(alg().m_VerifyStep, 1);
  EXPECT_EQ(alg().m_BBHandlingType, 1u);
  EXPECT_EQ(alg().m_ExtraIDCount, 0u);
  EXPECT_EQ(alg().m_ErrBitsAllowed, 0u);
  EXPECT_TRUE(alg().m_bCheckBBMarkInData);
  EXPECT_FALSE(alg().m_bVerifyAfterProg);
  EXPECT_FALSE(alg().m_bFill00InitialBB);
  EXPECT_EQ(alg().m_BBMarkStyle, 0u);
  EXPECT_EQ(alg().m_BBDetection, 0u);
  EXPECT_EQ(alg().m_uSdelayBusyPoll, 0u);
  EXPECT_EQ(alg().m_ReadyBitMask, 0x40);
  EXPECT_TRUE(alg().m_bSchemeReady);
  ASSERT_NE(alg().m_DieInfo_p, nullptr);
  EXPECT_EQ(alg().m_DieInfo_p[0].dev_id, 0xDCu);
  EXPECT_EQ(alg().m_DieInfo_p[0].pin_ce, 8u);
  EXPECT_EQ(alg().m_DieInfo_p[0].first_blk, 0u);
  EXPECT_EQ(alg().m_DieInfo_p[0].last_blk, 4095u);
  // The four data registers have consecutive indexes, 13 for socket index 0 up to 16 for socket
  // index 3.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(alg().m_DutDataReg[i], rig->standIn.fpga().regAddress(13 + i));
  EXPECT_FALSE(bDisable_HF);
  EXPECT_TRUE(Logged("Bad blocking scheme = Skip Bad Blocks"));
  EXPECT_TRUE(Logged("WARNNING: Hyper-Flow can't fully support checking BB mark within data file\n"));
  EXPECT_EQ(LogCount("check #"), 0u);
  ASSERT_NE(alg().m_PageBuf, nullptr);
  // ASSERT ends the test at the first wrong byte; EXPECT could report a failure for a whole page
  // of them.
  for (u32 i = 0; i < alg().m_PageBytes; ++i) ASSERT_EQ(alg().m_PageBuf[i], 0xFF);
}

// Without any setting the scheme factory finds no selection: it requires one.
TEST_F(EngineTest, NoSettingsAtAllStopsAtTheSchemeSelection) {
  Build();
  // Initialize is called directly because the Init helper would supply the very setting whose
  // absence is tested.
  EXPECT_THROW(alg().Initialize(), host::HostError);
  EXPECT_EQ(lastError(), "Missing parameter: Bad block handling type");
  EXPECT_EQ(lastErrorCode(), 553u);
}

// The pointer to member lets one table check different fields of the algorithm, provided they are
// of type u32.
struct Accepted {
  const char* setting;
  u32 value;
  u32 StdNand::*member;
  u32 expected;
};

// Rows on both sides of a limit show what happens beyond it: 4095 is taken as the maximum of bad
// blocks, while 4096 is ignored and leaves the default of 80. Zero is a valid maximum. Ten extra
// IDs are accepted, and eleven leave the count at 0.
TEST_F(EngineTest, LimitsOfTheNumericSettings) {
  const Accepted cases[] = {
      {"BB: max allowed", 4095, &StdNand::m_BlkBadMax, 4095},
      {"BB: max allowed", 4096, &StdNand::m_BlkBadMax, 80},
      {"BB: max allowed", 0, &StdNand::m_BlkBadMax, 0},
      {"Error bits allowed in one page", 16, &StdNand::m_ErrBitsAllowed, 16},
      {"Error bits allowed in one page", 16, &StdNand::m_ErrBitsAllowedCfg, 16},
      {"bad block detection", 2, &StdNand::m_BBDetection, 2},
      {"extra ID: check extra IDs", 10, &StdNand::m_ExtraIDCount, 10},
      {"extra ID: check extra IDs", 11, &StdNand::m_ExtraIDCount, 0},
      {"extra ID: check extra IDs", 0, &StdNand::m_ExtraIDCount, 0},
      {"Bad block handling type", 0xB5, &StdNand::m_BBHandlingType, 0xB5},
  };
  for (const Accepted& c : cases) {
    Build();
    api().setSetting("Bad block handling type", 1);
    // Set after the handling type, so that the last row can replace the 1 with 0xB5.
    api().setSetting(c.setting, c.value);
    alg().Initialize();
    EXPECT_EQ(alg().*c.member, c.expected) << c.setting << " = " << c.value;
  }
}

TEST_F(EngineTest, MarkPositionAndMaskOnThisBuild) {
  struct Case {
    // The two flags tell a setting that is absent from one that is set to 0, since 0 is itself a
    // value under test for the mask.
    u32 position;
    bool setPosition;
    u32 mask;
    bool setMask;
    u8 offset;
    u16 compMask;
  } cases[] = {
      {63, true, 0, false, 63, 0xFF00},
      {64, true, 0, false, 0, 0xFF00},       // equal to the spare words: ignored
      {0, false, 0x0000, true, 0, 0xFF00},   // an 8-bit bus keeps the bus mask
  };
  for (const Case& c : cases) {
    Build();
    if (c.setPosition) api().setSetting("BB: mark position", c.position);
    if (c.setMask) api().setSetting("BB: mark mask", c.mask);
    Init();
    EXPECT_EQ(alg().m_BadBlkmarkOffset, c.offset) << c.position;
    EXPECT_EQ(alg().m_BBMarkCompMask, c.compMask) << c.mask;
  }
}

TEST_F(EngineTest, VerifySettings) {
  struct Case {
    u32 level;
    // The step is 100 divided by the level, so level 25 gives a step of 4.
    u8 step;
  } levels[] = {{10, 10}, {25, 4}, {50, 2}, {100, 1}};
  for (const Case& c : levels) {
    Build();
    api().setSetting("Verify Level", c.level);
    Init();
    EXPECT_EQ(alg().m_VerifyStep, c.step) << c.level;
    EXPECT_TRUE(Logged("Verify Level=" + std::to_string(c.level)));
  }
  Build();
  api().setSetting("Verify After Programming", 1);
  Init();
  EXPECT_TRUE(alg().m_bVerifyAfterProg);
  EXPECT_TRUE(Logged("Verify After Programming=1"));
}

// Each refused setting ends Initialize with its own report.
TEST_F(EngineTest, RefusedSettingsAndTheirMessages) {
  struct Case {
    const char* setting;
    u32 value;
    // Job type 2 makes the fill setting fail; with type 1, the program job, the same setting is
    // accepted, as FillZerosIsTakenInAProgramJob checks.
    int jobType;
    const char* message;
  } cases[] = {
      {"Verify Level", 75, 1, "Unexpected setting for Verify Level"},
      {"Verify Level", 0, 1, "Unexpected setting for Verify Level"},
      {"Verify After Programming", 2, 1, "Unexpected setting for Verify After Programming"},
      {"Error bits allowed in one page", 17, 1, "Error bits allowed in one page exceeds maximum of 16"},
      {"Fill00 to Initial BB", 1, 2, "\"Fill00 to Initial BB\" can only be used in Program Job"},
      {"Bad block handling type", 2, 1, "Unsupported Bad block handling type ID=0x 2"},
  };
  for (const auto& c : cases) {
    Build();
    // A valid handling type is set first, so that the other rows fail on their own setting and not
    // on a missing scheme. The last row overwrites it with the unsupported 2.
    api().setSetting("Bad block handling type", 1);
    api().setSetting(c.setting, c.value);
    api().setJobType(c.jobType);
    EXPECT_THROW(alg().Initialize(), host::HostError) << c.setting;
    EXPECT_EQ(lastError(), c.message);
    EXPECT_EQ(lastErrorCode(), 553u);
  }
}

TEST_F(EngineTest, FillZerosIsTakenInAProgramJob) {
  Build();
  api().setSetting("Fill00 to Initial BB", 1);
  api().setJobType(1);
  Init();
  EXPECT_TRUE(alg().m_bFill00InitialBB);
}

// IDs are kept in 16 bits, so 0x10095 becomes 0x0095. The second ID has no setting and becomes
// 0xFFFF, yet it still counts and appears in the log line. Setting names count from 1 and the
// array from 0.
TEST_F(EngineTest, ExtraIDsAndTheirLogLine) {
  Build();
  api().setSetting("extra ID: check extra IDs", 3);
  api().setSetting("extra ID: 1th ID value", 0x10095);
  api().setSetting("extra ID: 3th ID value", 0x54);
  Init();
  ASSERT_EQ(alg().m_ExtraIDCount, 3u);
  EXPECT_EQ(alg().m_ExtraIDs[0], 0x0095);
  EXPECT_EQ(alg().m_ExtraIDs[1], 0xFFFF);
  EXPECT_EQ(alg().m_ExtraIDs[2], 0x0054);
  EXPECT_TRUE(Logged("check #3 extra IDs: _0x95_0xFFFF_0x54"));
}

TEST_F(EngineTest, BusyPollDelayFromTheDeviceRecord) {
  const u32 codes[][2] = {{0, 0}, {1, 50}, {2, 150}, {3, 350}};
  for (const auto& c : codes) {
    Build();
    // The delay code sits in flags2 from bit 8 up, so code 2 is written as 0x200 and gives 150. It
    // must be written after Build, because Build destroys the previous rig, whose destructor
    // restores _parms.
    _parms.flags2 = c[0] << 8;
    Init();
    EXPECT_EQ(alg().m_uSdelayBusyPoll, c[1]) << c[0];
  }
}

// The second run asks for type 0, but the scheme object of the first run stays in use: its
// pointer, the bad block table and the pool counter are unchanged, and the scheme is logged once.
// The setting fields do follow the new values, so m_BBHandlingType becomes 0 while the type 1
// scheme remains.
TEST_F(EngineTest, SecondInitializeKeepsTheFirstScheme) {
  Build();
  Init(1);
  BadBlockMgr* first = alg().m_bb_mgr_p;
  u8* primary = alg().m_PrimaryBadBlockInfo_p;
  const u32 pool = theLM_Phapi.pPSCurPtrNum;
  api().setSetting("Verify Level", 50);
  Init(0);
  EXPECT_EQ(alg().m_bb_mgr_p, first);
  EXPECT_EQ(alg().m_PrimaryBadBlockInfo_p, primary);
  EXPECT_EQ(theLM_Phapi.pPSCurPtrNum, pool);
  EXPECT_EQ(LogCount("Bad blocking scheme = "), 1u);
  // Every setting is read again.
  EXPECT_EQ(alg().m_BBHandlingType, 0u);
  EXPECT_EQ(alg().m_VerifyStep, 2);
}

TEST_F(EngineTest, SchemeCallsAtInitializeInOrder) {
  Build();
  Init(kRecordingSchemeID);
  // A lower bound, because the test fixes the first two calls and leaves room for later ones.
  // ASSERT also guards the indexing below.
  ASSERT_GE(RecordingScheme::calls.size(), 2u);
  EXPECT_EQ(RecordingScheme::calls[0], "Initialize");
  EXPECT_EQ(RecordingScheme::calls[1], "NewImageDataNotify");
}

TEST_F(EngineTest, DetectionTakesTheSchemesStyle) {
  // Indexed by the style number the scheme answers: 0 default, 1 page check, 2 table.
  const char* lines[] = {"BBM Use BBMARK_DEFAULT BB mark style\n", "BBM Use BBMARK_PAGECHECK BB mark style\n",
                         "BBM Use BBMARK_TABLE BB mark style\n"};
  for (int style = 0; style < 3; ++style) {
    // The framework runs SetUp once per test, so it is called by hand here to clear the static
    // config and log between styles. The style must be set after it, or the reset would discard
    // it.
    SetUp();
    RecordingScheme::config.style = style;
    Build();
    api().setSetting("bad block detection", 1);
    Init(kRecordingSchemeID);
    EXPECT_EQ(alg().m_BBMarkStyle, static_cast<u32>(style));
    EXPECT_TRUE(Logged(lines[style]));
    EXPECT_TRUE(Logged("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n"));
  }
  SetUp();
  // Style 3 is the first number past the known ones and has to end Initialize with an error.
  RecordingScheme::config.style = 3;
  Build();
  api().setSetting("bad block detection", 1);
  EXPECT_THROW(Init(kRecordingSchemeID), host::HostError);
  EXPECT_EQ(lastError(), "Error: Unknown BB MARK STYLE");
}

TEST_F(EngineTest, HyperFlowGate) {
  struct Case {
    const char* setting;
    const char* line;
  } cases[] = {{"Skip Free Pages", "Disable HF as Skip Free Pages enabled.\n"},
               {"Skip Last Free Space", "Disable HF as Skip Free Pages enabled.\n"},
               {"Hardware ECC", "Disable HF as On-Chip ECC enabled.\n"},
               {"Disable Hyper-Flow", "Disable HF as special feature disabled it\n"}};
  // The rig's constructor and destructor both set bDisable_HF to false, so a true value seen here
  // comes from this case's own setting. The two free page settings share one log line.
  for (const Case& c : cases) {
    Build();
    api().setSetting(c.setting, 1);
    Init();
    EXPECT_TRUE(bDisable_HF) << c.setting;
    EXPECT_TRUE(Logged(c.line)) << c.setting;
  }
  // The on-chip ECC check asks only the blocks the host enables.
  Build();
  api().setSetting("Hardware ECC", 1);
  // Disables blocks 0 to 4095, the whole device, so no block is left that could need the ECC and
  // the flag stays false.
  for (u32 b = 0; b < 4096; ++b) api().setSectorEnabled(1, b, false);
  Init();
  EXPECT_FALSE(bDisable_HF);
}

TEST_F(EngineTest, FreePageTablesAreClearedAtEachInitialize) {
  Build();
  api().setSetting("Skip Free Pages", 1);
  Init();
  ASSERT_NE(alg().m_pPageFreeStatus, nullptr);
  ASSERT_NE(alg().m_pBlockLastFreeSpaceBgnPage, nullptr);
  // Dirties both tables, so that the next Initialize has something to clear. The bitmap goes back
  // to 0 and the start pages to 0xFFFF, and the unchanged bitmap pointer shows that the buffer is
  // reused, not allocated again.
  alg().m_pPageFreeStatus[7] = 0x55;
  alg().m_pBlockLastFreeSpaceBgnPage[3] = 9;
  u8* bitmap = alg().m_pPageFreeStatus;
  alg().Initialize();
  EXPECT_EQ(alg().m_pPageFreeStatus, bitmap);
  EXPECT_EQ(alg().m_pPageFreeStatus[7], 0);
  EXPECT_EQ(alg().m_pBlockLastFreeSpaceBgnPage[3], 0xFFFF);
}

// Every host allocation of Initialize is checked: the n-th failing gives an
// error report, never a crash, until Initialize needs no more.
TEST_F(EngineTest, EveryAllocationOfInitializeIsChecked) {
  std::vector<std::string> messages;
  // A fresh rig for each n makes the allocations count from the same start. The loop leaves at the
  // first n for which Initialize does not throw; 40 is just a bound that stops it if that never
  // happens.
  for (int n = 1; n < 40; ++n) {
    Build();
    api().setSetting("Skip Free Pages", 1);
    api().setSetting("Skip Last Free Space", 1);
    api().setSetting("Bad block handling type", 1);
    api().failMallocAt(n);
    try {
      alg().Initialize();
      break;
    } catch (const host::HostError& e) {
      messages.push_back(e.report.message);
    }
  }
  // Looks for a message anywhere in the list, so the test does not depend on the order in which
  // the buffers are allocated.
  auto has = [&](const char* m) { return std::find(messages.begin(), messages.end(), m) != messages.end(); };
  EXPECT_TRUE(has("No enough memory m_PrimaryBadBlockInfo_p"));
  EXPECT_TRUE(has("No enough memory m_SecondaryBadBlockInfo_p"));
  EXPECT_TRUE(has("No enough memory m_PageBuf"));
  EXPECT_TRUE(has("No enough space for m_pPageFreeStatus"));
  EXPECT_TRUE(has("No enough space for m_pBlockLastFreeSpaceBgnPage"));
}

TEST_F(EngineTest, PageEngineIsSetUpOnAnAcceleratedFpga) {
  // The default configuration is used in place of StandardFpga, whose kind would not have the page
  // engine installed.
  Build(fpga::ProgrammerConfig());
  Init();
  EXPECT_TRUE(alg().m_nand_api_p->SpeedUpInstalled());
  // Configuration: 5 address cycles, the 0x30 confirm, 8-bit bus.
  EXPECT_EQ(bus::read32(fpga::kBase + fpga::kSmConfig), 0x315u);
  // On the 8-bit bus a word is one byte, so page_words is 2048 data bytes plus 64 spare bytes,
  // 2112 in all.
  NAND_API_PARMS p;
  alg().InitAPIParams(&p);
  EXPECT_EQ(p.page_words, 2112u);
  EXPECT_EQ(p.addr_cycles, 5u);
  EXPECT_EQ(p.data_width, 8u);
  EXPECT_EQ(p.two_byte_read, 1);
  // An address style of 8 is refused with code 552, unlike the refused settings, which report 553.
  alg().m_AleStyle = 8;
  EXPECT_THROW(alg().InitAPIParams(&p), host::HostError);
  EXPECT_EQ(lastError(), "m_AleStyle invalid");
  EXPECT_EQ(lastErrorCode(), 552u);
}

}  // namespace
}  // namespace engine_test
