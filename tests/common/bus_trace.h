// BusTrace records every cycle the module puts on the gang port (command,
// per-socket address bytes, data) and every gang-port read, each with the
// processor's external-interrupt mask state at the access, by standing in
// front of the FPGA's window; everything goes on to the FPGA as it came.
// While it lives the FPGA's window is its own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "FpgaRegs.h"
#include "board/bus.h"
#include "fpga/fpga.h"

namespace testing_support {

struct Cycle {
  enum Kind { Command, Address, Data } kind;
  u16 value;                // command or data word
  std::array<u8, 4> lanes;  // address byte per socket index
  bool masked = false;      // external interrupts masked
};

class BusTrace : public bus::Target {
 public:
  explicit BusTrace(fpga::Fpga& f) : f_(f) {
    bus::unmap(&f_);
    bus::map(fpga::kBase, fpga::kWindowBytes, this);
  }
  ~BusTrace() override {
    bus::unmap(this);
    bus::map(fpga::kBase, fpga::kWindowBytes, &f_);
  }
  BusTrace(const BusTrace&) = delete;
  BusTrace& operator=(const BusTrace&) = delete;

  uint32_t read(uintptr_t offset, unsigned width) override {
    if (offset == fpga::kGangPort) gangReads.push_back({cycles.size(), Masked()});
    return f_.read(offset, width);
  }
  void readBlock(uintptr_t offset, uint8_t* dst, size_t bytes) override { f_.readBlock(offset, dst, bytes); }
  void writeBlock(uintptr_t offset, const uint8_t* src, size_t bytes) override { f_.writeBlock(offset, src, bytes); }
  void write(uintptr_t offset, uint32_t value, unsigned width) override {
    for (u32 i = 0; i < 4; ++i)
      if (offset == fpga::regOffset(FPGA_REG_DUT_ADDR0 + i)) addrRegs_[i] = static_cast<u8>(value);
    if (offset == fpga::regOffset(FPGA_REG_NAND_CTRL)) ctrl_ = value;
    if (offset == fpga::regOffset(FPGA_REG_SETUP)) dataDrive_ = (value & 0x40) != 0;
    if (offset == fpga::kGangPort && !dataDrive_) {
      if (ctrl_ & f_.config().cleBit)
        cycles.push_back({Cycle::Command, static_cast<u16>(value), {}, Masked()});
      else if (ctrl_ & f_.config().aleBit)
        cycles.push_back({Cycle::Address, static_cast<u16>(value), addrRegs_, Masked()});
      else
        cycles.push_back({Cycle::Data, static_cast<u16>(value), {}, Masked()});
    }
    f_.write(offset, value, width);
  }

  // The address cycles that directly follow the first command c at or after
  // cycle from, as rows of socket-index lanes.
  std::vector<std::array<u8, 4>> addressAfter(u8 c, size_t from = 0) const {
    std::vector<std::array<u8, 4>> rows;
    for (size_t i = from; i < cycles.size(); ++i) {
      if (cycles[i].kind != Cycle::Command || cycles[i].value != c) continue;
      for (size_t j = i + 1; j < cycles.size() && cycles[j].kind == Cycle::Address; ++j)
        rows.push_back(cycles[j].lanes);
      return rows;
    }
    return rows;
  }
  // The data words, in order.
  std::vector<u16> data() const {
    std::vector<u16> words;
    for (const Cycle& c : cycles)
      if (c.kind == Cycle::Data) words.push_back(c.value);
    return words;
  }

  std::vector<Cycle> cycles;
  // One entry per gang-port read: the number of cycles before it, and
  // whether it ran masked.
  struct Read {
    size_t after;
    bool masked;
  };
  std::vector<Read> gangReads;

 private:
  static bool Masked() { return bus::irqDepth() > 0; }

  fpga::Fpga& f_;
  std::array<u8, 4> addrRegs_{};
  u32 ctrl_ = 0;
  bool dataDrive_ = false;
};

}  // namespace testing_support
