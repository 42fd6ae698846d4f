// The FPGA NAND bus driver on the stand-in programmer: FPGA kinds, pins, the
// gang-port data path, the page engine, the mass-storage engine and the self
// tests, each failure reached with an injected fault.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "NANDAPI.h"
#include "common/standin_fixture.h"

namespace {

using nand::Geometry;
using testing_support::StandIn;

// The pins ready() hands to InitPins in legacy mode. That mode refuses other numbers, as the ALE
// pin 178 case in LegacyAndRoutedPins shows.
constexpr PIN_NAME_E kWe = PIN_NAME_E(166), kOe = PIN_NAME_E(167), kAle = PIN_NAME_E(165), kCle = PIN_NAME_E(164);

struct Outcome {
  u32 code = 0;  // 0: no error report
  std::string text;
};

// Turns a HostError into a value a test can compare. Other exceptions pass through and fail the
// test.
Outcome run(const std::function<void()>& f) {
  try {
    f();
  } catch (const host::HostError& e) {
    return {e.report.code, e.report.message};
  }
  return {};
}

NAND_API_PARMS buildParams() {
  NAND_API_PARMS p{};
  // With 8-bit data one word is one byte, so this is 2112, which later shows up as 0x840 in the
  // length register.
  p.page_words = Geometry::kPageBytes;
  p.addr_cycles = 5;
  p.data_width = 8;
  p.wait_states = 0;
  p.two_byte_read = 1;
  p.busy_delay_us = 0;
  return p;
}

// A driver on a fresh programmer; ready() brings it to where the engine
// leaves it after power-up: legacy pins, sockets powered, chip enables low.
struct Rig {
  StandIn hw;
  NANDHardwareAPI* drv = nullptr;
  explicit Rig(const fpga::ProgrammerConfig& cfg = {}) : hw(cfg) { drv = NANDHardwareAPI::CreateObj(); }
  ~Rig() {
    // DeleteObj runs while hw still exists, because members are destroyed after this body. run()
    // catches a HostError, which would end the program if it left a destructor. Tests set drv to
    // null when the object must not be deleted here.
    if (drv) run([&] { drv->DeleteObj(); });
  }
  Outcome init() { return run([&] { drv->Initialize(&hw.api, true); }); }
  void ready() {
    // A failed ASSERT leaves only ready(), not the test that called it.
    ASSERT_EQ(init().code, 0u);
    // The engine registers exist only with an accelerated FPGA, so other kinds skip their set-up.
    if (drv->SpeedUpInstalled()) {
      NAND_API_PARMS p = buildParams();
      drv->SetFPGADefaults();
      drv->SM_InitNandParameters(&p);
    }
    drv->InitPins(PIN_CE, kWe, kOe, kAle, kCle);
    hw.api.Supply1Set(330, false);
    hw.api.Supply2Set(800, false);
    hw.api.Supply3Set(300, true);
    // Write protection must be off before a program can work. A test that wants it on has to pull
    // the pin low after ready().
    drv->PinSet(PIN_WP, PIN_HIGH);
    hw.api.OutputsEnable(true);
    drv->PinSet(PIN_CE, PIN_LOW);
  }
  // CLE is high only around the write, which makes the byte a command; left high, the next write
  // would be taken for a command as well.
  void cmd(u8 c) {
    drv->SetCLE(true);
    bus::write16(drv->GangPortAddr(), c);
    drv->SetCLE(false);
  }
  void address(const std::array<u32, 4>& rows, u32 column = 0) {
    unsigned short b[4];
    for (int k = 0; k < 5; ++k) {
      // Each cycle carries one byte per socket. Cycles 0 and 1 send the shared column, cycles 2 to
      // 4 each socket's own row, low byte first, so four sockets can open four different pages at
      // once.
      for (int i = 0; i < 4; ++i)
        b[i] = u16(k < 2 ? column >> (8 * k) & 0xFF : rows[size_t(i)] >> (8 * (k - 2)) & 0xFF);
      drv->AddrWriteSet(b);
    }
  }
  void waitReady(int polls) {
    // The gang port compares instead of returning data: it reads 0 once every socket matches the
    // expected value. The mask bits that are set are ignored, so ~0x40 leaves just the ready bit
    // to compare.
    bus::write16(drv->CompareDataAddr(), 0x40);
    bus::write16(hw.api.CompareMaskAddrGet(), u16(~0x40));
    cmd(0x70);
    // Gives up after the given number of polls without reporting it; a socket that is still busy
    // shows up in the checks that follow.
    for (int n = 0; n < polls && bus::read16(drv->GangPortAddr()) != 0; ++n) {
    }
  }
  void openPage(const std::array<u32, 4>& rows, u32 column = 0) {
    cmd(0x00);
    address(rows, column);
    cmd(0x30);
    waitReady(30);
    // Leaves status output, so the next reads give page data from the chosen column.
    cmd(0x00);
    // waitReady left a mask that looks at the ready bit alone. 0xFF00 ignores the upper byte and
    // compares the eight data bits.
    bus::write16(hw.api.CompareMaskAddrGet(), 0xFF00);
  }
  // The engine's page set-up: address words per socket lane, page in RAM.
  void engineSetUp(const std::array<u32, 4>& rows, std::vector<u8>& page, bool second = false) {
    // Words 0 and 1 are the column and stay 0. Words 2 to 4 hold one row byte each for all
    // sockets, socket i in bits 8i to 8i+7: low row bytes 1, 2, 3, 4 make 0x04030201.
    unsigned long words[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) words[2 + k] |= (rows[size_t(i)] >> (8 * k) & 0xFF) << (8 * i);
    // The same flag picks the address set and the page buffer; the engine call that follows must
    // be given the same value.
    drv->SM_SetNandAddr(words, second);
    drv->CopyData2BRAM(page.data(), second, page.size());
  }
};

std::vector<u8> pattern(size_t n, u8 seed) {
  std::vector<u8> v(n);
  // 31 * i repeats after 256 bytes, so i >> 7 is added to tell the blocks apart: byte 0 is seed
  // and byte 256 is seed + 2. A burst written to the wrong place then shows.
  for (size_t i = 0; i < n; ++i) v[i] = u8(seed + 31 * i + (i >> 7));
  return v;
}

// A different block and page for each socket, so crossed address lanes cannot go unnoticed. Fault
// entries in later tests name these numbers, such as block 41, page 2 for socket index 1.
const std::array<u32, 4> kRows = {Geometry::row(40, 1), Geometry::row(41, 2), Geometry::row(42, 3),
                                  Geometry::row(43, 4)};

TEST(NandApiInitialize, FpgaKinds) {
  struct Case {
    u32 version;
    u32 code;
    const char* error;
    bool speedUp, hf;
    const char* log;  // event-log line after the version line, "" = none
  };
  const Case cases[] = {
      {fpga::kind::kRejected, 553, "wrong FPGA version", false, false,
       "I expect to see a standard FPGA version 8 or higher, but this is version 0x7"},
      {fpga::kind::kStandard, 0, "", false, false, "Using standard FPGA (0xA)"},
      {fpga::kind::kTsop16, 0, "", false, false, "Using Nandx16 TSOP FPGA (0xF019)"},
      {fpga::kind::kF110Obsolete, 32, "obsolete FPGA revision 0x2", false, false,
       "Using Nand accelerated FPGA (0xF110; revision 2)"},
      {fpga::kind::kF111Rev3, 0, "", true, false, "Using Nand accelerated FPGA (0xF111; revision 3)"},
      {fpga::kind::kF111Rev4, 0, "", true, false, "Using Nand accelerated FPGA (0xF111; revision 4)"},
      {fpga::kind::kF111Rev6, 0, "", true, false, "Using Nand accelerated FPGA (0xF111; revision 6)"},
      {fpga::kind::kF112Obsolete, 32, "obsolete FPGA revision 0x1", true, false,
       "Using Nand-HF FPGA (0xF112; revision 1)"},
      {fpga::kind::kHyperFlow, 0, "", true, true, "Using Nand-HF FPGA (0xF112; revision 2)"},
      {fpga::kind::kNoEngine, 0, "", false, false, ""},
  };
  for (const Case& c : cases) {
    fpga::ProgrammerConfig cfg;
    cfg.fpga.version = c.version;
    Rig rig(cfg);
    // Filled before Initialize so that the block RAM shows whether the self test ran over it.
    std::vector<u8> dirt(64, 0xAA);
    bus::writeBlock(fpga::kBase + fpga::kBramData, dirt.data(), dirt.size());
    Outcome o = rig.init();
    EXPECT_EQ(o.code, c.code) << std::hex << c.version;
    EXPECT_EQ(o.text, c.error) << std::hex << c.version;
    EXPECT_EQ(rig.drv->SpeedUpInstalled(), c.speedUp) << std::hex << c.version;
    EXPECT_EQ(rig.drv->IsHFSupported(), c.hf) << std::hex << c.version;
    const auto& log = rig.hw.api.eventLog();
    ASSERT_FALSE(log.empty());
    // rfind with position 0 tests for a prefix; the version digits after it differ from case to
    // case.
    EXPECT_EQ(log[0].rfind("FPGA version (0x", 0), 0u);
    EXPECT_EQ(log.size() > 1 ? log[1] : std::string(), c.log) << std::hex << c.version;
    // The self test ran (and cleared the block RAM) exactly when the engine is there.
    std::vector<u8> after(64);
    bus::readBlock(fpga::kBase + fpga::kBramData, after.data(), after.size());
    // An obsolete revision can report the speed-up and still fail before the self test, hence the
    // check on code. The HF kind is left out because this RAM keeps its contents there.
    const bool tested = c.code == 0 && c.speedUp && !c.hf;
    EXPECT_EQ(after, tested ? std::vector<u8>(64, 0) : dirt) << std::hex << c.version;
    if (c.code) rig.drv = nullptr;  // the object is left for the pool reset
  }
  Rig none;
  // A missing host interface is answered with a return value, not with an error report.
  EXPECT_EQ(none.drv->Initialize(nullptr, true), 1);
}

TEST(NandApiSelfTests, EveryFailureCode) {
  using fpga::BramCell;
  using fpga::StuckBit;
  const uintptr_t bram = fpga::kBramData, bram2 = fpga::kBramData2, addr = fpga::kBramAddr, hf = fpga::kPageRam;
  // Each case breaks one register bit or one RAM cell. The entries give an offset, the bits
  // affected and the level they are stuck at: 0x0100 with 0 holds bit 8 low, 0x0001 with 1 holds
  // bit 0 high.
  struct Case {
    u32 version;
    std::vector<StuckBit> stuck;
    std::vector<BramCell> cells;
    const char* error;
  };
  // The code tells which register or buffer failed and which test saw it: the ramp finds byte 7
  // stuck high, while word 0 stuck low is left to the pattern test. 0x47FF is the last byte of the
  // HF page RAM of 0x4800 bytes, so the ramp must reach the very end.
  const Case cases[] = {
      {fpga::kind::kF111Rev3, {{fpga::kExpected, 0x0100, 0}}, {}, "FPGARegisterTest failed - code 1"},
      {fpga::kind::kF111Rev3, {{fpga::regOffset(0), 0x0001, 1}}, {}, "FPGARegisterTest failed - code 2"},
      {fpga::kind::kF111Rev3, {{fpga::regOffset(1), 0x8000, 0}}, {}, "FPGARegisterTest failed - code 3"},
      {fpga::kind::kF111Rev3, {{fpga::regOffset(2), 0x0010, 0}}, {}, "FPGARegisterTest failed - code 4"},
      {fpga::kind::kF111Rev3, {{fpga::regOffset(3), 0x0200, 0x200}}, {}, "FPGARegisterTest failed - code 5"},
      {fpga::kind::kF111Rev3, {{fpga::regOffset(7), 0x0040, 0}}, {}, "FPGARegisterTest failed - code 6"},
      {fpga::kind::kF111Rev3, {{fpga::regOffset(9), 0x0004, 0x4}}, {}, "FPGARegisterTest failed - code 7"},
      {fpga::kind::kF111Rev3, {{fpga::regOffset(9), 0x0100, 0}}, {}, ""},  // compared in its low byte only
      // Ramp word 0 is always 0, so a bit stuck low there is only seen by the pattern test.
      {fpga::kind::kF111Rev3, {}, {{bram + 7, 0x01, 0x01}}, "Reset to solve: BRAM failed - code 1"},
      {fpga::kind::kF111Rev4, {}, {{bram2 + 7, 0x01, 0x01}}, "Reset to solve: BRAM failed - code 2"},
      {fpga::kind::kHyperFlow, {}, {{hf + 7, 0x01, 0x01}}, "Reset to solve: BRAM failed - code 2"},
      {fpga::kind::kHyperFlow, {}, {{hf + 0x47FF, 0x80, 0x00}}, "Reset to solve: BRAM failed - code 2"},
      {fpga::kind::kHyperFlow, {}, {{hf + 0, 0x10, 0x00}}, "Reset to solve: BRAM failed - code 3"},
      {fpga::kind::kF111Rev3, {}, {{bram + 0, 0x10, 0x00}}, "Reset to solve: BRAM failed - code 50"},
      {fpga::kind::kF111Rev3, {}, {{addr + 0, 0x10, 0x00}}, "Reset to solve: BRAM failed - code 51"},
      {fpga::kind::kF111Rev4, {}, {{bram2 + 0, 0x10, 0x00}}, "Reset to solve: BRAM failed - code 52"},
      {fpga::kind::kF111Rev3, {}, {{bram2 + 0, 0x10, 0x00}}, ""},  // no second buffer tested below rev 4
  };
  for (const Case& c : cases) {
    fpga::ProgrammerConfig cfg;
    cfg.fpga.version = c.version;
    // Faults go in before the Rig is built, since Initialize runs the self tests.
    cfg.fpga.faults.stuckBits = c.stuck;
    cfg.fpga.faults.bramCells = c.cells;
    Rig rig(cfg);
    Outcome o = rig.init();
    EXPECT_EQ(o.text, c.error) << c.error;
    EXPECT_EQ(o.code, *c.error ? 32u : 0u) << c.error;
    if (o.code) rig.drv = nullptr;
    // Holds for the failing cases too: a self test that reports an error must still free its
    // buffers.
    EXPECT_EQ(rig.hw.api.liveAllocations(), 0u) << c.error;
  }
}

TEST(NandApiSelfTests, RegisterTestRestoresTheRegisters) {
  Rig rig;
  // Values set before Initialize; the register test overwrites both registers and has to put them
  // back.
  bus::write16(rig.hw.api.CompareDataAddrGet(), 0x1357);
  bus::write16(rig.hw.api.FPGARegAddrGet(7), 0x2468);
  ASSERT_EQ(rig.init().code, 0u);
  EXPECT_EQ(bus::read16(rig.hw.api.CompareDataAddrGet()), 0x1357);
  EXPECT_EQ(bus::read16(rig.hw.api.FPGARegAddrGet(7)), 0x2468);
}

TEST(NandApiEngine, SetUpAndClearFailures) {
  using fpga::StuckBit;
  struct Case {
    const char* name;
    std::vector<StuckBit> stuck;
    bool resetKeeps;
    std::function<void(Rig&)> action;
    const char* error;
  };
  // Builds an action for one data width. The inner lambda copies width, because it is called long
  // after this one has returned.
  const auto params = [](u32 width) {
    return [width](Rig& r) {
      NAND_API_PARMS p = buildParams();
      p.data_width = width;
      r.drv->SM_InitNandParameters(&p);
    };
  };
  const auto clear = [](Rig& r) { r.drv->SM_Clear(); };
  const Case cases[] = {
      {"configuration read-back", {{fpga::kSmConfig, 0x10, 0}}, false, params(8), "SM_COUNT_REG verify fail"},
      {"length read-back", {{fpga::kSmStartAddr, 0x8000, 0x8000}}, false, params(8),
       "m_SM_START_ADDR_REG verify fail"},
      {"width", {}, false, params(12), "unsupported data width"},
      {"busy", {{fpga::kSmCtrl, 0x1, 0x1}}, false, clear, "Clear: SM busy fail"},
      {"control", {{fpga::kSmCtrl, 0x40, 0x40}}, false, clear, "Clear: SM reset failed"},
      {"compare result", {{fpga::kSmCompQ, 0x2, 0x2}}, false, clear, "Clear: Compare result reset failed"},
      {"bit errors", {{fpga::kSmBitErrors, 0x30, 0x10}}, false, clear, "Clear: BitError result reset failed"},
      {"defaults", {{fpga::kSmPinConfig, 0x4, 0x4}}, false, [](Rig& r) { r.drv->SetFPGADefaults(); },
       "SetFPGADefaults: Register reset fail"},
      {"reset keeps a miscompare", {}, true,
       [](Rig& r) {
         // ready() runs Initialize again on the same object and brings up the sockets, which the
         // other cases do not need. The page compared was not programmed, so the pattern differs
         // from erased 0xFF bytes and leaves a miscompare for SM_Clear to trip over.
         r.ready();
         auto page = pattern(64, 1);
         r.engineSetUp(kRows, page);
         r.drv->SM_SetSwitchMask(2, 1);
         r.drv->SM_DataCompareBuff8(64, false, true);
         r.drv->SM_VerData_GetResult();
         r.drv->SM_ResetSwitchMask();
         r.drv->SM_Clear();
       },
       "Clear: Compare result reset failed"},
      {"compare result wider than 8 bits", {{fpga::kSmCompQ, 0x100, 0x100}}, false,
       [](Rig& r) { r.drv->SM_VerData_GetResult(); }, "VerData_GetResult: invalid SM_COMP_Q_REG"},
  };
  for (const Case& c : cases) {
    fpga::ProgrammerConfig cfg;
    Rig rig(cfg);
    ASSERT_EQ(rig.init().code, 0u) << c.name;
    // Set after Initialize; earlier, a stuck register bit could already fail the self tests and
    // hide the error meant here.
    rig.hw.fpga().faults().stuckBits = c.stuck;
    rig.hw.fpga().faults().resetKeepsResults = c.resetKeeps;
    Outcome o = run([&] { c.action(rig); });
    EXPECT_EQ(o.code, 32u) << c.name;
    EXPECT_EQ(o.text, c.error) << c.name;
    // Removes the faults before the Rig's destructor calls DeleteObj.
    rig.hw.fpga().faults() = {};
  }
}

TEST(NandApiEngine, ParameterRegisters) {
  struct Case {
    u32 version, width, cycles, twoByte, waitStates, busyUs;
    u32 config, busyReg;
  };
  // The rows show how the word is built: the low four bits are the address cycles, 0x10 the
  // two-byte read, 0x300 or 0x400 the width of 8 or 16. Two wait states give 0x2000, but nine give
  // 0x1000. A busy delay of 150 us becomes 7200, 48 counts per microsecond, on revision 6 and
  // stays 0 on revision 4.
  const Case cases[] = {
      {fpga::kind::kF111Rev6, 8, 5, 1, 0, 0, 0x315, 0},
      {fpga::kind::kF111Rev6, 16, 5, 1, 2, 0, 0x2415, 0},
      {fpga::kind::kF111Rev6, 8, 5, 1, 0, 150, 0x315, 7200},
      {fpga::kind::kF111Rev4, 8, 3, 0, 9, 150, 0x1303, 0},
  };
  for (const Case& c : cases) {
    fpga::ProgrammerConfig cfg;
    cfg.fpga.version = c.version;
    Rig rig(cfg);
    ASSERT_EQ(rig.init().code, 0u);
    NAND_API_PARMS p = buildParams();
    p.data_width = c.width;
    p.addr_cycles = c.cycles;
    p.two_byte_read = u8(c.twoByte);
    p.wait_states = c.waitStates;
    p.busy_delay_us = c.busyUs;
    rig.drv->SM_InitNandParameters(&p);
    EXPECT_EQ(bus::read32(fpga::kBase + fpga::kSmConfig), c.config);
    // 0x840 is page_words, 2112, and does not change with the data width.
    EXPECT_EQ(bus::read32(fpga::kBase + fpga::kSmStartAddr), 0x840u);
    EXPECT_EQ(bus::read32(fpga::kBase + fpga::kSmBusyWait), c.busyReg);
  }
}

TEST(NandApiPins, LegacyAndRoutedPins) {
  {
    Rig rig;
    ASSERT_EQ(rig.init().code, 0u);
    bus::write32(rig.hw.api.FPGARegAddrGet(8), 0xC0);
    // Of the 0x7 written here InitPins clears the low two bits and keeps the third, which gives
    // 0x4.
    bus::write16(rig.hw.api.FPGARegAddrGet(9), 0x7);
    rig.drv->InitPins(PIN_CE, kWe, kOe, kAle, kCle);
    EXPECT_EQ(bus::read32(rig.hw.api.FPGARegAddrGet(8)), 0x3Fu);
    EXPECT_EQ(bus::read16(rig.hw.api.FPGARegAddrGet(9)), 0x4);
    EXPECT_EQ(bus::read16(rig.hw.api.FPGARegAddrGet(26)), 0x110);
    bus::write16(rig.hw.api.FPGARegAddrGet(6), 0x5000);  // socket indexes 0 and 2
    rig.drv->PinSet(PIN_CE, PIN_HIGH);
    EXPECT_EQ(bus::read32(rig.hw.api.FPGARegAddrGet(4)) & 0xF, 0xFu);
    rig.drv->PinSet(PIN_CE, PIN_LOW);
    // Low reaches only the sockets enabled in register 6: 0xA is binary 1010, so indexes 0 and 2
    // go low while 1 and 3 stay high. Setting the pin high put all four bits up.
    EXPECT_EQ(bus::read32(rig.hw.api.FPGARegAddrGet(4)) & 0xF, 0xAu);
    EXPECT_EQ(run([&] { rig.drv->PinSet(PIN_CE, PIN_LEVEL_E(2)); }).code, 553u);
    // Deleted here rather than in the destructor, to see that register 26 goes back to 0. drv is
    // then cleared so that it is not deleted twice.
    rig.drv->DeleteObj();
    rig.drv = nullptr;
    EXPECT_EQ(bus::read16(rig.hw.api.FPGARegAddrGet(26)), 0x0);
  }
  struct Case {
    u32 version;
    bool legacy;
    u32 we, oe, ale, cle;
    u32 code;
    const char* error;
  };
  // In legacy mode a wrong pin stops with code 32 and no text. In the other mode the error is 33
  // and names the pin, and which numbers are accepted depends on the FPGA kind: ALE 165 works on
  // the standard one but not on the accelerated one.
  const Case cases[] = {
      {fpga::kind::kF111Rev3, true, 166, 167, 178, 164, 32, ""},
      {fpga::kind::kF111Rev3, false, 6, 5, 178, 177, 0, ""},
      {fpga::kind::kF111Rev3, false, 186, 187, 188, 189, 0, ""},
      {fpga::kind::kF111Rev3, false, 6, 7, 178, 177, 33, "unsupported setting for OE pin"},
      {fpga::kind::kF111Rev3, false, 7, 5, 178, 177, 33, "unsupported setting for WE pin"},
      {fpga::kind::kF111Rev3, false, 6, 5, 165, 177, 33, "unsupported setting for ALE pin"},
      {fpga::kind::kF111Rev3, false, 6, 5, 178, 164, 33, "unsupported setting for CLE pin"},
      {fpga::kind::kStandard, false, 6, 5, 165, 164, 0, ""},
      {fpga::kind::kStandard, false, 6, 5, 192, 164, 33, "unsupported setting for ALE pin"},
      {fpga::kind::kStandard, false, 6, 5, 165, 31, 33, "unsupported setting for CLE pin"},
  };
  for (const Case& c : cases) {
    fpga::ProgrammerConfig cfg;
    cfg.fpga.version = c.version;
    Rig rig(cfg);
    // Called directly because Rig::init always asks for legacy pins.
    ASSERT_EQ(run([&] { rig.drv->Initialize(&rig.hw.api, c.legacy); }).code, 0u);
    Outcome o = run([&] {
      rig.drv->InitPins(PIN_CE, PIN_NAME_E(c.we), PIN_NAME_E(c.oe), PIN_NAME_E(c.ale), PIN_NAME_E(c.cle));
    });
    EXPECT_EQ(o.code, c.code) << c.we << "/" << c.oe << "/" << c.ale << "/" << c.cle;
    EXPECT_EQ(o.text, c.error);
  }
  // The bit number is the pin number less 160: pin 165 gives bit 5, 0x20, and pin 191 gives bit
  // 31. Pin 192 would need bit 32, so the result is 0.
  EXPECT_EQ(NANDHardwareAPI::GetAdxRegValue(PIN_NAME_E(192)), 0u);
  EXPECT_EQ(NANDHardwareAPI::GetAdxRegValue(PIN_NAME_E(165)), 0x20u);
  EXPECT_EQ(NANDHardwareAPI::GetAdxRegValue(PIN_NAME_E(191)), 0x80000000u);
}

TEST(NandApiPins, PerSocketPinsFromRevisionFive) {
  for (u32 version : {fpga::kind::kF111Rev4, fpga::kind::kF111Rev5}) {
    fpga::ProgrammerConfig cfg;
    cfg.fpga.version = version;
    Rig rig(cfg);
    ASSERT_EQ(rig.init().code, 0u);
    // Other bits are already set here, so the checks below show that ExtPinEnable changes only
    // 0x4000: 0x8034 becomes 0xC034 and goes back again.
    bus::write16(rig.hw.api.FPGARegAddrGet(5), 0x8034);
    Outcome o = run([&] {
      rig.drv->ExtPinEnable(true);
      rig.drv->ExtPinSet(PIN_NAME_E(226), PIN_LOW, 0x3);
      rig.drv->ExtPinSet(PIN_NAME_E(228), PIN_HIGH, 0x5);
    });
    // Revision 4 lacks these pins and stops with an assertion, so the register checks after this
    // do not apply to it.
    if (version == fpga::kind::kF111Rev4) {
      EXPECT_EQ(o.text, "assert failed: IsDUTSpecificCESupported()==true");
      continue;
    }
    EXPECT_EQ(o.code, 0u);
    EXPECT_EQ(bus::read32(fpga::kBase + fpga::kSmExtPins), 0xFF5FC0u);
    EXPECT_EQ(bus::read16(rig.hw.api.FPGARegAddrGet(5)), 0xC034);
    // 229 is a pin past the ones accepted above, and the next line passes a level that is neither
    // low nor high; both are refused with code 39.
    EXPECT_EQ(run([&] { rig.drv->ExtPinSet(PIN_NAME_E(229), PIN_LOW, 1); }).code, 39u);
    EXPECT_EQ(run([&] { rig.drv->ExtPinSet(PIN_NAME_E(225), PIN_LEVEL_E(3), 1); }).code, 39u);
    rig.drv->ExtPinEnable(false);
    EXPECT_EQ(bus::read16(rig.hw.api.FPGARegAddrGet(5)), 0x8034);
  }
}

TEST(NandApiGangPort, PageWriteAndCompareOnFourSockets) {
  Rig rig;
  rig.ready();
  auto page = pattern(Geometry::kPageBytes, 0x10);
  rig.cmd(0x80);
  rig.address(kRows);
  rig.drv->DataWriteBuff8(page.data(), page.size());
  rig.cmd(0x10);
  rig.waitReady(750);
  for (int i = 0; i < 4; ++i) {
    // Must be an ASSERT: a page that was not programmed has no data, and memcmp below would read
    // through a null pointer.
    ASSERT_NE(rig.hw.socket(i).pageData(kRows[size_t(i)]), nullptr) << i;
    // Memory order: byte k of the buffer is byte k of the page.
    EXPECT_EQ(std::memcmp(rig.hw.socket(i).pageData(kRows[size_t(i)]), page.data(), page.size()), 0) << i;
  }
  rig.openPage(kRows);
  EXPECT_EQ(rig.drv->DataCompareBuff8(page.data(), page.size()), 0);
  auto other = page;
  // Changes the expected data, not a device, so all four sockets differ and all four result bits
  // are set.
  other[100] ^= 1;
  // A compare reads the page to its end, so the page has to be opened again before the next one.
  rig.openPage(kRows);
  EXPECT_EQ(rig.drv->DataCompareBuff8(other.data(), other.size()), 0xF);
  std::array<u32, 4> mixed = kRows;
  // Socket index 2 opens an unprogrammed page. Only its bit, 0x4, may be set, which shows that the
  // sockets are judged one by one.
  mixed[2] = Geometry::row(99, 0);
  rig.openPage(mixed);
  EXPECT_EQ(rig.drv->DataCompareBuff8(page.data(), page.size()), 0x4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(rig.hw.socket(i).violations().empty()) << rig.hw.socket(i).violations()[0];
}

TEST(NandApiGangPort, BitCountingAgainstABudget) {
  // result has one bit per socket. firstOver packs the byte index where the count first went over
  // the budget with the count at that point, shifted up by 24.
  struct Case {
    const char* name;
    fpga::UpperByte upper;
    std::vector<nand::BitFlip> flips;  // on socket index 1, page of kRows[1]
    int allowed;
    u16 result;
    unsigned long firstOver;
  };
  const u32 blk = 41, pg = 2;
  // In the last case byte 0 adds 1 bit and byte 1 adds 2, so the count is 3, over the budget of 2,
  // at index 1. The flip in byte 3 comes later and does not change the record.
  const Case cases[] = {
      {"3 bits in byte 2, budget 2", fpga::UpperByte::Zero, {{blk, pg, 2, 0x07, false}}, 2, 0x2, 2 | 3ul << 24},
      {"3 bits in byte 2, budget 3", fpga::UpperByte::Zero, {{blk, pg, 2, 0x07, false}}, 3, 0x0, 0},
      {"upper byte noise is not counted", fpga::UpperByte::Ones, {{blk, pg, 1, 0x01, false}}, 0, 0x2, 1 | 1ul << 24},
      {"spread over bytes", fpga::UpperByte::Zero,
       {{blk, pg, 0, 0x01, false}, {blk, pg, 1, 0x03, false}, {blk, pg, 3, 0x01, false}}, 2, 0x2, 1 | 3ul << 24},
  };
  for (const Case& c : cases) {
    fpga::ProgrammerConfig cfg;
    cfg.fpga.upperByte = c.upper;
    Rig rig(cfg);
    rig.ready();
    auto page = pattern(4, 0x55);
    rig.cmd(0x80);
    rig.address(kRows);
    rig.drv->DataWriteBuff8(page.data(), page.size());
    rig.cmd(0x10);
    rig.waitReady(750);
    // Set after the page is programmed and marked as not stored, so the flips affect the one read
    // that is compared.
    rig.hw.socket(1).faults().bitFlips = c.flips;
    rig.openPage(kRows);
    unsigned long firstOver[4] = {0, 0, 0, 0};
    EXPECT_EQ(rig.drv->DataCompareBuff8(page.data(), page.size(), c.allowed, firstOver), c.result) << c.name;
    EXPECT_EQ(firstOver[1], c.firstOver) << c.name;
    EXPECT_EQ(firstOver[0] | firstOver[2] | firstOver[3], 0ul) << c.name;
  }
}

// A whole page moves in several bus bursts; counts carry across them and
// the 8- and 16-bit forms agree.
TEST(NandApiGangPort, BitCountingOverAWholePage) {
  Rig rig;
  rig.ready();
  auto page = pattern(Geometry::kPageBytes, 0x21);
  // Each byte becomes a 16-bit word with a zero upper byte, so both forms carry the same data.
  std::vector<unsigned short> words(page.begin(), page.end());
  rig.cmd(0x80);
  rig.address(kRows);
  rig.drv->DataWriteBuff16(words.data(), words.size());
  rig.cmd(0x10);
  rig.waitReady(750);
  const auto flip = [](u32 row, u32 byte, u8 mask) {
    // Splits a row back into block and page. The flips are stored because each page is read four
    // times below, twice for each width.
    return nand::BitFlip{row / Geometry::kPagesPerBlock, row % Geometry::kPagesPerBlock, byte, mask, true};
  };
  // Two wrong bits at byte 511 and one at 512: only a count carried across that boundary reaches 3
  // and reports index 512.
  rig.hw.socket(0).faults().bitFlips = {flip(kRows[0], 511, 0x03), flip(kRows[0], 512, 0x01)};
  rig.hw.socket(1).faults().bitFlips = {flip(kRows[1], 1030, 0x0F)};
  // Two wrong bits in all, exactly the budget of 2, so index 3 passes the counted compare. The
  // plain compare below allows none and marks it, which turns 0x3 into 0xB.
  rig.hw.socket(3).faults().bitFlips = {flip(kRows[3], 1536, 0x01), flip(kRows[3], 2111, 0x80)};
  for (bool wide : {false, true}) {
    rig.openPage(kRows);
    unsigned long firstOver[4] = {0, 0, 0, 0};
    const u16 result = wide ? rig.drv->DataCompareBuff16(words.data(), words.size(), 2, firstOver)
                            : rig.drv->DataCompareBuff8(page.data(), page.size(), 2, firstOver);
    EXPECT_EQ(result, 0x3) << wide;
    EXPECT_EQ(firstOver[0], 512 | 3ul << 24) << wide;
    EXPECT_EQ(firstOver[1], 1030 | 4ul << 24) << wide;
    EXPECT_EQ(firstOver[2] | firstOver[3], 0ul) << wide;
    rig.openPage(kRows);
    EXPECT_EQ(wide ? rig.drv->DataCompareBuff16(words.data(), words.size())
                   : rig.drv->DataCompareBuff8(page.data(), page.size()),
              0xB)
        << wide;
  }
}

TEST(NandApiEngine, ProgramResultIncludesStatusAndVerifyFails) {
  struct Case {
    const char* name;
    bool interleaved;
    std::function<void(Rig&)> fault;
    u8 result;
  };
  // The low four bits mark failed sockets and the high four those that timed out. In the last case
  // index 3 times out and sets both of its bits, 0x88, and the status fail on index 1 adds 0x02,
  // which makes 0x8A.
  const Case cases[] = {
      {"pass", true, [](Rig&) {}, 0x00},
      {"status fail on socket index 2", false,
       [](Rig& r) { r.hw.socket(2).faults().programFail = {{42, 3, false}}; }, 0x04},
      {"interleaved verify on socket index 0", true,
       [](Rig& r) { r.hw.socket(0).faults().bitFlips = {{40, 1, 77, 0x20, true}}; }, 0x01},
      {"WP# low", false, [](Rig& r) { r.drv->PinSet(PIN_WP, PIN_LOW); }, 0x0F},
      {"timeout on index 3 with a status fail on index 1", false,
       [](Rig& r) {
         r.hw.fpga().faults().socketTimeout = 0x8;
         r.hw.socket(1).faults().programFail = {{41, 2, false}};
       },
       0x8A},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.ready();
    // Comes after ready(), which would otherwise set WP# high again and undo that case.
    c.fault(rig);
    auto page = pattern(Geometry::kPageBytes, 0x66);
    rig.drv->SM_Clear();
    rig.drv->SM_SetInterleavedVerify(c.interleaved);
    // The interleaved verify compares through this mask as well, so the upper byte has to be
    // ignored here too.
    bus::write16(rig.hw.api.CompareMaskAddrGet(), 0xFF00);
    rig.drv->SM_SetSwitchMask(2, 1);
    rig.engineSetUp(kRows, page);
    rig.drv->SM_DataWriteBuff8(Geometry::kPageBytes, false);
    EXPECT_EQ(rig.drv->SM_ProgData_GetResult(), c.result) << c.name;
    // The switch mask is held only for the engine operation and is given back once the result has
    // been read.
    rig.drv->SM_ResetSwitchMask();
    EXPECT_TRUE(rig.hw.fpga().violations().empty()) << c.name << ": " << rig.hw.fpga().violations()[0];
  }
}

TEST(NandApiEngine, EngineAndGangPortGiveIdenticalPages) {
  Rig rig;
  rig.ready();
  auto page = pattern(Geometry::kPageBytes, 0x99);
  // Indexes 0 and 1 share a row and the others differ, and none of these rows is in kRows, so both
  // copies of the page can be compared afterwards.
  const std::array<u32, 4> gangRows = {Geometry::row(7, 0), Geometry::row(7, 0), Geometry::row(8, 5), Geometry::row(9, 63)};
  rig.cmd(0x80);
  rig.address(gangRows);
  rig.drv->DataWriteBuff8(page.data(), page.size());
  rig.cmd(0x10);
  rig.waitReady(750);

  rig.drv->SM_Clear();
  rig.drv->SM_SetSwitchMask(2, 1);
  // Second buffer and second address set, as the engine alternates them.
  rig.engineSetUp(kRows, page, true);
  rig.drv->SM_DataWriteBuff8(Geometry::kPageBytes, true);
  EXPECT_EQ(rig.drv->SM_ProgData_GetResult(), 0);
  // waitReady in the gang-port part left the status mask in place, so it has to be set again
  // before data is compared.
  bus::write16(rig.hw.api.CompareMaskAddrGet(), 0xFF00);
  // The verify uses the first buffer, which nothing has filled yet in this test.
  rig.engineSetUp(kRows, page);
  rig.drv->SM_DataCompareBuff8(Geometry::kPageBytes, false, true);
  EXPECT_EQ(rig.drv->SM_VerData_GetResult(), 0);
  rig.drv->SM_ResetSwitchMask();
  for (int i = 0; i < 4; ++i) {
    std::vector<u8> a(Geometry::kPageBytes), b(Geometry::kPageBytes);
    rig.hw.socket(i).readPage(gangRows[size_t(i)], a.data());
    rig.hw.socket(i).readPage(kRows[size_t(i)], b.data());
    EXPECT_EQ(a, b) << i;
    EXPECT_EQ(a, page) << i;
  }
}

TEST(NandApiEngine, CompareResults) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> fault;
    u8 result;
    u32 bitErrors;
  };
  const u32 blk = 42, pg = 3;  // socket index 2's page
  // The low result bits mark sockets that differ. The high ones mark timeouts, as in 0x37, but
  // index 2 also gets its high bit at sixteen flips. bitErrors gives index 2 the four bits from 8
  // up: two flips read 0x200, and sixteen stop at 15, 0xF00.
  const Case cases[] = {
      {"pass", [](Rig&) {}, 0x00, 0},
      {"two flips on index 2", [&](Rig& r) { r.hw.socket(2).faults().bitFlips = {{blk, pg, 5, 0x11, false}}; }, 0x04,
       0x200},
      {"sixteen flips on index 2",
       [&](Rig& r) {
         // Mask 0x03 flips two bits in each of eight bytes, sixteen in all, one more than four
         // bits can count.
         for (u32 k = 0; k < 8; ++k) r.hw.socket(2).faults().bitFlips.push_back({blk, pg, 10 + k, 0x03, false});
       },
       0x44, 0xF00},
      {"sockets 0 and 1 time out, index 2 differs",
       [&](Rig& r) {
         r.hw.fpga().faults().socketTimeout = 0x3;
         r.hw.socket(2).faults().bitFlips = {{blk, pg, 5, 0x01, false}};
       },
       0x37, 0x100},
      {"engine hang", [](Rig& r) { r.hw.fpga().faults().engineHang = true; }, 0xFF, 0},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.ready();
    auto page = pattern(Geometry::kPageBytes, 0x42);
    rig.drv->SM_Clear();
    rig.drv->SM_SetSwitchMask(2, 1);
    rig.engineSetUp(kRows, page);
    rig.drv->SM_DataWriteBuff8(Geometry::kPageBytes, false);
    ASSERT_EQ(rig.drv->SM_ProgData_GetResult(), 0);
    // Set after the program has passed, so the fault shows in the compare alone.
    c.fault(rig);
    bus::write16(rig.hw.api.CompareMaskAddrGet(), 0xFF00);
    rig.drv->SM_DataCompareBuff8(Geometry::kPageBytes, false, true);
    EXPECT_EQ(rig.drv->SM_VerData_GetResult(), c.result) << c.name;
    // The counts come with the result, also when a timeout's reset has
    // cleared the register.
    EXPECT_EQ(rig.drv->SM_BitErrors(), c.bitErrors) << c.name;
  }
}

