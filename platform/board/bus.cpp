/*
 * Routes each access made by plain numeric address to the Target whose mapped range holds it,
 * handing over the offset from the range's base. Single, block and repeated forms look the range
 * up through find(), which falls back on findSlow() and throws Fault when no range covers the
 * access. map() keeps g_ranges sorted and free of overlaps, so a lookup has one candidate to test.
 * Processor state takes a separate path through g_cpu, with g_irqDepth counting nested interrupt
 * masks. All this state is global to the process and has no lock.
 */
#include "bus.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bus {
namespace {

struct Range {
  uintptr_t base;
  size_t size;
  Target* target;
};

// Few ranges; a sorted vector with a one-entry cache is enough.
std::vector<Range> g_ranges;
// Points into the storage of g_ranges, so whatever changes the vector must reset it to nullptr; a
// stale pointer would be dereferenced by the next find().
const Range* g_last = nullptr;
Processor* g_cpu = nullptr;
int g_irqDepth = 0;

[[noreturn]] void unmapped(uintptr_t addr, const char* what) {
  char text[96];
  std::snprintf(text, sizeof text, "bus: %s at unmapped address 0x%llx", what,
                static_cast<unsigned long long>(addr));
  throw Fault(text);
}

const Range& findSlow(uintptr_t addr, size_t bytes, const char* what) {
  // upper_bound gives the first range that starts above addr; as ranges are sorted and disjoint,
  // the one before it is the sole candidate. With bases 0x1000 and 0x2000, address 0x2004 steps
  // back to the second and yields offset 4.
  auto it = std::upper_bound(g_ranges.begin(), g_ranges.end(), addr,
                             [](uintptr_t a, const Range& r) { return a < r.base; });
  if (it == g_ranges.begin()) unmapped(addr, what);
  --it;
  // Compares with the room left instead of forming addr + bytes, which could wrap. In a range of
  // 0x100 bytes, 4 bytes at offset 0xFE fault, since 2 are left; an access may not run on into an
  // adjoining range.
  if (addr - it->base >= it->size || bytes > it->size - (addr - it->base)) unmapped(addr, what);
  g_last = &*it;
  return *it;
}

// Accesses come in runs to one model: the last range is tried first.
inline const Range& find(uintptr_t addr, size_t bytes, const char* what) {
  // For an address below the base the unsigned difference wraps to a huge value, so one comparison
  // checks both ends.
  if (g_last && addr - g_last->base < g_last->size && bytes <= g_last->size - (addr - g_last->base))
    return *g_last;
  return findSlow(addr, bytes, what);
}

uint32_t rd(uintptr_t addr, unsigned width) {
  const Range& r = find(addr, width, "read");
  return r.target->read(addr - r.base, width);
}

void wr(uintptr_t addr, uint32_t value, unsigned width) {
  const Range& r = find(addr, width, "write");
  r.target->write(addr - r.base, value, width);
}

// The single accesses a repeated round stands for.
template <typename Write, typename Read>
void eachAccess(const RepAccess* round, size_t n, size_t count, Write write, Read read) {
  // Rounds are the outer loop: two accesses A and B over two rounds run A0 B0 A1 B1. Ports whose
  // reads have side effects depend on this order.
  for (size_t k = 0; k < count; ++k) {
    for (size_t j = 0; j < n; ++j) {
      const RepAccess& a = round[j];
      if (a.isWrite())
        write(a.addr, a.value(k));
      else
        a.results[k] = static_cast<uint16_t>(read(a.addr));
    }
  }
}

}  // namespace

void Target::readBlock(uintptr_t offset, uint8_t* dst, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(read(offset + i, 1));
}

void Target::writeBlock(uintptr_t offset, const uint8_t* src, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) write(offset + i, src[i], 1);
}

void Target::rep16(const RepAccess* round, size_t n, size_t count) {
  eachAccess(round, n, count, [this](uintptr_t a, uint16_t v) { write(a, v, 2); },
             [this](uintptr_t a) { return read(a, 2); });
}

uint8_t read8(uintptr_t addr) { return static_cast<uint8_t>(rd(addr, 1)); }
uint16_t read16(uintptr_t addr) { return static_cast<uint16_t>(rd(addr, 2)); }
uint32_t read32(uintptr_t addr) { return rd(addr, 4); }
void write8(uintptr_t addr, uint8_t value) { wr(addr, value, 1); }
void write16(uintptr_t addr, uint16_t value) { wr(addr, value, 2); }
void write32(uintptr_t addr, uint32_t value) { wr(addr, value, 4); }

