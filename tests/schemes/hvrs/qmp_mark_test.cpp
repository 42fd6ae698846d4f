// "QMP with Special BB Mark" through its mark slots (which pages, which
// words compared, how results build the table, which settings are taken) and
// "QMP with BRCM ECC" through its debug lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schemes/multipartition/slots_fixture.h"

namespace {

// The tests play the host's part in a bad block scan. BB_InitialHandleBBMark empties the table,
// BB_MarkQueryPage names a page and the words to compare, BB_MarkAnalyzePageResult takes in the
// mismatch words, and BB_GetBadBlockInfo copies out the finished table. The run to compare comes
// from api settings written before Initialize; Ask and the last event lines show which values were
// taken.
constexpr u32 kMarkId = 0xDB;

struct QmpMark : slotstest::Fixture {
  QmpMark() { SetSlots({{0, 99, 90}}); }

  // The same 2112-byte page, as 1024 + 32 words of 16 bits.
  void Wide() {
    params.main_words = 1024;
    params.spare_words = 32;
    params.data_width = 16;
  }

  // The page, and the words of the page whose mask is not 0xFFFF (data all 0xFFFF).
  struct Query {
    int page;
    std::vector<std::pair<u32, u16>> compared;
  };
  // Mask bits that are 1 are left out of the comparison: 0xFF00 compares the low byte, 0x0000 the
  // whole word. Both buffers start as 0x1234, so a word the scheme does not fill shows up.
  Query Ask(int i) {
    const u32 words = params.main_words + params.spare_words;
    std::vector<u16> data(words, 0x1234), mask(words, 0x1234);
    Query q{-1, {}};
    EXPECT_EQ(scheme->BB_MarkQueryPage(i, 7, q.page, data.data(), mask.data()), 1);
    for (u32 w = 0; w < words; ++w) {
      EXPECT_EQ(data[w], 0xFFFF) << "word " << w;
      if (mask[w] != 0xFFFF) q.compared.push_back({w, mask[w]});
    }
    return q;
  }
};

using Compared = std::vector<std::pair<u32, u16>>;

TEST_F(QmpMark, DefaultsCompareTheFirstMainByteOfPagesZeroAndOne) {
  MakeInitialized(kMarkId);
  EXPECT_EQ(scheme->BB_QueryStyle(), int(BadBlockMgr::BBMARK_PAGECHECK));
  EXPECT_EQ(scheme->BB_MarkGetNumPages(0), 2);
  for (int i = 0; i < 2; ++i) {
    const Query q = Ask(i);
    EXPECT_EQ(q.page, i);
    EXPECT_EQ(q.compared, (Compared{{0, 0xFF00}}));
  }
  const std::vector<std::string>& log = api.eventLog();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"If use the BBM specified BBM detection, then:\n",
                                      "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
                                      "In page #0 to #1, (0 based) of each block\n",
                                      "----------------------------------------------\n"}));
}

// Location counts bus units but the length counts bytes: on 16 bits, 3 bytes from 10 take all of
// word 10 and the low byte of word 11. Without a length setting (0xFFFF in the table) the run is
// one bus unit.
TEST_F(QmpMark, MarkRunsOnEitherBus) {
  struct Case {
    const char* what;
    bool wide;
    u32 location, bytes;
    Compared compared;
  } cases[] = {
      {"8-bit, 3 bytes at 10", false, 10, 3, {{10, 0xFF00}, {11, 0xFF00}, {12, 0xFF00}}},
      {"16-bit, 3 bytes at 10", true, 10, 3, {{10, 0x0000}, {11, 0xFF00}}},
      {"16-bit, 4 bytes at 10", true, 10, 4, {{10, 0x0000}, {11, 0x0000}}},
      {"16-bit default: one word", true, 0, 0xFFFF, {{0, 0x0000}}},
      {"8-bit, the last main byte", false, 2047, 1, {{2047, 0xFF00}}},
      {"no bytes: nothing compared", false, 5, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.wide) Wide();
    api.setSetting("BBM location in Main Area", c.location);
    if (c.bytes != 0xFFFF)
      api.setSetting("BBM bytes in Main Area", c.bytes);
    else
      api.removeSetting("BBM bytes in Main Area");
    MakeInitialized(kMarkId);
    EXPECT_EQ(Ask(0).compared, c.compared);
    // Undoes Wide, which would otherwise carry over into the next 8-bit case.
    params = bbtest::Params(&api);
    params.dev_blocks = params.img_blocks = 1024;
    params.blk_bad_max = 24;
  }
}

