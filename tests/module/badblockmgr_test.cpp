/*
 * Drives the default behaviour of BadBlockMgr through BaseScheme, a minimal concrete subclass,
 * against a simulated programmer whose settings, sockets, allocations and logs the tests control.
 * A typical test stores its settings first, then builds and initializes a scheme, reports bad
 * blocks, and compares the new event-log lines, the recorded miscompares and the manager's own
 * fields with fixed expectations. The order matters because Initialize reads the settings and
 * creates the lists. Window tests fill in page windows by hand and check which address comes back.
 * Expected errors are caught by ErrorOf and compared by code and, where there is one, message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AlgImagePaging.h"
#include "bb_fixture.h"

namespace {

using bbtest::BaseScheme;
using bbtest::Params;
using Strings = std::vector<std::string>;

// Holds at most one scheme at a time, together with a mark in the event log that separates lines
// already consumed from new ones.
struct BaseTest : bbtest::Fixture {
  // emplace destroys the scheme of an earlier call before it builds the next, so loops can call
  // this once per case. The result is not initialized; tests of the state before Initialize rely
  // on that.
  BaseScheme& Make(u32 blk_bad_max = 80) {
    auto p = Params(&api);
    p.blk_bad_max = blk_bad_max;
    scheme.emplace(p);
    return *scheme;
  }
  // Moves the log mark past whatever Initialize wrote, so the first NewLog call returns just the
  // lines caused by the test itself.
  BaseScheme& MakeInitialized(u32 blk_bad_max = 80) {
    Make(blk_bad_max).Initialize();
    api.eventLog();
    log_seen = api.eventLog().size();
    return *scheme;
  }
  // Returns the lines added since the last mark and advances the mark, so a second call without
  // activity in between gives an empty list.
  Strings NewLog() {
    Strings out(api.eventLog().begin() + static_cast<long>(log_seen), api.eventLog().end());
    log_seen = api.eventLog().size();
    return out;
  }
  std::optional<BaseScheme> scheme;
  // Index of the first event-log line not yet handed out by NewLog.
  size_t log_seen = 0;
};

// ---- lists and the power-up checks -----------------------------------------

TEST_F(BaseTest, ListKeepsMaxPlusOneBlocksAndCountsEveryReport) {
  BaseScheme& s = MakeInitialized(3);
  for (u32 b = 1; b <= 5; ++b) s.ReportBadBlock(0x1, b);
  EXPECT_EQ(s.m_bad_blk_listed[0], 4u);
  EXPECT_EQ(s.m_bad_blk_found[0], 5u);
  for (u32 k = 0; k < 4; ++k) EXPECT_EQ(s.m_bad_blk_list[0][k].block, k + 1);

  s.PostBadBlockInfo();
  EXPECT_EQ(NewLog(), (Strings{"Skt4 bad blocks= < 5> found(only  4 listed) 1, 2, 3, 4,",
                               "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>",
                               "Skt1 bad blocks= < 0>"}));

  // False means the job goes on, although DUT 1 has failed. The check also cuts the listed count
  // from 4 back to the maximum of 3, as the last expectation shows.
  EXPECT_FALSE(s.BadBlocksReadNotify());
  EXPECT_EQ(NewLog(), Strings{"To many bad blocks on Skt4, need:5 blocks"});
  ASSERT_EQ(api.misCompares().size(), 1u);
  EXPECT_EQ(api.misCompares()[0].op, AlgorithmTypes::READ);
  // Mask bit 0 is DUT 1, which the log text calls Skt4; the two numberings run in opposite
  // directions.
  EXPECT_EQ(api.misCompares()[0].mask, 0x1);
  EXPECT_EQ(api.misCompares()[0].address, 0u);
  EXPECT_EQ(api.misCompares()[0].data, 1);
  EXPECT_EQ(s.m_bad_blk_listed[0], 3u);
}

// Each row gives the required-good area, the reports by socket mask, and the resulting log lines,
// failed masks and return value. For the area 10 + 5, block 14 is the last one inside and block 15
// is outside. A socket yields one message, chosen by the first listed block that breaks a rule, so
// 12 before 0 gives the area text.
TEST_F(BaseTest, BadBlocksReadNotifyChecksEverySocket) {
  struct Report {
    u16 mask;
    u32 block;
  };
  struct Case {
    const char* what;
    u32 area_start, area_blocks;
    std::vector<Report> reports;
    // Left empty, no answer is forced on the host; the last row forces false and expects the check
    // to return true.
    std::optional<bool> host_answer;
    Strings log;
    std::vector<u8> failed_masks;
    bool result;
  } cases[] = {
      {"no bad blocks", 0, 0, {}, {}, {}, {}, false},
      {"block 0 on DUT 2", 0, 0, {{0x2, 0}}, {}, {"Block 0 is bad on Skt3"}, {0x2}, false},
      {"block in the required-good area", 10, 5, {{0x4, 9}, {0x4, 14}},
       {}, {"Bad block in Required good block area on Skt2"}, {0x4}, false},
      {"area end is exclusive", 10, 5, {{0x4, 15}}, {}, {}, {}, false},
      {"first decisive block names the text", 10, 5, {{0x8, 12}, {0x8, 0}},
       {}, {"Bad block in Required good block area on Skt1"}, {0x8}, false},
      {"every socket is checked", 0, 0, {{0x9, 0}},
       {}, {"Block 0 is bad on Skt4", "Block 0 is bad on Skt1"}, {0x1, 0x8}, false},
      {"no socket left", 0, 0, {{0x1, 0}}, false, {"Block 0 is bad on Skt4"}, {0x1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The area must be set before MakeInitialized, because Initialize copies both settings into
    // the manager.
    api.setSetting(BadBlockMgr::m_spec_func_needed_good_blk_start, c.area_start);
    api.setSetting(BadBlockMgr::m_spec_func_needed_good_blk_size, c.area_blocks);
    api.forceMisCompareAnswer(c.host_answer);
    api.setJobSockets(0xF);
    // Recorded miscompares pile up over the cases, so this count marks where those of the current
    // case begin.
    const size_t compares = api.misCompares().size();
    BaseScheme& s = MakeInitialized();
    s.NewDevicesNotify();
    for (const auto& r : c.reports) s.ReportBadBlock(r.mask, r.block);
    EXPECT_EQ(s.BadBlocksReadNotify(), c.result);
    EXPECT_EQ(NewLog(), c.log);
    std::vector<u8> masks;
    for (size_t k = compares; k < api.misCompares().size(); ++k)
      masks.push_back(api.misCompares()[k].mask);
    EXPECT_EQ(masks, c.failed_masks);
  }
}

// Both entry points work on lists that Initialize allocates, so calling them earlier must raise
// error 32 and not touch the lists.
TEST_F(BaseTest, ListsNeedInitialize) {
  BaseScheme& s = Make();
  // The unary plus turns each captureless lambda into a plain function pointer, which gives the
  // braced list a single element type.
  for (auto call : {+[](BaseScheme& x) { x.ReportBadBlock(1, 3); },
                    +[](BaseScheme& x) { x.NewDevicesNotify(); }}) {
    const auto e = ErrorOf([&] { call(s); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "not intialized");
    EXPECT_EQ(e.file, "BadBlockMgr");
  }
}

TEST_F(BaseTest, NewDevicesClearsListsAndCounts) {
  BaseScheme& s = MakeInitialized(3);
  s.ReportBadBlock(0xF, 7);
  // Set by hand so that the entry has a nonzero word; otherwise the check below could not show
  // that the field is cleared along with the block.
  s.m_bad_blk_list[2][0].word = 99;
  s.NewDevicesNotify();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.m_bad_blk_listed[i], 0u);
    EXPECT_EQ(s.m_bad_blk_found[i], 0u);
    EXPECT_EQ(s.m_bad_blk_list[i][0].block, 0u);
    EXPECT_EQ(s.m_bad_blk_list[i][0].word, 0u);
  }
}

// A socket outside the job shows "disabled" in place of its count, yet its listed blocks are still
// printed.
TEST_F(BaseTest, ReportLinesShowDisabledSocketsAndLongLists) {
  api.setJobSockets(0xD);  // DUT 2 (socket 3) not in the job
  BaseScheme& s = MakeInitialized();
  s.ReportBadBlock(0x2, 17);
  s.ReportBadBlock(0x2, 4095);
  // The heading takes 21 characters and each of these entries 5. Twelve entries end at 81; a
  // thirteenth would reach 86, past the 85-character limit, so the line is cut after 111.
  for (u32 b = 100; b < 120; ++b) s.ReportBadBlock(0x4, b);
  s.PostBadBlockInfo();
  const Strings log = NewLog();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "Skt4 bad blocks= < 0>");
  EXPECT_EQ(log[1], "Skt3 bad blocks= <disabled>  17, 4095,");
  // Twenty blocks go through the long-text path, cut after commas.
  EXPECT_EQ(log[2],
            "Skt2 bad blocks= <20> 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,");
  EXPECT_EQ(log[3], " 112, 113, 114, 115, 116, 117, 118, 119,");
  EXPECT_EQ(log[4], "Skt1 bad blocks= < 0>");
  EXPECT_EQ(s.m_post_count, 1u);
}

// Block numbers near the top of the 32-bit range take 12 characters each with blank and comma.
// Nine of them after the 21-character heading make 129 characters, so the text also has to survive
// being split.
TEST_F(BaseTest, ReportLineHoldsTenDigitBlockNumbers) {
  BaseScheme& s = MakeInitialized(8);
  for (int k = 0; k < 9; ++k) s.ReportBadBlock(0x1, 4000000000u + static_cast<u32>(k));
  s.PostBadBlockInfo();
  std::string joined;
  // The pieces are joined again so that the test depends on the digits and not on where the lines
  // were cut.
  for (const auto& l : NewLog()) joined += l;
  std::string want = "Skt4 bad blocks= < 9>";
  for (int k = 0; k < 9; ++k) want += " " + std::to_string(4000000000u + static_cast<u32>(k)) + ",";
  // Compares the beginning only, because the lines of the other three sockets follow in the joined
  // text.
  EXPECT_EQ(joined.substr(0, want.size()), want);
}

// ---- Initialize -------------------------------------------------------------

TEST_F(BaseTest, RequiredGoodAreaMustFitTheDevice) {
  struct Case {
    u32 start, blocks;
    bool ok;
  } cases[] = {
      {0, 0, true},        {4000, 96, true},  {4000, 97, false},
      {0, 4096, true},     {4096, 0, true},   {4097, 0, false},
      {0xFFFFFFFF, 2, false},  // would wrap to 1 in 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.blocks));
    api.setSetting(BadBlockMgr::m_spec_func_needed_good_blk_start, c.start);
    api.setSetting(BadBlockMgr::m_spec_func_needed_good_blk_size, c.blocks);
    BaseScheme& s = Make();
    if (c.ok) {
      s.Initialize();
      EXPECT_EQ(s.m_good_area_start, c.start);
      EXPECT_EQ(s.m_good_area_blocks, c.blocks);
    } else {
      const auto e = ErrorOf([&] { s.Initialize(); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.message, "NeededGoodBlock area exceeds device size.");
    }
  }
}

// Values 0 to 5 have their own names and 6 falls through to the text for unknown options. A stored
// value also produces the debug note about the spare area, whichever option it is.
TEST_F(BaseTest, SpareAreaSettingIsOnlyLogged) {
  const char* names[] = {"unused", "enabled", "ecc", "ecc linux", "update ecc field", "ecc imx31",
                         "unkonw option"};
  for (u32 v = 0; v < 7; ++v) {
    api.setSetting("Spare area", v);
    // The old scheme's destructor writes debug text. Destroying it here, before the text is
    // drained, keeps that line out of the comparison below.
    scheme.reset();
    ose::debug_take();
    MakeInitialized();
    ASSERT_FALSE(api.eventLog().empty());
    EXPECT_EQ(api.eventLog().back(), std::string("Spare Area settings = ") + names[v]);
    EXPECT_EQ(ose::debug_take(),
              "Please note spare area will normally programmed even set as DISABLED unless BBM "
              "has other handling\nBadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");
  }
  // Without the setting neither the event-log line nor the spare-area note appears; the
  // parameter-check line remains.
  api.removeSetting("Spare area");
  scheme.reset();
  ose::debug_take();
  const size_t before = api.eventLog().size();
  MakeInitialized();
  EXPECT_EQ(api.eventLog().size(), before);
  EXPECT_EQ(ose::debug_take(), "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");
}

// A repeated Initialize must free the old lists, allocate new ones for the current maximum and
// reset the counts.
TEST_F(BaseTest, SecondInitializeRenewsTheListsWithoutLeaking) {
  BaseScheme& s = MakeInitialized(3);
  const size_t live = api.liveAllocations();
  s.ReportBadBlock(0x1, 9);
  // Raising the maximum from 3 to 10 needs 11 entries per socket, so reusing the old 4-entry lists
  // would overrun them in the loop below.
  s.m_blk_bad_max = 10;
  s.Initialize();
  EXPECT_EQ(api.liveAllocations(), live);
  EXPECT_EQ(s.m_bad_blk_listed[0], 0u);
  for (u32 b = 0; b < 11; ++b) s.ReportBadBlock(0x1, b + 1);
  EXPECT_EQ(s.m_bad_blk_listed[0], 11u);
  scheme.reset();
  EXPECT_EQ(api.liveAllocations(), 0u);
}

// Fails the first, second, third and fourth allocation in turn. Whichever one fails, Initialize
// must raise the error and leave the manager marked as not initialized.
TEST_F(BaseTest, ListAllocationFailureIsError553) {
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    BaseScheme& s = Make();
    api.failMallocAt(n);
    const auto e = ErrorOf([&] { s.Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, "No Enough Memory!");
    EXPECT_EQ(s.m_initialized, 0);
    // Lists obtained before the failure, for example two when the third request fails, must be
    // gone once the scheme is destroyed.
    scheme.reset();
    EXPECT_EQ(api.liveAllocations(), 0u);
  }
}

// Before Initialize the count is the main area alone, 2048 words; afterwards it is 2048 + 64 =
// 2112. Callers that size buffers from it must therefore ask after Initialize.
TEST_F(BaseTest, WordsPerPageIncludeTheSpareAfterInitialize) {
  BaseScheme& s = Make();
  EXPECT_EQ(s.NumWordsProgPerPageGet(0, 0), 2048u);
  EXPECT_EQ(s.NumWordsReadPerPageGet(0, 0), 2048u);
  s.Initialize();
  EXPECT_EQ(s.NumWordsProgPerPageGet(0, 0), 2112u);
  EXPECT_EQ(s.NumWordsReadPerPageGet(5, 7), 2112u);
}

// On a 16-bit bus a word is two bytes: 1024 + 32 = 1056 words give 2048 + 64 = 2112 bytes. An
// 8-bit device could not reveal a mix-up, since words and bytes would be equal there.
TEST_F(BaseTest, GeometryInWordsAndBytes) {
  auto p = Params(&api);
  p.main_words = 1024;
  p.spare_words = 32;
  p.data_width = 16;
  BaseScheme s(p);
  EXPECT_EQ(s.m_page_sz_words, 1056u);
  EXPECT_EQ(s.m_mainarea_sz_bytes, 2048u);
  EXPECT_EQ(s.m_spare_sz_bytes, 64u);
  EXPECT_EQ(s.m_page_sz_bytes, 2112u);
  EXPECT_EQ(s.m_page_sz_bytes2, 2112u);
  EXPECT_EQ(s.m_dev_word_size, 2u);
  EXPECT_EQ(s.m_dev_width, 16u);
}

// ---- the hooks without behaviour -------------------------------------------

TEST_F(BaseTest, DefaultAnswers) {
  BaseScheme& s = MakeInitialized();
  int cnt[4] = {};
  u32* lists[4] = {};
  u8 buf[4] = {};
  int out = 0;
  int pg = 0, blk = 0;
  u16 words[4] = {};
  u16* bufs[4] = {};
  u32 v = 0;
  // The calls run while the table is being built; the loop afterwards just compares, naming the
  // slot in the failure text.
  struct Case {
    const char* slot;
    long got, want;
  } cases[] = {
      {"ReportBackBadBlock", s.ReportBackBadBlock(buf), 0},
      {"GetBadBlockMarkOffset", static_cast<long>(s.GetBadBlockMarkOffset()), 0},
      {"GetBlocksToMarkBad", s.GetBlocksToMarkBad(cnt, lists, buf, &out), 2},
      {"FillBadBlocksWithZeros", s.FillBadBlocksWithZeros(), 0},
      {"EraseBadBlockBeforeFillWithZeros", s.EraseBadBlockBeforeFillWithZeros(), 0},
      {"HasSpecialBBmark", s.HasSpecialBBmark(), 0},
      {"GetSpecialBBmark", s.GetSpecialBBmark() != nullptr, 0},
      {"GetNumBlocksPreProg", static_cast<long>(s.GetNumBlocksPreProg()), 0},
      {"GetPreProgBlock", s.GetPreProgBlock(0, &v), -1},
      {"BBMDisturbBlankCheck", s.BBMDisturbBlankCheck(), 0},
      {"BB_QueryStyle", s.BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT},
      {"BB_InitialHandleBBMark", s.BB_InitialHandleBBMark(), 1},
      {"BB_MarkQueryPage", s.BB_MarkQueryPage(0, 0, pg, words, words), 0},
      {"BB_MarkAnalyzePageResult", s.BB_MarkAnalyzePageResult(0, 0, words), 0xFF00},
      {"BB_MarkGetNumPages", s.BB_MarkGetNumPages(0), 0},
      {"BB_TableQueryPage", s.BB_TableQueryPage(0, blk, pg), 0},
      {"BB_TableAnalyzeResult", s.BB_TableAnalyzeResult(0, bufs), 0},
      {"BB_TableGetNumPages", s.BB_TableGetNumPages(), 0},
      {"BB_GetBadBlockInfo", s.BB_GetBadBlockInfo(buf), 0},
      {"GetPIValue", s.GetPIValue(&v, 1), 0},
      {"QueryExpOnChipECCState", s.QueryExpOnChipECCState(3), 0},
      {"NeedBBMStyleErase", s.NeedBBMStyleErase(), 0},
      {"ErrorBitsAllowedPerSector", s.ErrorBitsAllowedPerSector(3), -1},
      {"TotallyErrorBitsAllowedInBlock", s.TotallyErrorBitsAllowedInBlock(3), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.slot;
  // DUT and socket numbers mirror each other, so 1 becomes 4 and 4 becomes 1.
  EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
  EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

// ---- PageDataGet --------------------------------------------------------------

struct WindowTest : BaseTest {
  // 7 image blocks of 4 pages of 16 + 4 bytes (560 bytes) in a buffer of
  // 640; the scheme programs 5 blocks and reads 6.
  static constexpr u32 kPage = 20;
  BadBlockMgr::BB_SCHEME_PARAMS WindowParams() {
    auto p = Params(&api);
    p.dev_blocks = 8;
    p.img_blocks = 7;
    p.pages_per_blk = 4;
    p.main_words = 16;
    p.spare_words = 4;
    return p;
  }
  // The scheme is not initialized, since page lookup works from the constructor's geometry. The
  // program and read counts differ from each other and from the 7 image blocks, so the cases can
  // show which limit applies.
  WindowTest() {
    scheme.emplace(WindowParams());
    scheme->prog = 5;
    scheme->read = 6;
    image.resize(8 * 4 * kPage);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i);
  }
  // A window over image bytes [from, to] (inclusive).
  ImagePageInfo Window(u64 from, u64 to, u32 offset_hi = 0) {
    ImagePageInfo w{};
    w.beg_data_p = image.data() + from;
    w.end_data_p = image.data() + to;
    w.win_offset_lo = static_cast<u32>(from);
    w.win_offset_hi = offset_hi;
    return w;
  }
  std::vector<u8> image;
};

// A page starts at (block * 4 + page) * 20, so block 6 page 3 covers bytes 540 to 559 and needs a
// window reaching 559. The limits are inclusive: block 6 passes because the larger of the counts 5
// and 6 is 6, and page 4 passes in block 5. Block 6 page 4 would start at 560, the end of the
// 7-block image, and is refused.
TEST_F(WindowTest, PageComesFromTheWindowOrIsError40) {
  struct Case {
    const char* what;
    u32 blk, pg;
    u64 from, to;
    u32 offset_hi;
    bool ok;
  } cases[] = {
      {"first page", 0, 0, 0, 639, 0, true},
      {"last page ends on the window's last byte", 6, 3, 0, 559, 0, true},
      {"last page one byte past the window", 6, 3, 0, 558, 0, false},
      {"page inside a later window", 2, 1, 180, 199, 0, true},
      {"page before the window", 1, 3, 160, 639, 0, false},
      {"page straddles the window start", 2, 0, 170, 639, 0, false},
      {"only the low word of the window offset counts", 2, 1, 180, 199, 1, true},
      {"block equal to the larger count", 6, 0, 0, 639, 0, true},
      {"page index equal to pages per block", 5, 4, 0, 639, 0, true},
      {"page past the image", 6, 4, 0, 639, 0, false},
      {"block past both counts", 7, 0, 0, 639, 0, false},
      {"page past pages per block", 0, 5, 0, 639, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImagePageInfo w = Window(c.from, c.to, c.offset_hi);
    // Starts with the other mode, so finding DATA_GANG afterwards proves that the call wrote it.
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_PER_SOCKET;
    u8* data[4] = {};
    if (c.ok) {
      scheme->PageDataGet(c.blk, c.pg, mode, data, w);
      EXPECT_EQ(mode, BadBlockMgr::DATA_GANG);
      u8* want = image.data() + (c.blk * 4 + c.pg) * kPage;
      // In gang mode all four sockets share one pointer. Addresses are compared and not contents,
      // because the byte pattern repeats every 256 bytes.
      for (u8* d : data) EXPECT_EQ(d, want);
    } else {
      const auto e = ErrorOf([&] { scheme->PageDataGet(c.blk, c.pg, mode, data, w); });
      EXPECT_EQ(e.code, 40u);
      EXPECT_FALSE(e.hasMessage);
    }
  }
}

// An image past 4 GiB: 65536 blocks of 64 pages of 2112 bytes. The engine's
// own windows carry only the low word of their offset, the host's both.
TEST_F(BaseTest, WindowsPast4GiBArePlacedByTheLowWordOfTheirOffset) {
  auto p = Params(&api);
  p.dev_blocks = p.img_blocks = 65536;
  scheme.emplace(p);
  // Both counts are raised to the image size, since block 40000 would otherwise fail the range
  // check.
  scheme->prog = scheme->read = 65536;
  const u64 block_bytes = 64 * 2112;
  // One block of memory is enough: the lookup only calculates addresses relative to the window's
  // start.
  std::vector<u8> block(block_bytes);
  for (u32 hi : {0u, 1u}) {
    SCOPED_TRACE(hi);
    ImagePageInfo w{};
    w.beg_data_p = block.data();
    w.end_data_p = block.data() + block_bytes - 1;
    // 40000 * 135168 is 5406720000, which the cast reduces to 1111752704. The lookup has to reduce
    // its own page offset the same way for the two to meet.
    w.win_offset_lo = static_cast<u32>(40000 * block_bytes);
    w.win_offset_hi = hi;
    BadBlockMgr::DATA_MODE_E mode;
    u8* data[4] = {};
    scheme->PageDataGet(40000, 3, mode, data, w);
    EXPECT_EQ(data[0], block.data() + 3 * 2112);
  }
}

// The override hands out null pointers, so a read destination taken from it would be null. The
// expected address, page 3 * 4 + 2 = 14 of the image, shows that PageDataGetRead uses the base
// calculation.
TEST_F(WindowTest, ReadDestinationUsesTheBasePageEvenWhenOverridden) {
  struct Own : BaseScheme {
    using BaseScheme::BaseScheme;
    void PageDataGet(u32, u32, DATA_MODE_E& mode, u8* data[4], ImagePageInfo&) override {
      mode = DATA_PER_SOCKET;
      for (int i = 0; i < 4; ++i) data[i] = nullptr;
    }
  };
  Own own(WindowParams());
  own.prog = own.read = 8;
  ImagePageInfo w = Window(0, 639);
  u8* dest = nullptr;
  own.PageDataGetRead(3, 2, dest, w);
  EXPECT_EQ(dest, image.data() + 14 * kPage);
}

// ---- skip translation --------------------------------------------------------

TEST_F(BaseTest, SkipTranslationPassesOverListedBlocksFromTheStart) {
  struct Case {
    u32 log, start, want;
  } cases[] = {
      {2, 0, 4}, {1, 0, 1}, {0, 0, 0}, {3, 3, 4}, {5, 3, 6}, {4, 4, 4},
  };
  BaseScheme& s = MakeInitialized();
  s.ReportBadBlock(0xF, 3);  // out of order: the order does not matter
  s.ReportBadBlock(0xF, 2);
  for (const auto& c : cases) {
    u32 phys[4];
    s.BlockNumTranslate_Skip(c.log, phys, c.start);
    for (u32 v : phys) EXPECT_EQ(v, c.want) << c.log << " from " << c.start;
  }
}

// Block 4090 is listed for DUT 2 alone, which pushes its translation of 4095 to 4096, one past the
// last block. That is an error only while the socket takes part in the job.
TEST_F(BaseTest, SkipTranslationChecksOnlyActiveSockets) {
  BaseScheme& s = MakeInitialized();
  s.ReportBadBlock(0x2, 4090);  // DUT 2 (socket 3)
  u32 phys[4];
  api.setJobSockets(0xD);
  s.BlockNumTranslate_Skip(4095, phys, 0);
  EXPECT_EQ(phys[0], 4095u);
  // The out-of-range number is still stored for the inactive socket, so callers must not use
  // entries of sockets outside the job.
  EXPECT_EQ(phys[1], 4096u);
  api.setJobSockets(0xF);
  const auto e = ErrorOf([&] { s.BlockNumTranslate_Skip(4095, phys, 0); });
  EXPECT_EQ(e.code, 40u);
  EXPECT_FALSE(e.hasMessage);
}

// ---- byte order and table copy -------------------------------------------------

TEST_F(BaseTest, SwapEndian) {
  struct Case {
    const char* what;
    u8 width;
    u32 len;
    bool in_place;
    std::vector<u8> want;  // of source 01 02 03 04 05 06 07 08
    const char* error;
  } cases[] = {
      {"16 bits", 16, 8, false, {2, 1, 4, 3, 6, 5, 8, 7}, nullptr},
      {"16 bits in place", 16, 4, true, {2, 1, 4, 3, 5, 6, 7, 8}, nullptr},
      {"32 bits", 32, 8, false, {4, 3, 2, 1, 8, 7, 6, 5}, nullptr},
      {"8 bits copies", 8, 8, false, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
      {"16 bits, odd length", 16, 3, false, {}, "wrong parameters A\n"},
      {"32 bits, length 6", 32, 6, false, {}, "wrong parameters A\n"},
      {"24 bits", 24, 8, false, {}, "wrong parameters 2\n"},
  };
  BaseScheme& s = Make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> src = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<u8> dst(8, 0);
    // Null selects the in-place path, in which case the result is read from the source below.
    u8* out = c.in_place ? nullptr : dst.data();
    if (c.error == nullptr) {
      s.BBMgr_SwapEndian(src.data(), c.len, out, c.width);
      EXPECT_EQ(c.in_place ? src : dst, c.want);
    } else {
      const auto e = ErrorOf([&] { s.BBMgr_SwapEndian(src.data(), c.len, out, c.width); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.message, c.error);
    }
  }
  const auto e = ErrorOf([&] { s.BBMgr_SwapEndian(nullptr, 4, nullptr, 16); });
  EXPECT_EQ(e.message, "wrong parameters 1\n");
}

// Length 0 stands for a whole page, here (2 + 1) words of 2 bytes, and width 0 for the bus width.
// The last two bytes lie beyond the page and must not move.
TEST_F(BaseTest, SwapEndianDefaultsToBusWidthAndPageLength) {
  auto p = Params(&api);
  p.main_words = 2;
  p.spare_words = 1;
  p.data_width = 16;
  BaseScheme s(p);  // 6-byte pages
  std::vector<u8> page = {1, 2, 3, 4, 5, 6, 7, 8};
  s.BBMgr_SwapEndian(page.data(), 0, nullptr, 0);
  EXPECT_EQ(page, (std::vector<u8>{2, 1, 4, 3, 6, 5, 7, 8}));
}

// Schemes hand over the engine's read-back buffers, arrays of u16 values.
TEST_F(BaseTest, FlexmemcpyTurnsReadWordsIntoPageBytes) {
  BaseScheme& s = Make();
  u16 words[] = {0x12AB, 0x34CD};
  u8* src = reinterpret_cast<u8*>(words);
  u8 dst[4] = {};
  s.BBTable_Flexmemcpy(dst, src, 2, 8);
  EXPECT_EQ(std::vector<u8>(dst, dst + 2), (std::vector<u8>{0xAB, 0xCD}));
  s.BBTable_Flexmemcpy(dst, src, 2, 16);
  EXPECT_EQ(std::vector<u8>(dst, dst + 4), (std::vector<u8>{0x12, 0xAB, 0x34, 0xCD}));
  const auto e = ErrorOf([&] { s.BBTable_Flexmemcpy(dst, src, 2, 4); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.message, "BBTable_Flexmemcpy Error\n");
}

// Zero width and zero count fall back to the bus width and the 3 words of a page. The fourth
// destination byte keeps its 9, which shows that the copy stops there.
TEST_F(BaseTest, FlexmemcpyDefaultsToBusWidthAndPageWords) {
  auto p = Params(&api);
  p.main_words = 2;
  p.spare_words = 1;
  BaseScheme s(p);  // 8-bit bus, 3 words per page
  u16 words[] = {0xFF01, 0xFF02, 0xFF03, 0xFF04};
  u8 dst[4] = {9, 9, 9, 9};
  s.BBTable_Flexmemcpy(dst, reinterpret_cast<u8*>(words), 0, 0);
  EXPECT_EQ(std::vector<u8>(dst, dst + 4), (std::vector<u8>{1, 2, 3, 9}));
}

// ---- log text, settings and the image-size check --------------------------

std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// A piece is at most 85 characters and ends after the last comma within that range, or at 85 if
// there is none. With a comma every 10 characters the cuts fall at 80 and 160. A comma in the
// first position is not used as a cut.
TEST_F(BaseTest, LongLogTextIsCutAfterCommas) {
  struct Case {
    const char* what;
    std::string text;
    // Limits how much of the text is logged; zero switches splitting off, and a value beyond the
    // end of the text does no harm.
    int len;
    std::vector<size_t> pieces;
  } cases[] = {
      {"comma every 10", Repeat("123456789,", 20), 200, {80, 80, 40}},
      {"no comma", std::string(200, 'x'), 200, {85, 85, 30}},
      {"85 characters", std::string(85, 'x'), 85, {85}},
      {"86 characters, comma at 43", std::string(42, 'x') + "," + std::string(43, 'x'), 86, {43, 43}},
      {"comma only as first character", "," + std::string(99, 'x'), 100, {85, 15}},
      {"length shorter than the text", std::string(300, 'y'), 100, {85, 15}},
      {"length larger than the text", "a,b", 1000, {3}},
      {"no length: the text goes out whole", std::string(100, 'z'), 0, {100}},
  };
  BaseScheme& s = MakeInitialized();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Kept to show that splitting does not write into the caller's text.
    const std::string copy = c.text;
    s.MgrLogMsg(c.text.c_str(), c.len);
    const Strings log = NewLog();
    std::vector<size_t> sizes;
    std::string joined;
    for (const auto& l : log) {
      sizes.push_back(l.size());
      joined += l;
    }
    EXPECT_EQ(sizes, c.pieces);
    // The joined pieces must match the start of the text, so no character is dropped or repeated
    // at a cut.
    EXPECT_EQ(joined, c.text.substr(0, joined.size()));
    EXPECT_EQ(c.text, copy);
  }
}

// The line and source name passed in appear in the error report, so a missing setting is blamed on
// the calling scheme.
TEST_F(BaseTest, RequiredSettingWithTheCallersSource) {
  BaseScheme& s = Make();
  api.setSetting("Present", 77);
  u32 v = 0;
  s.SFValueGetPrivate("Present", &v, 12, "Caller");
  EXPECT_EQ(v, 77u);
  const auto e = ErrorOf([&] { s.SFValueGetPrivate("Absent one", &v, 345, "SchemeUnit"); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.line, 345);
  EXPECT_EQ(e.file, "SchemeUnit");
  EXPECT_EQ(e.message, "Missing parameter: Absent one");
  const std::string long_name(150, 'n');
  const auto cut = ErrorOf([&] { s.SFValueGetPrivate(long_name.c_str(), &v, 1, "F"); });
  // The message is cut at 99 characters: 19 of prefix leave room for 80 of the 150 in the name.
  EXPECT_EQ(cut.message, "Missing parameter: " + std::string(99 - 19, 'n'));
}

// With a device maximum of zero the image is compared with the argument alone. Otherwise the whole
// image is held against the device maximum, and the die's share, die_img_end - die_img_start,
// first against the die and then against the argument. In the row ending in 301 that share is 201
// while the die holds 100. Text that is not a number passes even with a maximum of 0.
TEST_F(BaseTest, UserDataSizeCheck) {
  struct Case {
    const char* image;
    u32 max;
    u32 dev_max, die_start, die_img_start, die_end, die_img_end;
    const char* error;
  } cases[] = {
      {"999", 999, 0, 0, 0, 0, 0, nullptr},
      {"1000", 999, 0, 0, 0, 0, 0,
       "User data image size exceeds maximum available size (1000 bytes provided, 999 bytes max)"},
      {"junk", 0, 0, 0, 0, 0, 0, nullptr},
      {"5000", 100, 4000, 0, 0, 0, 0,
       "Whole user data image size exceeds whole maximum available size on the devic (5000 bytes "
       "provided, 4000 bytes max)"},
      {"3000", 100, 4000, 100, 100, 200, 301,
       "User data image size for the Die exceeds maximum available size on the Die (201 bytes "
       "provided, 100 bytes max)"},
      {"3000", 99, 4000, 100, 100, 200, 200,
       "User data image size exceeds maximum available size on the Die for the requirement of the "
       "BadBlockScheme (100 bytes provided, 99 bytes max)"},
      {"3000", 100, 4000, 100, 100, 200, 200, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    // The image size reaches the check as text under this index, so it must be stored before the
    // call.
    api.setInfoString(18, c.image);
    auto p = Params(&api);
    p.dev_max_bytes = c.dev_max;
    p.die_start = c.die_start;
    p.die_img_start = c.die_img_start;
    p.die_end = c.die_end;
    p.die_img_end = c.die_img_end;
    BaseScheme s(p);
    if (c.error == nullptr) {
      s.UserDataSizeCheck(c.max);
    } else {
      const auto e = ErrorOf([&] { s.UserDataSizeCheck(c.max); });
      EXPECT_EQ(e.code, 41u);
      EXPECT_EQ(e.message, c.error);
    }
  }
}

// ---- pool placement ----------------------------------------------------------

struct PoolScheme : BaseScheme {
  using BaseScheme::BaseScheme;
  ~PoolScheme() override { ose::dbgwrite("PoolScheme: dtor\n"); }
};

// An object placed in the pool is ended with DeleteObj, which has to run the derived destructor
// through the base pointer, give the pool slot back and free the lists.
TEST_F(BaseTest, PoolObjectsEndWithDeleteObj) {
  auto p = Params(&api);
  // The pool counter is not specific to this object, so the test compares with a starting value
  // and not with zero.
  const u32 live = PoolLive();
  BadBlockMgr* obj = new (BadBlockMgr::ALIGNED_POOL) PoolScheme(p);
  EXPECT_EQ(PoolLive(), live + 1);
  obj->Initialize();
  // Drops the text written by Initialize, leaving just the destructor lines, derived class first.
  ose::debug_take();
  obj->DeleteObj();
  EXPECT_EQ(PoolLive(), live);
  EXPECT_EQ(ose::debug_take(), "PoolScheme: dtor\nBadBlockMgr: dtor\n");
  EXPECT_EQ(api.liveAllocations(), 0u);
}

}  // namespace
