// Scripted bus sequences against the programmer FPGA and four NAND sockets,
// written as the driver issues them: command cycles under CLE, per-socket
// address cycles through registers 0-3 and 7, gang data cycles, gang reads
// that return the mismatch mask.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "fpga/fpga.h"
#include "gang_cycles.h"

namespace {

using nand::Geometry;
using Rows = std::array<uint32_t, 4>;


// Fixture around one programmer at a time. A test edits cfg first, because start() builds the
// programmer from it; f(), dev() and reg() dereference prog and need start() to have run.
struct Bus4 : ::testing::Test {
  fpga::ProgrammerConfig cfg;
  std::unique_ptr<fpga::Programmer> prog;

  fpga::Fpga& f() { return prog->fpga(); }
  nand::Device& dev(int i) { return prog->socket(i); }
  uintptr_t reg(uint32_t id) { return f().regAddress(id); }
  // For offsets from kBase. kMsCtrlStatus and kMsPageRam are full addresses and go to the bus
  // functions without it.
  uintptr_t B(uintptr_t off) { return fpga::kBase + off; }

  // Builds the programmer from cfg and powers it up as the engine does:
  // legacy adapter, all chip enables low, WP# high, every socket active.
  void start() {
    // make_unique runs before the assignment frees an old programmer, so two would exist for a
    // moment. Tests that loop call prog.reset() at the end of a case to prevent that.
    prog = std::make_unique<fpga::Programmer>(cfg);
    testing_support::legacyPowerUp(f());
  }
  void TearDown() override { prog.reset(); }

  void cmd(uint8_t c) { testing_support::gangCommand(f(), c); }
  void addrCycle(const std::array<uint8_t, 4>& bytes) { testing_support::gangAddress(f(), bytes); }
  void addr5(const Rows& rows, uint32_t column = 0) { testing_support::gangAddress5(f(), rows, column); }
  // Bits set in mask are left out of the comparison: ~0x40 looks at bit 6 alone, 0xFF00 at the low
  // byte.
  void compareUnder(uint16_t expected, uint16_t mask) {
    bus::write16(f().expectedAddress(), expected);
    bus::write16(f().compareMaskAddress(), mask);
  }
  // Bit i of the result is set when socket index i differs from the expected value. The read is
  // also a data cycle, so during data output a second call compares the next byte.
  uint16_t gang() { return bus::read16(f().gangPortAddress()); }
  // Status polls until every socket is ready; returns the sockets still busy.
  uint16_t busyWait(int budget) {
    // Status bit 6 is 1 when a device is ready, so expecting 0x40 with the other bits masked turns
    // the mismatch mask into the set of busy sockets.
    compareUnder(0x40, uint16_t(~0x40));
    cmd(0x70);
    uint16_t m = 0;
    // Stops at the first poll with no busy socket. When the budget runs out, m keeps the last
    // poll, which names the sockets still busy.
    for (int n = 0; n < budget; ++n)
      if ((m = gang()) == 0) break;
    return m;
  }
  uint16_t statusFail() {
    // Compares bits 7, 6 and 0 and wants 1, 1, 0: not write protected, ready, not failed. A socket
    // that is still busy or protected therefore counts as failed too.
    compareUnder(0xC0, uint16_t(~0xC1));
    cmd(0x70);
    return gang();
  }
  void writeData(const std::vector<uint8_t>& data) {
    for (uint8_t b : data) bus::write16(f().gangPortAddress(), b);
  }
  uint16_t compareData(const std::vector<uint8_t>& data) {
    bus::write16(f().compareMaskAddress(), 0xFF00);
    uint16_t m = 0;
    // The expected value must be in place before the strobe that is compared with it. ORing the
    // masks lets one wrong byte mark its socket for the whole run.
    for (uint8_t b : data) {
      bus::write16(f().expectedAddress(), b);
      m |= gang();
    }
    return m;
  }
  uint16_t programGang(const Rows& rows, const std::vector<uint8_t>& data) {
    cmd(0x80);
    addr5(rows);
    writeData(data);
    cmd(0x10);
    // The result can be dropped: a socket still busy after the budget has status bit 6 low, which
    // statusFail() reports.
    busyWait(750);
    return statusFail();
  }
  uint16_t readCompare(const Rows& rows, const std::vector<uint8_t>& data) {
    cmd(0x00);
    addr5(rows);
    cmd(0x30);
    busyWait(30);
    // busyWait() left the devices sending status. This command turns the output back to page data;
    // without it the status byte would be compared with the data.
    cmd(0x00);
    return compareData(data);
  }
  uint16_t erase(uint32_t block) {
    const uint32_t row = block * Geometry::kPagesPerBlock;
    cmd(0x60);
    // Erase takes three row cycles, low byte first, and no column. Row 0x2C0 goes out as 0xC0,
    // 0x02, 0x00.
    for (int shift : {0, 8, 16}) addrCycle({uint8_t(row >> shift), uint8_t(row >> shift), uint8_t(row >> shift), uint8_t(row >> shift)});
    cmd(0xD0);
    busyWait(300000);
    return statusFail();
  }

