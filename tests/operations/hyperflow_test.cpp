// The Hyper-Flow path: program and verify on the Hyper-Flow FPGA from the
// host's mass-storage stream. The window buffers these cases pass hold
// nothing of the image (the stream does), so that a page taken from host
// memory instead of the stream shows in the device contents.
#include <algorithm>
#include <cstring>

#include "FpgaRegs.h"
#include "board/bus.h"
#include "loader.h"
#include "ops_fixture.h"

namespace ops_test {
namespace {

constexpr u32 kHyperFlow = fpga::kind::kHyperFlow;
constexpr u32 kBlocks = 8;
constexpr u32 kUnit = 512;

// A scheme for the streaming cases: the operations' test scheme with its
// word count and a page hook that sees the window.
constexpr u32 kHfSchemeID = 0xFC;
struct HfHooks {
  u32 words = 0;  // 0 = the page's words
  std::function<bool(u32 blk, u32 pg, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win)> page;
};

class HfScheme : public TestScheme {
 public:
  using TestScheme::TestScheme;
  static HfHooks hf;
  u32 NumWordsProgPerPageGet(u32 blk, u32 pg) override {
    return hf.words ? hf.words : TestScheme::NumWordsProgPerPageGet(blk, pg);
  }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override {
    if (hf.page && hf.page(blk, pg, mode, data, win)) return;
    TestScheme::PageDataGet(blk, pg, mode, data, win);
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<HfScheme>(p); }
};
HfHooks HfScheme::hf;

struct HfTest : OpsTest {
  std::vector<u8> image = MakeImage(kBlocks);
  std::vector<u8> scratch;

