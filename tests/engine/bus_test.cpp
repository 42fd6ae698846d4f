// Addressing and bus primitives: the bytes and cycles on the bus, the die
// translation, socket switching, busy waits, resets and the reports.
#include "engine_fixture.h"

namespace engine_test {
namespace {

// One address cycle in which all four sockets get the same byte.
Lanes Same(u8 b) { return {b, b, b, b}; }

TEST_F(EngineTest, AddressBytesOfABlockAndPage) {
  Build();
  PoweredUp();
  StartTrace();
  u32 device[4] = {5, 5, 5, 5};
  ASSERT_EQ(alg().BlkAddSet(0x80, false, 5, device, 3, 750, false), 0);
  // Two column bytes of 0 come first, then the row with its low byte in front: 5 * 64 + 3 = 323 =
  // 0x0143 gives 43, 01, 00.
  EXPECT_EQ(trace->addressAfter(0x80), (std::vector<Lanes>{Same(0x00), Same(0x00), Same(0x43), Same(0x01), Same(0x00)}));
  EXPECT_EQ(StdNand::DeviceAddrCompute(5, 3), 0x5003u);

  trace->cycles.clear();
  ASSERT_EQ(alg().BlkAddSet(0x60, false, 5, device, 0, 30, true), 0);
  // With row only the two column bytes are gone, and 5 * 64 = 320 = 0x0140 gives 40, 01, 00.
  EXPECT_EQ(trace->addressAfter(0x60), (std::vector<Lanes>{Same(0x40), Same(0x01), Same(0x00)}));

  // Every socket gets its own row.
  trace->cycles.clear();
  // With page 63 the rows are 0x7F, 0xBF, 0x103F and 0x3FFFF. The last is 4095 * 64 + 63, the one
  // that needs the third row byte.
  u32 own[4] = {1, 2, 0x1000 / 64, 4095};
  ASSERT_EQ(alg().BlkAddSet(0x00, false, 0, own, 63, 30, false), 0);
  const auto rows = trace->addressAfter(0x00);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2], (Lanes{0x7F, 0xBF, 0x3F, 0xFF}));
  EXPECT_EQ(rows[3], (Lanes{0x00, 0x00, 0x10, 0xFF}));
  EXPECT_EQ(rows[4], (Lanes{0x00, 0x00, 0x00, 0x03}));
}

TEST_F(EngineTest, AddressLayoutOfEachStyle) {
  // Block 0x0C08 * 64 is 0x30200, and page 1 makes it 0x030201, so the row bytes differ from each
  // other and from the column zeros. Styles 0 and 1 send one column byte, and 2, 3 and 7 send two;
  // styles 0, 2 and 4 stop after two row bytes.
  struct Case {
    u32 style;
    bool rowOnly;
    std::vector<u8> bytes;  // row 0x030201 (block 0x0C08, page 1)
  } cases[] = {
      {0, false, {0x00, 0x01, 0x02}},
      {0, true, {0x01, 0x02}},
      {1, false, {0x00, 0x01, 0x02, 0x03}},
      {2, false, {0x00, 0x00, 0x01, 0x02}},
      {3, false, {0x00, 0x00, 0x01, 0x02, 0x03}},
      {3, true, {0x01, 0x02, 0x03}},
      {4, true, {0x01, 0x02}},
      {7, false, {0x00, 0x00, 0x01, 0x02, 0x03}},
      {8, false, {}},
  };
  Build();
  PoweredUp();
  StartTrace();
  for (const Case& c : cases) {
    alg().m_AleStyle = c.style;
    trace->cycles.clear();
    u32 device[4] = {0x0C08, 0x0C08, 0x0C08, 0x0C08};
    ASSERT_EQ(alg().BlkAddSet(0x80, false, 0, device, 1, 30, c.rowOnly), 0);
    std::vector<u8> got;
    // The sockets share one block here, so lane 0 speaks for all four.
    for (const Lanes& l : trace->addressAfter(0x80)) got.push_back(l[0]);
    EXPECT_EQ(got, c.bytes) << "style " << c.style << (c.rowOnly ? " row only" : "");
    // For a style above 7 the call still returns 0, but not even the command may reach the bus.
    if (c.style > 7) {
      for (const Cycle& y : trace->cycles) EXPECT_FALSE(y.kind == Cycle::Command && y.value == 0x80);
    }
  }
}