  // ---- page engine, as the driver runs it ----
  void engineSetUp(uint32_t config = 0x315) {
    // Bit 5, set in 0x335 and clear in the default 0x315, turns on the interleaved verify after a
    // program.
    bus::write32(B(fpga::kSmConfig), config);
    // The switch masks hand the bus to the engine. Processor cycles on the gang port count as
    // violations until the masks are cleared, so gang port work has to come before this call.
    bus::write32(B(fpga::kSmSwitchMask0), 0xFF);
    bus::write32(B(fpga::kSmSwitchMask1), 0xF0);
  }
  // Words 0 and 1 stay zero for the column; words 2 to 4 hold row bytes 0 to 2, with socket index
  // i in byte i. Rows 0x280, 0x2C1, 0x302, 0x343 give 0x4302C180, 0x03030202 and 0.
  void engineAddress(const Rows& rows, uint32_t set) {
    uint32_t words[5] = {0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 4; ++i)
      for (uint32_t k = 0; k < 3; ++k) words[2 + k] |= (rows[i] >> (8 * k) & 0xFF) << (8 * i);
    for (uint32_t k = 0; k < 5; ++k) bus::write32(B(fpga::kBramAddr) + 0x20 * set + 4 * k, words[k]);
  }
  uint32_t engineRun(uint32_t startBit, uint32_t words, uint32_t set = 0, uint32_t secondOffset = 0x4000) {
    // Set 1 adds bit 29 and the offset of its data buffer in the upper half: 64 words with the
    // default offset give 0x60000040.
    bus::write32(B(fpga::kSmStartAddr), words | (set ? (1u << 29 | secondOffset << 16) : 0));
    bus::write32(B(fpga::kSmCtrl), bus::read32(B(fpga::kSmCtrl)) | startBit);
    uint32_t c = 0;
    // The low byte holds busy in bit 0 and the timed-out sockets in bits 4 to 7. A timeout keeps
    // it nonzero, so such a run uses up its 100 polls and the caller finds the bits in c.
    for (int n = 0; n < 100; ++n)
      if (((c = bus::read32(B(fpga::kSmCtrl))) & 0xFF) == 0) break;
    return c;
  }
  // set selects the address words and the data buffer together. A socket that times out is not in
  // the returned mask; look for it in bits 4 to 7 of kSmCtrl.
  uint32_t engineProgram(const Rows& rows, const std::vector<uint8_t>& data, uint32_t set = 0) {
    engineAddress(rows, set);
    bus::writeBlock(B(set ? fpga::kBramData2 : fpga::kBramData), data.data(), data.size());
    engineRun(0x100, uint32_t(data.size()), set);
    return bus::read32(B(fpga::kSmCompQ));
  }
  uint32_t engineCompare(const Rows& rows, const std::vector<uint8_t>& data) {
    engineAddress(rows, 0);
    bus::writeBlock(B(fpga::kBramData), data.data(), data.size());
    // The expected bytes come from block RAM, so just the mask is set here and the expected-value
    // register is left alone.
    bus::write16(f().compareMaskAddress(), 0xFF00);
    engineRun(0x200, uint32_t(data.size()));
    return bus::read32(B(fpga::kSmCompQ));
  }
  // The second write releases the reset bit. Results and bit error counts read zero afterwards
  // unless the resetKeepsResults fault is set.
  void engineReset() {
    bus::write32(B(fpga::kSmCtrl), fpga::kCtlReset);
    bus::write32(B(fpga::kSmCtrl), 0);
  }
};

// i * 13 repeats in its low byte after 256 steps; adding i >> 8 makes the next 256 bytes differ.
// With seed 0x40 bytes 0 and 1 are 0x40 and 0x4D, and byte 256 is 0x41.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed ^ (i * 13 + (i >> 8)));
  return v;
}

