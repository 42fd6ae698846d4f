// "Datalight FlashFX Pro 3.3" (0xCE) and its BCM5892 spare layout (0xD0):
// the header of a 4096-block device byte for byte, header blocks,
// replacements, the program disables and the refused or failed set-ups
// through the slots; whole four-socket jobs against the test's own header,
// CRC and codes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "device_check.h"
#include "ffx_fixture.h"
#include "reference.h"
#include "schemes/tables_filesystem/BBMgr_Datalight_v33_BCM5892.h"

namespace {

using namespace ffxtest;

constexpr const char* kMax = "BB: max allowed";
constexpr const char* kSerial = "Serial Number";
constexpr const char* kEccFrom = "ECC store from";

// Set hands the three setting names to Fresh, then gives values to the ones a case lists; an empty
// list leaves the scheme on its defaults, R = 96 for 4096 blocks. It has to run before Init or
// Make, because the reserve is already fixed once Init returns.
struct V33Fixture : Fixture {
  void Set(std::initializer_list<std::pair<const char*, u32>> settings) {
    Fresh({kMax, kSerial, kEccFrom});
    for (const auto& [name, v] : settings) api.setSetting(name, v);
  }
  // The header page `pg` of DUT index s.
  Bytes HeaderPage(int s, u32 pg = 0) {
    // The header lives in the last but one image block, 4094 of 4096. Window loads that block into
    // `window`, from which Get takes the image bytes, so it must come first. Tests that compare
    // with `window` after calling HeaderPage rely on it still holding this block.
    ImagePageInfo w = Window(geo.img - 2);
    return Get(geo.img - 2, pg, w).data[s];
  }
};

TEST_F(V33Fixture, HeaderOfA4096BlockDevice) {
  Init(0xCE);
  // The whole reserve 3998-4095 is off for programming but the header block.
  std::vector<u32> off;
  for (const auto& c : api.sectorEnableCalls())
    if (c.op == 1 && !c.enable) off.push_back(c.block);
  std::vector<u32> want;
  // Built from the top down because the comparison covers the order of the calls too. 4094 is left
  // out: its call is an enable, and it comes last.
  for (u32 b = 4095; b >= 3998; --b)
    if (b != 4094) want.push_back(b);
  EXPECT_EQ(off, want);
  EXPECT_EQ(api.sectorEnableCalls().back().block, 4094u);
  EXPECT_TRUE(api.sectorEnableCalls().back().enable);
  EXPECT_EQ(api.sectorTableUpdates(), 1u);
  EXPECT_TRUE(Logged("Please note the blocks from #3998 to #4095 of data file will be truncated as this is bad block reserved area!\n"));
  EXPECT_TRUE(Logged("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"));

  ASSERT_FALSE(PowerUp({}));
  // Without bad blocks the two header blocks are the two highest, 4095 and 4094, and logical 4094
  // leads to the lower of them.
  EXPECT_EQ(Translate(4094), (Phys{4094, 4094, 4094, 4094}));
  EXPECT_EQ(Translate(4095), (Phys{4095, 4095, 4095, 4095}));
  const Bytes p = HeaderPage(0);
  // The little-endian fields that follow from the geometry: 98 = R + 2 at bytes 20 and 28, 3998 =
  // 4096 - 98 at byte 24, and the highest block, 4095, at byte 36.
  const Bytes head = {'d',  'B',  'B',  'M',  '5',  '.',  '0',  '0',  0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
                      0x40, 0x00, 0x0B, 0x00, 0x62, 0x00, 0x00, 0x00, 0x9E, 0x0F, 0x00, 0x00, 0x62, 0x00, 0x00, 0x00,
                      0x01, 0x00, 0x00, 0x00, 0xFF, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB6, 0x86, 0xBB, 0xE6};
  EXPECT_EQ(Slice(p, 0, 48), head);
  // Entry k, counted from 1, is the 32-bit word at 44 + 4k. The 98 entries run from byte 48 to
  // byte 439, which makes the header 48 + 4 x 98 = 440 bytes long. The two header blocks take the
  // first two entries, as block number plus 0x10000000.
  EXPECT_EQ(Le32(p, 48), 0x10000FFFu);
  EXPECT_EQ(Le32(p, 52), 0x10000FFEu);
  for (u32 k = 3; k <= 98; ++k) ASSERT_EQ(Le32(p, 44 + 4 * k), 0xFFFFFFFFu) << k;
  EXPECT_EQ(Slice(p, 440, 2048 - 440), Bytes(2048 - 440, 0xFF));
  EXPECT_EQ(Slice(p, 2048, 64), Slice(WindowPage(0), 2048, 64));  // the image's spare
  // Ties the reference builder to the literal bytes above, since the later tests compare with
  // Header33Of alone.
  EXPECT_EQ(Slice(p, 0, 440), ffxref::Header33Of(4096, 96, 64, 2048, 0, {}).bytes);
  // Page 1 is the image's.
  ImagePageInfo w = Window(4094);
  EXPECT_EQ(Get(4094, 1, w).data[0], WindowPage(1));
}

struct HeaderCase {
  const char* name;
  std::initializer_list<std::pair<const char*, u32>> settings;
  std::vector<u32> bad;
  // The R the scheme must settle on; it differs from the setting's value where that value is
  // ignored.
  u32 reserved;
};

// N = R + 2 blocks are set aside at the top. A setting of 4094 would make N = 4096 and leave no
// data block, so the default 96 stands. With R = 4 the set-aside blocks are 4090-4095: 4095 and
// 4094 are the header blocks, and the four bad data blocks use up 4093 down to 4090.
TEST_F(V33Fixture, HeaderBlocksReplacementsAndEntries) {
  const HeaderCase cases[] = {
      {"TopBad", {}, {4095}, 96},
      {"DataBad", {}, {100}, 96},
      // At or just below D - R: replaced like data blocks, their own entries free.
      {"ReserveEdge", {}, {3998, 3999, 4000}, 96},
      {"SerialAndSmallReserve", {{kMax, 10}, {kSerial, 0x12345678}}, {5, 4090, 4095}, 10},
      {"MaxAtDeviceIgnored", {{kMax, 4096}}, {}, 96},
      {"MaxLeavingNoDataIgnored", {{kMax, 4094}}, {}, 96},
      // R bad blocks, the last replacements on D - N and D - N + 1.
      {"FullReserve", {{kMax, 4}}, {10, 11, 12, 13}, 4},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.settings);
    Init(0xCE);
    EXPECT_EQ(scheme->m_blk_bad_max, c.reserved);
    ASSERT_FALSE(PowerUp({{c.bad, {}, {}, {}}}));
    u32 serial = 0;
    for (const auto& [name, v] : c.settings)
      if (std::string(name) == kSerial) serial = v;
    const ffxref::Header33 h = ffxref::Header33Of(4096, c.reserved, 64, 2048, serial, c.bad);
    ASSERT_TRUE(h.ok);
    // The header goes to the second highest good block: with 4095 bad on the first socket these
    // are 4094 and 4093, so logical 4094 leads to 4093 there. The second socket has no bad block
    // and keeps 4094, which shows that each socket is mapped on its own.
    EXPECT_EQ(Translate(4094)[0], h.next);
    EXPECT_EQ(Translate(4094)[1], 4094u);
    for (const auto& [b, to] : h.repl) EXPECT_EQ(Translate(b)[0], to) << b;
    EXPECT_EQ(Slice(HeaderPage(0), 0, h.bytes.size()), h.bytes);
    // The blocks the replacements may take are never programmed from the image.
    const u32 n = c.reserved + 2;
    for (u32 b = 4096 - n; b < 4096; ++b)
      if (b != 4094) {
        EXPECT_FALSE(api.sectorEnabled(1, b)) << b;
      }
  }
}

