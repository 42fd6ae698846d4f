// ID checks: only the failing socket is reported and taken out.
#include "engine_fixture.h"

namespace engine_test {
namespace {

// One fault, applied to host socket 3 (index 1, mask 0x2). maker and device are what that socket
// answers, while expected is the byte it should have answered: a device of 0xDA is reported as
// 0xDC.
struct IdCase {
  const char* name;
  bool empty;
  fpga::Floating floating;
  u8 maker;
  u8 device;
  u16 expected;  // the byte reported
  // A bus floating low reads as a busy status: the socket is already taken
  // out by the reset at power-up (operation READ, data 0).
  bool failsAtReset;
};

class IdFaults : public EngineTest, public ::testing::WithParamInterface<IdCase> {
 protected:
  // The floating level belongs to the FPGA and so to the whole bus; the other three faults are set
  // on one socket, which leaves three healthy ones to carry on.
  fpga::ProgrammerConfig Config() const {
    auto cfg = StandardFpga();
    cfg.fpga.floating = GetParam().floating;
    cfg.sockets[kSocket3].faults.empty = GetParam().empty;
    cfg.sockets[kSocket3].makerId = GetParam().maker;
    cfg.sockets[kSocket3].deviceId = GetParam().device;
    return cfg;
  }
};

TEST_P(IdFaults, IDCheckFailsOnlyThatSocket) {
  Build(Config());
  // Power up without the ID loop, so that IDCheck meets the socket first.
  api().setSetting("forcely close safety ID check", 1);
  Init();
  ASSERT_EQ(alg().PowerUp(), 0);
  // Taken after power-up, because a socket that fails at reset has already left one record by now.
  const size_t before = api().misCompares().size();
  if (GetParam().failsAtReset) {
    ASSERT_EQ(before, 1u);
    EXPECT_EQ(api().misCompares()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(api().misCompares()[0].mask, 0x2);
    // The socket is already out, so the check passes on the other three and adds no record. Active
    // sockets are 0xF without bit 0x2, which is 0xD.
    EXPECT_EQ(alg().IDCheck(), 1);
    EXPECT_EQ(api().misCompares().size(), before);
    EXPECT_EQ(api().activeSockets(), 0xD);
    return;
  }
  EXPECT_EQ(alg().IDCheck(), 1);
  ASSERT_EQ(api().misCompares().size(), before + 1);
  const auto& m = api().misCompares().back();
  EXPECT_EQ(m.op, AlgorithmTypes::IDCHECK);
  EXPECT_EQ(m.mask, 0x2);
  EXPECT_EQ(m.address, 0u);
  EXPECT_EQ(m.data, GetParam().expected);
  EXPECT_EQ(api().activeSockets(), 0xD);
}

TEST_P(IdFaults, IDCheckLoopFailsOnlyThatSocket) {
  Build(Config());
  Init();
  ASSERT_EQ(alg().PowerUp(), 0);  // the loop runs at power-up
  ASSERT_EQ(api().misCompares().size(), 1u);
  const auto& m = api().misCompares().front();
  EXPECT_EQ(m.op, GetParam().failsAtReset ? AlgorithmTypes::READ : AlgorithmTypes::IDCHECK);
  EXPECT_EQ(m.mask, 0x2);
  EXPECT_EQ(m.address, 0u);
  EXPECT_EQ(m.data, GetParam().failsAtReset ? 0 : GetParam().expected);
  EXPECT_EQ(api().activeSockets(), 0xD);
  // A socket taken out by the reset no longer takes part in the loop, so the loop has no failure
  // to log.
  EXPECT_EQ(LogCount("StdNand::IDCheckLoop(): failed on socket(s): "), GetParam().failsAtReset ? 0u : 1u);
  if (!GetParam().failsAtReset) {
    // The log names the host socket number, 4 - 1 = 3 for index 1, and not the mask 0x2.
    EXPECT_TRUE(Logged("StdNand::IDCheckLoop(): failed on socket(s): 3, "));
  }
  // The others carry on through the scan.
  EXPECT_TRUE(Logged("Skt3 bad blocks= <disabled> "));
  EXPECT_EQ(alg().IDCheck(), 1);
}

// An empty socket fails on the maker byte, hence 0xEC in its rows. WrongDevice passes the maker
// byte and is reported with 0xDC. The last argument turns the row's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Sockets, IdFaults,
    ::testing::Values(IdCase{"EmptySocketFloatingLastDriven", true, fpga::Floating::LastDriven, 0xEC, 0xDC, 0xEC, false},
                      IdCase{"EmptySocketFloatingHigh", true, fpga::Floating::High, 0xEC, 0xDC, 0xEC, false},
                      IdCase{"EmptySocketFloatingLow", true, fpga::Floating::Low, 0xEC, 0xDC, 0xEC, true},
                      IdCase{"WrongMaker", false, fpga::Floating::LastDriven, 0x98, 0xDC, 0xEC, false},
                      IdCase{"WrongDevice", false, fpga::Floating::LastDriven, 0xEC, 0xDA, 0xDC, false}),
    [](const ::testing::TestParamInfo<IdCase>& p) { return std::string(p.param.name); });

TEST_F(EngineTest, AllSocketsAnswerTheID) {
  Build();
  PoweredUp();
  EXPECT_EQ(alg().IDCheck(), 1);
  EXPECT_EQ(NewMisCompares(), 0u);
}

// Socket 1 fails on the maker byte and is taken out; socket 2 passes it and fails on the device
// byte. This gives two records in that order, with masks 0x8 and 0x4. The power-up loop is
// switched off, as it would otherwise remove both sockets before IDCheck runs.
TEST_F(EngineTest, IDCheckComparesTheDeviceIDOfTheRemainingSockets) {
  auto cfg = StandardFpga();
  cfg.sockets[kSocket1].makerId = 0x98;
  cfg.sockets[kSocket2].deviceId = 0xDA;
  Build(cfg);
  api().setSetting("forcely close safety ID check", 1);
  PoweredUp();
  EXPECT_EQ(alg().IDCheck(), 1);
  ASSERT_EQ(NewMisCompares(), 2u);
  const auto& first = api().misCompares()[misComparesBefore];
  const auto& second = api().misCompares()[misComparesBefore + 1];
  EXPECT_EQ(first.mask, 0x8);
  EXPECT_EQ(first.data, 0xEC);
  EXPECT_EQ(second.mask, 0x4);
  EXPECT_EQ(second.data, 0xDC);
}

// Socket 4 differs in the second extra ID alone. The record carries the expected 0x95, not the
// 0x94 that was read, and the address 0xED01 that belongs to this ID.
TEST_F(EngineTest, ExtraIDsAreComparedWithTheirAddresses) {
  auto cfg = StandardFpga();
  for (auto& s : cfg.sockets) s.extraId = {0x10, 0x95};
  cfg.sockets[kSocket4].extraId = {0x10, 0x94};
  Build(cfg);
  api().setSetting("extra ID: check extra IDs", 2);
  api().setSetting("extra ID: 1th ID value", 0x10);
  api().setSetting("extra ID: 2th ID value", 0x95);
  PoweredUp();
  EXPECT_EQ(alg().IDCheck(), 1);
  ASSERT_EQ(NewMisCompares(), 1u);
  EXPECT_EQ(api().misCompares().back().mask, 0x1);
  EXPECT_EQ(api().misCompares().back().address, 0xED01u);
  EXPECT_EQ(api().misCompares().back().data, 0x95);
}

TEST_F(EngineTest, LastSocketFailingEndsTheCheck) {
  auto cfg = StandardFpga();
  for (auto& s : cfg.sockets) s.faults.empty = true;
  cfg.sockets[kSocket1].faults.empty = false;
  cfg.sockets[kSocket1].deviceId = 0xDA;
  Build(cfg);
  api().setSetting("forcely close safety ID check", 1);
  Init();
  // With the job cut down to socket 1, its wrong device ID leaves no active socket, so IDCheck
  // returns 0 instead of 1.
  api().setJobSockets(0x8);
  ASSERT_EQ(alg().PowerUp(), 0);
  StartTrace();
  EXPECT_EQ(alg().IDCheck(), 0);
  EXPECT_EQ(api().misCompares().back().mask, 0x8);
  EXPECT_EQ(api().misCompares().back().data, 0xDC);
  for (const Cycle& c : trace->cycles) EXPECT_FALSE(c.kind == Cycle::Command && c.value == 0xFF) << "no final reset";
}

TEST_F(EngineTest, IDCheckLoopReadsTheCountPerDieWithAlternatingBusLevels) {
  Build();
  PoweredUp();
  // Tracing starts after power-up, so the ID commands of the loop that ran there are not counted.
  // A count of 4 then gives four 0x90 commands.
  StartTrace();
  EXPECT_EQ(alg().IDCheckLoop(4), 1);
  EXPECT_TRUE(Logged("StdNand::IDCheckLoop: count = 4"));
  size_t idCommands = 0;
  for (const Cycle& c : trace->cycles)
    if (c.kind == Cycle::Command && c.value == 0x90) ++idCommands;
  EXPECT_EQ(idCommands, 4u);
}

}  // namespace
}  // namespace engine_test
