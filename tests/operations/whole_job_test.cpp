// A whole job on four sockets through the host's loader and handshake, on a
// standard FPGA and on page-engine FPGAs: socket 2 with a factory bad block,
// socket 4 failing to program a page, socket 3 with bit flips within and
// beyond the page budget when it is verified, socket 1 clean.
#include <algorithm>

#include "loader.h"
#include "ops_fixture.h"

namespace ops_test {
namespace {

constexpr u32 kImageBlocks = 16;

struct JobPath {
  const char* name;
  u32 version;
  // What the failing page of socket 3 is reported with, besides its address.
  const char* verifyLine;
};

const JobPath kPaths[] = {
    {"standard", fpga::kind::kStandard, "Dut#1 found ErrorBits#3 till byte#5 (in one page), block=#8, page=#1\n"},
    {"engine", fpga::kind::kF111Rev3, "Verify blk 8 page 1 - fail Skt3 (3 bit-errors)"},
    {"engine_rev6", fpga::kind::kF111Rev6, "Verify blk 8 page 1 - fail Skt3 (3 bit-errors)"},
};

class WholeJob : public OpsTest, public ::testing::WithParamInterface<JobPath> {};

TEST_P(WholeJob, EachSocketEndsWithItsReport) {
  fpga::ProgrammerConfig cfg = Fpga(GetParam().version);
  cfg.sockets[Index(2)].faults.factoryBad = {10};
  cfg.sockets[Index(4)].faults.programFail = {{5, 3, false}};
  standIn = std::make_unique<testing_support::StandIn>(cfg);
  saved = _parms;
  api().setSetting("Bad block handling type", 1);
  api().setSetting("Error bits allowed in one page", 2);
  std::vector<u8> image = MakeImage(kImageBlocks);

  host::Loader loader;
  KSAlgorithm* ks = loader.handshake(api());
  ASSERT_NE(ks, nullptr);
  auto* flash = dynamic_cast<FlashAlg*>(ks);
  auto* paging = dynamic_cast<AlgImagePaging*>(ks);
  ASSERT_TRUE(flash && paging);

  ks->Initialize();
  EXPECT_TRUE(Logged("Bad blocking scheme = Skip Bad Blocks"));
  EXPECT_TRUE(Logged("Error bits allowed in one page=2"));
  algo = dynamic_cast<StdNand*>(ks);
  ASSERT_NE(algo, nullptr);
  Limit(kImageBlocks);

  ks->PowerUp();
  ASSERT_TRUE(api().errors().empty()) << lastError();
  EXPECT_TRUE(Logged("StdNand::IDCheckLoop: count = 256"));
  EXPECT_EQ(alg().m_PrimaryBadBlockInfo_p[10], Bit(2));

  EXPECT_EQ(flash->IDCheck(), 1);
  EXPECT_EQ(flash->BlankCheck(), 0);
  EXPECT_EQ(flash->Erase(), 0);
  EXPECT_TRUE(reports().empty()) << Reports();

  api().setCurrentOp(3);
  ImagePageInfo w = Window(image, 0, kImageBlocks);
  EXPECT_EQ(paging->Program(w), 0);
  ASSERT_EQ(reports().size(), 1u) << Reports();
  EXPECT_EQ(reports()[0].op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(reports()[0].mask, Bit(4));
  EXPECT_EQ(reports()[0].address, 0x5003u);
  EXPECT_EQ(reports()[0].data, 0xC0);

  // Weak cells of socket 3 that read back flipped.
  socket(3).faults().bitFlips = {{7, 0, 100, 0x81, true}, {8, 1, 5, 0x07, true}};
  api().setCurrentOp(10);
  w = Window(image, 0, kImageBlocks);
  EXPECT_EQ(paging->Verify(w), 0);
  ASSERT_EQ(reports().size(), 2u) << Reports();
  EXPECT_EQ(reports()[1].op, AlgorithmTypes::VERIFY);
  EXPECT_EQ(reports()[1].mask, Bit(3));
  EXPECT_EQ(reports()[1].address, 0x8001u);
  EXPECT_TRUE(Logged(GetParam().verifyLine));

  std::vector<u8> readBack(image.size(), 0xEE);
  EXPECT_EQ(Read(readBack, kImageBlocks, 1), 0);
  EXPECT_TRUE(readBack == image);

  ks->PowerDown();
  EXPECT_EQ(LogCount("Inconsistent Bad Block Info"), 0u);
  EXPECT_TRUE(api().errors().empty()) << lastError();
  EXPECT_EQ(reports().size(), 2u);
  EXPECT_EQ(api().failedSockets(), Bit(3) | Bit(4));

  EXPECT_TRUE(HoldsImage(1, image));
  EXPECT_TRUE(HoldsImage(2, image, {10}));
  EXPECT_TRUE(PageErased(2, 10, 1));
  // Nothing that a socket's translation did not name was written.
  EXPECT_TRUE(PageErased(1, kImageBlocks, 0));
  EXPECT_TRUE(fpga().violations().empty()) << fpga().violations().front();

  EXPECT_TRUE(loader.destroy());
  algo = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Paths, WholeJob, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<JobPath>& i) { return std::string(i.param.name); });

// Devices that take nearly as long as the record allows for each step
// (read 30, program 750, erase 300000 and reset 500 polls) pass every
// operation on either path.
TEST_F(OpsTest, SlowDevicesStayWithinEveryPollBudget) {
  constexpr u32 kBlocks = 2;
  TestScheme::hooks.needBBMErase = 1;
  std::vector<u8> image = MakeImage(kBlocks);
  for (const PathCase& path : ops_test::kPaths) {
    SCOPED_TRACE(path.name);
    fpga::ProgrammerConfig cfg = Fpga(path.version);
    for (auto& s : cfg.sockets) s.busy = nand::BusyPolls::slow();
    Build(cfg);
    Init(kTestSchemeID);
    Limit(kBlocks);
    for (u32 b = kBlocks; b < kBlocks + kEraseSlack; ++b) api().setSectorEnabled(0, b, false);
    PowerUp();
    EXPECT_EQ(alg().IDCheck(), 1);
    EXPECT_EQ(alg().BlankCheck(), 0);
    EXPECT_EQ(alg().Erase(), 0);
    EXPECT_EQ(Program(image, kBlocks), 0);
    EXPECT_EQ(Verify(image, kBlocks), 0);
    std::vector<u8> readBack(image.size(), 0xEE);
    EXPECT_EQ(Read(readBack, kBlocks, 2), 0);
    EXPECT_TRUE(readBack == image);
    alg().PowerDown();
    EXPECT_TRUE(ReportsAre({}));
    for (int n = 1; n <= 4; ++n) EXPECT_TRUE(HoldsImage(n, image));
    EXPECT_TRUE(fpga().violations().empty()) << fpga().violations().front();
  }
}

}  // namespace
}  // namespace ops_test