// A header that ends exactly on a page boundary still claims the page after it: page 1 holds no
// header byte, yet its main area is 0xFF and only its spare comes from the image. Page 2 is plain
// image data, shared by all sockets.
TEST_F(V33Fixture, HeaderPagesCoverLAndOn16BitDevicesAreExchanged) {
  // L = 4 x 116 + 48 = 512: the whole of page 0, and page 1's main area 0xFF.
  Geometry g;
  g.mainWords = 512;
  g.spareWords = 16;
  g.ppb = 32;
  Set({{kMax, 114}});
  Init(0xCE, g);
  ASSERT_FALSE(PowerUp({}));
  const ffxref::Header33 h = ffxref::Header33Of(4096, 114, 32, 512, 0, {});
  EXPECT_EQ(Slice(HeaderPage(2, 0), 0, 512), h.bytes);
  EXPECT_EQ(Slice(HeaderPage(2, 1), 0, 512), Bytes(512, 0xFF));
  EXPECT_EQ(Slice(HeaderPage(2, 1), 512, 16), Slice(WindowPage(1), 512, 16));
  ImagePageInfo w = Window(4094);
  EXPECT_EQ(Get(4094, 2, w).mode, BadBlockMgr::DATA_GANG);

  Geometry wide;
  wide.mainWords = 1024;
  wide.spareWords = 32;
  wide.width = 16;
  Set({});
  Init(0xCE, wide);
  ASSERT_FALSE(PowerUp({}));
  const Bytes h8 = ffxref::Header33Of(4096, 96, 64, 2048, 0, {}).bytes;
  // Bytes are exchanged within each 16-bit word, so the header built for an 8-bit device has to be
  // swapped before comparing.
  EXPECT_EQ(Slice(HeaderPage(1), 0, 440), ffxref::Swapped(h8));
}