  void SetUp() override {
    OpsTest::SetUp();
    HfScheme::hf = HfHooks();
  }
  void Start(const fpga::ProgrammerConfig& config, u32 scheme = 1, const std::map<std::string, u32>& settings = {}) {
    Build(config);
    api().setImage(image);
    Init(scheme, settings);
    Limit(kBlocks);
    PowerUp();
  }
  void Start(u32 scheme = 1) { Start(Fpga(kHyperFlow), scheme); }
  // A stream window over image blocks [first, first + count): its buffer is
  // as large as the window but holds none of the image.
  ImagePageInfo Stream(u32 first, u32 count, u64 offset) {
    scratch.assign(size_t(count) * kBlockBytes, 0x00);
    ImagePageInfo w{};
    w.beg_data_p = scratch.data();
    w.end_data_p = scratch.data() + scratch.size() - 1;
    w.win_offset_lo = first * kBlockBytes;
    w.first_sector = first;
    w.num_sectors = count;
    w.src_kind = ImagePageInfo::kSrcMassStorage;
    w.stream_offset = offset;
    return w;
  }
  ImagePageInfo Stream(u32 first, u32 count) { return Stream(first, count, u64(first) * kBlockBytes); }
  int ProgramStream(u32 first = 0, u32 count = kBlocks) {
    api().setCurrentOp(3);
    ImagePageInfo w = Stream(first, count);
    return alg().Program(w);
  }
  int VerifyStream(u32 first = 0, u32 count = kBlocks) {
    api().setCurrentOp(10);
    ImagePageInfo w = Stream(first, count);
    return alg().Verify(w);
  }
  size_t Seeks() const {
    const auto& c = standIn->api.streamCalls();
    return size_t(std::count_if(c.begin(), c.end(), [](const host::StreamCall& s) { return s.command == 3; }));
  }
  // The last position the module told the host it reached (units).
  u64 Advanced() const {
    for (auto it = standIn->api.streamCalls().rbegin(); it != standIn->api.streamCalls().rend(); ++it)
      if (it->command == 2) return it->position;
    return ~0ull;
  }
  // The stream a run of `blocks` blocks loads beyond the first half: the
  // position it tells the host.
  static u64 AdvanceOf(u64 offset, u32 blocks) { return (offset + u64(blocks) * kBlockBytes - 8192) / kUnit; }
};

// ---- the whole job -------------------------------------------------------------------------

struct JobOutcome {
  std::vector<host::MisCompareReport> reports;
  std::vector<int> results;
  std::array<std::vector<u8>, 4> contents;  // the first blocks of each socket
  std::vector<std::string> log;
  u8 failed = 0;
  size_t streamCalls = 0;
};

// The operations' four-socket job (socket 2 factory bad at block 10,
// socket 4 failing to program block 5 page 3, socket 3 with 2 flipped bits
// at block 7 page 0 and 3 at block 8 page 1, socket 1 clean) on one FPGA,
// program and verify from the stream when it is a Hyper-Flow FPGA.
JobOutcome RunJob(OpsTest& t, u32 version, const std::vector<u8>& image, u32 blocks) {
  fpga::ProgrammerConfig cfg = Fpga(version);
  cfg.sockets[Index(2)].faults.factoryBad = {10};
  cfg.sockets[Index(4)].faults.programFail = {{5, 3, false}};
  t.standIn = std::make_unique<testing_support::StandIn>(cfg);
  t.saved = _parms;
  host::Host& api = t.api();
  api.setImage(image);
  api.setSetting("Bad block handling type", 1);
  api.setSetting("Error bits allowed in one page", 2);
  const bool streaming = (version & 0xFFFF) == 0xF112;

  JobOutcome out;
  host::Loader loader;
  KSAlgorithm* ks = loader.handshake(api);
  EXPECT_NE(ks, nullptr);
  if (!ks) return out;
  auto* flash = dynamic_cast<FlashAlg*>(ks);
  auto* paging = dynamic_cast<AlgImagePaging*>(ks);
  ks->Initialize();
  t.algo = dynamic_cast<StdNand*>(ks);
  t.Limit(blocks);
  ks->PowerUp();
  out.results.push_back(flash->IDCheck());
  out.results.push_back(flash->BlankCheck());
  out.results.push_back(flash->Erase());

  std::vector<u8> buffer(image.size(), 0x00);
  auto window = [&](const std::vector<u8>& from) {
    buffer = from;
    ImagePageInfo w = t.Window(buffer, 0, blocks);
    if (streaming) {
      std::fill(buffer.begin(), buffer.end(), 0x00);
      w.src_kind = ImagePageInfo::kSrcMassStorage;
      w.stream_offset = 0;
    }
    return w;
  };
  api.setCurrentOp(3);
  ImagePageInfo w = window(image);
  out.results.push_back(paging->Program(w));
  t.socket(3).faults().bitFlips = {{7, 0, 100, 0x81, true}, {8, 1, 5, 0x07, true}};
  api.setCurrentOp(10);
  w = window(image);
  out.results.push_back(paging->Verify(w));
  std::vector<u8> readBack(image.size(), 0xEE);
  out.results.push_back(t.Read(readBack, blocks, 1));
  EXPECT_TRUE(readBack == image);
  ks->PowerDown();

  out.reports = api.misCompares();
  out.log = api.eventLog();
  out.failed = api.failedSockets();
  out.streamCalls = api.streamCalls().size();
  for (int k = 0; k < 4; ++k) {
    out.contents[size_t(k)].resize(size_t(blocks + 2) * kBlockBytes);
    for (u32 row = 0; row < (blocks + 2) * kPages; ++row)
      t.standIn->socket(k).readPage(row, out.contents[size_t(k)].data() + size_t(row) * kPageBytes);
  }
  EXPECT_TRUE(api.errors().empty()) << t.lastError();
  EXPECT_TRUE(t.fpga().violations().empty()) << t.fpga().violations().front();
  EXPECT_TRUE(loader.destroy());
  t.algo = nullptr;
  return out;
}

TEST_F(HfTest, WholeJobGivesThePageEnginesReportsAndContents) {
  constexpr u32 kJobBlocks = 16;
  const std::vector<u8> jobImage = MakeImage(kJobBlocks, 7);
  const JobOutcome engine = RunJob(*this, fpga::kind::kF111Rev3, jobImage, kJobBlocks);
  standIn.reset();
  const JobOutcome hf = RunJob(*this, kHyperFlow, jobImage, kJobBlocks);
  EXPECT_TRUE(Logged("Verify blk 8 page 1 - fail Skt3 (3 bit-errors)"));
  EXPECT_EQ(engine.streamCalls, 0u);
  // Program: query, advance; verify: query, seek back, advance.
  EXPECT_EQ(hf.streamCalls, 5u);

  EXPECT_EQ(hf.results, engine.results);
  EXPECT_EQ(hf.results, (std::vector<int>{1, 0, 0, 0, 0, 0}));
  ASSERT_EQ(hf.reports.size(), 2u) << Reports();
  ASSERT_EQ(engine.reports.size(), hf.reports.size());
  for (size_t i = 0; i < hf.reports.size(); ++i) {
    EXPECT_EQ(hf.reports[i].op, engine.reports[i].op) << i;
    EXPECT_EQ(hf.reports[i].mask, engine.reports[i].mask) << i;
    EXPECT_EQ(hf.reports[i].address, engine.reports[i].address) << i;
    // The stream path reports its page failures with data 0.
    EXPECT_EQ(hf.reports[i].data, 0) << i;
  }
  EXPECT_EQ(hf.reports[0].op, PROGRAM);
  EXPECT_EQ(hf.reports[0].mask, Bit(4));
  EXPECT_EQ(hf.reports[0].address, 0x5003u);
  EXPECT_EQ(hf.reports[1].op, VERIFY);
  EXPECT_EQ(hf.reports[1].mask, Bit(3));
  EXPECT_EQ(hf.reports[1].address, 0x8001u);
  EXPECT_EQ(hf.failed, engine.failed);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(hf.contents[size_t(k)] == engine.contents[size_t(k)]) << "socket index " << k;
}

// ---- stream positioning ------------------------------------------------------------------------

TEST_F(HfTest, ProgramAndVerifyFromTheStreamAlone) {
  Start();
  EXPECT_EQ(ProgramStream(), 0);
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(HoldsImage(n, image)) << n;
  // The stream began where the host stood: no seek; the run told the host
  // how far it loaded.
  EXPECT_EQ(Seeks(), 0u);
  EXPECT_EQ(Advanced(), AdvanceOf(0, kBlocks));
  EXPECT_EQ(fpga().streamPosition(), u64(kBlocks) * kBlockBytes);
  // The verify of the same window seeks back to it.
  EXPECT_EQ(VerifyStream(), 0);
  EXPECT_EQ(Seeks(), 1u);
  EXPECT_TRUE(reports().empty()) << Reports();
  // The run leaves the page RAM without wrap and with the 16-unit default.
  EXPECT_EQ(bus::read32(fpgareg::kMsCtrlStatus) & (fpga::kMsWrap | 0x3F000000u), 15u << 24);
  EXPECT_TRUE(fpga().violations().empty()) << fpga().violations().front();
}

struct PositionCase {
  const char* name;
  bool fromWindow;      // stream_offset all ones
  bool secondHalf;      // the engine's current page-RAM half is the second
};

TEST_F(HfTest, PositionFromTheStreamOffsetOrTheWindowInEitherHalf) {
  const PositionCase cases[] = {
      {"stream offset", false, false},
      {"window offset", true, false},
      {"second half", false, true},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    if (c.secondHalf) bus::write32(fpgareg::kMsCtrlStatus, bus::read32(fpgareg::kMsCtrlStatus) | fpga::kMsHalf);
    // Blocks 3 to 7 of the image, from their place in the stream.
    api().setCurrentOp(3);
    ImagePageInfo w = Stream(3, 5, c.fromWindow ? ImagePageInfo::kStreamOffsetFromWindow : u64(3) * kBlockBytes);
    EXPECT_EQ(alg().Program(w), 0);
    EXPECT_EQ(Seeks(), 1u);
    for (u32 l = 3; l < 8; ++l) EXPECT_TRUE(Holds(1, l, image, l)) << l;
    EXPECT_TRUE(PageErased(1, 2, 0));
    EXPECT_EQ(Advanced(), AdvanceOf(u64(3) * kBlockBytes, 5));
  }
}

// ---- errors -------------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  std::function<void(HfTest&)> arrange;
  u32 code;
  const char* text;  // nullptr: no message
};

TEST_F(HfTest, ErrorPathsGiveTheirCodesAndTexts) {
  const ErrorCase cases[] = {
      {"partial page", [](HfTest&) { HfScheme::hf.words = 2048; }, 553, "HF des not support  partial page yet\n"},
      {"stream state", [](HfTest& t) { t.api().setStreamState(2); }, 552, nullptr},
      {"refused seek",
       [](HfTest& t) {
         t.api().refuseStreamSeek(true);
         u64 state = 0, at = 7, extra = 0;
         t.api().MassStorageCtrl(2, &state, &at, &extra);  // the stream stands elsewhere
       },
       689, nullptr},
      {"mass-storage error bit", [](HfTest& t) { t.fpga().faults().msErrorBits = 0x1000; }, 553, nullptr},
      {"gang page not from the window",
       [](HfTest&) {
         static std::vector<u8> own(kPageBytes, 0x5A);
         HfScheme::hf.page = [](u32, u32 pg, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo&) {
           if (pg != 5) return false;
           mode = BadBlockMgr::DATA_GANG;
           for (int k = 0; k < 4; ++k) data[k] = own.data();
           return true;
         };
       },
       553, "buf_p != data_pp[0]"},
      {"per-socket page from the window",
       [](HfTest&) {
         HfScheme::hf.page = [](u32 blk, u32 pg, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
           if (pg != 5) return false;
           mode = BadBlockMgr::DATA_PER_SOCKET;
           const u64 at = (u64(blk) * kPages + pg) * kPageBytes - win.win_offset_lo;
           for (int k = 0; k < 4; ++k) data[k] = win.beg_data_p + at;
           return true;
         };
       },
       552, "HF not compatible with this BBM\n"},
      {"no page memory for the probe",
       [](HfTest& t) {
         HfScheme::hf.page = [&t](u32, u32 pg, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo&) {
           if (pg != 5) return false;
           mode = BadBlockMgr::DATA_PER_SOCKET;
           for (int k = 0; k < 4; ++k) data[k] = t.image.data();
           t.api().failMallocAt(1);
           return true;
         };
       },
       32, "assert failed: impi.beg_data_p != NULL"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    HfScheme::hf = HfHooks();
    Start(kHfSchemeID);
    const size_t held = api().liveAllocations();
    c.arrange(*this);
    EXPECT_THROW(ProgramStream(), host::HostError);
    ASSERT_FALSE(api().errors().empty());
    EXPECT_EQ(api().errors().back().code, c.code);
    EXPECT_EQ(api().errors().back().hasMessage, c.text != nullptr);
    if (c.text) {
      EXPECT_EQ(lastError(), c.text);
    }
    EXPECT_EQ(api().liveAllocations(), held);
  }
}

// A stream position inside a 512-byte unit cannot be sought at the host.
TEST_F(HfTest, PositionInsideAUnitIsRefused) {
  Start();
  api().setCurrentOp(3);
  ImagePageInfo w = Stream(0, kBlocks, 100);
  EXPECT_THROW(alg().Program(w), host::HostError);
  EXPECT_EQ(lastErrorCode(), 689u);
  EXPECT_EQ(Seeks(), 0u);
}

// The pages a run passes by are copied out into the window, which must hold
// one.
TEST_F(HfTest, WindowBufferSmallerThanAPageIsRefused) {
  Start();
  for (u32 b = 0; b < kBlocks; ++b) api().setSectorEnabled(1, b, false);
  api().setCurrentOp(3);
  ImagePageInfo w = Stream(0, kBlocks);
  w.end_data_p = w.beg_data_p + kPageBytes - 2;
  EXPECT_THROW(alg().Program(w), host::HostError);
  EXPECT_EQ(lastErrorCode(), 32u);
  EXPECT_EQ(lastError(), "assert failed: impi.end_data_p - impi.beg_data_p + 1 >= page bytes");
}

// A scheme that writes its own per-socket pages into the window passes the
// probe; each socket gets its page through the gang port, and its program
// status is read (socket 4 fails it).
TEST_F(HfTest, PerSocketPagesThatFillTheProbe) {
  static std::array<std::vector<u8>, 4> own;
  for (int k = 0; k < 4; ++k) own[size_t(k)].assign(kPageBytes, static_cast<u8>(0x11 * (k + 1)));
  HfScheme::hf.page = [](u32, u32 pg, BadBlockMgr::DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
    if (pg != 5) return false;
    mode = BadBlockMgr::DATA_PER_SOCKET;
    std::memset(win.beg_data_p, 0x00, kPageBytes);
    for (int k = 0; k < 4; ++k) data[k] = own[size_t(k)].data();
    return true;
  };
  fpga::ProgrammerConfig cfg = Fpga(kHyperFlow);
  cfg.sockets[Index(4)].faults.programFail = {{2, 5, false}};
  Start(cfg, kHfSchemeID);
  const size_t held = api().liveAllocations();
  EXPECT_EQ(ProgramStream(), 0);
  EXPECT_TRUE(ReportsAre({{PROGRAM, Bit(4), 0x2005, 0xC0}}));
  std::vector<u8> got(kPageBytes);
  for (int k = 0; k < 4; ++k) {
    if (k == Index(4)) continue;
    standIn->socket(k).readPage(nand::Geometry::row(2, 5), got.data());
    EXPECT_TRUE(got == own[size_t(k)]) << k;
    standIn->socket(k).readPage(nand::Geometry::row(2, 6), got.data());
    EXPECT_EQ(std::memcmp(got.data(), image.data() + (2 * kPages + 6) * kPageBytes, kPageBytes), 0) << "the stream stays in step";
  }
  EXPECT_EQ(VerifyStream(), 0);
  EXPECT_EQ(reports().size(), 1u) << Reports();
  EXPECT_EQ(api().liveAllocations(), held);
}

// ---- failures, stops and blocks left out -----------------------------------------------------

struct FailureCase {
  const char* name;
  u8 sockets;  // sockets failing to program block 2 page 4
  int program;
  bool socket1Programmed;  // socket 1 got the blocks after the failure
};

// A new-position run does not end at a failure; with no socket left it
// still uses up its stream and then fails.
TEST_F(HfTest, ProgramFailuresInANewPositionRun) {
  const FailureCase cases[] = {
      {"one socket", Bit(2), 0, true},
      {"every socket", 0xF, OP_PROGRAM_FAIL, false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    fpga::ProgrammerConfig cfg = Fpga(kHyperFlow);
    for (int k = 0; k < 4; ++k)
      if (c.sockets >> k & 1) cfg.sockets[size_t(k)].faults.programFail = {{2, 4, false}};
    Start(cfg);
    EXPECT_EQ(ProgramStream(), c.program);
    EXPECT_TRUE(ReportsAre({{PROGRAM, c.sockets, 0x2004, 0}}));
    EXPECT_EQ(Advanced(), AdvanceOf(0, kBlocks));
    EXPECT_EQ(fpga().streamPosition(), u64(kBlocks) * kBlockBytes);
    EXPECT_EQ(!PageErased(1, 7, 0), c.socket1Programmed);
    if (c.socket1Programmed) {
      EXPECT_TRUE(Holds(1, 7, image, 7));
    }
  }
}

// The verify after the program of the same window is no new-position run:
// a failure that leaves no socket ends it.
TEST_F(HfTest, VerifyAfterProgramEndsAtAFailureWithNoSocketLeft) {
  Start();
  ASSERT_EQ(ProgramStream(), 0);
  for (int k = 0; k < 4; ++k) standIn->socket(k).faults().bitFlips = {{3, 9, 17, 0x01, true}};
  const u32 reads = standIn->socket(0).readCount();
  EXPECT_EQ(VerifyStream(), OP_VERIFY_FAIL);
  EXPECT_TRUE(ReportsAre({{VERIFY, 0xF, 0x3009, 0}}));
  // Nothing after the failing page was compared, and the rest of the
  // stream was left.
  EXPECT_EQ(standIn->socket(0).readCount() - reads, 3u * kPages + 10);
  EXPECT_LT(Advanced(), AdvanceOf(0, kBlocks));
  EXPECT_LT(fpga().streamPosition(), u64(kBlocks) * kBlockBytes);
}

TEST_F(HfTest, StopUsesUpTheStreamOfANewPositionRun) {
  Start();
  // The run polls once before its first block and once per block.
  api().stopAfterPolls(4);
  EXPECT_EQ(ProgramStream(), OP_STOPPED);
  EXPECT_EQ(Advanced(), AdvanceOf(0, kBlocks));
  EXPECT_EQ(fpga().streamPosition(), u64(kBlocks) * kBlockBytes);
  EXPECT_TRUE(Holds(1, 1, image, 1));
  EXPECT_TRUE(PageErased(1, 2, 0));
}

// Blocks the host's map leaves out are not programmed from the stream, and
// the blocks after them still get their own bytes.
TEST_F(HfTest, BlocksLeftOutOfTheMapPassBy) {
  Start();
  api().setSectorEnabled(1, 3, false);
  EXPECT_EQ(ProgramStream(), 0);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(PageErased(n, 3, 0));
    EXPECT_TRUE(Holds(n, 4, image, 4));
    EXPECT_TRUE(Holds(n, 7, image, 7));
  }
  api().setSectorEnabled(1, 3, true);
  EXPECT_EQ(ProgramStream(), 0);
  EXPECT_TRUE(Holds(1, 3, image, 3));
}

// The scheme's pre-programmed block is programmed once, before the run,
// and the run leaves it out.
TEST_F(HfTest, PreProgrammedBlockIsNotProgrammedAgain) {
  TestScheme::hooks.preProg = {2};
  Start(kHfSchemeID);
  EXPECT_EQ(ProgramStream(), 0);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(HoldsImage(n, image)) << n;
    EXPECT_EQ(socket(n).programCount(), kBlocks * kPages) << n;
  }
}

// A window that goes past the scheme's range still uses up its stream.
TEST_F(HfTest, WindowPastTheSchemesRangeUsesUpItsStream) {
  Build(Fpga(kHyperFlow));
  const u32 range = 4016;  // the Skip scheme's blocks
  const u32 first = range - 2;
  const u64 offset = u64(first) * kBlockBytes;
  const u64 imageBytes = offset + 4 * u64(kBlockBytes);
  api().setImageSource(imageBytes, [this, offset](u64 at, void* dst, size_t n) {
    // The image's blocks from `first` on are the test image's first blocks.
    u8* out = static_cast<u8*>(dst);
    for (size_t i = 0; i < n; ++i)
      out[i] = at + i >= offset ? image[size_t(at + i - offset) % image.size()] : 0xFF;
    return n;
  });
  Init(1);
  PowerUp();
  api().setCurrentOp(3);
  ImagePageInfo w = Stream(first, 4, offset);
  EXPECT_EQ(alg().Program(w), 0);
  EXPECT_TRUE(Holds(1, first, image, 0));
  EXPECT_TRUE(Holds(1, first + 1, image, 1));
  EXPECT_EQ(Advanced(), AdvanceOf(offset, 4));
  EXPECT_EQ(fpga().streamPosition(), offset + 4 * u64(kBlockBytes));
}

}  // namespace
}  // namespace ops_test

BB_SCHEME_REGISTRATION("Hyper-Flow test scheme", "hyperflow_test", ops_test::kHfSchemeID, ops_test::HfScheme::Construct);