TEST_F(EngineTest, RepeatPollsAndIssuesTheCommandAgain) {
  Build();
  PoweredUp();
  StartTrace();
  u32 device[4] = {};
  ASSERT_EQ(alg().BlkAddSet(0x00, true, 0, device, 0, 30, false), 0);
  std::vector<u16> commands;
  for (const Cycle& c : trace->cycles)
    if (c.kind == Cycle::Command) commands.push_back(c.value);
  // 0x70 asks a NAND device for its status and leaves it putting out status; the closing 0x00
  // turns it back to data output.
  EXPECT_EQ(commands, (std::vector<u16>{0x70, 0x00, 0x70, 0x00}));
}

TEST_F(EngineTest, TranslationKeepsPrefilledBlocksOutsideTheSchemesRange) {
  Build();
  Init();
  u32 phys[4] = {7, 7, 7, 7};
  u32 dev[4] = {};
  // 5000 is outside the scheme's range, so the 7s filled in above must come through as the device
  // blocks. The null pointer means that no die numbers are wanted.
  EXPECT_EQ(alg().BlockNumTranslate(5000, phys, dev, nullptr), 1);
  EXPECT_EQ(std::vector<u32>(phys, phys + 4), (std::vector<u32>{7, 7, 7, 7}));
  EXPECT_EQ(std::vector<u32>(dev, dev + 4), (std::vector<u32>{7, 7, 7, 7}));
  // Inside the range the scheme decides.
  EXPECT_EQ(alg().BlockNumTranslate(10, phys, dev, nullptr), 1);
  EXPECT_EQ(std::vector<u32>(dev, dev + 4), (std::vector<u32>{10, 10, 10, 10}));
}

TEST_F(EngineTest, DieTranslationWithDieRelativeBlocks) {
  // Static, because the lambda below captures nothing and the algorithm goes on using these
  // records after Build.
  static DEVPARMS parms;
  static NandDieInfo dies[2];
  parms = _parms;
  parms.flags3 = 0x1100;
  // Die 0 holds blocks 0 to 2047 with chip enable 8, and die 1 holds 2048 to 4095 with chip enable
  // 9.
  dies[0] = {0xDC, 8, 0, 2047, {}};
  dies[1] = {0xD3, 9, 2048, 4095, {}};
  Build(StandardFpga(), [] {
    return StdNand::CreateObj(&parms, _pins, _sects, &alg_params, nullptr, dies, 0, 0, 0, 0, 0, false);
  });
  Init();
  EXPECT_TRUE(bDisable_HF);
  EXPECT_TRUE(Logged("Disable HF as Multi-Dies not supported yet\n"));
  u32 phys[4] = {};
  u32 dev[4] = {};
  u32 die[4] = {};
  // 2050 falls into the second range and becomes block 2050 - 2048 = 2 of die 1. Below, 2047 is
  // the last block of die 0 and stays as it is.
  alg().BlockNumTranslate(2050, phys, dev, die);
  EXPECT_EQ(std::vector<u32>(dev, dev + 4), (std::vector<u32>{2, 2, 2, 2}));
  EXPECT_EQ(std::vector<u32>(die, die + 4), (std::vector<u32>{1, 1, 1, 1}));
  alg().BlockNumTranslate(2047, nullptr, dev, die);
  EXPECT_EQ(dev[0], 2047u);
  EXPECT_EQ(die[0], 0u);

  // Selecting die 1 takes its chip enable and ID.
  EXPECT_TRUE(alg().SwitchToDie(1, nullptr));
  EXPECT_EQ(alg().m_pinCE, 9u);
  // The switch writes the ID into the record itself; as parms is a copy, _parms keeps its own.
  EXPECT_EQ(parms.dev_id, 0xD3);
  // One die number per socket: indexes 1 and 2 are on die 1, which makes the active mask 0x2 + 0x4
  // = 0x6 and the switched-off mask 0x9.
  const u32 mixed[4] = {0, 1, 1, 0};
  EXPECT_TRUE(alg().CheckDieExist(1, mixed));
  EXPECT_FALSE(alg().CheckDieExist(2, mixed));
  // Only the sockets on die 1 stay on; 0xFF brings the others back.
  EXPECT_TRUE(alg().SwitchToDie(1, mixed));
  EXPECT_EQ(api().activeSockets(), 0x6);
  EXPECT_EQ(alg().m_DisabledDuts, 0x9u);
  EXPECT_TRUE(alg().SetDutsState(0xFF));
  EXPECT_EQ(api().activeSockets(), 0xF);
  EXPECT_EQ(alg().m_DisabledDuts, 0u);
}