// On 512-byte pages of 32 per block a header of 32 pages or more would not
// fit its block: 4 x 4095 + 48 = 16428 bytes is refused, 4 x 4083 + 48 =
// 16380 ends in page 31.
TEST_F(V33Fixture, HeaderLongerThanItsBlockIsRefused) {
  Geometry g;
  g.mainWords = 512;
  g.spareWords = 16;
  g.ppb = 32;
  // 4082 is the edge: N = 4084 gives 4 x 4084 + 48 = 16384 bytes, exactly 32 pages. It is refused
  // as well, because a header of whole pages claims one page more than it fills.
  for (const u32 max : {4093u, 4082u}) {
    SCOPED_TRACE(max);
    Set({{kMax, max}});
    // Make leaves Initialize to the test, so that ErrorOf can catch the error it raises.
    Make(0xCE, g);
    const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.message, "Header exceeds the header block");
  }
  Set({{kMax, 4081}});
  Init(0xCE, g);
  ASSERT_FALSE(PowerUp({}));
  const Bytes h = ffxref::Header33Of(4096, 4081, 32, 512, 0, {}).bytes;
  ASSERT_EQ(h.size(), 16380u);
  // Page 31 starts at header byte 15872, so 508 header bytes remain for it and its last four bytes
  // stay 0xFF.
  Bytes last(512, 0xFF);
  std::copy(h.begin() + 31 * 512, h.end(), last.begin());
  EXPECT_EQ(Slice(HeaderPage(0, 31), 0, 512), last);
  EXPECT_EQ(Slice(HeaderPage(0, 0), 0, 512), Slice(h, 0, 512));
}

struct FailCase {
  const char* name;
  std::vector<u32> bad;
  const char* line;
};

