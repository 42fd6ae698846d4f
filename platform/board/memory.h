// Plain storage on the bus: a range of bytes that reads back what was
// written. Words are stored high byte first (the controller's order), so a
// 16-bit write at a followed by byte reads gives the high byte at a.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bus.h"

namespace bus {

class Memory : public Target {
 public:
  // Maps [base, base + size); throws Fault when the range is taken.
  Memory(uintptr_t base, size_t size, uint8_t fill = 0);
  ~Memory() override;
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  uint32_t read(uintptr_t offset, unsigned width) override;
  void write(uintptr_t offset, uint32_t value, unsigned width) override;
  void readBlock(uintptr_t offset, uint8_t* dst, size_t bytes) override;
  void writeBlock(uintptr_t offset, const uint8_t* src, size_t bytes) override;

  // Direct access for the model's owner, by bus address; no side effects.
  uint32_t peek(uintptr_t addr, unsigned width) const;
  void poke(uintptr_t addr, uint32_t value, unsigned width);

  uintptr_t base() const { return base_; }
  size_t size() const { return bytes_.size(); }

 private:
  uintptr_t base_;
  std::vector<uint8_t> bytes_;
};

}  // namespace bus
