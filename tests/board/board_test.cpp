/*
 * Checks the simulated board through bus accesses: bank registers found through a special-purpose
 * register, a timer that counts reads, and nested interrupt masking. The board answers on the bus
 * only while the Board object lives.
 */
#include <gtest/gtest.h>

#include "FpgaRegs.h"
#include "board.h"
#include "bus.h"

namespace {

TEST(Board, MemoryControllerIsFoundThroughSpr638) {
  struct Case {
    board::Board::FpgaBank bank;
    uint32_t br0Bank, br3Bank;
  };
  const Case cases[] = {{board::Board::FpgaBank::ChipSelect3, 0xFE000000, board::kFpgaBank},
                        {board::Board::FpgaBank::ChipSelect0, board::kFpgaBank, 0},
                        {board::Board::FpgaBank::None, 0xFE000000, 0}};
  for (const Case& c : cases) {
    board::Board::Config cfg;
    cfg.bank = c.bank;
    cfg.waitStates = 6;
    board::Board b(cfg);
    uintptr_t immr = bus::sprRead(board::kSprImmr) & board::kImmrMask;
    EXPECT_EQ(immr, 0xFA200000u);
    EXPECT_EQ(bus::read32(immr + board::brOffset(0)) & board::kBankMask, c.br0Bank);
    EXPECT_EQ(bus::read32(immr + board::brOffset(3)) & board::kBankMask, c.br3Bank);
    if (c.bank != board::Board::FpgaBank::None) {
      // The wait states are read from bits 4 to 7 of the option register belonging to the FPGA's
      // bank, 3 or 0.
      unsigned n = c.bank == board::Board::FpgaBank::ChipSelect3 ? 3 : 0;
      EXPECT_EQ((bus::read32(immr + board::orOffset(n)) >> 4) & 0xF, 6u);
    }
  }
  EXPECT_THROW(bus::sprRead(board::kSprImmr), bus::Fault);  // detached again
}

TEST(Board, Timer1AdvancesOnEveryRead) {
  board::Board b;
  uint16_t first = bus::read16(board::kTimer1Counter);
  uint16_t second = bus::read16(board::kTimer1Counter);
  // The cast to 16 bits keeps the difference at 1 when the counter wraps from 0xFFFF to 0.
  EXPECT_EQ(uint16_t(second - first), 1);
  EXPECT_EQ(b.timer(), second);
}

TEST(Board, InterruptMaskReachesTheProcessor) {
  board::Board b;
  uint32_t outer = bus::irqMask();
  uint32_t inner = bus::irqMask();
  EXPECT_TRUE(b.masked());
  bus::irqRestore(inner);
  EXPECT_TRUE(b.masked());
  bus::irqRestore(outer);
  EXPECT_FALSE(b.masked());
  // Two nested irqMask calls count as one masking.
  EXPECT_EQ(b.maskCount(), 1);
}

}  // namespace