void readBlock(uintptr_t addr, void* dst, size_t bytes) {
  // An empty block returns before the lookup, so its address need not be mapped.
  if (bytes == 0) return;
  const Range& r = find(addr, bytes, "block read");
  r.target->readBlock(addr - r.base, static_cast<uint8_t*>(dst), bytes);
}

void writeBlock(uintptr_t addr, const void* src, size_t bytes) {
  if (bytes == 0) return;
  const Range& r = find(addr, bytes, "block write");
  r.target->writeBlock(addr - r.base, static_cast<const uint8_t*>(src), bytes);
}

// A round whose accesses all fall in one range goes to that target as one
// call; any other is made access by access.
void rep16(const RepAccess* round, size_t n, size_t count) {
  if (count == 0 || n == 0) return;
  // Must precede the copy into local, which has room for kMaxRepAccesses entries.
  if (n > kMaxRepAccesses) throw Fault("bus: repeated round too long");
  const Range& r = find(round[0].addr, 2, round[0].isWrite() ? "write" : "read");
  RepAccess local[kMaxRepAccesses];
  bool oneTarget = true;
  for (size_t j = 0; j < n; ++j) {
    local[j] = round[j];
    // An address below the base wraps to a large offset and fails the size test that follows,
    // which sends the round access by access.
    local[j].addr = round[j].addr - r.base;
    oneTarget = oneTarget && local[j].addr < r.size && r.size - local[j].addr >= 2;
  }
  if (oneTarget) {
    r.target->rep16(local, n, count);
    return;
  }
  // Uses round with its bus addresses, not local, whose addresses are offsets. A fault here can
  // come after earlier accesses have taken effect.
  eachAccess(round, n, count, [](uintptr_t a, uint16_t v) { wr(a, v, 2); }, [](uintptr_t a) { return rd(a, 2); });
}

void writeRep16(uintptr_t addr, const uint8_t* src, size_t count) {
  const RepAccess a = RepAccess::write(addr, src);
  rep16(&a, 1, count);
}

void writeRep16(uintptr_t addr, const uint16_t* src, size_t count) {
  const RepAccess a = RepAccess::write(addr, src);
  rep16(&a, 1, count);
}

void readRep16(uintptr_t addr, uint16_t* dst, size_t count) {
  const RepAccess a = RepAccess::read(addr, dst);
  rep16(&a, 1, count);
}

uint32_t sprRead(unsigned spr) {
  if (!g_cpu) {
    char text[64];
    std::snprintf(text, sizeof text, "bus: SPR %u read with no processor model", spr);
    throw Fault(text);
  }
  return g_cpu->spr(spr);
}

void dataCacheFlush(uintptr_t addr) {
  if (!g_cpu) throw Fault("bus: cache flush with no processor model");
  g_cpu->dataCacheFlushed(addr);
}

uint32_t irqMask() {
  // The first call returns 0 and nested ones 1; the processor hears just the outermost mask and
  // its release.
  uint32_t previous = g_irqDepth > 0 ? 1u : 0u;
  if (g_irqDepth++ == 0 && g_cpu) g_cpu->interruptsMasked(true);
  return previous;
}

void irqRestore(uint32_t state) {
  if (g_irqDepth == 0) throw Fault("bus: interrupt restore without a mask");
  --g_irqDepth;
  // State 0 belongs to the outermost mask, so it must bring the depth back to 0. After two masks
  // returned 0 and 1, restoring 0 first leaves depth 1 and faults.
  if (state == 0 && g_irqDepth != 0) throw Fault("bus: interrupt restore out of order");
  if (g_irqDepth == 0 && g_cpu) g_cpu->interruptsMasked(false);
}

int irqDepth() { return g_irqDepth; }

void map(uintptr_t base, size_t size, Target* target) {
  // The sum wraps for a range past the top of the address space, and also for one ending exactly
  // there, so both are refused.
  if (size == 0 || base + size < base) throw Fault("bus: bad range");
  for (const Range& r : g_ranges)
    if (base < r.base + r.size && r.base < base + size) unmapped(base, "overlapping map");
  g_ranges.push_back({base, size, target});
  std::sort(g_ranges.begin(), g_ranges.end(),
            [](const Range& a, const Range& b) { return a.base < b.base; });
  // push_back may reallocate and the sort moves entries, so the cached pointer no longer names the
  // range it did.
  g_last = nullptr;
}

void unmap(Target* target) {
  g_ranges.erase(std::remove_if(g_ranges.begin(), g_ranges.end(),
                                [target](const Range& r) { return r.target == target; }),
                 g_ranges.end());
  g_last = nullptr;
}

void unmapAll() {
  g_ranges.clear();
  g_last = nullptr;
}

// The pointer is borrowed: the object must outlive its use here or be detached first.
void setProcessor(Processor* p) { g_cpu = p; }

}  // namespace bus
