// The first program's writes to bad blocks (new marks, zero fill, the marks
// of scheme 0x58) and the operations' host buffers.
#include "ops_fixture.h"

namespace ops_test {
namespace {

// Programs an image onto simulated devices that have a bad block and then reads their pages
// directly, to see what the first program after a power-up wrote there. Most cases share one
// course: set the scheme hooks, build the programmer, initialise, limit the block range, power up,
// run the operation, compare device contents and error reports. The hooks are static state, so
// they must be set before the operation that reads them. The last two cases turn from page
// contents to memory, comparing live host allocations before and after the operations.
constexpr u32 kBlocks = 16;
constexpr u32 kBad = 10;  // factory bad on socket 2

fpga::ProgrammerConfig BadOnSocket2(u32 version) {
  fpga::ProgrammerConfig cfg = Fpga(version);
  cfg.sockets[Index(2)].faults.factoryBad = {kBad};
  return cfg;
}

// Compares the whole page, spare area included, as the device model holds it, so the algorithm's
// own read path has no part in the result.
bool AllBytes(const nand::Device& d, u32 block, u32 page, u8 value) {
  std::vector<u8> got(kPageBytes);
  d.readPage(nand::Geometry::row(block, page), got.data());
  return std::all_of(got.begin(), got.end(), [value](u8 v) { return v == value; });
}

// The fill can be asked for by a job setting or by the scheme; each case turns on one of the two
// and leaves the other off, so either must be enough alone.
struct FillCase {
  const char* name;
  std::map<std::string, u32> settings;
  int schemeWish;
};

TEST_F(OpsTest, ZeroFillWritesPagesZeroAndOneOfBadBlocksOnTheirSocketsOnly) {
  const FillCase cases[] = {
      {"setting", {{"Fill bad block with zero", 1}}, 0},
      {"scheme's wish", {}, 1},
  };
  std::vector<u8> image = MakeImage(kBlocks);
  for (const PathCase& path : kPaths) {
    for (const FillCase& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.name);
      TestScheme::hooks.fillZeros = c.schemeWish;
      Build(BadOnSocket2(path.version));
      Init(kTestSchemeID, c.settings);
      Limit(kBlocks);
      PowerUp();
      EXPECT_EQ(Program(image, kBlocks), 0);
      EXPECT_TRUE(ReportsAre({}));
      EXPECT_TRUE(AllBytes(socket(2), kBad, 0, 0x00));
      EXPECT_TRUE(AllBytes(socket(2), kBad, 1, 0x00));
      // The fill stops after two pages: page 2 of the same bad block must still be erased.
      EXPECT_TRUE(PageErased(2, kBad, 2));
      EXPECT_TRUE(HoldsImage(2, image, {kBad}));
      for (int n : {1, 3, 4}) EXPECT_TRUE(HoldsImage(n, image));
      // Writing to a bad block must not cost a socket its place in the job, so all four bits are
      // still set.
      EXPECT_EQ(api().activeSockets(), 0xF);
    }
  }
}

TEST_F(OpsTest, EraseBeforeZeroFillTakesOnlyTheBadSocketsAndWaitsForIt) {
  // Every device as slow as the poll budgets allow: an erase lasts far
  // longer than a program's set-up waits.
  fpga::ProgrammerConfig cfg = BadOnSocket2(kStandard);
  for (auto& s : cfg.sockets) s.busy = nand::BusyPolls::slow();
  TestScheme::hooks.fillZeros = 1;
  TestScheme::hooks.eraseBeforeFill = 1;
  std::vector<u8> image = MakeImage(kBlocks);
  Build(cfg);
  Init(kTestSchemeID);
  Limit(kBlocks);
  PowerUp();
  EXPECT_EQ(Program(image, kBlocks), 0);
  // The power cycle makes the next Program call a first program again, so the fill and its erase
  // run a second time.
  alg().PowerDown();
  PowerUp();
  // Only the first-program duties: the image's block 10 stays where it is
  // good.
  ImagePageInfo none = Window(image, 0, 0);
  api().setCurrentOp(3);
  EXPECT_EQ(alg().Program(none), 0);
  EXPECT_TRUE(ReportsAre({}));
  EXPECT_TRUE(Holds(1, kBad, image, kBad));
  EXPECT_TRUE(AllBytes(socket(2), kBad, 0, 0x00));
  EXPECT_EQ(socket(1).eraseCount(), 0u);
  // One erase for each of the two power-ups. Socket 1 stays at 0 because block 10 is good there
  // and still holds image data that an erase would destroy.
  EXPECT_EQ(socket(2).eraseCount(), 2u);
}

TEST_F(OpsTest, SchemeEightyEightMarksEveryPageOfABadBlockOncePerPowerUp) {
  std::vector<u8> image = MakeImage(kBlocks);
  Build(BadOnSocket2(kStandard));
  Init(1);
  Limit(kBlocks);
  PowerUp();
  // The type is read again at the first program.
  api().setSetting("Bad block handling type", StdNand::kMarkEveryPageScheme);
  EXPECT_EQ(Program(image, kBlocks), 0);
  std::vector<u8> mark(kPageBytes, 0xFF);
  // The marks start 5 bytes into the spare area and repeat every 16 bytes: 2048 + 5 = 2053, then
  // 2069, 2085 and 2101.
  for (u32 at : {2053u, 2069u, 2085u, 2101u}) mark[at] = 0x00;
  std::vector<u8> got(kPageBytes);
  for (u32 p = 1; p < kPages; ++p) {
    socket(2).readPage(nand::Geometry::row(kBad, p), got.data());
    EXPECT_EQ(got, mark) << "page " << p;
  }
  // Page 0 also carries the factory mark at kMarkByte, so it can't equal the plain mark page; the
  // two marks are checked byte by byte instead.
  socket(2).readPage(nand::Geometry::row(kBad, 0), got.data());
  EXPECT_EQ(got[2053], 0x00);
  EXPECT_EQ(got[kMarkByte], 0x00);
  for (int n : {1, 3, 4}) EXPECT_TRUE(HoldsImage(n, image));
  const u32 programs = socket(2).programCount();
  EXPECT_EQ(Program(image, kBlocks), 0);
  // The second program in the same power-up adds exactly 16 blocks of image pages. Marking block
  // 10 again would raise the count further.
  EXPECT_EQ(socket(2).programCount(), programs + kBlocks * kPages);
  EXPECT_TRUE(ReportsAre({}));
}

// The first program reads the scheme's ID under the setting name that
// selected the scheme: the record's own name, or "Bad block handling type".
TEST_F(OpsTest, EveryPageMarksFollowTheSettingThatSelectedTheScheme) {
  // configured goes to the record's own setting name, if it has one, and literal to the default
  // name. In the third case the record's name holds 0x01, so the 0x58 under the default name must
  // have no effect.
  struct Case {
    const char* what;
    const char* name;  // the record's setting name; NULL = the default
    u32 configured, literal;
    bool marks;
  } cases[] = {
      {"default name", nullptr, 0x58, 0x58, true},
      {"record's name holds 0x58", "Second scheme", 0x58, 0x01, true},
      {"only the default name holds 0x58", "Second scheme", 0x01, 0x58, false},
  };
  std::vector<u8> image = MakeImage(kBlocks);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StdNandParamsPins params = alg_params;
    params.bbm_setting = c.name;
    Build(BadOnSocket2(kStandard), [&params] {
      return StdNand::CreateObj(&_parms, _pins, _sects, &params, 0, 0, 0, 0, 0, false);
    });
    // The scheme is built as Skip; the ID is changed before the first program.
    if (c.name) api().setSetting(c.name, 0x01);
    Init(1);
    Limit(kBlocks);
    PowerUp();
    if (c.name) api().setSetting(c.name, c.configured);
    api().setSetting("Bad block handling type", c.literal);
    EXPECT_EQ(Program(image, kBlocks), 0);
    std::vector<u8> got(kPageBytes);
    socket(2).readPage(nand::Geometry::row(kBad, 5), got.data());
    EXPECT_EQ(got[2053], c.marks ? 0x00 : 0xFF);
    EXPECT_EQ(got[2101], c.marks ? 0x00 : 0xFF);
    EXPECT_TRUE(ReportsAre({}));
    // CreateObj was given the address of params, which dies at the end of this pass, so the
    // fixture is taken down first. GoogleTest calls TearDown again after the test body, so it has
    // to bear a second call.
    TearDown();
  }
}

