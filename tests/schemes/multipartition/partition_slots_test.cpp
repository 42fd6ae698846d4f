// The partition-slot schemes 0x1A and 0x74 and their base 0x06: settings and
// their checks, the program-map cut, the per-socket maps, shortage reports,
// mark lists and the memory they hold.
#include <gtest/gtest.h>

#include "PartitionSlotScheme.h"
#include "slots_fixture.h"

namespace {

using slotstest::BadLists;
using slotstest::kUnused;
using slotstest::NthGood;
using slotstest::OutsideData;
using slotstest::Slot;

struct PartitionSlots : slotstest::Fixture {};

constexpr u32 kQmp = 0x1A;
constexpr u32 kGmp = 0x74;

TEST_F(PartitionSlots, ProgramMapKeepsOnlyTheSlotsData) {
  std::vector<Slot> sixteen;
  for (u32 j = 0; j < 16; ++j) sixteen.push_back({64 * j, 64 * j + 63, 60});
  struct Case {
    const char* what;
    u32 id;
    std::vector<Slot> slots;
    bool committed;
  } cases[] = {
      {"one slot", kQmp, {{0, 99, 90}}, true},
      {"one slot, generic", kGmp, {{0, 99, 90}}, false},
      {"three ascending slots", kQmp, {{0, 99, 90}, {100, 199, 50}, {300, 1023, 500}}, true},
      {"all sixteen, data ending below the device end", kQmp, sixteen, true},
      {"all sixteen, generic", kGmp, sixteen, false},
      {"first slot unused", kQmp, {{kUnused, kUnused, 0}, {100, 199, 50}}, true},
      {"descending slots", kQmp, {{500, 599, 50}, {0, 99, 90}}, true},
      {"descending slots, generic", kGmp, {{500, 599, 50}, {0, 99, 90}}, false},
      {"a used slot after an unused one", kQmp, {{0, 99, 90}, {kUnused, kUnused, 0}, {200, 299, 10}}, true},
      {"no slot used", kQmp, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (u32 b = 0; b < params.dev_blocks; ++b) api.setSectorEnabled(1, b, true);
    SetSlots(c.slots);
    MakeInitialized(c.id);
    const auto want = OutsideData(c.slots, params.dev_blocks);
    EXPECT_EQ(Disabled(), want);
    EXPECT_EQ(AppliedDisabled(), c.committed ? want : std::set<u32>{});
  }
}

// The order of the cut and its commits: the gap rule from the device end
// down with one commit per slot, the generic cut every block off and the
// data on again without one, a layout the gap rule does not cover block by
// block from the device end down with one commit.
TEST_F(PartitionSlots, CutOrderAndCommits) {
  auto down = [](std::vector<host::SectorEnableCall>& calls, u32 from, u32 to) {  // [to, from) descending
    for (u32 b = from; b-- > to;) calls.push_back({1, b, false});
  };
  std::vector<host::SectorEnableCall> gap, generic, uncovered;
  down(gap, 1024, 90);
  for (u32 b = 0; b < 1024; ++b) generic.push_back({1, b, false});
  for (u32 b = 0; b < 90; ++b) generic.push_back({1, b, true});
  down(uncovered, 1024, 150);
  down(uncovered, 100, 0);
  struct Case {
    const char* what;
    u32 id;
    std::vector<Slot> slots;
    const std::vector<host::SectorEnableCall>& calls;
    u32 commits;
  } cases[] = {
      {"gap rule", kQmp, {{0, 99, 90}}, gap, 16},
      {"generic", kGmp, {{0, 99, 90}}, generic, 0},
      {"first slot unused", kQmp, {{kUnused, kUnused, 0}, {100, 199, 50}}, uncovered, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetSlots(c.slots);
    Make(c.id);
    const size_t calls = api.sectorEnableCalls().size();
    const u32 commits = api.sectorTableUpdates();
    scheme->Initialize();
    EXPECT_EQ(std::vector<host::SectorEnableCall>(api.sectorEnableCalls().begin() + long(calls),
                                                  api.sectorEnableCalls().end()),
              c.calls);
    EXPECT_EQ(api.sectorTableUpdates() - commits, c.commits);
  }
}

TEST_F(PartitionSlots, SlotsPutTheirDataOnEachSocketsGoodBlocks) {
  const std::vector<Slot> slots = {{0, 99, 90}, {100, 199, 50}, {kUnused, kUnused, 0}, {600, 710, 100}};
  const BadLists bad = {{{5, 6, 9}, {}, {100, 101, 150, 649}, {99, 600, 601, 602}}};
  for (u32 id : {kQmp, kGmp}) {
    SCOPED_TRACE(id);
    SetSlots(slots);
    MakeInitialized(id);
    ASSERT_FALSE(PowerUp(bad));
    // The cases of the layout's own description.
    EXPECT_EQ(Translate(4)[0], 4u);
    EXPECT_EQ(Translate(5)[0], 7u);
    EXPECT_EQ(Translate(6)[0], 8u);
    EXPECT_EQ(Translate(7)[0], 10u);
    EXPECT_EQ(Translate(89)[0], 92u);
    for (const Slot& s : slots) {
      if (s.start == kUnused) continue;
      for (u32 l = s.start; l < s.start + s.length; ++l) {
        const auto phys = Translate(l);
        for (int d = 0; d < 4; ++d) {
          const u32 want = NthGood(bad[d], s.start, l - s.start);
          ASSERT_EQ(phys[d], want) << "block " << l << " socket index " << d;
          ASSERT_LE(want, s.end);
        }
      }
    }
    for (u32 outside : {200u, 599u, 711u, 1023u, 1024u, 0xFFFFFFFFu})
      EXPECT_EQ(Translate(outside), (std::array<u32, 4>{kUnused, kUnused, kUnused, kUnused})) << outside;
    EXPECT_TRUE(api.misCompares().empty());
  }
}

TEST_F(PartitionSlots, ShortSocketIsReportedAndTheOthersMapped) {
  std::vector<u32> eleven;
  for (u32 b = 10; b <= 20; ++b) eleven.push_back(b);
  std::vector<u32> short_second;
  for (u32 b = 140; b <= 190; b += 5) short_second.push_back(b);  // 11 in {100, 199, 90}
  struct Case {
    const char* what;
    u32 id;
    BadLists bad;
    std::string line;
    u8 mask;
  } cases[] = {
      {"first slot, socket 4", kQmp, {{eleven, {}, {}, {}}}, "Not enough blocks in partition 0 on SKT 4 \n", 0x1},
      {"generic wording", kGmp, {{eleven, {}, {}, {}}}, "Not enough blocks in partition 0 on DUT4 \n", 0x1},
      {"second slot, socket 1", kQmp, {{{}, {}, {}, short_second}}, "Not enough blocks in partition 1 on SKT 1 \n", 0x8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetSlots({{0, 99, 90}, {100, 199, 90}});
    MakeInitialized(c.id);
    const size_t logged = api.eventLog().size();
    const size_t reported = api.misCompares().size();
    EXPECT_FALSE(PowerUp(c.bad));
    ASSERT_EQ(api.eventLog().size(), logged + 1);
    EXPECT_EQ(api.eventLog().back(), c.line);
    ASSERT_EQ(api.misCompares().size(), reported + 1);
    const auto& r = api.misCompares().back();
    EXPECT_EQ(r.op, AlgorithmTypes::READ);
    EXPECT_EQ(r.mask, c.mask);
    EXPECT_EQ(r.address, 0u);
    EXPECT_EQ(r.data, 1u);
    // A socket with enough good blocks is mapped as ever.
    EXPECT_EQ(Translate(89)[1], 89u);
    EXPECT_EQ(Translate(189)[1], 189u);
    api.setJobSockets(0xF);
  }
}

TEST_F(PartitionSlots, SettingsTheLayoutCannotHoldStopInitialize) {
  struct Case {
    const char* what;
    u32 id;
    std::vector<Slot> slots;
    const char* removed;  // a setting taken away, or NULL
    std::string message;
  } cases[] = {
      {"a missing setting", kQmp, {{0, 99, 90}}, "QMP Partition 7 End", "Missing parameter: QMP Partition 7 End"},
      {"a missing setting, generic", kGmp, {}, "QMP Partition 16 Length", "Missing parameter: QMP Partition 16 Length"},
      {"End past the device", kQmp, {{0, 1025, 90}}, nullptr, "Partition End Address exceeds device size."},
      {"End past the device, generic", kGmp, {{0, 1025, 90}}, nullptr, "Partition End Address exceeds device size."},
      {"Length above the slot's size", kQmp, {{0, 99, 101}}, nullptr, "Partition size too small for data."},
      {"Length above the size, later slot", kQmp, {{0, 99, 90}, {100, 109, 11}}, nullptr,
       "Partition size too small for data."},
      {"Start above End", kQmp, {{200, 100, 0}}, nullptr, "Partition size too small for data."},
      {"Length above the size, generic", kGmp, {{0, 99, 101}}, nullptr, "Partition size too small for data."},
      {"Start past the device, generic", kGmp, {{1025, kUnused, 1}}, nullptr,
       "Partition Start Address is invalid value."},
      {"negative Start, generic", kGmp, {{0x80000000u, kUnused, 1}}, nullptr,
       "Partition Start Address is invalid value."},
      {"data past the device, generic", kGmp, {{1000, kUnused, 100}}, nullptr, "Partition Length is invalid value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (u32 b = 0; b < params.dev_blocks; ++b) api.setSectorEnabled(1, b, true);
    SetSlots(c.slots);
    if (c.removed) api.removeSetting(c.removed);
    Make(c.id);
    const auto e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.file, c.id == kQmp ? "..\\BBMgr_QualcommMPF.cpp" : "..\\BBMgr_GenericMPF.cpp");
    // The gap rule runs only once every slot is read and checked.
    if (c.id == kQmp) {
      EXPECT_TRUE(Disabled().empty());
    }
  }
}

TEST_F(PartitionSlots, GenericEdgesOfTheDevicePass) {
  SetSlots({{1024, kUnused, 0}, {1000, kUnused, 24}});
  MakeInitialized(kGmp);
  EXPECT_EQ(Disabled(), OutsideData({{1000, 0, 24}}, 1024));
}

TEST_F(PartitionSlots, SlotEndingAtOrPastTheDeviceStopsThePowerUp) {
  for (u32 end : {1024u, kUnused}) {
    for (u32 id : {kQmp, kGmp}) {
      SCOPED_TRACE(std::to_string(id) + " end " + std::to_string(end));
      SetSlots({{0, end, 90}});
      MakeInitialized(id);
      const auto e = ErrorOf([&] { PowerUp({}); });
      EXPECT_EQ(e.code, 32u);
      EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
    }
  }
}

TEST_F(PartitionSlots, MapsAndListComeOnceAndGoWithTheScheme) {
  struct Case {
    u32 id;
    const char* dtor;
  } cases[] = {
      {kQmp, "BBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
      {kGmp, "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SetSlots({{0, 99, 90}});
    MakeInitialized(c.id);
    const size_t live = api.liveAllocations();
    u16* list = scheme->GetSpecialBBmark();
    ASSERT_NE(list, nullptr);
    SetSlots({{0, 199, 190}});
    scheme->Initialize();
    EXPECT_EQ(api.liveAllocations(), live);
    EXPECT_EQ(scheme->GetSpecialBBmark(), list);
    ose::debug_take();
    Drop();
    EXPECT_EQ(ose::debug_take(), c.dtor);
    EXPECT_EQ(api.liveAllocations(), 0u);
    EXPECT_EQ(api.badFrees(), 0);
  }
}

TEST_F(PartitionSlots, FailedAllocationIsReported) {
  SetSlots({{0, 99, 90}});
  for (u32 id : {kQmp, kGmp}) {
    for (int nth = 5; nth <= 9; ++nth) {  // the four lists come first; then maps, list
      SCOPED_TRACE(std::to_string(id) + " allocation " + std::to_string(nth));
      Make(id);
      api.failMallocAt(nth);
      const auto e = ErrorOf([&] { scheme->Initialize(); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.message, "No Enough Memory!");
      api.failMallocAt(0);
      Drop();
      EXPECT_EQ(api.liveAllocations(), 0u);
    }
  }
}

TEST_F(PartitionSlots, MarkListAndWhetherTheEngineUsesIt) {
  struct Case {
    u32 id;
    u32 main_words, spare_words;
    u8 width;
    int has;
    std::vector<u16> list;  // empty = none
  } cases[] = {
      {kQmp, 2048, 64, 8, 1, [] { std::vector<u16> l(64, 0); l[0] = 3; l[63] = 15; return l; }()},
      {kQmp, 512, 16, 8, 1, {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15}},
      {kGmp, 2048, 64, 8, 0, {3, 0, 0, 0, 0, 3, 15}},
      {kGmp, 512, 16, 8, 1, {3, 0, 0, 0, 0, 3, 15}},
      {kGmp, 256, 8, 16, 1, {1, 0, 0, 0, 0, 1, 15}},
      {0x06, 2048, 64, 8, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " main words " + std::to_string(c.main_words));
    params.main_words = c.main_words;
    params.spare_words = c.spare_words;
    params.data_width = c.width;
    SetSlots({{0, 99, 90}});
    MakeInitialized(c.id);
    EXPECT_EQ(scheme->HasSpecialBBmark(), c.has);
    const u16* got = scheme->GetSpecialBBmark();
    if (c.list.empty()) {
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<u16>(got, got + c.list.size()), c.list);
  }
}

// 0x06 is the skip scheme under its own name.
TEST_F(PartitionSlots, QualcommStyleSkipsFromBlockZero) {
  MakeInitialized(0x06);
  ASSERT_FALSE(PowerUp({{{2, 3}, {}, {7}, {}}}));
  EXPECT_EQ(Translate(1), (std::array<u32, 4>{1, 1, 1, 1}));
  EXPECT_EQ(Translate(2), (std::array<u32, 4>{4, 2, 2, 2}));
  EXPECT_EQ(Translate(7), (std::array<u32, 4>{9, 7, 8, 7}));
  EXPECT_EQ(scheme->NumBlocksProgGet(), 1024u - 24u);
  EXPECT_EQ(scheme->NumBlocksReadGet(), 1024u - 24u);
  scheme->NewImageDataNotify();
  EXPECT_EQ(Translate(2)[0], 4u);
  ose::debug_take();
  Drop();
  EXPECT_EQ(ose::debug_take(), "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

TEST_F(PartitionSlots, ProgramAndReadRangesAreTheDevice) {
  for (u32 id : {kQmp, kGmp}) {
    params.img_blocks = 100;
    SetSlots({{0, 99, 90}});
    MakeInitialized(id);
    EXPECT_EQ(scheme->NumBlocksProgGet(), 1024u);
    EXPECT_EQ(scheme->NumBlocksReadGet(), 1024u);
    EXPECT_TRUE(static_cast<PartitionSlotScheme*>(scheme)->IsPartitionUsed(0));
    EXPECT_FALSE(static_cast<PartitionSlotScheme*>(scheme)->IsPartitionUsed(1));
    EXPECT_FALSE(static_cast<PartitionSlotScheme*>(scheme)->IsPartitionUsed(16));
  }
}

}  // namespace