// R = 10 here, so 4084-4095 are set aside, but the header blocks must come from the top ten,
// 4086-4095. The first case fails although 4084 and 4085 are good; in the second only 4087 is left
// for two header blocks. In the third, 4095 and 4094 hold the header and nine good blocks remain
// in 4084-4093, while ten need replacing: the nine data blocks and 4086 itself.
TEST_F(V33Fixture, SocketsWithoutHeaderBlocksOrReserveFail) {
  const FailCase cases[] = {
      {"NoHeaderBlock", {4086, 4087, 4088, 4089, 4090, 4091, 4092, 4093, 4094, 4095}, "FAILED to found m_HeaderPhyBlock at dut0"},
      {"NoSecondHeaderBlock", {4086, 4088, 4089, 4090, 4091, 4092, 4093, 4094, 4095}, "FAILED to found m_HeaderPhyBlockNext at dut0"},
      // D - R itself bad and nine data blocks: one replacement too few.
      {"ReserveShort", {1, 2, 3, 4, 5, 6, 7, 8, 9, 4086}, "Reserved area too small for the bad blocks at dut0"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set({{kMax, 10}});
    Init(0xCE);
    // Counted before PowerUp, so that exactly one new report is attributed to this case.
    const size_t before = api.misCompares().size();
    ASSERT_FALSE(PowerUp({{c.bad, {}, {}, {}}}));
    EXPECT_TRUE(Logged(c.line));
    ASSERT_EQ(api.misCompares().size(), before + 1);
    EXPECT_EQ(api.misCompares().back().mask, 0x1);
    // A failed socket translates to 0xFFFFFFFF and gets no page data, while the next socket still
    // receives its header.
    EXPECT_EQ(Translate(4094)[0], 0xFFFFFFFFu);
    EXPECT_TRUE(HeaderPage(0).empty());
    EXPECT_FALSE(HeaderPage(1).empty());
  }
}

// ---- BCM5892 ----------------------------------------------------------------

TEST_F(V33Fixture, Bcm5892HeaderPageSpareOfA4096BlockDevice) {
  Init(0xD0);
  ASSERT_FALSE(PowerUp({}));
  ImagePageInfo w = Window(4094);
  // Must stand between Window, which loads the image spare, and Get, which reads it. With a spare
  // of 0xFF the expected bytes below depend only on the tag and the codes.
  std::fill(window.begin() + 2048, window.begin() + 2112, 0xFF);  // an image spare of 0xFF
  const Bytes p = Get(4094, 0, w).data[3];
  Bytes want(64, 0xFF);
  const Bytes tag = {0x0F, 0x42, 0x64, 0xD9, 0x12};
  std::copy(tag.begin(), tag.end(), want.begin() + 1);
  // Each 512-byte sector has a three-byte code, stored inverted. The 440-byte header lies wholly
  // in sector 0; sectors 1-3 are 0xFF, their code is 0 and is stored as FF FF FF, so spare bytes
  // 35-43 look untouched. The two bytes of the spare's own code follow at 44 and 45.
  const Bytes codes = {0x9B, 0x4E, 0x16};
  std::copy(codes.begin(), codes.end(), want.begin() + 32);
  want[44] = want[45] = 0xC2;
  EXPECT_EQ(Slice(p, 2048, 64), want);
  // The main area is copied from the page under test, so this comparison checks the spare alone.
  Bytes model = p;
  std::fill(model.begin() + 2048, model.end(), 0xFF);
  ffxref::Bcm5892Spare(model, 2048, 32);
  EXPECT_EQ(p, model);
  EXPECT_TRUE(Logged("ECC result store from #32 byte of spare area, 0 based.\n"));
}

struct EccFromCase {
  Geometry geo;
  u32 value;
  u32 taken;      // the position used
  const char* warning;
};

// The codes take 4 x 3 + 2 = 14 bytes on a 2048-byte page and 3 + 2 = 5 on a 512-byte page, which
// puts the highest start at 64 - 14 = 50 and 16 - 5 = 11. The lowest is 6, just past the tag in
// bytes 1-5. Any other value falls back to 32 or 8 with a warning instead of an error.
TEST_F(V33Fixture, Bcm5892EccPositionAndSmallPages) {
  Geometry small;
  small.mainWords = 512;
  small.spareWords = 16;
  small.ppb = 32;
  const EccFromCase cases[] = {
      {Geometry{}, 50, 50, nullptr},
      {Geometry{}, 51, 32, "WARNNING! The value 51 of [ECC store from] is invalid, max #50 allowed\n"},
      {Geometry{}, 6, 6, nullptr},
      // Under the tag.
      {Geometry{}, 5, 32, "WARNNING! The value 5 of [ECC store from] is invalid, max #50 allowed\n"},
      {small, 4, 8, "WARNNING! The value 4 of [ECC store from] is invalid, max #11 allowed\n"},
      {small, 11, 11, nullptr},
  };
  for (const EccFromCase& c : cases) {
    SCOPED_TRACE(c.value);
    Set({{kEccFrom, c.value}});
    Init(0xD0, c.geo);
    EXPECT_TRUE(Logged("ECC result store from #" + std::to_string(c.taken) + " byte of spare area, 0 based.\n"));
    if (c.warning) {
      EXPECT_TRUE(Logged(c.warning));
    }
    ASSERT_FALSE(PowerUp({}));
    const Bytes p = HeaderPage(0);
    Bytes model = p;
    const u32 main = c.geo.MainBytes();
    // HeaderPage has just loaded the header block, so `window` begins with page 0. Its spare is
    // put back before the model writes tag and codes, which proves that the remaining spare bytes
    // are still the image's.
    std::copy(window.begin() + main, window.begin() + c.geo.PageBytes(), model.begin() + main);
    ffxref::Bcm5892Spare(model, main, c.taken);
    EXPECT_EQ(p, model);
  }
}

struct SpareCase {
  const char* name;
  u32 mainWords, spareWords, ppb;
  std::initializer_list<std::pair<const char*, u32>> settings;
  const char* message;  // null: taken, codes from `from`
  u32 from;
};

// Two limits apply. The codes must end inside the spare: from byte 6 they end at 20, so 45 bytes
// are enough. The spare must also hold every byte its code covers, which is why 31 bytes are
// refused although the codes would fit.
TEST_F(V33Fixture, Bcm5892RefusesPagesItsSpareLayoutDoesNotFit) {
  const SpareCase cases[] = {
      {"Page4096", 4096, 128, 64, {}, "Page size note supported yet!\n", 0},
      // Codes from spare byte 32 (8) on need 46 (13) spare bytes.
      {"Default2048", 2048, 45, 64, {}, "Spare area too small for the tag and ECC", 0},
      {"Default512", 512, 12, 32, {}, "Spare area too small for the tag and ECC", 0},
      {"Least2048", 2048, 46, 64, {}, nullptr, 32},
      {"Lower2048", 2048, 45, 64, {{kEccFrom, 6}}, nullptr, 6},
      // The spare code covers spare bytes 0-31.
      {"UnderCovered", 2048, 31, 64, {{kEccFrom, 6}}, "Spare area too small for the tag and ECC", 0},
  };
  for (const SpareCase& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry g;
    g.mainWords = c.mainWords;
    g.spareWords = c.spareWords;
    g.ppb = c.ppb;
    Set(c.settings);
    Make(0xD0, g);
    if (c.message != nullptr) {
      const host::ErrorReport e = ErrorOf([&] { scheme->Initialize(); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.message, c.message);
      continue;
    }
    scheme->Initialize();
    ASSERT_FALSE(PowerUp({}));
    const Bytes p = HeaderPage(0);
    Bytes model = p;
    std::copy(window.begin() + g.MainBytes(), window.begin() + g.PageBytes(), model.begin() + g.MainBytes());
    ffxref::Bcm5892Spare(model, g.MainBytes(), c.from);
    EXPECT_EQ(p, model);
  }
}

// The two single bits are the first and the last of the 4096 in a sector, with all address bits
// clear and all set, so they give complementary codes.
TEST(FlashFxCodes, NandCalcSwEccVectorsAndModel) {
  Bytes one(512, 0);
  one[0] = 1;
  EXPECT_EQ(NANDCalcSwEcc(one.data(), 512), 0xFFF000u);  // stored FF 0F 00
  one[0] = 0;
  one[511] = 0x80;
  EXPECT_EQ(NANDCalcSwEcc(one.data(), 512), 0x000FFFu);  // stored 00 F0 FF
  const Bytes ff(512, 0xFF);
  EXPECT_EQ(NANDCalcSwEcc(ff.data(), 512), 0u);
  // The fixed seed gives the same forty sectors on each run, so a mismatch can be reproduced.
  std::mt19937 rng(5892);
  for (int i = 0; i < 40; ++i) {
    Bytes b(512);
    for (u8& v : b) v = static_cast<u8>(rng());
    ASSERT_EQ(NANDCalcSwEcc(b.data(), 512), ffxref::SwEcc(b.data(), 512));
  }
}

// ---- whole jobs -------------------------------------------------------------

using scheme_job::Job;
using scheme_job::Result;

struct JobCase {
  const char* name;
  u32 id;
  nand::Geometry geo;
  std::array<std::vector<u32>, 4> bad;
};

class V33Jobs : public testing::TestWithParam<JobCase> {};

// 256 blocks: R = 6, N = 8, the reserve 248-255; the header in logical 254.
TEST_P(V33Jobs, HeaderOnTheSecondHighestGoodBlockAndTheImageAroundIt) {
  const JobCase& c = GetParam();
  Job job;
  job.scheme = c.id;
  job.geometry = c.geo;
  job.badBlockMax = 12;
  job.image = scheme_job::MakeImage(job.geometry, 12, c.id);
  if (c.geo.busWidth == 16) job.fpgaVersion = fpga::kind::kF111Rev3;
  // The marks clear of the tag: small pages at spare byte 5, 16-bit devices
  // at spare bytes 6 and 7 (the tag's spare bytes 1-5 are exchanged there).
  const u32 m = c.geo.mainBytes;
  const bool mark5 = m == 512, mark6 = c.id == 0xD0 && c.geo.busWidth == 16;
  if (mark5) job.settings["BB: mark position"] = 5u;
  if (mark6) job.settings["BB: mark position"] = 6u;
  for (int n = 1; n <= 4; ++n) {
    job.socket(n).factoryBad = c.bad[size_t(n - 1)];
    if (mark5) job.socket(n).markBytes = {m + 5};
    if (mark6) job.socket(n).markBytes = {m + 6, m + 7, m + 12, m + 13};
  }
  const Result r = scheme_job::run(job);
  EXPECT_TRUE(r.errors.empty()) << r.summary();
  const nand::Geometry& g = job.geometry;
  const u32 d = g.blocks, rsv = d * 24 / 1024, n8 = rsv + 2;
  EXPECT_EQ(r.programCount, d);
  for (int n = 1; n <= 4; ++n) {
    const ffxref::Header33 h = ffxref::Header33Of(d, rsv, g.pagesPerBlock, g.mainBytes, 0, c.bad[size_t(n - 1)]);
    EXPECT_EQ(r.failed(n), !h.ok) << "socket " << n << "\n" << r.summary();
    // Stays empty for a socket that cannot be served, and CheckDevice then runs against that empty
    // layout.
    ffxjob::Layout want;
    if (h.ok) {
      // Logical blocks below 248 are expected on their own or their replacement block. Of the
      // set-aside blocks only 254 carries image data, on the socket's header block.
      for (u32 l = 0; l < d - n8; ++l) want.image[l] = h.repl.count(l) ? h.repl.at(l) : l;
      want.image[d - 2] = h.next;
      // The order matters: the header and its 0xFF fill have to be in place before Bcm5892Spare
      // computes codes over them, and the exchange for 16-bit devices comes last, so that it moves
      // finished codes.
      Bytes page = ffxjob::ImagePage(job, d - 2, 0);
      std::copy(h.bytes.begin(), h.bytes.end(), page.begin());
      std::fill(page.begin() + long(h.bytes.size()), page.begin() + g.mainBytes, 0xFF);
      if (c.id == 0xD0) ffxref::Bcm5892Spare(page, g.mainBytes, g.mainBytes == 512 ? 8 : 32);
      if (g.busWidth == 16) {
        // The header's bytes exchanged; the tag and codes too (0xD0).
        Bytes swapped = ffxref::Swapped(page);
        // For 0xCE only the header is exchanged, so everything behind it, the image's spare
        // included, is copied back unswapped.
        if (c.id != 0xD0) std::copy(page.begin() + long(h.bytes.size()), page.end(), swapped.begin() + long(h.bytes.size()));
        page = swapped;
      }
      want.pages[{h.next, 0}] = page;
    }
    ffxjob::CheckDevice(job, r, n, want);
    if (h.ok) ffxjob::CheckReadBack(job, r, n, 12);
  }
}

// Bad blocks are listed by socket. {1, 2, 3, 4, 5, 255} just fits: 254 and 253 become the header
// blocks, and 252 down to 248 replace the five data blocks. {250-255} leaves no good block among
// the top six for a header, so that socket must fail while the others finish.
const JobCase kJobs[] = {
    {"V33", 0xCE, ffxjob::Geo(256), {{{}, {255}, {3, 252}, {248, 249, 250, 251, 252, 253}}}},
    {"V33LargePages", 0xCE, ffxjob::Geo(256, 2048, 64), {{{7}, {}, {254, 253}, {1, 2, 3, 4, 5, 255}}}},
    {"Bcm5892", 0xD0, ffxjob::Geo(256), {{{4}, {255, 10}, {}, {100, 251}}}},
    {"V33Bus16", 0xCE, ffxjob::Geo(256, 2048, 64, 16), {{{}, {255}, {2}, {253, 254}}}},
    {"Bcm5892Bus16", 0xD0, ffxjob::Geo(256, 2048, 64, 16), {{{8}, {}, {255, 3}, {250}}}},
    {"Bcm5892LargePages", 0xD0, ffxjob::Geo(256, 2048, 64), {{{}, {9, 249}, {254}, {255, 254, 253, 252, 251, 250}}}},
};

INSTANTIATE_TEST_SUITE_P(Devices, V33Jobs, testing::ValuesIn(kJobs),
                         [](const testing::TestParamInfo<JobCase>& i) { return std::string(i.param.name); });

}  // namespace