TEST_F(EngineTest, SocketSwitchingNeverBringsBackAFailedSocket) {
  Build();
  Init();
  EXPECT_TRUE(alg().SetDutsState(0x1));
  EXPECT_EQ(api().activeSockets(), 0x1);
  EXPECT_FALSE(alg().SetDutsState(0x0));
  // The host fails socket 4 while it is switched off.
  EXPECT_TRUE(api().MisCompare(AlgorithmTypes::READ, 0x1, 0, 0));
  EXPECT_TRUE(alg().SetDutsState(0xFF));
  // 0xFF asks for every socket, but the failed one, bit 0x1, stays out: 0xF without 0x1 is 0xE.
  EXPECT_EQ(api().activeSockets(), 0xE);
}

TEST_F(EngineTest, SocketStuckBusyIsReportedOnceAndTheOthersGoOn) {
  Build();
  PoweredUp();
  // The fault is a mask of operation kinds, so the socket hangs only on the reset sent below.
  socket(kSocket2).faults().stuckBusy = nand::bit(nand::OpKind::Reset);
  alg().CeLow();
  alg().Command(0xFF);
  EXPECT_EQ(alg().BusyWait(500, AlgorithmTypes::ERASE, 0x5003, true), 0);
  ASSERT_EQ(NewMisCompares(), 1u);
  const auto& m = api().misCompares().back();
  EXPECT_EQ(m.op, AlgorithmTypes::ERASE);
  EXPECT_EQ(m.mask, 0x04);
  EXPECT_EQ(m.address, 0x5003u);
  EXPECT_EQ(m.data, 0);
  // The reported bit 0x04 is taken out of 0xF, which leaves 0xB. The wait itself returned 0
  // because three sockets became ready.
  EXPECT_EQ(api().activeSockets(), 0xB);
  // Without report the busy socket passes unreported.
  EXPECT_EQ(alg().BusyWait(500, AlgorithmTypes::ERASE, 0, false), 0);
  EXPECT_EQ(NewMisCompares(), 1u);
}

TEST_F(EngineTest, BusyWaitFailsOnlyWhenNoSocketIsLeft) {
  Build();
  PoweredUp();
  for (int k = 0; k < 4; ++k) socket(k).faults().stuckBusy = nand::bit(nand::OpKind::Reset);
  alg().CeLow();
  alg().Command(0xFF);
  EXPECT_EQ(alg().BusyWait(50, AlgorithmTypes::READ, 0, true), 1);
  EXPECT_EQ(api().misCompares().back().mask, 0xF);
  EXPECT_EQ(alg().BusyWait(0, AlgorithmTypes::READ, 0, true), 0) << "no polls: nothing to wait for";
}

TEST_F(EngineTest, ResetsLeaveTheDevicesInReadModeAtBlockZero) {
  Build();
  PoweredUp();
  StartTrace();
  EXPECT_EQ(alg().ResetDevice(), 0);
  std::vector<u16> commands;
  for (const Cycle& c : trace->cycles)
    if (c.kind == Cycle::Command) commands.push_back(c.value);
  // After the reset 0xFF and one poll, the last four commands are the same as those of a repeated
  // BlkAddSet, which also explains the five address cycles checked next.
  EXPECT_EQ(commands, (std::vector<u16>{0xFF, 0x70, 0x70, 0x00, 0x70, 0x00}));
  EXPECT_EQ(trace->addressAfter(0x00).size(), 5u);
}

TEST_F(EngineTest, ResetFailsWhenEverySocketStaysBusy) {
  Build();
  PoweredUp();
  for (int k = 0; k < 4; ++k) socket(k).faults().stuckBusy = nand::bit(nand::OpKind::Reset);
  EXPECT_EQ(alg().ResetDie(), 1);
}

