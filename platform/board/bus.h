// Bus layer: the one path by which module code touches registers, ports and
// processor state. On the programmer these would be volatile accesses at the
// given addresses; here each access is dispatched to the stand-in model that
// maps the address range.
//
// Contract for callers (the module):
//  - addresses are plain numbers (uintptr_t); nothing is dereferenced here;
//  - 16- and 32-bit accesses carry values, not memory images: a 16-bit word
//    held in a byte buffer is composed high byte first by the caller;
//  - readBlock/writeBlock move bytes in memory order (address a gets byte 0)
//    and are equivalent to byte-by-byte accesses, only faster;
//  - rep16 and its forms writeRep16/readRep16 repeat accesses to FIFO-like
//    ports (a data port, the register that goes with it) and are exactly the
//    sequence of single 16-bit accesses they describe, only faster;
//  - an access to an address no model maps throws bus::Fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace bus {

uint8_t read8(uintptr_t addr);
uint16_t read16(uintptr_t addr);
uint32_t read32(uintptr_t addr);
void write8(uintptr_t addr, uint8_t value);
void write16(uintptr_t addr, uint16_t value);
void write32(uintptr_t addr, uint32_t value);
void readBlock(uintptr_t addr, void* dst, size_t bytes);
void writeBlock(uintptr_t addr, const void* src, size_t bytes);

// One access of a repeated round: a 16-bit write of bytes[k] (zero-extended)
// or words[k], or a 16-bit read into results[k], k being the round.
struct RepAccess {
  uintptr_t addr = 0;  // an offset when a Target gets it
  const uint8_t* bytes = nullptr;
  const uint16_t* words = nullptr;
  uint16_t* results = nullptr;

  static RepAccess write(uintptr_t a, const uint8_t* src) { return {a, src, nullptr, nullptr}; }
  static RepAccess write(uintptr_t a, const uint16_t* src) { return {a, nullptr, src, nullptr}; }
  static RepAccess read(uintptr_t a, uint16_t* dst) { return {a, nullptr, nullptr, dst}; }
  bool isWrite() const { return bytes || words; }
  uint16_t value(size_t k) const { return bytes ? bytes[k] : words[k]; }
};
constexpr size_t kMaxRepAccesses = 8;

// count rounds; round k makes the n accesses of round in order. n is at
// most kMaxRepAccesses (Fault otherwise).
void rep16(const RepAccess* round, size_t n, size_t count);
// count writes of src[0..count-1] to addr / count reads of addr.
void writeRep16(uintptr_t addr, const uint8_t* src, size_t count);
void writeRep16(uintptr_t addr, const uint16_t* src, size_t count);
void readRep16(uintptr_t addr, uint16_t* dst, size_t count);

// Special-purpose register read (mfspr).
uint32_t sprRead(unsigned spr);

// Data-cache block flush (dcbf) of the line holding addr.
void dataCacheFlush(uintptr_t addr);

// External-interrupt mask: irqMask returns the previous state, irqRestore puts
// it back. Calls nest.
uint32_t irqMask();
void irqRestore(uint32_t state);

// ---- stand-in side -------------------------------------------------------

struct Fault : std::runtime_error {
  explicit Fault(const std::string& what) : std::runtime_error(what) {}
};

// A model that answers accesses in [base, base + size). Offsets passed in are
// relative to base. width is 1, 2 or 4.
class Target {
 public:
  virtual ~Target() = default;
  virtual uint32_t read(uintptr_t offset, unsigned width) = 0;
  virtual void write(uintptr_t offset, uint32_t value, unsigned width) = 0;
  // Defaults go byte by byte; RAM-like models override them.
  virtual void readBlock(uintptr_t offset, uint8_t* dst, size_t bytes);
  virtual void writeBlock(uintptr_t offset, const uint8_t* src, size_t bytes);
  // Every address of round is in this target's range (as offsets); count >
  // 0. The default makes the single accesses; port models override it.
  virtual void rep16(const RepAccess* round, size_t n, size_t count);
};

// Maps a model; throws Fault when the range overlaps one already mapped.
void map(uintptr_t base, size_t size, Target* target);
// Removes every range of target.
void unmap(Target* target);
void unmapAll();

// Processor state the board model provides.
class Processor {
 public:
  virtual ~Processor() = default;
  virtual uint32_t spr(unsigned number) = 0;
  virtual void interruptsMasked(bool masked) = 0;
  virtual void dataCacheFlushed(uintptr_t addr) = 0;
};
// nullptr detaches; sprRead then throws Fault.
void setProcessor(Processor* p);
// Depth of irqMask nesting, for tests that check the module restores it.
int irqDepth();

}  // namespace bus
