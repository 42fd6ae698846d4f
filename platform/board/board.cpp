#include "board.h"

namespace board {
namespace {

constexpr uint32_t kBrValid = 0x1;
constexpr uint32_t kBootFlashBr = 0xFE000000 | kBrValid;
constexpr uint32_t kOrAddressMask = 0xFFF00000;
constexpr uintptr_t kTimerOffset = kTimer1Counter & 0xFFFF;

}  // namespace

Board::Block::Block(Board& o, uintptr_t base) : bus::Memory(base, 0x10000), owner(o) {}

// A read that covers the counter's first byte advances it before fetching, so the first read
// returns 1 and 0xFFFF is followed by 0. Block reads copy the bytes and do not advance it.
uint32_t Board::Block::read(uintptr_t offset, unsigned width) {
  if (offset <= kTimerOffset && kTimerOffset < offset + width) {
    // Free running: each read sees it one tick further on.
    poke(base() + kTimerOffset, ++owner.timer_, 2);
  }
  return bus::Memory::read(offset, width);
}

Board::Board() : Board(Config{}) {}

Board::Board(const Config& config) : config_(config), block_(*this, config.immr & kImmrMask) {
  // Only the low four bits of waitStates get through: 0x15 counts as 5.
  uint32_t fpgaOr = kOrAddressMask | (config.waitStates & 0xF) << kOrWaitShift;
  switch (config.bank) {
    case FpgaBank::ChipSelect3:
      setBr(0, kBootFlashBr);
      setBr(3, kFpgaBank | kBrValid);
      setOr(3, fpgaOr | (config.patchBit ? kOrPatchBit : 0));
      break;
    case FpgaBank::ChipSelect0:
      setBr(0, kFpgaBank | kBrValid);
      setOr(0, fpgaOr);
      break;
    case FpgaBank::None:
      setBr(0, kBootFlashBr);
      break;
  }
  bus::setProcessor(this);
}

Board::~Board() { bus::setProcessor(nullptr); }

uint32_t Board::spr(unsigned number) {
  if (number == kSprImmr) return config_.immr;
  if (number == kSprPvr) return config_.pvr;
  throw bus::Fault("board: SPR " + std::to_string(number) + " is not modelled");
}

void Board::interruptsMasked(bool m) {
  if (m && !masked_) ++maskCount_;
  masked_ = m;
}

uint32_t Board::br(unsigned n) const { return block_.peek(block_.base() + brOffset(n), 4); }
uint32_t Board::orReg(unsigned n) const { return block_.peek(block_.base() + orOffset(n), 4); }
void Board::setBr(unsigned n, uint32_t value) { block_.poke(block_.base() + brOffset(n), value, 4); }
void Board::setOr(unsigned n, uint32_t value) { block_.poke(block_.base() + orOffset(n), value, 4); }

}  // namespace board