// The program fails and bit flips injected below name block 5, page 3, so they take effect on this
// row.
const Rows kSameRow = {Geometry::row(5, 3), Geometry::row(5, 3), Geometry::row(5, 3), Geometry::row(5, 3)};
const Rows kOwnRows = {Geometry::row(10, 0), Geometry::row(11, 1), Geometry::row(12, 2), Geometry::row(13, 3)};

TEST_F(Bus4, IdReadMasks) {
  struct Case {
    const char* name;
    std::function<void(fpga::ProgrammerConfig&)> setup;
    uint16_t makerMask, deviceMask;
  };
  const Case cases[] = {
      {"all good", [](fpga::ProgrammerConfig&) {}, 0x0, 0x0},
      {"socket index 2 wrong maker", [](fpga::ProgrammerConfig& c) { c.sockets[2].makerId = 0x98; }, 0x4, 0x0},
      {"socket index 1 wrong device", [](fpga::ProgrammerConfig& c) { c.sockets[1].deviceId = 0xDA; }, 0x0, 0x2},
      {"socket index 3 empty", [](fpga::ProgrammerConfig& c) { c.sockets[3].faults.empty = true; }, 0x8, 0x8},
      {"empty socket, bus floating high",
       [](fpga::ProgrammerConfig& c) {
         c.sockets[0].faults.empty = true;
         c.fpga.floating = fpga::Floating::High;
       },
       0x1, 0x1},
  };
  for (const Case& c : cases) {
    cfg = {};
    c.setup(cfg);
    start();
    cmd(0x90);
    addrCycle({0, 0, 0, 0});
    // The strobes come in a fixed order after the address cycle, maker first and device second, so
    // the expected value has to change between the two reads.
    compareUnder(0xEC, 0xFF00);
    EXPECT_EQ(gang(), c.makerMask) << c.name;
    compareUnder(0xDC, 0xFF00);
    EXPECT_EQ(gang(), c.deviceMask) << c.name;
    // Register 13 + i latched each socket's strobe.
    if (!cfg.sockets[1].faults.empty) {
      EXPECT_EQ(bus::read16(reg(FPGA_REG_DUT_DATA0 + 1)), cfg.sockets[1].deviceId);
    }
    prog.reset();
  }
}

TEST_F(Bus4, ProgramReadBackAndEraseOnFourSockets) {
  start();
  const auto data = pattern(Geometry::kPageBytes, 0x5A);
  EXPECT_EQ(programGang(kOwnRows, data), 0);
  EXPECT_EQ(readCompare(kOwnRows, data), 0);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(dev(i).pageData(kOwnRows[size_t(i)]), nullptr);
    EXPECT_EQ(std::memcmp(dev(i).pageData(kOwnRows[size_t(i)]), data.data(), data.size()), 0);
  }
  // Socket index 1's page 11/1 against socket index 0's row: differs.
  Rows swapped = kOwnRows;
  // Socket index 1 now reads a row it has not programmed. Its erased bytes differ from data,
  // giving bit 1 alone.
  swapped[1] = kOwnRows[0];
  EXPECT_EQ(readCompare(swapped, data), 0x2);
  // Block 11 is erased on the four sockets, but just socket index 1 had data there, so it alone
  // fails the next compare.
  EXPECT_EQ(erase(11), 0);
  EXPECT_EQ(readCompare(kOwnRows, data), 0x2);
  // Against erased bytes the picture is inverted: index 1 matches and indexes 0, 2 and 3 do not,
  // which is 1101 or 0xD.
  EXPECT_EQ(readCompare(kOwnRows, std::vector<uint8_t>(Geometry::kPageBytes, 0xFF)), 0xD);
  // The streamed message is evaluated only when the check fails, so [0] is not read from an empty
  // list.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(dev(i).violations().empty()) << i << ": " << dev(i).violations()[0];
  EXPECT_TRUE(f().violations().empty());
}