TEST(NandApiEngine, CopyToBlockRamKeepsMemoryOrder) {
  Rig rig;
  ASSERT_EQ(rig.init().code, 0u);
  u8 src[7] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  const uintptr_t end = rig.drv->CopyData2BRAM(src, false, sizeof src);
  // Seven bytes are rounded up to whole 32-bit words, so the returned end is 8 past the start, and
  // the missing byte is filled with 0xFF.
  EXPECT_EQ(end, fpga::kBase + fpga::kBramData + 8);
  // The first byte in memory lands in the top byte of the word.
  EXPECT_EQ(bus::read32(fpga::kBase + fpga::kBramData), 0x01020304u);
  EXPECT_EQ(bus::read32(fpga::kBase + fpga::kBramData + 4), 0x050607FFu);
  rig.drv->CopyData2BRAM(src, true, 4);
  EXPECT_EQ(bus::read32(fpga::kBase + fpga::kBramData2), 0x01020304u);
}

TEST(NandApiEngine, SecondBufferByKind) {
  struct Case {
    u32 version;
    uintptr_t second;
  };
  // Revision 3 keeps the second buffer 0x1000 further on in the same RAM and revision 4 has a RAM
  // of its own for it. The HF kind starts it at 0x2400, half of its 0x4800 bytes.
  const Case cases[] = {{fpga::kind::kF111Rev3, fpga::kBramData + 0x1000},
                        {fpga::kind::kF111Rev4, fpga::kBramData2},
                        {fpga::kind::kHyperFlow, fpga::kPageRam + 0x2400}};
  for (const Case& c : cases) {
    fpga::ProgrammerConfig cfg;
    cfg.fpga.version = c.version;
    Rig rig(cfg);
    ASSERT_EQ(rig.init().code, 0u);
    u8 src[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    rig.drv->CopyData2BRAM(src, true, 4);
    EXPECT_EQ(bus::read32(fpga::kBase + c.second), 0xDEADBEEFu) << std::hex << c.version;
  }
}

TEST(NandApiMassStorage, StartOpLoadsAndCopies) {
  fpga::ProgrammerConfig cfg;
  cfg.fpga.version = fpga::kind::kHyperFlow;
  Rig rig(cfg);
  ASSERT_EQ(rig.init().code, 0u);
  NAND_API_PARMS p = buildParams();
  rig.drv->SM_InitNandParameters(&p);

  rig.drv->HF_StartOp(AlgorithmTypes::PROGRAM, 0x840, 0x4900, true, true, true);
  // The start address 0x4900 lies past the 0x4800 bytes of page RAM and wraps round to 0x100.
  EXPECT_EQ(bus::read32(fpga::kBase + fpga::kMsColumn), 0x100u);
  EXPECT_EQ(bus::read32(fpga::kBase + fpga::kSmStartAddr), 0x20000840u);
  EXPECT_EQ(bus::read32(fpgareg::kMsByteCount), 0x840u);
  EXPECT_EQ(bus::read32(fpgareg::kMsByteCount2), 0x840u);
  // No result has been fetched for the first operation, so a second start is refused. The
  // SM_ProgData_GetResult call below ends it.
  EXPECT_EQ(run([&] { rig.drv->HF_StartOp(AlgorithmTypes::VERIFY, 4, 0, true, false, false); }).text,
            "HF_StartOp: SM is busy!");
  rig.drv->SM_ProgData_GetResult();

  std::vector<u8> image(0x10000);
  // Mixing in the high byte of the index gives each 256-byte block its own contents, so data taken
  // from a wrong offset does not match.
  for (size_t i = 0; i < image.size(); ++i) image[i] = u8(i ^ (i >> 8));
  rig.hw.api.setImage(image);
  rig.drv->SD_MassStorageWaitDone();
  rig.hw.fpga().streamSeek(0);
  rig.drv->HF_MassStorageSetAddrWrapMode(true);
  rig.drv->HF_MassStorageSetBRAMAddr(8192);
  rig.drv->SD_MassStorageLoad(24);  // 12 KiB from 8 KiB on: the last 2 KiB wrap to 0
  rig.drv->SD_MassStorageWaitDone();
  std::vector<unsigned long> out(0x1000 / sizeof(unsigned long));
  // Starts at 0x4000, so the first 2 KiB run up to the end of the RAM at 0x4800 and the other 2
  // KiB come from address 0.
  rig.drv->HF_CopyBRAMBuffer(out.data(), 0x1000, 0x4800 - 0x800, true);
  EXPECT_EQ(std::memcmp(out.data(), image.data() + 0x4000, 0x1000), 0);
  EXPECT_EQ(rig.drv->HF_MassStorageGetCurrentBRAMBuffer(), 0);

  struct Bad {
    std::function<void()> call;
    u32 code;
    const char* text;
  };
  unsigned long dst[4];
  // A load may be 1 to 64 pages long, so 0 and 65 are both refused. The copy wants a length and an
  // address that are multiples of 4 and stops before it writes to dst.
  const Bad bad[] = {
      {[&] { rig.drv->SD_MassStorageLoad(0); }, 39, ""},
      {[&] { rig.drv->SD_MassStorageLoad(65); }, 39, ""},
      {[&] { rig.drv->SD_MassStorageSetNumPages(65); }, 39, ""},
      {[&] { rig.drv->HF_SetBRAM_Mux(1); }, 32, "assert failed: false"},
      {[&] { rig.drv->HF_DataInputSel(2); }, 32, "assert failed: false"},
      {[&] { rig.drv->HF_CopyBRAMBuffer(dst, 6, 0, false); }, 32, "assert failed: (nBytes%4)==0"},
      {[&] { rig.drv->HF_CopyBRAMBuffer(dst, 8, 2, false); }, 32, "assert failed: (byte_addr%4)==0"},
  };
  for (const Bad& b : bad) {
    Outcome o = run(b.call);
    EXPECT_EQ(o.code, b.code) << b.text;
    EXPECT_EQ(o.text, b.text);
  }
  rig.drv->SD_MassStorageLoad(64);
  rig.drv->SD_MassStorageWaitDone();
  // The field holds the page count less one, so the largest load, 64, reads 63. After the reset it
  // is 15.
  EXPECT_EQ(bus::read32(fpgareg::kMsCtrlStatus) >> 24 & 0x3F, 63u);
  rig.drv->HF_Reset();
  EXPECT_EQ(bus::read32(fpgareg::kMsCtrlStatus), 15u << 24);
}

TEST(NandApiMassStorage, WaitAndAddressFailures) {
  struct Case {
    const char* name;
    std::function<void(fpga::Faults&)> fault;
    std::function<void(NANDHardwareAPI&)> call;
    // Empty means that the report carries no message at all, which is not the same as an empty
    // one.
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"loader never done", [](fpga::Faults& f) { f.msHang = true; },
       [](NANDHardwareAPI& d) {
         d.SD_MassStorageLoad(1);
         d.SD_MassStorageWaitDone();
       },
       std::nullopt},
      {"loader error bit", [](fpga::Faults& f) { f.msErrorBits = 0x2000; },
       [](NANDHardwareAPI& d) {
         d.SD_MassStorageLoad(1);
         d.SD_MassStorageWaitDone();
       },
       std::nullopt},
      {"address while loading", [](fpga::Faults& f) { f.msHang = true; },
       [](NANDHardwareAPI& d) {
         d.SD_MassStorageLoad(1);
         d.HF_MassStorageSetBRAMAddr(0);
       },
       std::string("SM_BUSY\n")},
      {"loading while loading", [](fpga::Faults& f) { f.msHang = true; },
       [](NANDHardwareAPI& d) {
         d.SD_MassStorageLoad(1);
         d.SD_MassStorageLoad(1);
       },
       std::nullopt},
      {"address read-back", [](fpga::Faults& f) { f.stuckBits = {{fpga::kMsRamAddr, 0x8, 0x8}}; },
       [](NANDHardwareAPI& d) { d.HF_MassStorageSetBRAMAddr(0x100); }, std::string("i=000\n")},
  };
  for (const Case& c : cases) {
    fpga::ProgrammerConfig cfg;
    cfg.fpga.version = fpga::kind::kHyperFlow;
    Rig rig(cfg);
    ASSERT_EQ(rig.init().code, 0u);
    // Set after Initialize, so that bring-up succeeds and the fault meets only the call under
    // test.
    c.fault(rig.hw.fpga().faults());
    Outcome o = run([&] { c.call(*rig.drv); });
    EXPECT_EQ(o.code, 553u) << c.name;
    // Outcome cannot tell a report without a message from one with an empty message, so the host's
    // own record is checked.
    const auto& report = rig.hw.api.errors().back();
    EXPECT_EQ(report.hasMessage, c.text.has_value()) << c.name;
    if (c.text) {
      EXPECT_EQ(report.message, *c.text) << c.name;
    }
    // Clears the hang or stuck bit before the Rig is torn down, as DeleteObj still runs on this
    // hardware.
    rig.hw.fpga().faults() = {};
  }
}

}  // namespace
