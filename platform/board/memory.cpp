/*
 * Keeps a byte vector mapped on the bus for the object's lifetime and composes words high byte
 * first; the bus has bounded the offsets it passes, so only peek and poke check the range.
 */
#include "memory.h"

#include <cstring>
#include <string>

namespace bus {

Memory::Memory(uintptr_t base, size_t size, uint8_t fill) : base_(base), bytes_(size, fill) {
  map(base, size, this);
}

Memory::~Memory() { unmap(this); }

uint32_t Memory::read(uintptr_t offset, unsigned width) {
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v = v << 8 | bytes_[offset + i];
  return v;
}

void Memory::write(uintptr_t offset, uint32_t value, unsigned width) {
  // With width 2, 0x1234 stores 0x12 by a shift of 8 and then 0x34 by a shift of 0. Bits above the
  // width are dropped.
  for (unsigned i = 0; i < width; ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> 8 * (width - 1 - i));
}

void Memory::readBlock(uintptr_t offset, uint8_t* dst, size_t bytes) { std::memcpy(dst, &bytes_[offset], bytes); }

void Memory::writeBlock(uintptr_t offset, const uint8_t* src, size_t bytes) {
  std::memcpy(&bytes_[offset], src, bytes);
}

// Reads bytes_ directly instead of calling the virtual read, so the read effects of a derived
// model are not triggered.
uint32_t Memory::peek(uintptr_t addr, unsigned width) const {
  if (addr < base_ || addr - base_ + width > bytes_.size()) throw Fault("bus::Memory: peek outside the range");
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v = v << 8 | bytes_[addr - base_ + i];
  return v;
}

void Memory::poke(uintptr_t addr, uint32_t value, unsigned width) {
  if (addr < base_ || addr - base_ + width > bytes_.size()) throw Fault("bus::Memory: poke outside the range");
  write(addr - base_, value, width);
}

}  // namespace bus