TEST_F(Bus4, StatusAndBusyMasks) {
  struct Case {
    const char* name;
    std::function<void(Bus4&)> setup;
    uint16_t busyMask, failMask;
  };
  // A socket that does not answer leaves the last driven value, the 0x70 command, on its bus. Bit
  // 6 is set there, so it looks ready, but bit 7 is clear, so it fails. An inactive socket is left
  // out of both masks even though its program fails.
  const Case cases[] = {
      {"pass", [](Bus4&) {}, 0x0, 0x0},
      {"program fail on socket index 3",
       [](Bus4& t) { t.dev(3).faults().programFail = {{5, 3, false}}; }, 0x0, 0x8},
      {"socket index 1 stuck busy in program",
       [](Bus4& t) { t.dev(1).faults().stuckBusy = nand::bit(nand::OpKind::Program); }, 0x2, 0x2},
      {"socket index 2 empty", [](Bus4& t) { t.cfg.sockets[2].faults.empty = true; }, 0x0, 0x4},
      {"WP# low", [](Bus4& t) { t.f().setPin(PIN_WP, PIN_LOW); }, 0x0, 0xF},
      {"socket index 0 inactive", [](Bus4& t) { t.dev(0).faults().programFail = {{5, 3, false}}; bus::write16(t.reg(FPGA_REG_DUT_CTRL), 0xE000); }, 0x0, 0x0},
      {"socket index 2 chip enable high",
       [](Bus4& t) { bus::write32(t.reg(FPGA_REG_NAND_CTRL), 0x4); }, 0x0, 0x4},
  };
  for (const Case& c : cases) {
    cfg = {};
    // This setup changes cfg and must run before start(). The other setups use the programmer that
    // start() builds, so they run after it.
    if (std::string(c.name) == "socket index 2 empty") c.setup(*this);
    start();
    c.setup(*this);
    cmd(0x80);
    addr5(kSameRow);
    writeData(pattern(64, 1));
    cmd(0x10);
    EXPECT_EQ(busyWait(750), c.busyMask) << c.name;
    EXPECT_EQ(statusFail(), c.failMask) << c.name;
    prog.reset();
  }
}

TEST_F(Bus4, PerSocketDataAndCompareSources) {
  start();
  cmd(0x80);
  addr5(kSameRow);
  // Each socket now takes its byte from its own DUT_DATA register and the 0 written to the gang
  // port is not used: socket index i stores 0x10 + i.
  bus::write16(reg(FPGA_REG_DATA_SOURCE), 0xFFFF);
  for (uint32_t i = 0; i < 4; ++i) bus::write16(reg(FPGA_REG_DUT_DATA0 + i), uint16_t(0x10 + i));
  bus::write16(f().gangPortAddress(), 0);
  bus::write16(reg(FPGA_REG_DATA_SOURCE), 0);
  cmd(0x10);
  busyWait(750);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dev(i).pageData(kSameRow[0])[0], 0x10 + i);

  cmd(0x00);
  addr5(kSameRow);
  cmd(0x30);
  busyWait(30);
  cmd(0x00);
  bus::write16(f().compareMaskAddress(), 0xFF00);
  bus::write16(reg(FPGA_REG_DUT_DATA0 + 2), 0x99);
  // The expected values now come from the DUT_DATA registers. Indexes 0, 1 and 3 still hold the
  // 0x10 + i written earlier and match; index 2 compares 0x99 with its stored 0x12.
  bus::write16(reg(FPGA_REG_COMPARE_SOURCE), 0x8);
  EXPECT_EQ(gang(), 0x4);
  EXPECT_EQ(bus::read16(reg(FPGA_REG_DUT_DATA0 + 2)), 0x12);  // the strobe, not the write
}

