// The copies and variants of the partition-slot schemes: what each changes
// (cut, wording, mark list, names), the blank-page skip, the valid page
// counts, the data offset, the first slot written as is, and the two-part
// EFS layouts.
#include <gtest/gtest.h>

#include <cstring>

#include "AlgImagePaging.h"
#include "slots_fixture.h"

namespace {

using slotstest::BadLists;
using slotstest::kUnused;
using slotstest::NthGood;
using slotstest::OutsideData;
using slotstest::Slot;

struct Variants : slotstest::Fixture {
  // The image pages of blocks [0, blocks) in one window.
  struct Window {
    std::vector<u8> bytes;
    // info points into the buffer of bytes, so the two must stay together: moving a Window keeps
    // the pointers valid, copying one would leave them on the old buffer.
    ImagePageInfo info{};
  };
  // Sized from the scheme's own geometry, so a scheme must be made before its window.
  Window MakeWindow(u32 blocks, u8 fill) {
    Window w;
    w.bytes.assign(size_t(blocks) * scheme->m_blk_pages * scheme->m_page_sz_bytes, fill);
    w.info.beg_data_p = w.bytes.data();
    w.info.end_data_p = w.bytes.data() + w.bytes.size() - 1;
    w.info.num_sectors = blocks;
    return w;
  }
  u8* PageOf(Window& w, u32 blk, u32 pg) {
    // Pages lie one after another, main and spare bytes together: with 64 pages of 2112 bytes,
    // page 5 of block 1 starts at 69 * 2112 = 145728.
    return w.bytes.data() + (size_t(blk) * scheme->m_blk_pages + pg) * scheme->m_page_sz_bytes;
  }
  // Whether PageDataGet hands the page to the sockets (all or none).
  bool Handed(Window& w, u32 blk, u32 pg) {
    // Preset to the other mode so that the check below proves PageDataGet wrote DATA_GANG. With
    // one image for all sockets, the four pointers must be equal, null included.
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_PER_SOCKET;
    u8* data[4] = {};
    scheme->PageDataGet(blk, pg, mode, data, w.info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_GANG);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(data[i], data[0]);
    if (data[0] != nullptr) {
      EXPECT_EQ(data[0], PageOf(w, blk, pg));
    }
    return data[0] != nullptr;
  }
  // Slot names count from 0 here, unlike the default of SetSlots, and exactly count of them are
  // written. The offset is in words, not blocks.
  void SetOffsetSlots(u32 offset_words, const std::vector<Slot>& slots, u32 count) {
    api.setSetting("QMP Max Partitions", count);
    api.setSetting("QMP Data Offset", offset_words);
    SetSlots(slots, "QMP Partition ", 0, count);
  }
  std::vector<std::string> LogSince(size_t from) const {
    return {api.eventLog().begin() + long(from), api.eventLog().end()};
  }
};

// All sixteen slots used, the last one's data ending below the device end.
std::vector<Slot> Sixteen() {
  std::vector<Slot> s;
  // Slot 15 covers blocks 960 to 1023 with data up to 1019, so each slot leaves four blocks free
  // and the last four are the device's tail.
  for (u32 j = 0; j < 16; ++j) s.push_back({64 * j, 64 * j + 63, 60});
  return s;
}

void SetValidPages(host::Host& api, u32 from, u32 to, u32 value) {
  for (u32 s = from; s <= to; ++s) api.setSetting("QMP Partition " + std::to_string(s) + " validpagecnt", value);
}

TEST_F(Variants, EachCopyCutsTheProgramMapItsWay) {
  const auto data_only = OutsideData(Sixteen(), 1024);
  std::set<u32> tail_kept = data_only;
  // 0x69 leaves blocks 1020 to 1023, behind the last slot's data, in the program map; the other
  // schemes of the table take them out.
  for (u32 b = 1020; b < 1024; ++b) tail_kept.erase(b);
  struct Case {
    u32 id;
    const char* prefix;
    std::set<u32> disabled;
    // 16 is one commit per slot. With 0 the cut shows in the module's view only and the applied
    // table stays whole.
    u32 commits;
  } cases[] = {
      {0x69, "QMP Partition ", tail_kept, 0},  {0x88, "IMP Partition ", data_only, 16},
      {0x99, "QMP Partition ", data_only, 16}, {0xBE, "QMP Partition ", data_only, 16},
      {0xDD, "QMP Partition ", data_only, 16}, {0xD9, "QMP Partition ", data_only, 16},
      {0x72, "QMP Partition ", data_only, 0},  {0x81, "QMP Partition ", data_only, 0},
  };
  // 0xDD needs these for used slots from 5 on, and all sixteen are used here, so a missing count
  // would stop its Initialize.
  SetValidPages(api, 5, 16, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    for (u32 b = 0; b < 1024; ++b) api.setSectorEnabled(1, b, true);
    SetSlots(Sixteen(), c.prefix);
    const u32 commits = api.sectorTableUpdates();
    MakeInitialized(c.id);
    EXPECT_EQ(Disabled(), c.disabled);
    EXPECT_EQ(AppliedDisabled(), c.commits ? c.disabled : std::set<u32>{});
    EXPECT_EQ(api.sectorTableUpdates() - commits, c.commits);
  }
}

TEST_F(Variants, EachCopyReportsAShortSocketInItsWording) {
  std::vector<u32> eleven;
  // Slot 0 has 100 blocks for 90 of data, ten to spare, so the eleventh bad block makes socket 2
  // short by one.
  for (u32 b = 10; b <= 20; ++b) eleven.push_back(b);
  struct Case {
    u32 id;
    const char* prefix;
    const char* line;
  } cases[] = {
      {0x69, "QMP Partition ", "Not enough blocks in partition 0 on DUT2 \n"},
      {0x88, "IMP Partition ", "Not enough blocks in partition 0 on DUT2 \n"},
      {0x99, "QMP Partition ", "Not enough blocks in partition 0 on DUT2 \n"},
      {0xBE, "QMP Partition ", "Not enough blocks in partition 0 on DUT2 \n"},
      {0xDD, "QMP Partition ", "Not enough blocks in partition 0 on DUT2 \n"},
      {0xD9, "QMP Partition ", "Not enough blocks in partition 0 on SKT 2 \n"},
      {0x72, "QMP Partition ", "Not enough blocks in partition 0 on DUT2 \n"},
      {0x81, "QMP Partition ", "Not enough blocks in partition 0 on DUT2 \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The case before lost socket 2, so all four are put back into the job.
    api.setJobSockets(0xF);
    SetSlots({{0, 99, 90}, {100, 199, 50}}, c.prefix);
    MakeInitialized(c.id);
    const size_t from = api.eventLog().size();
    const size_t reported = api.misCompares().size();
    EXPECT_FALSE(PowerUp({{{}, {}, eleven, {}}}));
    EXPECT_EQ(LogSince(from), std::vector<std::string>{c.line});
    ASSERT_EQ(api.misCompares().size(), reported + 1);
    // Socket index 2 is bit 1 << 2 = 0x4, while the message counts from the other end: 4 - 2 gives
    // DUT2.
    EXPECT_EQ(api.misCompares().back().mask, 0x4);
    // Block 150 is behind the slot's data, 100 to 149, but within its End, and still maps to
    // itself. The failed socket leaves the maps of sockets 0 and 3 alone.
    EXPECT_EQ(Translate(150)[0], 150u);
    EXPECT_EQ(Translate(30)[3], 30u);
  }
}

TEST_F(Variants, EachSchemeHandsTheEngineItsMarkList) {
  // Builds a list of n words that are 0 except at the given indices, so a table row states only
  // the words that matter.
  auto list = [](u32 n, std::vector<std::pair<u32, u16>> marks) {
    std::vector<u16> l(n, 0);
    for (auto [i, code] : marks) l[i] = code;
    return l;
  };
  // The marks are 3 on an 8-bit bus and 1 on a 16-bit one. Where they stand depends on the scheme,
  // the page size, the bus and the settings: BB Mark position 4 on a 16-bit bus gives index 2 with
  // 0x73 but index 4 with 0xB6. Without that setting 0xB6 uses index 5.
  struct Case {
    u32 id;
    u32 main_words, spare_words;
    u8 width;
    std::vector<std::pair<const char*, u32>> settings;
    int has;
    std::vector<u16> codes;  // compared up to its length
  } cases[] = {
      {0x69, 2048, 64, 8, {}, 1, {3, 0, 0, 0, 0, 3, 15}},
      {0x72, 2048, 64, 8, {}, 0, {3, 0, 0, 0, 0, 3, 15}},
      {0x72, 512, 16, 8, {}, 1, {3, 0, 0, 0, 0, 3, 15}},
      {0x88, 2048, 64, 8, {}, 1, list(55, {{0, 3}, {52, 3}, {53, 3}, {54, 15}})},
      {0x88, 512, 16, 8, {}, 0, list(55, {{0, 3}, {52, 3}, {53, 3}, {54, 15}})},
      {0x88, 1024, 32, 16, {}, 1, list(29, {{0, 1}, {26, 1}, {27, 1}, {28, 15}})},
      {0x81, 2048, 64, 8, {}, 1, list(55, {{0, 3}, {53, 3}, {54, 15}})},
      {0x81, 1024, 32, 16, {}, 1, {1, 0, 0, 0, 0, 1, 15}},
      {0x99, 512, 16, 8, {}, 1, list(64, {{0, 3}, {5, 3}, {63, 15}})},
      {0xBE, 2048, 64, 8, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 9}}, 1,
       list(64, {{0, 3}, {9, 3}, {63, 15}})},
      {0xDD, 2048, 64, 8, {}, 1, list(64, {{0, 3}, {63, 15}})},
      {0xD9, 2048, 64, 8, {}, 1, list(64, {{0, 3}, {63, 15}})},
      {0xD9, 512, 16, 8, {}, 1, list(16, {{0, 3}, {5, 3}, {15, 15}})},
      {0xD9, 4096, 224, 8, {}, 1, list(224, {{0, 3}, {223, 15}})},
      {0xD9, 256, 8, 16, {}, 1, list(16, {{0, 1}, {5, 1}, {15, 15}})},
      {0x73, 2048, 64, 8, {{"BB Mark position", 7}}, 1, list(64, {{0, 3}, {7, 3}, {63, 15}})},
      {0x73, 1024, 32, 16, {{"BB Mark position", 4}}, 1, list(64, {{0, 1}, {2, 1}, {63, 15}})},
      {0xB6, 1024, 32, 16, {{"BB Mark position", 4}}, 1, list(64, {{0, 1}, {4, 1}, {63, 15}})},
      {0xB6, 512, 16, 8, {}, 1, list(64, {{5, 3}, {63, 15}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " main words " + std::to_string(c.main_words));
    params.main_words = c.main_words;
    params.spare_words = c.spare_words;
    params.data_width = c.width;
    for (const char* n : {"Special BB Mark Valid", "Bad Block Marker Offset", "BB Mark position"}) api.removeSetting(n);
    for (const auto& [n, v] : c.settings) api.setSetting(n, v);
    SetSlots({{0, 99, 90}}, c.id == 0x88 ? "IMP Partition " : "QMP Partition ");
    // Adds QMP Partition 0 and the count and offset that 0x73 and 0xB6 read; the line above named
    // slots 1 to 16 for the others.
    SetOffsetSlots(0, {{0, 99, 90}}, 1);
    MakeInitialized(c.id);
    EXPECT_EQ(scheme->HasSpecialBBmark(), c.has);
    const u16* got = scheme->GetSpecialBBmark();
    ASSERT_NE(got, nullptr);
    // The list comes as a bare pointer with no length, so the expected list sets how far it is
    // read and must not be longer than the real one.
    EXPECT_EQ(std::vector<u16>(got, got + c.codes.size()), c.codes);
  }
}

TEST_F(Variants, SchemesReadTheirOwnSettingNames) {
  struct Case {
    u32 id;
    const char* removed;
    const char* file;
  } cases[] = {
      {0x88, "IMP Partition 3 End", "..\\BBMgr_InfinionMPF.cpp"},
      {0x69, "QMP Partition 16 Start", "..\\BBMgr_Marvell.cpp"},
      {0x72, "QMP Partition 1 Length", "..\\BBMgr_GenericMPF.cpp"},
      {0x81, "QMP Partition 2 End", "..\\BBMgr_GenericMPF.cpp"},
      {0x99, "QMP Partition 9 Start", "..\\BBMgr_SkipMPF_MLC.cpp"},
      {0xBE, "QMP Partition 4 Length", "..\\BBMgr_PentrelMPF.cpp"},
      {0xD9, "QMP Partition 5 End", "..\\BBMgr_Skip_MPF_OMAP.cpp"},
      {0xDD, "QMP Partition 6 validpagecnt", "..\\BBMgr_PentrelMPF_V2.cpp"},
      {0x73, "QMP Partition 19 End", "..\\BBMgr_QualcommMPF_21.cpp"},
      {0xB6, "QMP Data Offset", "..\\BBMgr_XKT_Q740_04.cpp"},
  };
  // Six used slots, since 0xDD asks for the valid page count of slot 6 only if that slot is used.
  std::vector<Slot> six;
  for (u32 j = 0; j < 6; ++j) six.push_back({100 * j, 100 * j + 99, 90});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Both name sets are written anew in each pass, which restores the setting that the case
    // before removed.
    SetSlots(six, "QMP Partition ");
    SetSlots(six, "IMP Partition ");
    SetValidPages(api, 1, 16, 0);
    // Twenty slots are named 0 to 19, so the End removed for 0x73 is that of the last slot.
    if (c.id == 0x73 || c.id == 0xB6) SetOffsetSlots(0, six, 20);
    api.removeSetting(c.removed);
    Make(c.id);
    const auto e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, std::string("Missing parameter: ") + c.removed);
    EXPECT_EQ(e.file, c.file);
  }
  // The Infinion scheme reads only its own names.
  for (u32 n = 1; n <= 16; ++n)
    for (const char* f : {" Start", " End", " Length"}) api.removeSetting("QMP Partition " + std::to_string(n) + f);
  SetSlots(six, "IMP Partition ");
  MakeInitialized(0x88);
}

