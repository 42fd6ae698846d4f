#include "page_store.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace nand {
namespace {

// Address space per chunk; memory backs it only where pages are written,
// in huge pages where the system offers them on request.
constexpr size_t kChunkBytes = size_t(32) << 20;

uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

PageStore::PageStore(uint32_t pageBytes)
    : pageBytes_(pageBytes), chunkPages_(uint32_t(kChunkBytes / pageBytes)) {}

PageStore::~PageStore() {
  for (uint8_t* c : chunks_) ::munmap(c, kChunkBytes);
}

uint32_t PageStore::take() {
  uint32_t slot;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = ++slotsUsed_;
    if ((slot - 1) / chunkPages_ >= chunks_.size()) {
      void* p = ::mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p == MAP_FAILED) {
        --slotsUsed_;
        throw std::bad_alloc();
      }
#ifdef MADV_HUGEPAGE
      ::madvise(p, kChunkBytes, MADV_HUGEPAGE);
#endif
      chunks_.push_back(static_cast<uint8_t*>(p));
    }
    refs_.push_back(0);
    hashes_.push_back(0);
    indexed_.push_back(false);
  }
  refs_[slot - 1] = 1;
  return slot;
}

// Four independent lanes over 8-byte words, so that the multiplies overlap.
uint64_t PageStore::hashOf(const uint8_t* bytes) const {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h[4] = {pageBytes_, 0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull};
  size_t i = 0;
  for (; i + 32 <= pageBytes_; i += 32)
    for (int k = 0; k < 4; ++k) h[k] = (h[k] ^ load64(bytes + i + 8 * k)) * kMul;
  for (; i + 8 <= pageBytes_; i += 8) h[0] = (h[0] ^ load64(bytes + i)) * kMul;
  for (; i < pageBytes_; ++i) h[1] = (h[1] ^ bytes[i]) * kMul;
  uint64_t r = h[0] ^ (h[1] >> 17) ^ (h[2] << 23 | h[2] >> 41) ^ (h[3] >> 31);
  r ^= r >> 29;
  r *= kMul;
  return r ^ (r >> 32);
}

uint32_t PageStore::share(const uint8_t* bytes) {
  const uint64_t h = hashOf(bytes);
  auto it = index_.find(h);
  if (it != index_.end() && std::memcmp(at(it->second), bytes, pageBytes_) == 0) {
    ++refs_[it->second - 1];
    return it->second;
  }
  const uint32_t slot = take();
  std::memcpy(at(slot), bytes, pageBytes_);
  // A different page under the same key stays unshared.
  if (it == index_.end()) {
    index_.emplace(h, slot);
    hashes_[slot - 1] = h;
    indexed_[slot - 1] = true;
  }
  return slot;
}

uint32_t PageStore::own() { return take(); }

void PageStore::unindex(uint32_t slot) {
  if (!indexed_[slot - 1]) return;
  index_.erase(hashes_[slot - 1]);
  indexed_[slot - 1] = false;
}

uint8_t* PageStore::writable(uint32_t& slot) {
  if (refs_[slot - 1] > 1) {
    const uint32_t copy = take();
    std::memcpy(at(copy), at(slot), pageBytes_);
    --refs_[slot - 1];
    slot = copy;
  } else {
    // Its bytes change: equal pages must no longer find it.
    unindex(slot);
  }
  return at(slot);
}

void PageStore::release(uint32_t slot) {
  if (--refs_[slot - 1] > 0) return;
  unindex(slot);
  freeSlots_.push_back(slot);
}

}  // namespace nand