struct WideMarkCase {
  const char* name;
  u32 mainWords;
  u32 error;                   // 0: marks are written
  std::vector<u32> markWords;  // bus words of the page that carry the 0x00 byte
};

TEST_F(OpsTest, EveryPageMarkSitsAfterTheMainAreaInBytes) {
  const WideMarkCase cases[] = {
      // 16-bit: 2048 words of main area are 4096 bytes; byte 4101 is the low
      // half of word 2050.
      {"16-bit large page", 2048, 0, {2050, 2058, 2066, 2074}},
      {"small page", 512, 552, {}},
  };
  for (const WideMarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Static, because the lambda passed to Build captures nothing and can name only variables of
    // static storage. Both are assigned afresh in every pass, so one case's changes don't reach
    // the next.
    static DEVPARMS parms;
    static StdNandParamsPins params;
    parms = _parms;
    parms.data_width = 16;
    params = alg_params;
    params.main_words = c.mainWords;
    Build(Fpga(kStandard), [] { return StdNand::CreateObj(&parms, _pins, _sects, &params, 0, 0, 0, 0, 0, false); });
    Init(1);
    api().setJobSockets(0);
    // No power-up: the table is what a scan of block 3 bad on socket 1 gives.
    std::fill(alg().m_PrimaryBadBlockInfo_p, alg().m_PrimaryBadBlockInfo_p + 4096, 0);
    alg().m_PrimaryBadBlockInfo_p[3] = Bit(1);
    // The trace starts after initialisation, so the words it holds come from MarkBadBlock alone.
    testing_support::BusTrace trace(fpga());
    if (c.error) {
      EXPECT_THROW(alg().MarkBadBlock(), host::HostError);
      EXPECT_EQ(lastErrorCode(), c.error);
      EXPECT_EQ(lastError(), "MarkBadBlock() can only run with large page device!");
      continue;
    }
    alg().MarkBadBlock();
    const std::vector<u16> words = trace.data();
    // The total is one block's worth of full pages, so nothing beyond block 3 was sent. The loop
    // below then looks at the first page's words.
    ASSERT_EQ(words.size(), size_t(kPages) * alg().m_PageWords);
    for (u32 w = 0; w < alg().m_PageWords; ++w) {
      const bool marked = std::find(c.markWords.begin(), c.markWords.end(), w) != c.markWords.end();
      // A mark clears the low byte and leaves the high byte at 0xFF. The 16-byte step is 8 words
      // here, hence 2050, 2058, 2066 and 2074.
      EXPECT_EQ(words[w], marked ? 0xFF00 : 0xFFFF) << "word " << w;
    }
  }
}