TEST_F(Variants, NfcSchemeFillsBadBlocksAndChecksTheBusAtConstruction) {
  SetSlots({{0, 99, 90}});
  MakeInitialized(0x81);
  EXPECT_EQ(scheme->FillBadBlocksWithZeros(), 1);
  EXPECT_EQ(scheme->EraseBadBlockBeforeFillWithZeros(), 0);
  params.data_width = 32;
  const auto e = ErrorOf([&] { Make(0x81); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.message, "device data width specified niether 16 nor 8!?");
  EXPECT_EQ(e.file, "..\\BBMgr_NFC_ECC_Multiple_Partition.cpp");
  scheme = nullptr;
  // Make dropped the first scheme, and the pool memory of the one whose constructor threw must
  // have been given back too.
  EXPECT_EQ(PoolLive(), 0u);
}

TEST_F(Variants, MlcSchemeLeavesBlankPagesUnwrittenWhileProgramming) {
  struct Case {
    const char* what;
    u8 width;
    u32 op;        // the host's current operation
    // A page is blank when its bytes are all 0xFF, the spare ones included. 2048 + 63 is the last
    // byte of the 2112-byte page, and 2 * (1024 + 32) - 1 = 2111 is the same byte on a 16-bit bus,
    // so the check has to reach the page's end.
    int touched;   // byte of the page set to 0x00, -1 = none
    bool handed;
  } cases[] = {
      {"blank page, program", 8, 3, -1, false},
      {"one main byte, program", 8, 3, 100, true},
      {"one spare byte, program", 8, 3, 2048 + 63, true},
      {"blank page, verify", 8, 10, -1, true},
      {"blank page, read", 8, 13, -1, true},
      {"blank page, 16-bit bus", 16, 3, -1, false},
      {"last spare byte, 16-bit bus", 16, 3, 2 * (1024 + 32) - 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    params.data_width = c.width;
    params.main_words = c.width == 8 ? 2048 : 1024;
    params.spare_words = c.width == 8 ? 64 : 32;
    SetSlots({{0, 99, 90}});
    MakeInitialized(0x99);
    Window w = MakeWindow(2, 0xFF);
    if (c.touched >= 0) PageOf(w, 1, 5)[c.touched] = 0x00;
    api.setCurrentOp(c.op);
    ose::debug_take();
    EXPECT_EQ(Handed(w, 1, 5), c.handed);
    EXPECT_EQ(ose::debug_take(), c.handed ? "" : "Page Skip on Blk = 1, Page = 5\n");
  }
}

TEST_F(Variants, PentrelV2WritesTheLaterSlotsUpToTheirValidPages) {
  // Slots 1 to 6 used, slot 7 not: K = 6; slots 5 and 6 have counts.
  std::vector<Slot> six;
  // Slot 5 starts at block 24 and holds data in 24, 25 and 26; slot 6 starts at 30 with data in
  // 30, 31 and 32.
  for (u32 j = 0; j < 6; ++j) six.push_back({6 * j, 6 * j + 5, 3});
  struct Case {
    const char* what;
    std::vector<Slot> slots;
    u32 valid5;
    u32 blk;
    // Only a slot's last data block is cut. With Length 3, 2 * 64 = 128 pages lie before it, so
    // count 150 leaves 150 - 128 = 22 as the last page written and 23 as the first blank. Count
    // 100 is below 128 and cuts nothing; count 191 gives page 63, the whole block.
    u32 first_blank;  // 64 = none blanked
  } cases[] = {
      {"count 150, third block", six, 150, 26, 23},
      {"count 150, first two blocks whole", six, 150, 25, 64},
      {"count 150, slot 6 with its own count", six, 150, 32, 64},
      {"count below the full blocks", six, 100, 26, 64},
      {"count 128: page 0 only", six, 128, 26, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetSlots(c.slots);
    for (u32 s = 1; s <= 16; ++s) api.removeSetting("QMP Partition " + std::to_string(s) + " validpagecnt");
    api.setSetting("QMP Partition 5 validpagecnt", c.valid5);
    api.setSetting("QMP Partition 6 validpagecnt", 191);
    MakeInitialized(0xDD);
    // The fill is not 0xFF, so a page held back is held back by its count and not as blank.
    Window w = MakeWindow(36, 0x5A);
    for (u32 pg = 0; pg < 64; ++pg) EXPECT_EQ(Handed(w, c.blk, pg), pg < c.first_blank) << "page " << pg;
    // Reads are not cut.
    u8* read = nullptr;
    scheme->PageDataGetRead(c.blk, 63, read, w.info);
    EXPECT_EQ(read, PageOf(w, c.blk, 63));
  }
}

TEST_F(Variants, PentrelV2CountsOnlyTheLeadingUsedSlots) {
  struct Case {
    const char* what;
    u32 used;           // slots 1 to used
    u32 counts_needed;  // slots 5 to this read
  } cases[] = {{"four slots", 4, 0}, {"six slots", 6, 6}, {"all sixteen", 16, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Slot> slots;
    for (u32 j = 0; j < c.used; ++j) slots.push_back({4 * j, 4 * j + 3, 2});
    SetSlots(slots);
    for (u32 s = 1; s <= 16; ++s) api.removeSetting("QMP Partition " + std::to_string(s) + " validpagecnt");
    if (c.counts_needed) {
      Make(0xDD);
      const size_t calls = api.sectorEnableCalls().size();
      EXPECT_EQ(ErrorOf([&] { scheme->Initialize(); }).message, "Missing parameter: QMP Partition 5 validpagecnt");
      // The counts are read before the program map is cut.
      EXPECT_EQ(api.sectorEnableCalls().size(), calls);
      SetValidPages(api, 5, c.counts_needed, 64);
    }
    MakeInitialized(0xDD);
    if (c.used < 5) continue;
    // The last slot's second block keeps page 0 only (64 - 64 = 0).
    Window w = MakeWindow(4 * c.used, 0x11);
    const u32 last = 4 * (c.used - 1) + 1;
    EXPECT_TRUE(Handed(w, last, 0));
    EXPECT_FALSE(Handed(w, last, 1));
  }
}

TEST_F(Variants, DataOffsetMustBeWholeBlocksOnTheDevice) {
  const u32 block_words = (2048 + 64) * 64;  // 135168
  // The slot of blocks 10 to 29 has 20 blocks for 15 of data, five to spare. An offset of five
  // blocks puts the data in 15 to 29, which just fits; with six it would reach block 30.
  struct Case {
    const char* what;
    u32 count;
    u32 offset;
    std::vector<Slot> slots;
    std::string message;  // empty = accepted
    std::set<u32> off_first = {};  // blocks the program map has lost by a refusal
  } cases[] = {
      {"one block", 1, block_words, {{10, 29, 15}}, ""},
      {"not a whole block", 1, block_words + 1, {{10, 29, 15}},
       "This algorithm only supports data beginning at a block offset."},
      {"no slots", 0, 0, {}, "Image Error: Number of Partitions set to 0."},
      {"more slots than blocks", 1025, 0, {}, "Image Error: Number of Partitions exceeds device blocks."},
      {"offset at the device end", 1, 1024 * block_words, {}, "Data offset exceeds device size."},
      {"offset past the slot's spare blocks", 1, 6 * block_words, {{10, 29, 15}}, "Partition size too small for data.",
       {0, 1, 2, 3, 4, 5}},
      {"offset within the slot's spare blocks", 1, 5 * block_words, {{10, 29, 15}}, ""},
      {"End past the device", 2, 0, {{10, 29, 15}, {30, 1025, 1}}, "Partition End Address exceeds device size."},
      // The blocks in front of the offset go before the slots are read.
      {"End past the device behind the offset", 2, 2 * block_words, {{10, 29, 15}, {30, 1025, 1}},
       "Partition End Address exceeds device size.", {0, 1}},
  };
  for (u32 id : {0x73u, 0xB6u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(id) + " " + c.what);
      for (u32 b = 0; b < 1024; ++b) api.setSectorEnabled(1, b, true);
      // For a count of 1025 one slot is enough, as the count is refused before the slots are read;
      // the next line sets the real count.
      SetOffsetSlots(c.offset, c.slots, c.count > 1024 ? 1 : c.count);
      api.setSetting("QMP Max Partitions", c.count);
      Make(id);
      if (c.message.empty()) {
        scheme->Initialize();
        continue;
      }
      const auto e = ErrorOf([&] { scheme->Initialize(); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.message, c.message);
      // Tells how far Initialize got: a refusal by the count or offset checks leaves the map
      // whole, while one by a slot check comes after the blocks before the offset are off.
      EXPECT_EQ(Disabled(), c.off_first);
    }
  }
}

TEST_F(Variants, DataOffsetSlotsStartInTheImageBehindTheOffset) {
  const u32 block_words = (2048 + 64) * 64;
  for (u32 id : {0x73u, 0xB6u}) {
    SCOPED_TRACE(id);
    for (u32 b = 0; b < 1024; ++b) api.setSectorEnabled(1, b, true);
    // Slot 0 a placeholder for 0xB6's block-for-block slot.
    SetOffsetSlots(block_words, {{kUnused, kUnused, 0}, {10, 29, 15}}, 2);
    const u32 commits = api.sectorTableUpdates();
    MakeInitialized(id);
    EXPECT_EQ(api.sectorTableUpdates() - commits, 1u);
    // The program map is kept in image blocks, so the data runs from 10 + 1 = 11 to 25, and block
    // 0 in front of the offset is off.
    const auto want = OutsideData({{10, 29, 15}}, 1024, 1);
    EXPECT_EQ(Disabled(), want);
    EXPECT_EQ(AppliedDisabled(), want);
    EXPECT_TRUE(Disabled().count(0));
    ASSERT_FALSE(PowerUp({{{}, {12}, {}, {}}}));
    for (u32 l = 11; l <= 25; ++l) {
      // The device side has no offset: image block 11 goes to the slot's Start, 10. On socket 1
      // block 12 is bad, which moves image blocks from 13 on up by one and so cancels the shift of
      // the offset.
      EXPECT_EQ(Translate(l)[0], l - 1) << l;
      EXPECT_EQ(Translate(l)[1], l < 13 ? l - 1 : l) << l;
    }
  }
}

TEST_F(Variants, DataOffsetSchemeReadsAsManySlotsAsSet) {
  std::vector<Slot> twenty;
  for (u32 j = 0; j < 20; ++j) twenty.push_back({50 * j, 50 * j + 49, 40});
  SetOffsetSlots(0, twenty, 20);
  MakeInitialized(0x73);
  EXPECT_EQ(Disabled(), OutsideData(twenty, 1024));
  ASSERT_FALSE(PowerUp({{{}, {}, {}, {955}}}));
  // The last slot has data from 950 to 989, so bad block 955 pushes its end to 990, into the
  // slot's spare blocks.
  EXPECT_EQ(Translate(955)[3], 956u);
  EXPECT_EQ(Translate(989)[3], 990u);
  // A later Initialize with fewer slots renews the arrays.
  SetOffsetSlots(0, {{0, 49, 40}}, 1);
  scheme->Initialize();
  ASSERT_FALSE(PowerUp({}));
  EXPECT_EQ(Translate(955)[3], kUnused);
  EXPECT_EQ(Translate(39)[3], 39u);
}

TEST_F(Variants, FirstSlotAsIsAndBlockSevenFailsTheSocket) {
  SetOffsetSlots(0, {{0, 10, 10}, {20, 39, 10}, {40, 59, 10}, {60, 79, 10}}, 4);
  MakeInitialized(0xB6);
  const size_t from = api.eventLog().size();
  ASSERT_FALSE(PowerUp({{{3}, {7}, {}, {}}}));
  for (u32 l = 0; l < 10; ++l) {
    // Slot 0 is not shifted round a bad block: image block 3 is unmapped on socket 0 and its
    // neighbours keep their places.
    EXPECT_EQ(Translate(l)[0], l == 3 ? kUnused : l) << l;
    EXPECT_EQ(Translate(l)[2], l) << l;
  }
  EXPECT_EQ(Translate(10)[2], kUnused);  // holds no data
  const std::string line = "Block#7 is bad on DUT3 \n";
  // The line comes once for each slot after the first, so four slots give three.
  EXPECT_EQ(LogSince(from), (std::vector<std::string>{line, line, line}));
  ASSERT_EQ(api.misCompares().size(), 3u);
  for (const auto& r : api.misCompares()) EXPECT_EQ(r.mask, 0x2);

  // One slot only: block 7 is not looked at; the End block holds data.
  api.setJobSockets(0xF);
  SetOffsetSlots(0, {{0, 10, 11}}, 1);
  MakeInitialized(0xB6);
  ASSERT_FALSE(PowerUp({{{3}, {7}, {}, {}}}));
  EXPECT_EQ(api.misCompares().size(), 3u);
  EXPECT_EQ(Translate(10)[0], 10u);
  EXPECT_EQ(Translate(7)[1], kUnused);
}

TEST_F(Variants, SlotsFromOnePassOverEveryListedBlockBehindTheOffset) {
  const u32 block_words = (2048 + 64) * 64;
  SetOffsetSlots(10 * block_words, {{kUnused, kUnused, 0}, {20, 45, 16}}, 2);
  MakeInitialized(0xB6);
  ASSERT_FALSE(PowerUp({{{12, 25}, {}, {}, {}}}));
  // Image block 30 is the slot's first data block, 20 + 10. Block 12 lies before Start but behind
  // the offset, so it shifts the data by one: 30 goes to 21. Image block 34 would then meet bad
  // block 25 and goes to 26, and 45 ends at 35 + 2 = 37.
  EXPECT_EQ(Translate(30)[0], 21u);
  EXPECT_EQ(Translate(34)[0], 26u);
  EXPECT_EQ(Translate(45)[0], 37u);
  std::set<u32> used;
  for (u32 l = 30; l <= 45; ++l) used.insert(Translate(l)[0]);
  EXPECT_EQ(used.count(12) + used.count(25), 0u);
  EXPECT_EQ(Translate(30)[1], 20u);
  // Listed blocks behind the offset take room in the slot too: 16 data
  // blocks in 26, 11 listed of them in [10, 45] are too many.
  api.setJobSockets(0xF);
  const size_t from = api.eventLog().size();
  EXPECT_FALSE(PowerUp({{{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 25}, {}, {}, {}}}));
  EXPECT_EQ(LogSince(from), std::vector<std::string>{"Not enough blocks in partition 1 on DUT4 \n"});
}

struct Efs : Variants {
  Efs() {
    params.dev_blocks = 2048;
    params.img_blocks = 2048;
    params.blk_bad_max = 150;
  }
  void SetEfs(u32 device_fs, u32 image_fs, u32 code) {
    api.setSetting("EFS: Device Start block", device_fs);
    api.setSetting("EFS: Image Start block", image_fs);
    api.setSetting("EFS: Boot/Code Partition Size", code);
  }
};

TEST_F(Efs, DefaultsMapTheCodeAndFileSystemParts) {
  for (u32 id : {0x09u, 0x2Bu}) {
    SCOPED_TRACE(id);
    for (u32 b = 0; b < 2048; ++b) api.setSectorEnabled(1, b, true);
    MakeInitialized(id);
    std::set<u32> gap;
    for (u32 b = 900; b < 1023; ++b) gap.insert(b);
    EXPECT_EQ(Disabled(), gap);
    EXPECT_TRUE(AppliedDisabled().empty());
    ASSERT_FALSE(PowerUp({}));
    // 2048 - 151 = 1897 is the last image block in front of the 150 that blk_bad_max keeps free.
    for (u32 l : {0u, 899u, 1023u, 1500u, 2048u - 151u}) EXPECT_EQ(Translate(l)[0], l) << l;
    // The gap: unmapped (EFS), mapped on below the device FS start (Skip).
    EXPECT_EQ(Translate(950)[0], id == 0x09 ? kUnused : 950u);
  }
}

TEST_F(Efs, FileSystemPartStartsAtTheDeviceFsStart) {
  struct Case {
    u32 id;
    std::vector<u32> bad;
    // Bad block 3 shifts the code part only, and bad block 1025 lies before the device FS start
    // and shifts nothing behind it: image block 1026 goes to 1030 + 3 = 1033. A bad block 1030
    // fails the socket under 0x09, while 0x2B moves on to 1031.
    std::vector<std::pair<u32, u32>> maps;  // image block -> device block
    std::string line;                        // a failure line, or empty
  } cases[] = {
      {0x09, {3, 1025}, {{2, 2}, {3, 4}, {899, 900}, {1023, 1030}, {1024, 1031}, {1026, 1033}}, ""},
      {0x2B, {3, 1025}, {{3, 4}, {899, 900}, {1023, 1030}, {1024, 1031}}, ""},
      {0x09, {3, 1030}, {}, "Device FS Start block is bad on DUT 1."},
      {0x2B, {3, 1030}, {{1023, 1031}, {1024, 1032}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.bad.back()));
    api.setJobSockets(0xF);
    SetEfs(1030, 1023, 900);
    MakeInitialized(c.id);
    const size_t from = api.eventLog().size();
    ASSERT_FALSE(PowerUp({{{}, {}, {}, c.bad}}));
    if (!c.line.empty()) {
      EXPECT_EQ(LogSince(from), std::vector<std::string>{c.line});
      EXPECT_EQ(api.misCompares().back().mask, 0x8);
      continue;
    }
    EXPECT_EQ(LogSince(from), std::vector<std::string>{});
    for (auto [l, p] : c.maps) EXPECT_EQ(Translate(l)[3], p) << l;
    EXPECT_EQ(Translate(1023)[0], 1030u);
  }
}

TEST_F(Efs, TooManyBadBlocksBelowTheFsStartFailTheSocket) {
  std::vector<u32> bad;
  // The gap has 1023 - 900 = 123 blocks, so 124 bad ones below the FS start are one too many,
  // though still under blk_bad_max.
  for (u32 b = 1; b <= 124; ++b) bad.push_back(b * 8);  // 8 to 992
  for (u32 id : {0x09u, 0x2Bu}) {
    SCOPED_TRACE(id);
    api.setJobSockets(0xF);
    MakeInitialized(id);
    const size_t from = api.eventLog().size();
    EXPECT_FALSE(PowerUp({{{}, bad, {}, {}}}));
    EXPECT_EQ(LogSince(from),
              std::vector<std::string>{
                  "There are too many bad blocks before the FS start on the device need:123 blocks of padding on DUT3 \n"});
  }
}

TEST_F(Efs, SkipGapReachingTheFsStartIsUnmappedAndCutFromErase) {
  MakeInitialized(0x2B);
  ASSERT_FALSE(PowerUp({{{}, {}, {500}, {}}}));
  // Bad block 500 moves image block 1021 to 1022. Image block 1022 would need 1023, where the file
  // system starts, so it gets no place; on socket 0, which has no bad block, it keeps 1022.
  EXPECT_EQ(Translate(1021)[2], 1022u);
  EXPECT_TRUE(api.SectorEnableGet(0, 1021));
  EXPECT_FALSE(api.SectorEnableGet(0, 1022));
  // Unmapped: the entry of the block before the image FS start, itself none.
  EXPECT_EQ(Translate(1022)[2], kUnused);
  EXPECT_EQ(Translate(1022)[0], 1022u);
}

TEST_F(Efs, LayoutsTheDeviceCannotHoldAreRefused) {
  // Each row breaks one rule and keeps the other three; the device start of 2100 is there to stay
  // above the image start and the code size under test.
  struct Case {
    u32 device_fs, image_fs, code;
    const char* message;
  } cases[] = {
      {1000, 1023, 900, "Device FS start is less than the Image FS start."},
      {2100, 2049, 900, "Image FS start exceeds device size."},
      {2100, 2048, 2049, "Boot/Code Partition Size exceeds device size."},
      {1023, 1023, 1100, "Device FS start is less than the Boot/Code Partition Size."},
  };
  for (u32 id : {0x09u, 0x2Bu}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.message) + " " + std::to_string(id));
      SetEfs(c.device_fs, c.image_fs, c.code);
      Make(id);
      const auto e = ErrorOf([&] { scheme->Initialize(); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.file, id == 0x09 ? "..\\BBMgr_QualcommEFS.cpp" : "..\\BBMgr_QualcommSkipEFS.cpp");
    }
  }
}

TEST_F(Efs, FileSystemPartPastTheDeviceEndFailsTheSocket) {
  // F - image FS = 100 more than the device holds below its maximum.
  SetEfs(1200, 1023, 900);
  // Image blocks of the file system move up by 1200 - 1023 = 177, more than the 50 blocks kept
  // free at the end.
  params.blk_bad_max = 50;
  for (u32 id : {0x09u, 0x2Bu}) {
    SCOPED_TRACE(id);
    api.setJobSockets(0xF);
    MakeInitialized(id);
    const size_t from = api.eventLog().size();
    EXPECT_FALSE(PowerUp({}));
    // The layout and not a bad block is the cause, so all four sockets fail, from DUT4 to mask
    // 0x8, though PowerUp returned false.
    EXPECT_EQ(LogSince(from).size(), 4u);
    EXPECT_EQ(LogSince(from)[0], "FS partition runs past the device end on DUT4 \n");
    EXPECT_EQ(Translate(1023 + 847)[0], 2047u);
    EXPECT_EQ(api.misCompares().back().mask, 0x8);
  }
}

TEST_F(Efs, ImageFsStartZeroTranslatesNothingBeforeTheMap) {
  // With all three at 0 there is no code part and no gap: image block 5 belongs to the file system
  // and maps straight.
  SetEfs(0, 0, 0);
  MakeInitialized(0x09);
  ASSERT_FALSE(PowerUp({}));
  EXPECT_EQ(Translate(5)[0], 5u);
  EXPECT_EQ(Translate(2047)[0], kUnused);
}

}  // namespace
