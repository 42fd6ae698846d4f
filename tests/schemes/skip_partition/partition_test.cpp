// The skip-with-partition schemes on the host stand-in: the partitions read
// from the settings, the blocks left out of the host's program map, the
// per-socket placement after a scan and the sockets failed for shortage.
#include <gtest/gtest.h>

#include <optional>

#include "AlgImagePaging.h"
#include "partition_fixture.h"
#include "schemes/skip_partition/SkipPartitionSchemes.h"

namespace partition_test {
namespace {

constexpr u32 kPpb = 64;
constexpr u32 kNone = 0xFFFFFFFF;

// Pages of block b.
constexpr u32 Pg(u32 b) { return b * kPpb; }

struct Error {
  u32 code;
  const char* message;
};

struct InitCase {
  const char* name;
  Settings settings;
  std::vector<u32> disabled;
  std::optional<Error> error;
};

Settings With(std::initializer_list<std::array<u32, 3>> parts) {
  Settings s;
  s["SMP Partition Number"] = static_cast<u32>(parts.size());
  int n = 1;
  for (const auto& p : parts) PartitionFixture::Partition(s, n++, p[0], p[1], p[2]);
  return s;
}

struct PartitionTest : ::testing::Test {};

TEST_F(PartitionTest, InitializeLeavesOutReservesAndOutsideBlocks) {
  const auto F = Range;
  Settings count29 = With({{0, Pg(10) - 1, Pg(10)}});
  count29["SMP Partition Number"] = 29;
  Settings noEnd = {{"SMP Partition Number", 1}, {"SMP Partition 1 Start", 0}};
  const InitCase cases[] = {
      {"worked example", With({{0, 639, 448}}), Join(F(7, 9), F(10, 63)), {}},
      {"end inside a block, length a page over two blocks", With({{Pg(1) + 1, Pg(5) + 3, Pg(2) + 1}}),
       Join({0}, F(4, 63)), {}},
      {"gap between partitions", With({{0, Pg(10) - 1, Pg(10)}, {Pg(20), Pg(30) - 1, Pg(5)}}),
       Join(F(10, 19), F(25, 63)), {}},
      {"no partition", {{"SMP Partition Number", 0}}, F(0, 63), {}},
      {"length 0", With({{0, Pg(10) - 1, 0}}), F(0, 63), {}},
      {"end block dev-1", With({{0, Pg(64) - 1, Pg(60)}}), F(60, 63), {}},
      // Accepted here, refused at the mapping; the host's map ends with the device.
      {"end block dev", With({{0, Pg(64), Pg(60)}}), F(60, 63), {}},
      {"end block dev+1", With({{0, Pg(65), Pg(60)}}), {},
       Error{553, "Partition End Address exceeds device size."}},
      {"count above the slots", count29, {},
       Error{553, "SMP Partition Number 29 exceeds the 28 partitions supported."}},
      {"length over the size", With({{0, Pg(10) - 1, Pg(10) + 1}}), {},
       Error{553, "SMP Partition 1 Length exceeds the partition size."}},
      {"start past the end", With({{0, Pg(10) - 1, Pg(5)}, {Pg(30), Pg(20), 0}}), {},
       Error{553, "SMP Partition 2 Start is beyond its End."}},
      {"setting absent", noEnd, {}, Error{553, "Missing parameter: SMP Partition 1 End"}},
      {"count absent", {}, {}, Error{553, "Missing parameter: SMP Partition Number"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    f.Make(0x42, c.settings);
    if (c.error) {
      const auto e = f.ErrorOf([&] { f.scheme->Initialize(); });
      EXPECT_EQ(e.code, c.error->code);
      EXPECT_EQ(e.message, c.error->message);
      EXPECT_EQ(e.file, "BBMgr_Skip_Partition");
      continue;
    }
    f.scheme->Initialize();
    ASSERT_TRUE(f.api.errors().empty()) << f.api.errors().back().message;
    EXPECT_EQ(f.Disabled(), c.disabled);
  }
}

struct MapCase {
  const char* name;
  Settings settings;
  BadLists bad;
  int dut;
  u32 first, last;
  std::vector<u32> placed;
  std::vector<std::string> lines;  // shortage lines, in order
  u8 failed;                       // MisCompare masks, or-ed
};

TEST_F(PartitionTest, MapsEachPartitionOntoItsGoodBlocks) {
  const auto F = Range;
  const Settings two = With({{0, Pg(10) - 1, Pg(5)}, {Pg(10), Pg(20) - 1, Pg(5)}});
  const MapCase cases[] = {
      {"worked example, bad 3", With({{0, 639, 448}}), {{{}, {3}, {}, {}}}, 1, 0, 6, {0, 1, 2, 4, 5, 6, 7}, {}, 0},
      {"other sockets keep their places", With({{0, 639, 448}}), {{{}, {3}, {}, {}}}, 0, 0, 6, F(0, 6), {}, 0},
      {"run of bad blocks at the start", two, {{{}, {}, {10, 11}, {}}}, 2, 10, 14, F(12, 16), {}, 0},
      {"bad block before the start does not shift", two, {{{}, {}, {}, {8}}}, 3, 10, 14, F(10, 14), {}, 0},
      {"reserve blocks map on past the end", two, {{{}, {}, {12}, {}}}, 2, 10, 19, Join(F(10, 11), F(13, 20)), {}, 0},
      {"length = size, one bad block", With({{0, Pg(64) - 1, Pg(64)}}), {{{5}, {}, {}, {}}}, 1, 0, 2, F(0, 2),
       {"Not enough blocks in partition 0 on DUT4 \n"}, 0x1},
      {"second partition short", two, {{{}, {}, {}, {12, 13, 14, 15, 16, 17}}}, 3, 12, 14, F(18, 20),
       {"Not enough blocks in partition 1 on DUT1 \n"}, 0x8},
      {"no partition", {{"SMP Partition Number", 0}}, {}, 0, 0, 3, {kNone, kNone, kNone, kNone}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    f.Make(0x42, c.settings);
    f.scheme->Initialize();
    EXPECT_FALSE(f.Scan(c.bad));
    EXPECT_EQ(f.Placed(c.dut, c.first, c.last), c.placed);
    EXPECT_EQ(f.ShortageLines(), c.lines);
    EXPECT_EQ(f.FailedMask(), c.failed);
  }
}

TEST_F(PartitionTest, NoSocketLeftEndsTheScan) {
  Geometry mixed;
  mixed.bad_max = 8;
  const BadLists fiveEach = {{{1, 2, 3, 4, 5}, {1, 2, 3, 4, 6}, {1, 2, 3, 4, 7}, {1, 2, 3, 5, 6}}};
  struct Case {
    u32 id;
    Settings settings;
    Geometry g;
    BadLists bad;
  } cases[] = {
      {0x42, With({{0, Pg(64) - 1, Pg(64)}}), {}, {{{5}, {6}, {7}, {8}}}},
      {0xD7, With({{0, Pg(64) - 1, Pg(64)}}), {}, {{{5}, {6}, {7}, {8}}}},
      {0x95, With({{0, Pg(64) - 1, Pg(64)}}), {}, {{{5}, {6}, {7}, {8}}}},
      {0xCB, {}, mixed, fiveEach},
      // One free pair: two bad pairs push the table partition past the device.
      {0xB7, {{"SPWT:Table Partition Block Number", 4096 - 2 - 64}, {"SPWT:Free Block Numer", 2}}, Large(),
       {{{100, 200}, {100, 200}, {100, 200}, {100, 200}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    PartitionFixture f;
    f.Make(c.id, c.settings, c.g);
    f.scheme->Initialize();
    EXPECT_TRUE(f.Scan(c.bad));
    EXPECT_EQ(f.FailedMask(), 0xF);
    EXPECT_EQ(f.api.misCompares().size(), 4u);
  }
}

TEST_F(PartitionTest, EndAtTheDeviceStopsTheMapping) {
  PartitionFixture f;
  f.Make(0x42, With({{0, Pg(64), Pg(60)}}));
  f.scheme->Initialize();
  const auto e = f.ErrorOf([&] { f.Scan({}); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
  EXPECT_EQ(e.file, "BBMgr_Skip_Partition");
}

TEST_F(PartitionTest, SecondInitializeKeepsMapsAndMarkList) {
  PartitionFixture f;
  f.Make(0x42, With({{0, Pg(10) - 1, Pg(8)}}));
  f.scheme->Initialize();
  auto& part = dynamic_cast<SkipPartitionScheme&>(*f.scheme).m_part;
  const u32* map = part.Map(0);
  u16* list = f.scheme->GetSpecialBBmark();
  ASSERT_NE(list, nullptr);
  const size_t live = f.api.liveAllocations();
  f.api.setSetting("Special BB Mark Valid", 1);
  f.api.setSetting("Bad Block Marker Offset", 5);
  f.scheme->Initialize();
  EXPECT_EQ(part.Map(0), map);
  EXPECT_EQ(f.scheme->GetSpecialBBmark(), list);
  EXPECT_EQ(list[5], 0);
  EXPECT_EQ(f.api.liveAllocations(), live);
}

TEST_F(PartitionTest, MarkListHas64EntriesFromTheSettings) {
  struct Case {
    const char* name;
    Settings marks;
    std::vector<u32> marked;
  } cases[] = {
      {"no settings", {}, {0}},
      {"valid with offset 5", {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 5}}, {0, 5}},
      {"offset without valid", {{"Bad Block Marker Offset", 5}}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 id : {0x42u, 0xD7u}) {
      PartitionFixture f;
      Settings s = With({{0, Pg(10) - 1, Pg(8)}});
      s.insert(c.marks.begin(), c.marks.end());
      f.Make(id, s);
      f.scheme->Initialize();
      ASSERT_EQ(f.scheme->HasSpecialBBmark(), 1);
      const u16* list = f.scheme->GetSpecialBBmark();
      ASSERT_NE(list, nullptr);
      std::vector<u32> marked;
      for (u32 i = 0; i < 63; ++i) {
        if (list[i] == 3) marked.push_back(i);
        EXPECT_TRUE(list[i] == 0 || list[i] == 3) << i;
      }
      EXPECT_EQ(list[63], 15);
      EXPECT_EQ(marked, c.marked);
    }
  }
}

TEST_F(PartitionTest, MapAllocationFailureIsReported) {
  PartitionFixture f;
  f.Make(0x42, With({{0, Pg(10) - 1, Pg(8)}}));
  f.api.failMallocAt(6);  // four lists of the base, then the maps
  const auto e = f.ErrorOf([&] { f.scheme->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.message, "No Enough Memory!");
  EXPECT_EQ(e.file, "BBMgr_Skip_Partition");
}

// ---- V21: pairs in the special range -----------------------------------------

TEST_F(PartitionTest, V21PlacesPairsInTheSpecialRange) {
  const auto F = Range;
  auto v21 = [](u32 start, u32 end, u32 length, u32 from, u32 to) {
    Settings s = With({{Pg(start), Pg(end + 1) - 1, Pg(length)}});
    s["SWP: Special Range Start Block"] = from;
    s["SWP: Special Range End Block"] = to;
    return s;
  };
  Geometry g;
  g.blocks = 128;
  const MapCase cases[] = {
      {"worked example", v21(0, 99, 90, 10, 19), {{{}, {}, {3, 13}, {}}}, 2, 0, 20,
       {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23}, {}, 0},
      {"a pair of two bad blocks passed once", v21(0, 99, 90, 10, 19), {{{}, {12, 13, 30}, {}, {}}}, 1, 8, 28,
       Join(F(8, 11), Join(F(14, 29), {31})), {}, 0},
      {"range past the partition: single blocks", v21(0, 99, 90, 90, 109), {{{3, 95}, {}, {}, {}}}, 0, 0, 96,
       Join(Join(F(0, 2), F(4, 94)), F(96, 98)), {}, 0},
      // Three bad blocks fit the reserve of three, but three bad pairs need six.
      {"pairs past the partition end", v21(0, 19, 17, 2, 19), {{{}, {3, 5, 7}, {}, {}}}, 1, 0, 16,
       Join({0, 1}, F(8, 22)), {"Not enough blocks in partition 0 on DUT3 \n"}, 0x2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    f.Make(0xD7, c.settings, g);
    f.scheme->Initialize();
    ASSERT_TRUE(f.api.errors().empty()) << f.api.errors().back().message;
    EXPECT_FALSE(f.Scan(c.bad));
    EXPECT_EQ(f.Placed(c.dut, c.first, c.last), c.placed);
    EXPECT_EQ(f.ShortageLines(), c.lines);
    EXPECT_EQ(f.FailedMask(), c.failed);
  }
}

TEST_F(PartitionTest, V21SpecialRangeMustBeEven) {
  struct Case {
    const char* name;
    Settings range;
    bool accepted;
  } cases[] = {
      {"defaults 509-3708", {}, true},
      {"509-3709", {{"SWP: Special Range End Block", 3709}}, false},
      {"10-20", {{"SWP: Special Range Start Block", 10}, {"SWP: Special Range End Block", 20}}, false},
      {"10-21", {{"SWP: Special Range Start Block", 10}, {"SWP: Special Range End Block", 21}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    Settings s = With({{0, Pg(10) - 1, Pg(8)}});
    s.insert(c.range.begin(), c.range.end());
    f.Make(0xD7, s);
    if (c.accepted) {
      f.scheme->Initialize();
      EXPECT_TRUE(f.api.errors().empty());
    } else {
      const auto e = f.ErrorOf([&] { f.scheme->Initialize(); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.message, "The special Range must have even number of blocks!");
      EXPECT_EQ(e.file, "BBMgr_Skip_Partition_V21");
    }
  }
}

// ---- OMAP and No_OMAP --------------------------------------------------------

constexpr u32 kPageBytes = 2112;
constexpr u32 kBlockBytes = kPageBytes * kPpb;

std::vector<u8> Image(u32 blocks) {
  std::vector<u8> image(size_t(blocks) * kBlockBytes);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i * 7 + i / kBlockBytes);
  return image;
}

TEST_F(PartitionTest, OmapCopiesImageBlock0IntoPartition1) {
  struct Case {
    const char* name;
    BadLists bad;
    std::vector<u32> placed;  // logical 0-2 on socket index 0
    u8 failed;
  } cases[] = {
      {"no bad block", {}, {0, 1, 2}, 0},
      {"block 1 bad", {{{1}, {}, {}, {}}}, {0, 2, 3}, 0},
      {"blocks 1 and 2 bad", {{{1, 2}, {}, {}, {}}}, {0, 3, 4}, 0x1},
  };
  const std::vector<u8> image = Image(6);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    f.api.setImage(image);
    f.api.setWorkSpaceSize(kBlockBytes);
    f.api.setSectorEnabled(1, 1, false);
    f.Make(0x78, With({{0, Pg(4) - 1, Pg(4)}, {Pg(4), Pg(10) - 1, Pg(4)}}));
    f.scheme->Initialize();
    ASSERT_TRUE(f.api.errors().empty()) << f.api.errors().back().message;
    // Block 3 ends partition 1, 8-9 are partition 2's reserve; the rest is
    // outside and stays as the host has it.
    EXPECT_EQ(f.Disabled(), (std::vector<u32>{3, 8, 9}));
    EXPECT_FALSE(f.Scan(c.bad));
    EXPECT_EQ(f.Placed(0, 0, 2), c.placed);
    EXPECT_EQ(f.Placed(1, 10, 11), (std::vector<u32>{kNone, kNone}));
    EXPECT_EQ(f.FailedMask(), c.failed);
    if (c.failed) {
      EXPECT_EQ(f.api.eventLog().back(), "Not enough blocks in partition 0 on DUT4 \n");
    }

    for (u32 blk : {0u, 2u, 3u}) {
      BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
      u8* data[4] = {};
      ImagePageInfo win{};
      f.scheme->PageDataGet(blk, 5, mode, data, win);
      EXPECT_EQ(mode, BadBlockMgr::DATA_PER_SOCKET);
      for (u8* d : data) {
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(std::equal(d, d + kPageBytes, image.begin() + 5 * kPageBytes)) << "block " << blk;
      }
    }
  }
}

TEST_F(PartitionTest, OmapBeyondPartition1IsTheImage) {
  PartitionFixture f;
  std::vector<u8> image = Image(6);
  f.api.setImage(image);
  f.api.setWorkSpaceSize(kBlockBytes);
  f.Make(0x78, With({{0, Pg(4) - 1, Pg(4)}, {Pg(4), Pg(10) - 1, Pg(4)}}));
  f.scheme->Initialize();
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_PER_SOCKET;
  u8* data[4] = {};
  ImagePageInfo win{};
  win.beg_data_p = image.data();
  win.end_data_p = image.data() + image.size() - 1;
  f.scheme->PageDataGet(4, 1, mode, data, win);
  EXPECT_EQ(mode, BadBlockMgr::DATA_GANG);
  EXPECT_EQ(data[0], image.data() + 4 * kBlockBytes + kPageBytes);
}

TEST_F(PartitionTest, OmapNeedsAWholeBlockOfWorkSpace) {
  struct Case {
    const char* name;
    u32 workSpace;
    u32 imageBlocks;
    bool shortRead;
    u32 count;
    bool accepted;
  } cases[] = {
      {"a block", kBlockBytes, 2, false, 2, true},
      {"a byte short", kBlockBytes - 1, 2, false, 2, false},
      {"none", 0, 2, false, 2, false},
      {"image read short", kBlockBytes, 2, true, 2, false},
      {"no partition: no copy", 0, 2, false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    f.api.setImage(Image(c.imageBlocks));
    f.api.setWorkSpaceSize(c.workSpace);
    if (c.shortRead) f.api.shortImageReadAt(1);
    Settings s = With({{0, Pg(4) - 1, Pg(4)}, {Pg(4), Pg(10) - 1, Pg(4)}});
    s["SMP Partition Number"] = c.count;
    f.Make(0x78, s);
    if (c.accepted) {
      f.scheme->Initialize();
      EXPECT_TRUE(f.api.errors().empty());
      EXPECT_EQ(dynamic_cast<BBMgr_SkipMPF_OMAP&>(*f.scheme).m_boot_copy_p != nullptr, c.count > 0);
    } else {
      const auto e = f.ErrorOf([&] { f.scheme->Initialize(); });
      EXPECT_EQ(e.code, 545u);
      EXPECT_EQ(e.message, "Work Space not large enough, check Database !!!");
      EXPECT_EQ(e.file, "BBMgr_Skip_Partition_OMAP_boot");
    }
  }
}

TEST_F(PartitionTest, NoOmapExcludesEveryReserveOnly) {
  PartitionFixture f;
  const auto F = Range;
  f.Make(0x95, With({{0, Pg(10) - 1, Pg(7)}, {Pg(20), Pg(30) - 1, Pg(5)}}));
  f.scheme->Initialize();
  EXPECT_EQ(f.Disabled(), Join(F(7, 9), F(25, 29)));
  EXPECT_FALSE(f.Scan({{{}, {4}, {}, {}}}));
  EXPECT_EQ(f.Placed(1, 3, 6), (std::vector<u32>{3, 5, 6, 7}));
  EXPECT_EQ(f.Placed(1, 10, 11), (std::vector<u32>{kNone, kNone}));
  EXPECT_EQ(f.scheme->HasSpecialBBmark(), 0);
  EXPECT_EQ(f.scheme->GetSpecialBBmark(), nullptr);
}

TEST_F(PartitionTest, SixteenSlotClassesRefuseMore) {
  for (u32 id : {0x78u, 0x95u}) {
    PartitionFixture f;
    f.Make(id, {{"SMP Partition Number", 17}});
    const auto e = f.ErrorOf([&] { f.scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, "SMP Partition Number 17 exceeds the 16 partitions supported.");
  }
}

// ---- 0xCB: boot and file-system partitions ----------------------------------------

TEST_F(PartitionTest, MixedStyleLimitsEachPartition) {
  struct Case {
    const char* name;
    Geometry g;
    std::optional<u32> length;
    BadLists bad;
    std::vector<u32> disabled;
    std::vector<std::string> lines;
  };
  Geometry small;
  small.bad_max = 8;
  Geometry mid;
  mid.bad_max = 20;
  Geometry wide;
  wide.blocks = 128;
  wide.image_blocks = 128;
  wide.bad_max = 40;
  auto bad = [](u32 first, u32 n) { return Range(first, first + n - 1); };
  const Case cases[] = {
      {"default length: R = bad max", small, {}, {{bad(20, 8), {}, {}, {}}}, Range(52, 63), {}},
      {"R = 10", mid, 46, {{{}, bad(30, 10), bad(30, 11), {}}}, Range(50, 63),
       {"Not enough blocks in partition 1 on skt 2 \n"}},
      // Between 20 and the maximum the reserve is still the limit.
      {"R = 25 under bad max 40", wide, 95, {{bad(40, 25), bad(40, 26), {}, {}}}, Range(99, 127),
       {"Not enough blocks in partition 1 on skt 3 \n"}},
      {"four bad boot blocks", small, {}, {{{}, {}, {1, 2, 3, 4}, {}}}, Range(52, 63), {}},
      {"five bad boot blocks", small, {}, {{{}, {}, {1, 2, 3, 4, 5}, {}}}, Range(52, 63),
       {"Not enough blocks in partition 0 on skt 2 \n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    Settings s;
    if (c.length) s["Saltmere FileSystem Partition Length"] = *c.length;
    f.Make(0xCB, s, c.g);
    f.api.setSectorEnabled(1, 2, false);
    f.scheme->Initialize();
    ASSERT_TRUE(f.api.errors().empty()) << f.api.errors().back().message;
    EXPECT_EQ(f.Disabled(), c.disabled);
    EXPECT_FALSE(f.Scan(c.bad));
    EXPECT_EQ(f.ShortageLines(), c.lines);
  }
}

TEST_F(PartitionTest, MixedStylePlacesBootAndFileSystem) {
  PartitionFixture f;
  Geometry g;
  g.bad_max = 8;
  f.Make(0xCB, {}, g);
  f.scheme->Initialize();
  EXPECT_EQ(f.scheme->NumBlocksProgGet(), 64u);
  EXPECT_EQ(f.scheme->NumBlocksReadGet(), 64u);
  EXPECT_FALSE(f.Scan({{{}, {1}, {}, {9}}}));
  EXPECT_EQ(f.Placed(0, 0, 6), (std::vector<u32>{0, 1, 2, 3, 8, 9, 10}));
  EXPECT_EQ(f.Placed(1, 0, 5), (std::vector<u32>{0, 2, 3, 4, 8, 9}));
  EXPECT_EQ(f.Placed(3, 3, 6), (std::vector<u32>{3, 8, 10, 11}));
  EXPECT_EQ(f.Placed(0, 51, 51), (std::vector<u32>{55}));
}

TEST_F(PartitionTest, MixedStyleRefusesALengthPastTheDevice) {
  struct Case {
    const char* name;
    Geometry g;
    Settings s;
  } cases[] = {
      {"length dev-7", {}, {{"Saltmere FileSystem Partition Length", 57}}},
      {"default length wraps", {}, {}},  // 64 blocks with a maximum of 80 bad blocks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    f.Make(0xCB, c.s, c.g);
    const auto e = f.ErrorOf([&] { f.scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, "Saltmere FileSystem Partition Length exceeds device size.");
    EXPECT_EQ(e.file, "BBMgr_SaltmereSkipType");
  }
  PartitionFixture f;
  f.Make(0xCB, {{"Saltmere FileSystem Partition Length", 56}});
  f.scheme->Initialize();
  EXPECT_TRUE(f.api.errors().empty());
  EXPECT_EQ(f.Disabled(), Range(60, 63));
}

TEST_F(PartitionTest, MixedStyleWarnsOnA16BitBus) {
  PartitionFixture f;
  Geometry g;
  g.bad_max = 8;
  g.width = 16;
  g.main_words = 1024;
  g.spare_words = 32;
  f.Make(0xCB, {}, g);
  f.scheme->Initialize();
  EXPECT_EQ(f.api.eventLog().back(),
            "Warning: Mixed style for 16bit device has not been implemented yet. Only support "
            "remapping function under 16bit mode.\n");
}

// ---- 0xD1: block 0 only ------------------------------------------------------------

TEST_F(PartitionTest, Block0OnlyProgramsBlock0AndTheHostsLastBlock) {
  struct Case {
    const char* name;
    u32 blocks;
    bool lastEnabled;
    std::vector<u32> disabled;
  } cases[] = {
      {"64 blocks", 64, true, Range(1, 62)},
      {"64 blocks, host leaves out the last", 64, false, Range(1, 63)},
      {"two blocks", 2, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartitionFixture f;
    Geometry g;
    g.blocks = c.blocks;
    g.image_blocks = c.blocks;
    g.bad_max = 1;
    f.api.setSectorEnabled(1, 0, false);
    f.api.setSectorEnabled(1, c.blocks - 1, c.lastEnabled);
    f.Make(0xD1, {}, g);
    f.scheme->Initialize();
    EXPECT_EQ(f.Disabled(), c.disabled);
  }
}

TEST_F(PartitionTest, Block0OnlyReadsWhereTheSkipReaches) {
  PartitionFixture f;
  Geometry g;
  g.image_blocks = 100;
  g.bad_max = 4;
  f.Make(0xD1, {}, g);
  f.scheme->Initialize();
  EXPECT_EQ(f.scheme->NumBlocksProgGet(), 64u);
  EXPECT_EQ(f.scheme->NumBlocksReadGet(), 60u);
  EXPECT_FALSE(f.Scan({{{}, {}, {2, 3, 4, 5}, {}}}));
  EXPECT_EQ(f.Placed(2, 0, 2), (std::vector<u32>{0, 1, 6}));
  EXPECT_EQ(f.Placed(2, 59, 59), (std::vector<u32>{63}));
}

TEST_F(PartitionTest, ConstructorsAndDestructorsTellTheDebugChannel) {
  struct Case {
    u32 id;
    const char* construct;  // NULL: no line
    const char* dtor;
  } cases[] = {
      {0x42, nullptr, "BBMgr_SkipMPF: dtor\n"},
      {0x78, nullptr, "BBMgr_SkipMPF_OMAP: dtor\n"},
      {0x95, nullptr, "BBMgr_SkipMPF_No_OMAP: dtor\n"},
      {0xD7, nullptr, "BBMgr_SkipMPF_V21: dtor\n"},
      {0xCB, "BBMgr_SaltmereSkipType: construct\n", "BBMgr_SaltmereSkipType: dtor\n"},
      {0xD1, "BBMgr_Block0OnlyType: construct\n", "BBMgr_Block0OnlyType: dtor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dtor);
    PartitionFixture f;
    ose::debug_take();
    f.Make(c.id);
    EXPECT_EQ(ose::debug_take(), c.construct ? c.construct : "");
    f.scheme->DeleteObj();
    f.scheme = nullptr;
    EXPECT_EQ(ose::debug_take().rfind(c.dtor, 0), 0u);
    EXPECT_EQ(f.api.liveAllocations(), 0u);
  }
}

}  // namespace
}  // namespace partition_test
