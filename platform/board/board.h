// Controller board stand-in: the processor's special-purpose registers 638
// (base of the internal register block) and 287 (processor version), the
// memory controller's chip-select base and option registers in that block,
// the free-running timer-1 counter, the external-interrupt mask and a record
// of data-cache flushes. One instance attaches itself to the bus as
// the processor and maps the register block; its destructor detaches it.
//
// The rest of the 64 KiB register block is plain storage.
#pragma once

#include <cstdint>
#include <vector>

#include "FpgaRegs.h"
#include "bus.h"
#include "memory.h"

namespace board {

class Board : public bus::Processor {
 public:
  enum class FpgaBank { ChipSelect3, ChipSelect0, None };
  struct Config {
    uint32_t immr = 0xFA200000;  // SPR 638; the timer at 0xFA20099C lies in this block
    FpgaBank bank = FpgaBank::ChipSelect3;  // board type 1, 2, or not recognisable
    uint32_t waitStates = 5;                // option register bits 4-7 of the FPGA bank
    bool patchBit = false;                  // option register 3 bit 15
    uint32_t pvr = 0x00500000;              // processor version: a core with 16-byte cache lines
  };

  explicit Board(const Config& config);
  Board();
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  uint32_t spr(unsigned number) override;
  void interruptsMasked(bool masked) override;
  void dataCacheFlushed(uintptr_t addr) override { flushed_.push_back(addr); }

  uint32_t br(unsigned n) const;
  uint32_t orReg(unsigned n) const;
  void setBr(unsigned n, uint32_t value);
  void setOr(unsigned n, uint32_t value);

  bool masked() const { return masked_; }
  // Times external interrupts went from enabled to masked.
  int maskCount() const { return maskCount_; }
  uint16_t timer() const { return timer_; }
  // The addresses of the data-cache flushes, in order.
  const std::vector<uintptr_t>& cacheFlushes() const { return flushed_; }

 private:
  struct Block : bus::Memory {
    Block(Board& owner, uintptr_t base);
    uint32_t read(uintptr_t offset, unsigned width) override;
    Board& owner;
  };

  Config config_;
  Block block_;
  bool masked_ = false;
  int maskCount_ = 0;
  uint16_t timer_ = 0;
  std::vector<uintptr_t> flushed_;
};

}  // namespace board