TEST_F(OpsTest, NewBadBlocksGetTheSchemesMarkOnTheirSocketUnlessMarkedAlready) {
  // The scheme's mark page: 0x00 at the mark byte, 0x5A at byte 0.
  std::vector<u8> markPage(kPageBytes, 0xFF);
  markPage[0] = 0x5A;
  markPage[kMarkByte] = 0x00;
  TestScheme::hooks.blocksToMarkResult = 0;
  TestScheme::hooks.markPage = markPage;
  TestScheme::hooks.markPages = 2;
  TestScheme::hooks.newBad[Index(1)] = {12};
  // Block 10 already has its factory mark on socket 2, while block 12 on socket 1 has none, so
  // just the latter should receive the scheme's page.
  TestScheme::hooks.newBad[Index(2)] = {kBad};
  std::vector<u8> image = MakeImage(kBlocks);
  for (const PathCase& path : kPaths) {
    SCOPED_TRACE(path.name);
    Build(BadOnSocket2(path.version));
    Init(kTestSchemeID);
    Limit(kBlocks);
    PowerUp();
    EXPECT_EQ(Program(image, kBlocks), 0);
    EXPECT_TRUE(ReportsAre({}));
    std::vector<u8> got(kPageBytes);
    for (u32 p = 0; p < 2; ++p) {
      socket(1).readPage(nand::Geometry::row(12, p), got.data());
      EXPECT_EQ(got, markPage) << "page " << p;
    }
    EXPECT_TRUE(PageErased(1, 12, 2));
    socket(2).readPage(nand::Geometry::row(kBad, 0), got.data());
    // 0x5A here would mean that the scheme's mark page had been written over a block already
    // marked.
    EXPECT_EQ(got[0], 0xFF);
    EXPECT_TRUE(HoldsImage(1, image, {12}));
    EXPECT_TRUE(HoldsImage(2, image, {kBad}));
    for (int n : {3, 4}) EXPECT_TRUE(HoldsImage(n, image));
    alg().PowerDown();
    // Counted after PowerDown, so that a message logged while powering down is caught too.
    EXPECT_EQ(LogCount("Inconsistent Bad Block Info"), 0u);
    EXPECT_TRUE(ReportsAre({}));
  }
}

