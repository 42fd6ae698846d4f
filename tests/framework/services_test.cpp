/*
 * Exercises the module's service layer, theLM_Phapi and the free functions around it, on a
 * simulated board and host. Most tests register a host first and then read the effect back from
 * FPGA registers, memory controller registers, the event log or a caught error report. Others
 * leave the host unregistered, where an error becomes debug text and the service has to return by
 * itself. The services keep static state, so tests outside the fixtures call resetModuleServices()
 * before using it, and many again before their local host goes out of scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FpgaRegs.h"
#include "bus.h"
#include "common/programmer_fixture.h"

namespace {

using testing_support::ProgrammerFixture;

// Addresses registers by id through the host, so the tests check what the services wrote without
// using the services themselves.
u16 reg16(host::Host& api, u32 id) { return bus::read16(api.FPGARegAddrGet(id)); }
void setReg16(host::Host& api, u32 id, u16 v) { bus::write16(api.FPGARegAddrGet(id), v); }
u32 reg32(host::Host& api, u32 id) { return bus::read32(api.FPGARegAddrGet(id)); }

// Runs f and returns the error report it raised through the host.
template <class F>
host::ErrorReport raised(F&& f) {
  // A thrown report ends f at once, so nothing after the failing call in the lambda runs. If
  // nothing is thrown, the test is marked failed and an empty report comes back, which lets the
  // caller's checks go on.
  try {
    f();
  } catch (const host::HostError& e) {
    return e.report;
  }
  ADD_FAILURE() << "no error report";
  return {};
}

// Registers the host before each test, so board detection is already done and errors are thrown as
// host::HostError.
struct Services : ProgrammerFixture {
  void SetUp() override { registerHost(); }
};

// ---- event log --------------------------------------------------------------

struct LogCase {
  std::string text;
  std::vector<std::string> lines;
};

TEST_F(Services, Post2EvtLogSplitsAtLineBreaksAndInto85CharacterPieces) {
  const std::string a85(85, 'a'), a86(86, 'a'), a170(170, 'a'), a171(171, 'a');
  // The rules pinned here: with a line feed in the text, only line feeds split and carriage
  // returns stay; without one, carriage returns split. Empty lines are dropped. Longer lines are
  // cut every 85 characters, so 171 gives 85 + 85 + 1, and the last case shows that a remainder is
  // not joined to the next line.
  const LogCase cases[] = {
      {"abc\n\ndef", {"abc", "def"}},
      {"abc\rdef", {"abc", "def"}},
      {"abc\r\ndef", {"abc\r", "def"}},  // a CR before the LF stays in the line
      {"abc\r\rdef\nxyz", {"abc\r\rdef", "xyz"}},
      {"abcdef", {"abcdef"}},
      {"abc\n", {"abc"}},
      {"\n\nabc", {"abc"}},
      {"", {}},
      {a85, {a85}},
      {a86, {a85, "a"}},
      {a170, {a85, a85}},
      {a171, {a85, a85, "a"}},
      {a86 + "\nxy", {a85, "a", "xy"}},
  };
  for (const LogCase& c : cases) {
    // The log keeps growing over the cases, so only the entries added by this call are compared.
    size_t before = api.eventLog().size();
    Post2EvtLog(c.text.c_str());
    std::vector<std::string> got(api.eventLog().begin() + static_cast<long>(before), api.eventLog().end());
    EXPECT_EQ(got, c.lines) << "text of " << c.text.size() << " characters";
  }
  // No heap block may be left after all the cases, including the one with empty text.
  EXPECT_EQ(ose::heap_live(), 0u);
}

TEST_F(Services, Post2EvtLogWithoutMemoryPostsNothing) {
  ose::debug_take();
  // Makes the next allocation fail, which leaves Post2EvtLog without its working memory. It must
  // then say so on the debug channel and post nothing.
  ose::heap_fail_at(1);
  Post2EvtLog("abc");
  EXPECT_TRUE(api.eventLog().empty());
  EXPECT_EQ(ose::debug_take(), "Post2EvtLog: out of memory\n");
}

TEST_F(Services, FcPrintfGoesToTheEventLogOnlyWhenTheSettingAsks) {
  ose::debug_take();
  // Returns the number of characters written, as printf does: "n=5" and the line feed make 4.
  EXPECT_EQ(fc_printf("n=%d\n", 5), 4);
  EXPECT_EQ(ose::debug_take(), "n=5\n");
  EXPECT_TRUE(api.eventLog().empty());

  // Registering again on initialised services only replaces the host. The reset makes
  // registerHost() initialise afresh, now with the setting in place.
  host::Loader::resetModuleServices();
  api.setSetting("Debug Messages in Eventlog", 1);
  registerHost();
  fc_printf("to the log\n");
  // The line feed is gone because the event log stores lines, not raw text.
  EXPECT_EQ(api.eventLog(), std::vector<std::string>{"to the log"});
}

TEST_F(Services, FcPrintfCutsLongTextToItsBufferAndTerminatesIt) {
  std::string long_(2000, 'x');
  ose::debug_take();
  fc_printf("%s", long_.c_str());
  // One byte of the buffer is kept for the terminator, so kFcPrintfBytes - 1 characters survive
  // out of 2000.
  EXPECT_EQ(ose::debug_take(), std::string(LM_Phapi::kFcPrintfBytes - 1, 'x'));
}

// ---- object pool --------------------------------------------------------------

TEST_F(Services, PoolHoldsFourteenElementsAndReportsTheFifteenth) {
  std::vector<void*> elements;
  for (u32 i = 0; i < LM_Phapi::kPoolElements; ++i) elements.push_back(theLM_Phapi.AlignedBufGet(8));
  for (void* p : elements) EXPECT_NE(p, nullptr);
  // The elements are small, so it is the number of elements that runs out here and not the bytes.
  // The message differs from the one for lack of space.
  host::ErrorReport r = raised([] { theLM_Phapi.AlignedBufGet(8); });
  EXPECT_EQ(r.code, 31u);
  EXPECT_EQ(r.line, 136);
  EXPECT_EQ(r.file, "LM_Phapi");
  EXPECT_EQ(r.message, "too many elements allocated");
}

TEST_F(Services, PoolElementsAreRoundedToTheGranuleAndReleasedLastInFirstOut) {
  const size_t g = LM_Phapi::kPoolGranule;
  auto* a = static_cast<u8*>(theLM_Phapi.AlignedBufGet(0));
  auto* b = static_cast<u8*>(theLM_Phapi.AlignedBufGet(5));
  auto* c = static_cast<u8*>(theLM_Phapi.AlignedBufGet(static_cast<u32>(g + 1)));
  auto* d = static_cast<u8*>(theLM_Phapi.AlignedBufGet(1));
  EXPECT_EQ(a, LM_Phapi::PsHeapBuff);
  // Sizes are rounded up to whole granules: 0 and 5 bytes take one each, and g + 1 bytes take two,
  // which puts d at 2 * g after c.
  EXPECT_EQ(b - a, static_cast<long>(g));  // size 0 counts as 1
  EXPECT_EQ(c - b, static_cast<long>(g));
  EXPECT_EQ(d - c, static_cast<long>(2 * g));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);

  // Passing a still releases d, as the next request shows by returning d's address. Callers must
  // therefore give elements back in the reverse order of taking them.
  theLM_Phapi.AlignedBufFree(a);  // whatever the pointer, the newest goes
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 3u);
  EXPECT_EQ(theLM_Phapi.AlignedBufGet(1), d);
}

TEST_F(Services, PoolElementMayEndExactlyAtThePoolEnd) {
  const u32 all = static_cast<u32>(LM_Phapi::kPoolBytes);
  // The limit is inclusive: a request for the full pool size succeeds, and one byte more is
  // refused without counting an element.
  EXPECT_EQ(theLM_Phapi.AlignedBufGet(all), LM_Phapi::PsHeapBuff);
  theLM_Phapi.AlignedBufFree(nullptr);

  const u32 tooBig = all + 1;
  host::ErrorReport r = raised([&] { theLM_Phapi.AlignedBufGet(tooBig); });
  EXPECT_EQ(r.code, 31u);
  EXPECT_EQ(r.line, 153);
  EXPECT_EQ(r.message, "unable to alloc " + std::to_string(tooBig) + " bytes");
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);

  // Rounding this size up to a granule in 32 bits could wrap to a tiny value and pass the limit
  // check, so it must be refused like any other oversized request.
  host::ErrorReport huge = raised([] { theLM_Phapi.AlignedBufGet(0xFFFFFFFFu); });
  EXPECT_EQ(huge.line, 153);
}

TEST(ServicesWithoutHost, PoolReportsToTheDebugChannelAndGivesNull) {
  ose::reset();
  host::Loader::resetModuleServices();
  for (u32 i = 0; i < LM_Phapi::kPoolElements; ++i) ASSERT_NE(theLM_Phapi.AlignedBufGet(4), nullptr);
  ose::debug_take();
  // With no host the report does not throw, so AlignedBufGet has to return null itself, and the
  // count must stay at the maximum.
  EXPECT_EQ(theLM_Phapi.AlignedBufGet(4), nullptr);
  EXPECT_EQ(ose::debug_take(), "Error at LM_Phapi line 136: too many elements allocated\n");
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, LM_Phapi::kPoolElements);

  host::Loader::resetModuleServices();
  EXPECT_EQ(theLM_Phapi.AlignedBufGet(static_cast<u32>(LM_Phapi::kPoolBytes) + 1), nullptr);
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);

  // Releasing from an empty pool must leave the count at 0 rather than step below it. The text is
  // searched, not compared, because it also holds the report of the oversized request above.
  theLM_Phapi.AlignedBufFree(nullptr);
  EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
  EXPECT_NE(ose::debug_take().find("LM_Phapi::AlignedBufFree: no element allocated\n"), std::string::npos);
  host::Loader::resetModuleServices();
}

// ---- board detection and wait states -------------------------------------------

struct BoardCase {
  board::Board::FpgaBank bank;
  u32 waitStates;
  u32 boardType;
};

// Registering the host triggers detection: the bank on chip select 3 gives board type 1 and the
// one on chip select 0 gives type 2. The wait states found there become the default, with both
// ends of the range, 0 and 15, included.
TEST(BoardDetection, FindsTheFpgaBankAndItsWaitStates) {
  const BoardCase cases[] = {
      {board::Board::FpgaBank::ChipSelect3, 5, 1},
      {board::Board::FpgaBank::ChipSelect3, 15, 1},
      {board::Board::FpgaBank::ChipSelect0, 3, 2},
      {board::Board::FpgaBank::ChipSelect0, 0, 2},
  };
  for (const BoardCase& c : cases) {
    ose::reset();
    host::Loader::resetModuleServices();
    board::Board::Config cfg;
    cfg.bank = c.bank;
    cfg.waitStates = c.waitStates;
    // The board must exist before registration, since detection reads its memory controller
    // registers.
    board::Board b(cfg);
    host::Host api;
    theLM_Phapi.LMRegisterAPI(&api);
    EXPECT_EQ(LM_Phapi::m_initialized, 1);
    EXPECT_EQ(theLM_Phapi.m_board_type, c.boardType);
    EXPECT_EQ(theLM_Phapi.m_default_ws, c.waitStates);
    // Forgets the host before it and the board are destroyed at the end of this pass.
    host::Loader::resetModuleServices();
  }
}

using UnknownBoard = testing_support::UnknownBoardFixture;

TEST_F(UnknownBoard, IsReportedAndRetriedOnTheNextService) {
  host::ErrorReport r = raised([&] { theLM_Phapi.LMRegisterAPI(&api); });
  EXPECT_EQ(r.code, 37u);
  EXPECT_EQ(r.line, 240);
  EXPECT_EQ(r.message, "unable to determine Controller Board type");
  EXPECT_EQ(LM_Phapi::m_initialized, 0);
  // The host is kept although initialisation failed; that is how the retry below can still report
  // to it.
  EXPECT_EQ(LM_Phapi::m_flashapi_p, &api);

  // Any later service first tries to initialise again and raises the same report while the board
  // stays unknown.
  EXPECT_EQ(raised([] { theLM_Phapi.ActiveDUTMaskGet(); }).line, 240);
  board.setBr(3, board::kFpgaBank | 1);
  // Bits 4 to 7 of the option register hold the wait states, so the 7 in 0x70 is what m_default_ws
  // must show once the retry succeeds.
  board.setOr(3, 0xFFF00070);
  EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0xF);
  EXPECT_EQ(LM_Phapi::m_initialized, 1);
  EXPECT_EQ(theLM_Phapi.m_default_ws, 7u);
}

struct WaitStateCase {
  int ws;
  u32 code;  // 0 = accepted
  u16 line;
  u32 orWaitStates;
};

TEST_F(Services, SetFPGAAccessWSWritesTheBankOptionRegister) {
  // 0 to 15 are accepted and -1 asks for the detected default, here 5. Both 16 and -2 are refused,
  // and the register must keep its earlier value.
  const WaitStateCase cases[] = {
      {7, 0, 0, 7}, {0, 0, 0, 0}, {15, 0, 0, 15}, {-1, 0, 0, 5}, {16, 39, 298, 5}, {-2, 39, 298, 5},
  };
  const u32 others = board.orReg(3) & ~board::kOrWaitMask;
  for (const WaitStateCase& c : cases) {
    // Sets the field back to 5 before each case, so a refused value can be seen to have changed
    // nothing. The other bits must survive each write.
    board.setOr(3, others | 5u << 4);
    if (c.code) {
      host::ErrorReport r = raised([&] { theLM_Phapi.SetFPGAAccessWS(c.ws); });
      EXPECT_EQ(r.code, c.code);
      EXPECT_EQ(r.line, c.line);
      EXPECT_FALSE(r.hasMessage);
    } else {
      theLM_Phapi.SetFPGAAccessWS(c.ws);
    }
    EXPECT_EQ(board.orReg(3), others | c.orWaitStates << 4) << "ws " << c.ws;
  }
}

TEST_F(Services, SetFPGAAccessWSErrorsOfTheStoredState) {
  // The default is range-checked as well when -1 selects it. This report has its own place in the
  // source, 320, unlike the 298 of a bad argument.
  theLM_Phapi.m_default_ws = 16;
  host::ErrorReport r = raised([] { theLM_Phapi.SetFPGAAccessWS(-1); });
  EXPECT_EQ(r.code, 39u);
  EXPECT_EQ(r.line, 320);
  // With no known board type there is no register to choose, so even the valid value 3 is refused.
  theLM_Phapi.m_board_type = 0;
  r = raised([] { theLM_Phapi.SetFPGAAccessWS(3); });
  EXPECT_EQ(r.code, 37u);
  EXPECT_EQ(r.line, 291);
  EXPECT_EQ(r.message, "unknown Controller Board type");
}

struct PatchedBoard : ProgrammerFixture {
  // Static because it runs as an argument to the base class constructor, before the fixture object
  // itself is built.
  static board::Board::Config config() {
    board::Board::Config c;
    c.patchBit = true;
    return c;
  }
  PatchedBoard() : ProgrammerFixture(config()) { registerHost(); }
};

TEST_F(PatchedBoard, SetFPGAAccessWSClearsThePatchBit) {
  ose::debug_take();
  theLM_Phapi.SetFPGAAccessWS(2);
  // The patch bit goes while the new wait states are written to the same register, and the debug
  // line shows that the patch path ran.
  EXPECT_EQ(board.orReg(3) & board::kOrPatchBit, 0u);
  EXPECT_EQ((board.orReg(3) >> 4) & 0xF, 2u);
  EXPECT_EQ(ose::debug_take(), "LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
}

struct ChipSelect0Board : ProgrammerFixture {
  static board::Board::Config config() {
    board::Board::Config c;
    c.bank = board::Board::FpgaBank::ChipSelect0;
    c.waitStates = 4;
    return c;
  }
  ChipSelect0Board() : ProgrammerFixture(config()) { registerHost(); }
};

TEST_F(ChipSelect0Board, SetFPGAAccessWSWritesOptionRegister0) {
  board.setOr(0, board.orReg(0) | board::kOrPatchBit);  // patched on board type 1 only
  ose::debug_take();
  theLM_Phapi.SetFPGAAccessWS(9);
  EXPECT_EQ((board.orReg(0) >> 4) & 0xF, 9u);
  EXPECT_NE(board.orReg(0) & board::kOrPatchBit, 0u);
  EXPECT_EQ(ose::debug_take(), "");
  theLM_Phapi.SetFPGAAccessWS(-1);
  EXPECT_EQ((board.orReg(0) >> 4) & 0xF, 4u);
  // Bank 3 is not the FPGA's on this board, so its option register must stay untouched through
  // both calls.
  EXPECT_EQ(board.orReg(3), 0u);
}

// ---- socket modes and masks ------------------------------------------------------

TEST_F(Services, SingleSocketModeSelectsOneDut) {
  setReg16(api, FPGA_REG_DUT_CTRL, 0xF8A5);
  theLM_Phapi.SetSingleSktMode(3);
  // DUT 3 sets enable bit 14 (0x4000) and puts index 2 in bits 8 and 9 (0x0200). The old enable
  // bits go and the rest stays, so 0xF8A5 becomes 0x4AA5.
  EXPECT_EQ(reg16(api, FPGA_REG_DUT_CTRL), 0x4000 | 0x0200 | (0x08A5 & ~0x0300));
  EXPECT_TRUE(reg16(api, FPGA_REG_MODE) & 0x0200);
  u16 socket = 0, dut = 0;
  EXPECT_TRUE(theLM_Phapi.ActiveReadSocketGet(&socket));
  // The socket getter counts from 0 and the DUT getter from 1, so the same selection reads as 2
  // and 3.
  EXPECT_EQ(socket, 2);
  EXPECT_TRUE(theLM_Phapi.ActiveReadDUTGet(&dut));
  EXPECT_EQ(dut, 3);

  // 0 deselects: the enables and the index are cleared, but the mode bit still says single socket.
  theLM_Phapi.SetSingleSktMode(0);
  EXPECT_EQ(reg16(api, FPGA_REG_DUT_CTRL) & 0xF300, 0);
  EXPECT_TRUE(reg16(api, FPGA_REG_MODE) & 0x0200);
}

TEST_F(Services, GangModeWritesTheMaskAndKeepsTheOtherBits) {
  theLM_Phapi.SetSingleSktMode(1);
  setReg16(api, FPGA_REG_DUT_CTRL, reg16(api, FPGA_REG_DUT_CTRL) | 0x0805);
  theLM_Phapi.SetGangSktMode(0xA);
  // Mask 0xA replaces the enable nibble that single mode had left, and 0x805 below it is kept.
  // With the mode bit clear there is no single DUT to read, so ActiveReadDUTGet returns false.
  EXPECT_EQ(reg16(api, FPGA_REG_DUT_CTRL), 0xA805);
  EXPECT_FALSE(reg16(api, FPGA_REG_MODE) & 0x0200);
  u16 dut = 0;
  EXPECT_FALSE(theLM_Phapi.ActiveReadDUTGet(&dut));
}

struct ModeErrorCase {
  bool gang;
  u16 arg;
  u16 line;
};

TEST_F(Services, SocketModesRejectValuesOutOfRange) {
  // The first value too large for a four-bit gang mask is 16, and for single mode, where 0 to 4
  // are valid, it is 5. The range check must come before the register write, since the register is
  // compared afterwards.
  const ModeErrorCase cases[] = {{true, 16, 438}, {true, 0xFFFF, 438}, {false, 5, 402}};
  for (const ModeErrorCase& c : cases) {
    u16 before = reg16(api, FPGA_REG_DUT_CTRL);
    host::ErrorReport r = raised([&] {
      if (c.gang)
        theLM_Phapi.SetGangSktMode(c.arg);
      else
        theLM_Phapi.SetSingleSktMode(c.arg);
    });
    EXPECT_EQ(r.code, 39u);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(reg16(api, FPGA_REG_DUT_CTRL), before);
  }
}

TEST(ServicesWithoutHost, SocketModeErrorsReturnAndTouchNothing) {
  ose::reset();
  host::Loader::resetModuleServices();
  board::Board b;
  // Exists so that the register can be read and written here, but is never registered with the
  // services.
  host::Host api;
  setReg16(api, FPGA_REG_DUT_CTRL, 0x1234);
  theLM_Phapi.SetGangSktMode(16);
  theLM_Phapi.SetSingleSktMode(7);
  EXPECT_EQ(ose::debug_take(), "Error at LM_Phapi line 438\nError at LM_Phapi line 402\n");
  EXPECT_EQ(reg16(api, FPGA_REG_DUT_CTRL), 0x1234);
  // The register's top nibble is 1, yet the mask reads 0: without a registered host the service
  // does not take it from the hardware.
  EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0);
}

TEST_F(Services, SocketMaskIsTheDutMaskReversed) {
  // DUT bit 0 corresponds to socket bit 3, bit 1 to bit 2, and so on: 0x3 becomes 0xC and 0x4
  // becomes 0x2, while symmetric masks such as 0x6 stay the same.
  const u16 cases[][2] = {{0x1, 0x8}, {0x3, 0xC}, {0xF, 0xF}, {0x6, 0x6}, {0x4, 0x2}, {0x0, 0x0}};
  for (const auto& c : cases) {
    theLM_Phapi.SetGangSktMode(c[0]);
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), c[0]);
    EXPECT_EQ(ActiveSocketMaskGet(), c[1]) << "DUT mask " << c[0];
  }
}

// ---- register bits ------------------------------------------------------------------

TEST_F(Services, ModeBitsGoToTheirRegisters) {
  struct Case {
    const char* name;
    void (*set)(bool);
    u32 reg;
    u16 bit;
  };
  const Case cases[] = {
      {"legacy mode", [](bool on) { theLM_Phapi.SetNandLegacyMode(on); }, FPGA_REG_NAND_MODE, 0x0010},
      {"byte swap", [](bool on) { theLM_Phapi.EnableHWByteSwap(on); }, FPGA_REG_DUT_CTRL, 0x0800},
      {"GNG wait state", [](bool on) { theLM_Phapi.SetGNGWSBit(on); }, FPGA_REG_MODE, 0x0080},
  };
  for (const Case& c : cases) {
    // Remembers the neighbouring bits, so setting and then clearing the mode is shown to change
    // its own bit and nothing else.
    u16 others = reg16(api, c.reg) & ~c.bit;
    c.set(true);
    EXPECT_EQ(reg16(api, c.reg), others | c.bit) << c.name;
    c.set(false);
    EXPECT_EQ(reg16(api, c.reg), others) << c.name;
  }
}

TEST_F(Services, ScopePinIsInRegister6sPage) {
  // Clearing the low 16 bits gives the start of the 64 KB page that holds FPGA_REG_DUT_CTRL; the
  // scope pin is at offset 0xC in it.
  uintptr_t scope = (api.FPGARegAddrGet(FPGA_REG_DUT_CTRL) & ~uintptr_t(0xFFFF)) | 0xC;
  ScopePinSet(true);
  EXPECT_EQ(bus::read16(scope), 0x80);
  ScopePinSet(false);
  EXPECT_EQ(bus::read16(scope), 0);
}

TEST_F(Services, AddressShiftsFollowByteSwap) {
  struct Case {
    bool swap;
    bool on;
    u16 bit1;
  };
  // Bit 1 ends up set exactly when swap and on are equal, so byte swap reverses the meaning of the
  // shift request. EnableHWByteSwap has to be called first.
  const Case cases[] = {{true, true, 2}, {true, false, 0}, {false, true, 0}, {false, false, 2}};
  for (const Case& c : cases) {
    theLM_Phapi.EnableHWByteSwap(c.swap);
    theLM_Phapi.EnableAddressShift(c.on);
    EXPECT_EQ(reg16(api, FPGA_REG_NAND_MODE) & 2, c.bit1) << c.swap << c.on;
  }
  const u16 shift32[][2] = {{1, 0x400}, {0, 0x002}, {2, 0}};
  for (const auto& c : shift32) {
    // Starts with 0x400 and 0x002 both set. Mode 1 keeps only the first, mode 0 only the second
    // and mode 2 neither, while the unrelated 0x0010 stays.
    setReg16(api, FPGA_REG_NAND_MODE, 0x0412);
    theLM_Phapi.Set32BitAddressShift(c[0]);
    EXPECT_EQ(reg16(api, FPGA_REG_NAND_MODE), 0x0010 | c[1]) << "mode " << c[0];
  }
}

TEST_F(Services, OscillatorAndVersion) {
  bus::write32(api.FPGARegAddrGet(FPGA_REG_ROUTING), 0x12AB0FFF);
  theLM_Phapi.OSC_Control_A31(true, static_cast<AlgorithmTypes::OSC_FREQ_E>(0x5C));
  // The frequency value replaces bits 16 to 23 alone: 0x12AB0FFF becomes 0x125C0FFF.
  EXPECT_EQ(reg32(api, FPGA_REG_ROUTING), 0x125C0FFFu);
  EXPECT_EQ(reg32(api, FPGA_REG_SETUP) & 0x80000000u, 0u);
  EXPECT_TRUE(reg16(api, FPGA_REG_MODE) & 0x1000);
  theLM_Phapi.OSC_Control_A31(false, static_cast<AlgorithmTypes::OSC_FREQ_E>(0));
  // The set-up bit is active low: 0 while the oscillator is on and 1 when it is off. The mode bit
  // works the other way round.
  EXPECT_TRUE(reg32(api, FPGA_REG_SETUP) & 0x80000000u);
  EXPECT_FALSE(reg16(api, FPGA_REG_MODE) & 0x1000);

  bus::write32(api.FPGARegAddrGet(FPGA_REG_VERSION), 0x0400F111);
  // Only the low 16 bits of the version register are returned.
  EXPECT_EQ(theLM_Phapi.FPGAVerGet(), 0xF111);
}

TEST_F(Services, InitialisationCachesTheHostsPorts) {
  EXPECT_EQ(SingleSktBaseAddrGet(), api.SingleSktBaseAddrGet());
  EXPECT_EQ(GangSktBaseAddrGet(), api.GangSktBaseAddrGet());
  EXPECT_EQ(theLM_Phapi.m_cmp_data_addr, api.CompareDataAddrGet());
  EXPECT_EQ(theLM_Phapi.m_cmp_mask_addr, api.CompareMaskAddrGet());
}

// ---- failure status, callbacks, clock, reports ------------------------------------------

TEST_F(Services, SocketFailStatusKeepsTheLastFailurePerDut) {
  theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::PROGRAM, 0xF5, 0x12345);  // bits 4-7 are no sockets
  // The low nibble of 0xF5 is 5, which marks DUTs 0 and 2.
  const AlgorithmTypes::DEV_OP_E expected[] = {AlgorithmTypes::PROGRAM, AlgorithmTypes::NONE,
                                               AlgorithmTypes::PROGRAM, AlgorithmTypes::NONE};
  for (int dut = 0; dut < 4; ++dut) {
    // Starts with values the getter should never give here, so a DUT without a failure must really
    // write NONE and address 0.
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::READ;
    u64 addr = 99;
    theLM_Phapi.SocketFailStatusGet(dut, op, addr);
    EXPECT_EQ(op, expected[dut]);
    EXPECT_EQ(addr, op == AlgorithmTypes::NONE ? 0u : 0x12345u);
  }
  theLM_Phapi.SocketFailStatusClear();
  AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::READ;
  u64 addr = 1;
  theLM_Phapi.SocketFailStatusGet(0, op, addr);
  EXPECT_EQ(op, AlgorithmTypes::NONE);
  EXPECT_EQ(addr, 0u);
}

TEST_F(Services, SocketFailStatusGetRejectsDutsOutOfRange) {
  const int duts[] = {-1, 4};
  // The two bounds are separate assertions, each with its own text and position in the report.
  const u16 lines[] = {880, 881};
  const char* texts[] = {"assert failed: nDUT>=0", "assert failed: nDUT<MAX_SOCKET_NUM"};
  for (int i = 0; i < 2; ++i) {
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::READ;
    u64 addr = 7;
    host::ErrorReport r = raised([&] { theLM_Phapi.SocketFailStatusGet(duts[i], op, addr); });
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.line, lines[i]);
    EXPECT_EQ(r.message, texts[i]);
  }
}

TEST(ServicesWithoutHost, OutOfRangeDutReadsNothing) {
  ose::reset();
  host::Loader::resetModuleServices();
  AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::ERASE;
  u64 addr = 77;
  // The report returns when there is no host, so the getter has to stop by itself before indexing
  // its table. The outputs keep the caller's values.
  theLM_Phapi.SocketFailStatusGet(1000000, op, addr);
  theLM_Phapi.SocketFailStatusGet(-5, op, addr);
  EXPECT_EQ(op, AlgorithmTypes::ERASE);
  EXPECT_EQ(addr, 77u);
  EXPECT_EQ(ose::debug_take(),
            "Error at LM_Phapi line 881: assert failed: nDUT<MAX_SOCKET_NUM\n"
            "Error at LM_Phapi line 880: assert failed: nDUT>=0\n");
}

// One slot more than the permitted number of callbacks, for the one that must be refused. A slot
// stays 0 if its callback never ran.
int g_calls[LM_Phapi::kMaxInitCallbacks + 1];
template <int N>
void callback() {
  // Taking the text also empties it, so 1 means that a debug line was printed just before this
  // callback and 2 means that none was.
  g_calls[N] = ose::debug_take().size() > 0 ? 1 : 2;
}

TEST(InitCallbacks, RunInOrderAfterInitialisationAndAtMostTen) {
  ose::reset();
  host::Loader::resetModuleServices();
  board::Board b;
  host::Host api;
  void (*fns[])() = {callback<0>, callback<1>, callback<2>, callback<3>, callback<4>, callback<5>,
                     callback<6>, callback<7>, callback<8>, callback<9>, callback<10>};
  for (auto fn : fns) theLM_Phapi.InitCallbackSet(fn);
  // The eleventh registration is refused with this line. Taking it here also leaves the text
  // empty, so callback 0 cannot mistake it for its own line.
  EXPECT_EQ(ose::debug_take(), "LM_Phapi::InitCallbackSet: Max exceeded\n");
  theLM_Phapi.LMRegisterAPI(&api);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(g_calls[i], 1) << i;  // each after its own debug line
  EXPECT_EQ(g_calls[10], 0);
  host::Loader::resetModuleServices();
}

TEST(InitCallbacks, DebugLinesNameEachCallback) {
  ose::reset();
  host::Loader::resetModuleServices();
  board::Board b;
  host::Host api;
  // A null callback still takes a slot and gets its numbered line, but must not be called.
  theLM_Phapi.InitCallbackSet(nullptr);
  theLM_Phapi.InitCallbackSet(nullptr);
  theLM_Phapi.LMRegisterAPI(&api);
  EXPECT_EQ(ose::debug_take(), "LM_Phapi: InitializeCallBack_0\nLM_Phapi: InitializeCallBack_1\n");
  host::Host other(api.hardware());
  theLM_Phapi.LMRegisterAPI(&other);  // replaces the host, no second initialisation
  EXPECT_EQ(LM_Phapi::m_flashapi_p, &other);
  EXPECT_EQ(ose::debug_take(), "");
  // Registering null is ignored and the earlier host stays in use.
  theLM_Phapi.LMRegisterAPI(nullptr);
  EXPECT_EQ(LM_Phapi::m_flashapi_p, &other);
  host::Loader::resetModuleServices();
}

TEST(ClockMS, AddsWholeMillisecondsPerWrap) {
  host::Loader::resetModuleServices();
  // The readings must stay in this order, because a value lower than the one before counts as a
  // wrap of the 32-bit microsecond clock. Each wrap adds 4294967 ms, the whole part of 2^32 /
  // 1000: 2000 after one wrap gives 4294967 + 2, and 100 after two gives 8589934.
  const u32 readings[][2] = {{1500, 1}, {4294967000u, 4294967}, {500, 4294967}, {2000, 4294969}, {100, 8589934}};
  for (const auto& r : readings) {
    ose::set_clock_us(r[0]);
    EXPECT_EQ(theLM_Phapi.ClockMS(), r[1]) << r[0];
  }
  ose::set_clock_us(0);
  host::Loader::resetModuleServices();
}

TEST(ErrorReports, WithoutHostGoToTheDebugChannel) {
  ose::reset();
  host::Loader::resetModuleServices();
  // The message is printed as it stands, so its %s must come out unchanged and not be taken as a
  // format. A null message leaves out the colon as well.
  ExcErrorMsg(553, 12, "unit", "Missing parameter: %s");
  ExcErrorMsg(40, 13, "unit", nullptr);
  EXPECT_EQ(ose::debug_take(), "Error at unit line 12: Missing parameter: %s\nError at unit line 13\n");
}

TEST_F(Services, ExcErrorMsgGoesToTheHost) {
  host::ErrorReport r = raised([] { ExcErrorMsg(552, 77, "stdnand", "m_pinSE must be A9 on adapter K733"); });
  EXPECT_EQ(r.code, 552u);
  EXPECT_EQ(r.line, 77);
  EXPECT_EQ(r.file, "stdnand");
  EXPECT_EQ(r.message, "m_pinSE must be A9 on adapter K733");
}

TEST_F(Services, SysEvtChkAsksTheHost) {
  // The second poll is the first to report a stop, so the result must come from the host on each
  // call and not be remembered.
  api.stopAfterPolls(2);
  EXPECT_EQ(SysEvtChk(), 0);
  EXPECT_EQ(SysEvtChk(), 1);
}

TEST(MallocInfo, TracksRecordsAndCutsLongFileNames) {
  ose::reset();
  int a = 0, b = 0, c = 0;
  const std::string longName(120, 'f');
  AddMallocInfo(&a, 10, "one");
  AddMallocInfo(&b, 20, longName.c_str());
  AddMallocInfo(&c, 30, "three");
  RemoveMallocInfo(&a);
  RemoveMallocInfo(&a);  // unknown now: ignored
  // The dump lists the live records in the order they were added; the 120-character file name
  // comes out cut to 100.
  DumpMallocInfo();
  char expected[512];
  std::snprintf(expected, sizeof expected, "DumpMallocInfo:\nMALLOC: p=0x%lX, %s line 20\nMALLOC: p=0x%lX, three line 30\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&b)), std::string(100, 'f').c_str(),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&c)));
  EXPECT_EQ(ose::debug_take(), expected);
  // The records are kept outside the test, so they are removed before the local variables they
  // point to disappear.
  RemoveMallocInfo(&b);
  RemoveMallocInfo(&c);
}

}  // namespace