TEST_F(Bus4, SinglePortReadsTheSelectedSocket) {
  start();
  programGang(kOwnRows, pattern(8, 0x40));
  cmd(0x00);
  addr5(kOwnRows);
  cmd(0x30);
  busyWait(30);
  cmd(0x00);
  // Bits 8 and 9 select the socket for the single port, here index 2; bit 14 keeps that socket
  // active.
  bus::write16(reg(FPGA_REG_DUT_CTRL), 0x4000 | 2 << 8);
  EXPECT_EQ(bus::read16(f().singlePortAddress()), pattern(8, 0x40)[0]);
  EXPECT_EQ(bus::read16(f().singlePortAddress()), pattern(8, 0x40)[1]);
}

TEST_F(Bus4, UpperByteOfAnEightBitBus) {
  for (auto mode : {fpga::UpperByte::Zero, fpga::UpperByte::Ones}) {
    cfg.fpga.upperByte = mode;
    start();
    cmd(0x90);
    addrCycle({0, 0, 0, 0});
    // A zero mask compares the full word 0x00EC. An upper byte of ones reads as 0xFFEC and
    // mismatches on the four sockets.
    compareUnder(0xEC, 0);
    EXPECT_EQ(gang(), mode == fpga::UpperByte::Zero ? 0 : 0xF);
    prog.reset();
  }
}

TEST_F(Bus4, EngineAndGangPortWriteIdenticalContents) {
  start();
  const auto data = pattern(Geometry::kPageBytes, 0x3C);
  const Rows a = {Geometry::row(20, 0), Geometry::row(20, 0), Geometry::row(21, 0), Geometry::row(22, 7)};
  const Rows b = {Geometry::row(30, 0), Geometry::row(30, 0), Geometry::row(31, 0), Geometry::row(32, 7)};
  EXPECT_EQ(programGang(a, data), 0);
  engineSetUp();
  // Set 1 exercises the second address set and data buffer; the compare below uses set 0.
  EXPECT_EQ(engineProgram(b, data, 1), 0u);
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> pa(Geometry::kPageBytes), pb(Geometry::kPageBytes);
    dev(i).readPage(a[size_t(i)], pa.data());
    dev(i).readPage(b[size_t(i)], pb.data());
    EXPECT_EQ(pa, pb) << i;
    EXPECT_EQ(pa, data) << i;
  }
  EXPECT_EQ(engineCompare(b, data), 0u);
  EXPECT_EQ(bus::read32(B(fpga::kSmBitErrors)), 0u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(dev(i).violations().empty()) << dev(i).violations()[0];
  EXPECT_TRUE(f().violations().empty()) << f().violations()[0];
}

TEST_F(Bus4, EngineProgramReportsStatusFailsAndInterleavedVerify) {
  struct Case {
    const char* name;
    uint32_t config;
    std::function<void(Bus4&)> fault;
    uint32_t result, timedOut;
  };
  // Status fails and verify mismatches appear in result, timeouts in timedOut. A stored flip goes
  // unnoticed by the program unless the verify bit is set in config.
  const Case cases[] = {
      {"pass", 0x315, [](Bus4&) {}, 0x0, 0x0},
      {"status fail on index 2", 0x315, [](Bus4& t) { t.dev(2).faults().programFail = {{5, 3, false}}; }, 0x4, 0x0},
      {"interleaved verify sees a stored flip", 0x335,
       [](Bus4& t) { t.dev(1).faults().bitFlips = {{5, 3, 100, 0x10, true}}; }, 0x2, 0x0},
      {"flip without interleaved verify", 0x315,
       [](Bus4& t) { t.dev(1).faults().bitFlips = {{5, 3, 100, 0x10, true}}; }, 0x0, 0x0},
      {"index 3 stuck busy", 0x315, [](Bus4& t) { t.dev(3).faults().stuckBusy = nand::bit(nand::OpKind::Program); }, 0x0, 0x8},
      {"index 0 empty", 0x315, [](Bus4& t) { t.cfg.sockets[0].faults.empty = true; }, 0x1, 0x0},
      {"socket timeout on index 1", 0x315, [](Bus4& t) { t.f().faults().socketTimeout = 0x2; }, 0x0, 0x2},
  };
  for (const Case& c : cases) {
    cfg = {};
    if (std::string(c.name) == "index 0 empty") c.fault(*this);
    start();
    c.fault(*this);
    engineSetUp(c.config);
    EXPECT_EQ(engineProgram(kSameRow, pattern(Geometry::kPageBytes, 9)), c.result) << c.name;
    EXPECT_EQ(bus::read32(B(fpga::kSmCtrl)) >> 4 & 0xF, c.timedOut) << c.name;
    prog.reset();
  }
}