// A value out of range falls back to its default alone: first page 1 with 64 pages would run past
// page 63, so the count becomes 2 and the first page stays 1. The limits are exact, as 1 + 63 = 64
// pages and 2040 + 8 = 2048 bytes are taken. The default count is itself cut to fit, so first page
// 63 leaves one page.
TEST_F(QmpMark, SettingsAreTakenOnlyInRange) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, u32>> settings;
    int first, pages, location, bytes;
  } cases[] = {
      {"pages 3 to 7", {{"BBM location Page within Block", 3}, {"BBM location Pages", 5}}, 3, 5, 0, 1},
      {"first page past the block", {{"BBM location Page within Block", 64}}, 0, 2, 0, 1},
      {"pages to the block's end", {{"BBM location Page within Block", 1}, {"BBM location Pages", 63}}, 1, 63, 0, 1},
      {"pages past the block's end", {{"BBM location Page within Block", 1}, {"BBM location Pages", 64}}, 1, 2, 0, 1},
      {"the default count cut at the block's end", {{"BBM location Page within Block", 63}}, 63, 1, 0, 1},
      {"no pages", {{"BBM location Pages", 0}}, 0, 0, 0, 1},
      {"location past the main area", {{"BBM location in Main Area", 2048}}, 0, 2, 0, 1},
      {"bytes to the main area's end", {{"BBM location in Main Area", 2040}, {"BBM bytes in Main Area", 8}}, 0, 2, 2040, 8},
      {"bytes past it", {{"BBM location in Main Area", 2040}, {"BBM bytes in Main Area", 9}}, 0, 2, 2040, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* n : {"BBM location Page within Block", "BBM location Pages", "BBM location in Main Area",
                          "BBM bytes in Main Area"})
      api.removeSetting(n);
    for (const auto& [name, v] : c.settings) api.setSetting(name, v);
    MakeInitialized(kMarkId);
    EXPECT_EQ(scheme->BB_MarkGetNumPages(0), c.pages);
    // With no pages there is no valid index to ask for.
    if (c.pages > 0) {
      EXPECT_EQ(Ask(c.pages - 1).page, c.first + c.pages - 1);
    }
    EXPECT_EQ(api.eventLog()[api.eventLog().size() - 3],
              "BB location in Main Area: #" + std::to_string(c.location) +
                  "(byte or word, depends on device, 0 based), takes #" + std::to_string(c.bytes) + " bytes\n");
  }
}

// The low four bits of a result word name the sockets that differ. Results are ORed over the
// pages, so a match on page 1 does not clear the mark found on page 0.
TEST_F(QmpMark, ResultsOfEveryCheckedPageAddUp) {
  api.setSetting("BBM location in Main Area", 4);
  api.setSetting("BBM bytes in Main Area", 2);
  MakeInitialized(kMarkId);
  std::vector<u16> res(2112, 0);
  EXPECT_EQ(scheme->BB_InitialHandleBBMark(), 1);
  res[4] = 0x0001;  // socket index 0 differs on page 0 of block 3
  res[100] = 0x0008;  // outside the mark run
  // The run is words 4 and 5; counting word 100 too would give 0x0009.
  EXPECT_EQ(scheme->BB_MarkAnalyzePageResult(0, 3, res.data()), 0x0001);
  res.assign(2112, 0);
  EXPECT_EQ(scheme->BB_MarkAnalyzePageResult(1, 3, res.data()), 0x0000);  // good on page 1
  res[5] = 0x00F4;  // only the socket bits count
  EXPECT_EQ(scheme->BB_MarkAnalyzePageResult(0, 9, res.data()), 0x0004);
  // Filled with 0xEE so that an entry left unwritten shows up.
  std::vector<u8> table(1024, 0xEE);
  EXPECT_EQ(scheme->BB_GetBadBlockInfo(table.data()), 1);
  std::vector<u8> want(1024, 0);
  want[3] = 0x1;
  want[9] = 0x4;
  EXPECT_EQ(table, want);
  // A new scan must start from an empty table, or old marks would stay.
  scheme->BB_InitialHandleBBMark();
  scheme->BB_GetBadBlockInfo(table.data());
  EXPECT_EQ(table, std::vector<u8>(1024, 0));
}

