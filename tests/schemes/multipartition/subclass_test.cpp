// Schemes of other families derive from the Qualcomm, generic partition and
// EFS classes and call their members by name: a subclass of each here does
// what they do, and sees the members they read.
#include <gtest/gtest.h>

#include "PartitionSlotScheme.h"
#include "schemes/skip_partition/BBMgr_GenericMPF.h"
#include "schemes/skip_partition/BBMgr_QualcommEFS.h"
#include "slots_fixture.h"

namespace {

using slotstest::kUnused;

// The overrides forward unchanged, so the test measures BBMgr_GenericMPF itself as seen from a
// class below it; only Initialize adds something, the counter.
class GenericChild : public BBMgr_GenericMPF {
 public:
  explicit GenericChild(const BB_SCHEME_PARAMS& p)
      : BBMgr_GenericMPF(p.dev_blocks, p.img_blocks, p.pages_per_blk, p.blk_bad_max, p.main_words, p.spare_words,
                         p.api_p, p.data_width, p.die_start, p.die_img_start, p.die_end, p.die_img_end,
                         p.dev_max_bytes, 0) {}
  void Initialize() override {
    BBMgr_GenericMPF::Initialize();
    ++initialized;
  }
  bool BadBlocksReadNotify() override { return BBMgr_GenericMPF::BadBlocksReadNotify(); }
  void BlockNumTranslate(u32 log, u32 phys[4]) override { BBMgr_GenericMPF::BlockNumTranslate(log, phys); }
  int initialized = 0;
};

class EfsChild : public BBMgr_QualcommEFS {
 public:
  explicit EfsChild(const BB_SCHEME_PARAMS& p)
      : BBMgr_QualcommEFS(p.dev_blocks, p.img_blocks, p.pages_per_blk, p.blk_bad_max, p.main_words, p.spare_words,
                          p.api_p, p.data_width, p.die_start, p.die_img_start, p.die_end, p.die_img_end,
                          p.dev_max_bytes, 0) {}
  // Maps without the EFS checks, as a derived scheme with its own checks does.
  bool BadBlocksReadNotify() override {
    // BadBlockMgr is called by name to pass over the EFS version. It returns true when no socket
    // is left, and then no map is built.
    const bool r = BadBlockMgr::BadBlocksReadNotify();
    if (!r) BBMgr_QualcommEFS::MapBlocks();
    return r;
  }
  u32 F() const { return m_device_fs_start; }
  u32 C() const { return m_code_size; }
  u32 Padding() const { return m_fs_padding; }
};

// A slot scheme of a later family: a fourth field per slot, block 0 kept
// in the program map beside the data, and a commit.
class AttributeSlots : public PartitionSchemeOf<AttributeSlots> {
 public:
  using PartitionSchemeOf::PartitionSchemeOf;
  static SchemeLayout Layout() {
    // Starts from the common sixteen-slot layout and changes only the fields under test.
    // extra_field begins with a space because it is joined to the slot's name, as in QMP Partition
    // 3 Attribute.
    SchemeLayout l = SixteenSlots("attribute slots", PartitionEngine::EXCL_ALL_OFF_RANGES_ON,
                                  PartitionEngine::WORD_DUT, MARK_GENERIC);
    l.slots.extra_field = " Attribute";
    l.slots.also_enabled = 0;
    l.slots.commit_ranges = true;
    return l;
  }
  u32 Attribute(u32 slot) const { return m_parts.Extra(slot); }
};

struct Subclass : slotstest::Fixture {
  // The object lives in the aligned pool and belongs to scheme, so Drop ends it and no test may
  // delete it. A scheme already held is not dropped first, so call this once per test.
  template <class T>
  T* Place() {
    T* obj = new (BadBlockMgr::ALIGNED_POOL) T(params);
    scheme = obj;
    return obj;
  }
};

TEST_F(Subclass, GenericPartitionMembersServeADerivedScheme) {
  SetSlots({{0, 99, 90}});
  GenericChild* c = Place<GenericChild>();
  c->Initialize();
  EXPECT_EQ(c->initialized, 1);
  EXPECT_EQ(Disabled(), slotstest::OutsideData({{0, 99, 90}}, 1024));
  // Socket 0 has three bad blocks in front of image block 89, which moves up by three to 92, still
  // inside End 99; the other sockets stay at 89.
  ASSERT_FALSE(PowerUp({{{5, 6, 9}, {}, {}, {}}}));
  EXPECT_EQ(Translate(89), (std::array<u32, 4>{92, 89, 89, 89}));
  EXPECT_EQ(c->BBMgr_GenericMPF::NumBlocksProgGet(), 1024u);
  EXPECT_EQ(c->BBMgr_GenericMPF::HasSpecialBBmark(), 0);
  const u16* list = c->BBMgr_GenericMPF::GetSpecialBBmark();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::vector<u16>(list, list + 7), (std::vector<u16>{3, 0, 0, 0, 0, 3, 15}));
  c->BBMgr_Qualcomm::NewImageDataNotify();
  ose::debug_take();
  Drop();
  EXPECT_EQ(ose::debug_take(), "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  EXPECT_EQ(api.liveAllocations(), 0u);
}

TEST_F(Subclass, EfsMembersServeADerivedScheme) {
  params.dev_blocks = params.img_blocks = 2048;
  api.setSetting("EFS: Device Start block", 1030);
  EfsChild* c = Place<EfsChild>();
  // The defaults before Initialize.
  EXPECT_EQ(c->F(), 1023u);
  EXPECT_EQ(c->C(), 900u);
  c->BBMgr_QualcommEFS::Initialize();
  EXPECT_EQ(c->F(), 1030u);
  // 1030 - 900, the room between the end of the code part and the device FS start.
  EXPECT_EQ(c->Padding(), 130u);
  ASSERT_FALSE(PowerUp({{{3, 1030}, {}, {}, {}}}));  // the derived scheme does not check F
  u32 phys[4];
  // Block 1030 is bad on socket 0, so the first file system block lands on 1031 there and on 1030
  // on socket 1. Image block 950 lies in the gap behind the 900 code blocks and has no place.
  c->BBMgr_QualcommEFS::BlockNumTranslate(1023, phys);
  EXPECT_EQ(phys[0], 1031u);
  EXPECT_EQ(phys[1], 1030u);
  c->BBMgr_QualcommEFS::BlockNumTranslate(950, phys);
  EXPECT_EQ(phys[0], kUnused);
  ose::debug_take();
  Drop();
  EXPECT_EQ(ose::debug_take(), "BBMgr_QualcommEFS: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  EXPECT_EQ(api.liveAllocations(), 0u);
}

TEST_F(Subclass, EngineTakesAFourthFieldAnExtraBlockAndACommit) {
  SetSlots({{10, 29, 15}, {40, 59, 5}});
  for (u32 n = 1; n <= 16; ++n) api.setSetting("QMP Partition " + std::to_string(n) + " Attribute", 3 * n);
  api.removeSetting("QMP Partition 3 Attribute");
  auto* s = static_cast<AttributeSlots*>(AttributeSlots::Construct(&params));
  scheme = s;
  // The refused object is used again below, so a failed Initialize must leave it fit for a second
  // call.
  auto e = ErrorOf([&] { s->Initialize(); });
  EXPECT_EQ(e.message, "Missing parameter: QMP Partition 3 Attribute");
  EXPECT_EQ(e.file, "attribute slots");
  api.setSetting("QMP Partition 3 Attribute", 9);

  // Taken after the refused try, so calls made by that try are not compared.
  const size_t calls = api.sectorEnableCalls().size();
  const u32 commits = api.sectorTableUpdates();
  s->Initialize();
  // The order counts as well as the blocks: the whole device off, then block 0, then Length blocks
  // of each slot, 10 to 24 and 40 to 44, not up to End.
  std::vector<host::SectorEnableCall> want;
  for (u32 b = 0; b < 1024; ++b) want.push_back({1, b, false});
  want.push_back({1, 0, true});
  for (u32 b = 10; b < 25; ++b) want.push_back({1, b, true});
  for (u32 b = 40; b < 45; ++b) want.push_back({1, b, true});
  EXPECT_EQ(std::vector<host::SectorEnableCall>(api.sectorEnableCalls().begin() + long(calls),
                                                api.sectorEnableCalls().end()),
            want);
  EXPECT_EQ(api.sectorTableUpdates() - commits, 1u);
  EXPECT_EQ(s->Attribute(0), 3u);
  // Indices run from 0 while setting names run from 1, so index 15 is partition 16 with 3 * 16 =
  // 48.
  EXPECT_EQ(s->Attribute(15), 48u);
}

}  // namespace