TEST_F(Bus4, EngineCountsBitErrorsWithinAndBeyondABudget) {
  struct Case {
    int flips;  // bits flipped on socket index 1
    uint32_t result, bitErrors;
  };
  // Each socket has four bits of error count, index 1 in bits 4 to 7, so 3 flips give 0x30. At 17
  // the count stays at 0xF and bit 5 of the result, index plus 4, marks the overrun.
  const Case cases[] = {{0, 0x00, 0x00}, {3, 0x02, 0x30}, {15, 0x02, 0xF0}, {17, 0x22, 0xF0}};
  for (const Case& c : cases) {
    cfg = {};
    start();
    const auto data = pattern(Geometry::kPageBytes, 0x77);
    engineSetUp();
    engineProgram(kSameRow, data);
    std::vector<nand::BitFlip> flips;
    // One bit per flip at columns 0, 50, 100 and so on, so the number of flips equals the number
    // of bit errors.
    for (int k = 0; k < c.flips; ++k) flips.push_back({5, 3, uint32_t(k * 50), 0x01, false});
    dev(1).faults().bitFlips = flips;
    EXPECT_EQ(engineCompare(kSameRow, data), c.result) << c.flips;
    EXPECT_EQ(bus::read32(B(fpga::kSmBitErrors)), c.bitErrors) << c.flips;
    engineReset();
    EXPECT_EQ(bus::read32(B(fpga::kSmCompQ)), 0u);
    EXPECT_EQ(bus::read32(B(fpga::kSmBitErrors)), 0u);
    prog.reset();
  }
}

TEST_F(Bus4, EngineStaysBusyForItsPollsAndFlagsSlips) {
  cfg.fpga.engineBusyPolls = 3;
  start();
  engineSetUp();
  engineAddress(kSameRow, 0);
  bus::write32(B(fpga::kSmStartAddr), 64);
  // Started by hand because engineRun() would poll until the engine is done. With 3 busy polls,
  // two reads of kSmCtrl show busy and the third shows it finished.
  bus::write32(B(fpga::kSmCtrl), 0x100);
  EXPECT_EQ(bus::read32(B(fpga::kSmCtrl)) & 1, 1u);
  bus::write8(B(fpga::kBramData) + 10, 0);      // the page of the operation in flight
  bus::write32(B(fpga::kBramAddr) + 8, 0);      // its address set
  bus::write32(B(fpga::kBramAddr) + 0x28, 0);   // the other set: allowed
  bus::read16(f().gangPortAddress());           // processor cycle while the engine owns the bus
  EXPECT_EQ(bus::read32(B(fpga::kSmCtrl)) & 1, 1u);
  EXPECT_EQ(bus::read32(B(fpga::kSmCtrl)) & 1, 0u);
  // The data write, the write to address set 0 and the gang read count. Offset 0x28 lies in set 1,
  // which the running operation does not use.
  EXPECT_EQ(f().violations().size(), 3u);
  bus::write32(B(fpga::kSmSwitchMask0), 0);
  bus::write32(B(fpga::kSmSwitchMask1), 0);
  cmd(0x70);
  EXPECT_EQ(f().violations().size(), 3u);
}