// ---- host buffers ----------------------------------------------------------------------------

struct AllocationCase {
  const char* name;
  u32 version;
  std::function<void()> hooks;
  std::map<std::string, u32> settings;
  std::function<int(OpsTest&, std::vector<u8>&)> operation;
};

TEST_F(OpsTest, EveryBufferOfTheOperationsIsChecked) {
  auto program = [](OpsTest& t, std::vector<u8>& image) { return t.Program(image, kBlocks); };
  auto blank = [](OpsTest& t, std::vector<u8>&) { return t.alg().BlankCheck(); };
  const AllocationCase cases[] = {
      {"engine blank page", kEngine, [] {}, {}, blank},
      {"blank check window of a disturbing scheme",
       kStandard,
       [] { TestScheme::hooks.disturbBlankCheck = 1; },
       {},
       blank},
      {"pre-program window", kStandard, [] { TestScheme::hooks.preProg = {2}; }, {}, program},
      {"zero page", kStandard, [] {}, {{"Fill bad block with zero", 1}}, program},
      {"every-page mark",
       kStandard,
       [] {},
       {},
       [](OpsTest& t, std::vector<u8>& image) {
         t.api().setSetting("Bad block handling type", StdNand::kMarkEveryPageScheme);
         return t.Program(image, kBlocks);
       }},
  };
  std::vector<u8> image = MakeImage(kBlocks);
  for (const AllocationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left in the static hooks, which could otherwise add an
    // allocation ahead of the one under test.
    TestScheme::hooks = SchemeHooks();
    c.hooks();
    Build(BadOnSocket2(c.version));
    Init(kTestSchemeID, c.settings);
    Limit(kBlocks);
    PowerUp();
    api().setImage(image);
    const size_t live = api().liveAllocations();
    // Armed after power-up and after the baseline count, so the refused allocation belongs to the
    // operation and not to its set-up.
    api().failMallocAt(1);
    EXPECT_THROW(c.operation(*this, image), host::HostError);
    EXPECT_EQ(lastErrorCode(), 553u);
    EXPECT_EQ(lastError(), "No Enough Memory!");
    // The error leaves the operation as an exception, and buffers obtained before it must still
    // have been given back.
    EXPECT_EQ(api().liveAllocations(), live);
  }
}

TEST_F(OpsTest, OperationsGiveEveryBufferBack) {
  TestScheme::hooks.preProg = {2};
  TestScheme::hooks.disturbBlankCheck = 1;
  std::vector<u8> image = MakeImage(kBlocks);
  for (const PathCase& path : kPaths) {
    SCOPED_TRACE(path.name);
    Build(BadOnSocket2(path.version));
    Init(kTestSchemeID, {{"Fill bad block with zero", 1}, {"Skip Free Pages", 1}});
    Limit(kBlocks);
    PowerUp();
    api().setImage(image);
    // Taken once the algorithm is powered up, so memory it holds between operations is part of the
    // baseline and doesn't count as a leak.
    const size_t live = api().liveAllocations();
    EXPECT_EQ(alg().BlankCheck(), 0);
    EXPECT_EQ(alg().Erase(), 0);
    EXPECT_EQ(Program(image, kBlocks), 0);
    EXPECT_EQ(Verify(image, kBlocks), 0);
    std::vector<u8> window(image.size());
    EXPECT_EQ(Read(window, kBlocks, 1), 0);
    EXPECT_EQ(api().liveAllocations(), live);
    // An equal live count alone could hide a wrong free, so those are counted separately.
    EXPECT_EQ(api().badFrees(), 0);
  }
}

}  // namespace
}  // namespace ops_test