TEST_F(QmpMark, RefusalsNameTheirTextInTheFilePlace) {
  // The table is one of the module-heap allocations of Initialize.
  host::ErrorReport e;
  // Each round fails a later allocation on a new scheme until the error carries the table's text.
  // That text arrives in the file field, without a message.
  for (int n = 1; n <= 8 && e.file != "Not Enough Available Memory., NULL == m_BBTable\n"; ++n) {
    Make(kMarkId);
    ose::heap_fail_at(n);
    e = ErrorOf([&] { scheme->Initialize(); });
    ose::heap_fail_at(0);
  }
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.file, "Not Enough Available Memory., NULL == m_BBTable\n");
  EXPECT_FALSE(e.hasMessage);

  // The width check of the scan, before anything else refuses the width.
  params.data_width = 32;
  // Built without Initialize, so that the scan calls themselves meet the width of 32.
  Make(kMarkId);
  std::vector<u16> words(4096);
  int page = 0;
  e = ErrorOf([&] { scheme->BB_MarkQueryPage(0, 0, page, words.data(), words.data()); });
  EXPECT_EQ(e.file, "DEVICE WIDTH not supported!\n");
  e = ErrorOf([&] { scheme->BB_MarkAnalyzePageResult(0, 0, words.data()); });
  EXPECT_EQ(e.file, "DEVICE WIDTH not supported!\n");
  EXPECT_FALSE(e.hasMessage);
}

TEST_F(QmpMark, DebugLinesOfBothSchemes) {
  // Drops earlier debug text so that the search sees only what follows.
  ose::debug_take();
  MakeInitialized(kMarkId);
  EXPECT_NE(ose::debug_take().find("BBMgr_QMP_spBBM construct\nBBMgr_QMP_spBBM Initialize()\n"), std::string::npos);
  Drop();
  EXPECT_NE(ose::debug_take().find("BBMgr_QMP_spBBM Destruct()\nBBMgr_QualcommMPF: dtor\n"), std::string::npos);
  EXPECT_EQ(ose::heap_live(), 0u);

  MakeInitialized(0xE7);
  EXPECT_NE(ose::debug_take().find("BBMgr_QMP_BRCM_ECC construct\nBBMgr_QMP_BRCM_ECC Initialize()\n"), std::string::npos);
  EXPECT_EQ(scheme->BB_QueryStyle(), int(BadBlockMgr::BBMARK_DEFAULT));
  ASSERT_FALSE(PowerUp({{{5, 6, 9}, {}, {}, {}}}));
  // Logical 89 is the last of the 90 data blocks; three bad blocks before it on socket index 0
  // move it to 92, still inside the slot that ends at 99.
  EXPECT_EQ(Translate(89), (std::array<u32, 4>{92, 89, 89, 89}));
  Drop();
  EXPECT_NE(ose::debug_take().find("BBMgr_QMP_BRCM_ECC Destruct()\nBBMgr_QualcommMPF: dtor\n"), std::string::npos);
  EXPECT_EQ(api.liveAllocations(), 0u);
}

}  // namespace