TEST_F(Bus4, FpgaFaults) {
  struct Case {
    const char* name;
    std::function<void(fpga::Faults&)> fault;
    std::function<void(Bus4&)> check;
  };
  const Case cases[] = {
      {"stuck bit in register 9",
       [](fpga::Faults& x) { x.stuckBits = {{fpga::regOffset(FPGA_REG_9), 0x04, 0x04}}; },
       [](Bus4& t) {
         bus::write16(t.reg(FPGA_REG_9), 0x1230);
         EXPECT_EQ(bus::read16(t.reg(FPGA_REG_9)), 0x34);  // low byte only, bit 2 stuck high
       }},
      {"stuck bit in the configuration register",
       [](fpga::Faults& x) { x.stuckBits = {{fpga::kSmConfig, 0x100, 0}}; },
       [](Bus4& t) {
         bus::write32(t.B(fpga::kSmConfig), 0x315);
         EXPECT_EQ(bus::read32(t.B(fpga::kSmConfig)), 0x215u);
       }},
      {"block RAM cell",
       [](fpga::Faults& x) { x.bramCells = {{fpga::kBramAddr + 5, 0x80, 0x00}}; },
       [](Bus4& t) {
         bus::write32(t.B(fpga::kBramAddr + 4), 0xFFFFFFFF);
         EXPECT_EQ(bus::read32(t.B(fpga::kBramAddr + 4)), 0xFF7FFFFFu);
         std::vector<uint8_t> ones(16, 0xFF), back(16);
         bus::writeBlock(t.B(fpga::kBramAddr), ones.data(), 16);
         bus::readBlock(t.B(fpga::kBramAddr), back.data(), 16);
         EXPECT_EQ(back[5], 0x7F);
       }},
      {"reset that does not clear",
       [](fpga::Faults& x) {
         x.resetKeepsResults = true;
         x.socketTimeout = 0x1;
       },
       [](Bus4& t) {
         t.engineSetUp();
         t.dev(2).faults().bitFlips = {{5, 3, 0, 0x1, false}};
         t.engineCompare(kSameRow, std::vector<uint8_t>(64, 0xFF));
         t.engineReset();
         EXPECT_EQ(bus::read32(t.B(fpga::kSmCompQ)), 0x4u);
         EXPECT_EQ(bus::read32(t.B(fpga::kSmCtrl)), 0x10u);
       }},
      {"engine hang",
       [](fpga::Faults& x) { x.engineHang = true; },
       [](Bus4& t) {
         t.engineSetUp();
         EXPECT_EQ(t.engineRun(0x100, 64) & 1, 1u);
         t.engineReset();
         EXPECT_EQ(bus::read32(t.B(fpga::kSmCtrl)), 0u);
       }},
  };
  for (const Case& c : cases) {
    cfg = {};
    // Faults go into cfg before start() builds the programmer, while the check needs the finished
    // one.
    c.fault(cfg.fpga.faults);
    start();
    c.check(*this);
    prog.reset();
  }
}

TEST_F(Bus4, VersionRegisterByKind) {
  for (uint32_t v : {fpga::kind::kRejected, fpga::kind::kStandard, fpga::kind::kTsop16, fpga::kind::kF110Obsolete,
                     fpga::kind::kF111Rev3, fpga::kind::kF111Rev6, fpga::kind::kHyperFlow, fpga::kind::kNoEngine}) {
    cfg.fpga.version = v;
    start();
    EXPECT_EQ(bus::read32(reg(FPGA_REG_VERSION)), v);
    bus::write32(B(fpga::kSmCtrl), 0);  // engine registers exist on every kind
    bus::write32(fpga::kMsCtrlStatus, 0);
    prog.reset();
  }
  // The loop freed its last programmer, so a new one is needed. Register 10 does not exist: its
  // address is 0 and a direct access throws.
  start();
  EXPECT_EQ(f().regAddress(10), 0u);
  EXPECT_THROW(bus::read16(fpga::kBase + fpga::kRegFile + 4 * 10), bus::Fault);
}

TEST_F(Bus4, HyperFlowEngineProgramsFromThePageRamAtTheColumn) {
  cfg.fpga.version = fpga::kind::kHyperFlow;
  start();
  const auto data = pattern(Geometry::kPageBytes, 0x21);
  // The page wraps at the end of the page RAM.
  const uint32_t column = fpga::kMsPageRamBytes - 100;
  // The first 100 bytes fill the end of the page RAM and the rest continue at its start, where the
  // engine must wrap to.
  bus::writeBlock(fpga::kMsPageRam + column, data.data(), 100);
  bus::writeBlock(B(fpga::kPageRam), data.data() + 100, data.size() - 100);
  engineSetUp();
  engineAddress(kSameRow, 0);
  bus::write32(B(fpga::kMsColumn), column);
  engineRun(0x100, Geometry::kPageBytes);
  EXPECT_EQ(bus::read32(B(fpga::kSmCompQ)), 0u);
  EXPECT_EQ(std::memcmp(dev(3).pageData(kSameRow[3]), data.data(), data.size()), 0);
}

