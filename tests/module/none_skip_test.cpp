#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "BBMgr_None.h"
#include "BBMgr_Skip.h"
#include "bb_fixture.h"

namespace {

using bbtest::Params;
using Phys = std::array<u32, 4>;

struct SchemeTest : bbtest::Fixture {
  template <class Scheme>
  Scheme* Make(u32 dev_blocks, u32 img_blocks, u32 blk_bad_max = 80, u32 main_words = 2048) {
    auto p = Params(&api);
    p.dev_blocks = dev_blocks;
    p.img_blocks = img_blocks;
    p.blk_bad_max = blk_bad_max;
    p.main_words = main_words;
    obj = BadBlockMgr::ConstructInPool<Scheme>(&p);
    return static_cast<Scheme*>(obj);
  }
  ~SchemeTest() override {
    if (obj) obj->DeleteObj();
  }
  static Phys Translate(BadBlockMgr& s, u32 log) {
    Phys p{};
    s.BlockNumTranslate(log, p.data());
    return p;
  }
  BadBlockMgr* obj = nullptr;
};

TEST_F(SchemeTest, NoneCounts) {
  struct Case {
    u32 dev, img, prog, read;
  } cases[] = {{4096, 4100, 4096, 4100}, {4096, 1000, 1000, 1000}, {4096, 4096, 4096, 4096}};
  for (const auto& c : cases) {
    BBMgr_None* s = Make<BBMgr_None>(c.dev, c.img);
    EXPECT_EQ(s->NumBlocksProgGet(), c.prog);
    EXPECT_EQ(s->NumBlocksReadGet(), c.read);
    obj->DeleteObj();
    obj = nullptr;
  }
}

TEST_F(SchemeTest, NoneMapsEveryBlockToItselfAndAcceptsAnyBadBlock) {
  api.setSetting("Required good block area: Number of blocks", 10);
  BBMgr_None* s = Make<BBMgr_None>(4096, 4096, 2);
  s->Initialize();
  s->NewDevicesNotify();
  for (u32 b : {0u, 3u, 5u, 6u}) s->ReportBadBlock(0xF, b);
  EXPECT_EQ(Translate(*s, 5), (Phys{5, 5, 5, 5}));
  EXPECT_EQ(Translate(*s, 4095), (Phys{4095, 4095, 4095, 4095}));
  const size_t logged = api.eventLog().size();
  EXPECT_FALSE(s->BadBlocksReadNotify());
  EXPECT_EQ(api.eventLog().size(), logged);
  EXPECT_TRUE(api.misCompares().empty());
}

TEST_F(SchemeTest, NoneMarkerOffsetSetting) {
  struct Case {
    std::optional<u32> setting;
    u32 main_words;
    u32 offset;  // ~0u = error
  } cases[] = {
      {{}, 2048, 0}, {1, 2048, 48}, {2, 2048, 0}, {0, 1024, 0}, {1, 1024, ~0u}, {1, 4096, ~0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.setting.value_or(99)) + "/" + std::to_string(c.main_words));
    if (c.setting)
      api.setSetting("Bad Block Marker Offset", *c.setting);
    else
      api.removeSetting("Bad Block Marker Offset");
    if (c.offset == ~0u) {
      const auto e = ErrorOf([&] { Make<BBMgr_None>(4096, 4096, 80, c.main_words); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.message, "Invalid setting for \"BB Marker Offset\"");
      EXPECT_EQ(PoolLive(), 0u);
      obj = nullptr;
    } else {
      EXPECT_EQ(Make<BBMgr_None>(4096, 4096, 80, c.main_words)->GetBadBlockMarkOffset(), c.offset);
      obj->DeleteObj();
      obj = nullptr;
    }
  }
}

TEST_F(SchemeTest, SkipCounts) {
  struct Case {
    u32 dev, img, bad_max, count;
  } cases[] = {
      {4096, 4096, 80, 4016},
      {4096, 100, 80, 100},
      {4096, 4016, 80, 4016},
      {4096, 4096, 5000, 4096},  // device less maximum wraps: the image decides
  };
  for (const auto& c : cases) {
    BBMgr_Skip* s = Make<BBMgr_Skip>(c.dev, c.img, c.bad_max);
    EXPECT_EQ(s->NumBlocksProgGet(), c.count);
    EXPECT_EQ(s->NumBlocksReadGet(), c.count);
    obj->DeleteObj();
    obj = nullptr;
  }
}

TEST_F(SchemeTest, SkipPlacesTheImageOnEachSocketsGoodBlocks) {
  BBMgr_Skip* s = Make<BBMgr_Skip>(4096, 4096);
  s->Initialize();
  s->NewDevicesNotify();
  s->ReportBadBlock(0x1, 5);  // socket 4
  s->ReportBadBlock(0x1, 6);
  s->ReportBadBlock(0x4, 0x3);  // socket 2
  s->ReportBadBlock(0x4, 0x8);
  struct Case {
    u32 log;
    Phys phys;
  } cases[] = {
      {0, {0, 0, 0, 0}}, {3, {3, 3, 4, 3}}, {4, {4, 4, 5, 4}},
      {5, {7, 5, 6, 5}}, {6, {8, 6, 7, 6}}, {7, {9, 7, 9, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(Translate(*s, c.log), c.phys) << c.log;
  u32 phys[4];
  s->BlockNumTranslate(5, phys, 6);  // bad blocks below the start do not count
  EXPECT_EQ((Phys{phys[0], phys[1], phys[2], phys[3]}), (Phys{5, 5, 5, 5}));
}

TEST_F(SchemeTest, SkipChecksTheDeviceEndOnEverySocket) {
  BBMgr_Skip* s = Make<BBMgr_Skip>(4096, 4096);
  s->Initialize();
  s->ReportBadBlock(0x2, 4000);
  api.setJobSockets(0xD);  // the socket with the bad block is not in the job
  EXPECT_EQ(Translate(*s, 4094), (Phys{4094, 4095, 4094, 4094}));
  const auto e = ErrorOf([&] { Translate(*s, 4095); });
  EXPECT_EQ(e.code, 40u);
  EXPECT_FALSE(e.hasMessage);
  EXPECT_EQ(e.file, "BBMgr_Skip");
}

TEST_F(SchemeTest, SkipKeepsTheBaseChecks) {
  BBMgr_Skip* s = Make<BBMgr_Skip>(4096, 4096);
  s->Initialize();
  s->ReportBadBlock(0x8, 0);
  EXPECT_FALSE(s->BadBlocksReadNotify());
  EXPECT_EQ(api.eventLog().back(), "Block 0 is bad on Skt1");
  ASSERT_EQ(api.misCompares().size(), 1u);
  EXPECT_EQ(api.misCompares()[0].mask, 0x8);
}

// A derived scheme that skips from its own area start.
class FromBlock100 : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  using BBMgr_Skip::BlockNumTranslate;
  void BlockNumTranslate(u32 log, u32 phys[4], u32) override {
    BBMgr_Skip::BlockNumTranslate(log + 100, phys, 100);
  }
};

TEST_F(SchemeTest, SkipTranslationGoesThroughTheDerivedSlot) {
  FromBlock100* s = Make<FromBlock100>(4096, 4096);
  s->Initialize();
  s->ReportBadBlock(0xF, 50);
  s->ReportBadBlock(0xF, 101);
  EXPECT_EQ(Translate(*s, 0), (Phys{100, 100, 100, 100}));
  EXPECT_EQ(Translate(*s, 1), (Phys{102, 102, 102, 102}));
}

TEST_F(SchemeTest, DestructorsWriteTheirLines) {
  Make<BBMgr_Skip>(4096, 4096)->Initialize();
  ose::debug_take();
  obj->DeleteObj();
  EXPECT_EQ(ose::debug_take(), "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
  Make<BBMgr_None>(4096, 4096);
  obj->DeleteObj();
  obj = nullptr;
  EXPECT_EQ(ose::debug_take(), "BBMgr_None: dtor\nBadBlockMgr: dtor\n");
  EXPECT_EQ(PoolLive(), 0u);
  EXPECT_EQ(api.liveAllocations(), 0u);
}

}  // namespace