// Reports to the host: the mask is cut to the four sockets; an empty mask
// never reaches the host.
TEST_F(EngineTest, MisCompareReportsOnlySocketBits) {
  struct Case {
    u8 mask;
    bool reaches;
    u8 reported;
  } cases[] = {{0x00, false, 0}, {0x04, true, 0x04}, {0xF4, true, 0x04}, {0xFF, true, 0x0F}, {0x30, false, 0}};
  for (const Case& c : cases) {
    // Built anew for each case, so that the host's list starts empty and entry 0 is this case's
    // report.
    Build();
    Init();
    api().keepSocketsOnMisCompare(true);
    theLM_Phapi.SocketFailStatusClear();
    const bool left = alg().MisCompare(AlgorithmTypes::PROGRAM, c.mask, 0x12345, 0xC0);
    ASSERT_EQ(api().misCompares().size(), c.reaches ? 1u : 0u) << int(c.mask);
    if (!c.reaches) {
      EXPECT_FALSE(left) << "nothing switched off for a die: stop";
      continue;
    }
    EXPECT_TRUE(left);
    EXPECT_EQ(api().misCompares()[0].mask, c.reported);
    EXPECT_EQ(api().misCompares()[0].address, 0x12345u);
    EXPECT_EQ(api().misCompares()[0].data, 0xC0);
    for (int dut = 0; dut < 4; ++dut) {
      AlgorithmTypes::DEV_OP_E op;
      u64 addr;
      theLM_Phapi.SocketFailStatusGet(dut, op, addr);
      // A reported mask of 0x04 must mark dut 2 with PROGRAM and leave duts 0, 1 and 3 at NONE.
      EXPECT_EQ(op, (c.reported >> dut) & 1 ? AlgorithmTypes::PROGRAM : AlgorithmTypes::NONE) << dut;
    }
  }
}

TEST_F(EngineTest, MarkPagesOfTheDeviceRecord) {
  struct Case {
    u32 flags3;
    std::vector<int> pages;
  } cases[] = {{0x00, {0, 1}}, {0x40, {0}}, {0x10, {63}}, {0x20, {62}}, {0x50, {0, 63}}, {0x70, {0, 62, 63}}};
  Build();
  Init();
  for (const Case& c : cases) {
    // The algorithm reads the record at each call, so changing it after Build takes effect. Bit
    // 0x40 selects page 0, 0x20 page 62 and 0x10 page 63, listed in ascending order; with none of
    // them set the pages are 0 and 1.
    _parms.flags3 = c.flags3;
    std::vector<int> got;
    for (int i = 0; i < alg().GetBBMarkPages(9); ++i) got.push_back(alg().GetRealBBMarkPage(9, i));
    EXPECT_EQ(got, c.pages) << std::hex << c.flags3;
  }
}

TEST_F(EngineTest, BlockBadBeyondTheDeviceIsAnAssertion) {
  Build();
  Init();
  // Each block has one byte with a bit per socket: 0x04 is bit 2, so block 9 is bad for socket
  // index 2 and good for index 1.
  alg().m_PrimaryBadBlockInfo_p[9] = 0x04;
  EXPECT_TRUE(alg().IsBlockBad(2, 9));
  EXPECT_FALSE(alg().IsBlockBad(1, 9));
  // The assertion is reported to the host as error 32 and leaves the call as a HostError, so no
  // answer comes back for such a block.
  EXPECT_THROW(alg().IsBlockBad(0, 4096), host::HostError);
  EXPECT_EQ(lastError(), "assert failed: nBlockNum<m_DevBlocks");
  EXPECT_EQ(lastErrorCode(), 32u);
}

TEST_F(EngineTest, SmallHelpers) {
  Build();
  Init();
  EXPECT_EQ(StdNand::GetSocketEnumFromWord(4), 4);
  // 5 is 4 + 1, two bits and so no single socket, and the answer is 0.
  EXPECT_EQ(StdNand::GetSocketEnumFromWord(5), 0);
  // Rounds up: the 513th byte needs a second piece of 512.
  EXPECT_EQ(StdNand::GetNum512bPages(513), 2u);
  EXPECT_EQ(StdNand::GetNum512bPages(512), 1u);
  EXPECT_EQ(alg().QueryExpOnChipECCState(3), 0);
  alg().m_bHardwareECC = true;
  EXPECT_EQ(alg().QueryExpOnChipECCState(3), 0xF);
}

TEST_F(EngineTest, AddressCyclesWithInterruptsMaskedWhenTheRecordAsks) {
  Build();
  PoweredUp();
  _parms.flags1 |= 0x100;
  u32 device[4] = {};
  EXPECT_EQ(alg().BlkAddSet(0x80, false, 0, device, 0, 30, false), 0);
  // The call must give back any mask it took; a depth left above 0 would keep interrupts off after
  // it returned.
  EXPECT_EQ(bus::irqDepth(), 0);
}

}  // namespace
}  // namespace engine_test