TEST_F(Bus4, MassStorageLoadsUnitsFromTheStream) {
  cfg.fpga.msBusyPolls = 3;
  start();
  std::vector<uint8_t> image(64 * 1024);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + (i >> 9));
  f().setStream([&](uint64_t pos, uint8_t* dst, size_t n) {
    size_t k = pos >= image.size() ? 0 : std::min(n, size_t(image.size() - pos));
    std::memcpy(dst, image.data() + pos, k);
    return k;
  });
  // The page RAM holds the 8192 bytes from here on without a load command, so the next load
  // continues at 1024 + 8192 = 9216.
  f().streamSeek(1024);
  std::vector<uint8_t> ram(fpga::kMsPageRamBytes);
  bus::readBlock(fpga::kMsPageRam, ram.data(), ram.size());
  EXPECT_EQ(std::memcmp(ram.data(), image.data() + 1024, 8192), 0);

  // Pointer at 0x4000, wrap on, 8 units: 2048 B before the end, 2048 after.
  bus::write32(B(fpga::kMsRamAddr), 2 * 0x4000);
  EXPECT_EQ(bus::read32(B(fpga::kMsRamAddr)), 0x8000u);
  // The count field holds units minus one: 7 means 8 units of 512 bytes, 4096 in total.
  bus::write32(fpga::kMsCtrlStatus, fpga::kMsWrap | 7u << 24 | fpga::kMsLoad);
  EXPECT_TRUE(bus::read32(fpga::kMsCtrlStatus) & fpga::kMsBusy);
  EXPECT_TRUE(bus::read32(fpga::kMsCtrlStatus) & fpga::kMsBusy);
  EXPECT_FALSE(bus::read32(fpga::kMsCtrlStatus) & fpga::kMsBusy);
  bus::readBlock(B(fpga::kPageRam), ram.data(), ram.size());
  EXPECT_EQ(std::memcmp(ram.data() + 0x4000, image.data() + 1024 + 8192, 0x800), 0);
  EXPECT_EQ(std::memcmp(ram.data(), image.data() + 1024 + 8192 + 0x800, 0x800), 0);
  EXPECT_EQ(f().streamPosition(), 1024u + 8192 + 4096);

  f().faults().msErrorBits = 0x1000;
  bus::write32(fpga::kMsCtrlStatus, fpga::kMsLoad);
  // These reads use up the busy polls, so the error bit below is seen with busy clear.
  for (int n = 0; n < 3; ++n) bus::read32(fpga::kMsCtrlStatus);
  EXPECT_EQ(bus::read32(fpga::kMsCtrlStatus) & (fpga::kMsErrors | fpga::kMsBusy), 0x1000u);
  f().faults().msHang = true;
  bus::write32(fpga::kMsCtrlStatus, fpga::kMsLoad);
  for (int n = 0; n < 10; ++n) EXPECT_TRUE(bus::read32(fpga::kMsCtrlStatus) & fpga::kMsBusy);
}

TEST_F(Bus4, DriveModeSetsTheFloatingLevelOnly) {
  cfg.sockets[0].faults.empty = true;
  start();
  bus::write32(reg(FPGA_REG_SETUP), 0x40);
  // In drive mode this write sets the bus level without giving the devices a data cycle; outside a
  // program that would be a violation. The later command and address cycles replace the level.
  bus::write16(f().gangPortAddress(), 0xFFFF);
  bus::write32(reg(FPGA_REG_SETUP), 0);
  compareUnder(0xEC, 0xFF00);
  cmd(0x90);
  addrCycle({0, 0, 0, 0});
  EXPECT_EQ(gang(), 0x1);
  EXPECT_EQ(bus::read16(reg(FPGA_REG_DUT_DATA0)), 0x00);  // last driven: the address cycle
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(dev(i).violations().empty());
}

}  // namespace
