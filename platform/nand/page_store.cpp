#include "page_store.h"

#include <sys/mman.h>
#include <xxhash.h>

#include <cstring>
#include <new>

namespace nand {
namespace {

// Address space per chunk; memory backs it only where pages are written,
// in huge pages where the system offers them on request.
constexpr size_t kChunkBytes = size_t(32) << 20;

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

uint64_t PageStore::hashOf(const uint8_t* bytes) const { return XXH3_64bits(bytes, pageBytes_); }

uint32_t PageStore::share(const uint8_t* bytes) {
  // The sockets of a gang store the same page one after another: the page
  // shared last is tried before the index.
  if (recent_ && indexed_[recent_ - 1] && std::memcmp(at(recent_), bytes, pageBytes_) == 0) {
    ++refs_[recent_ - 1];
    return recent_;
  }
  const uint64_t h = hashOf(bytes);
  auto it = index_.find(h);
  if (it != index_.end() && std::memcmp(at(it->second), bytes, pageBytes_) == 0) {
    ++refs_[it->second - 1];
    recent_ = it->second;
    return it->second;
  }
  const uint32_t slot = take();
  std::memcpy(at(slot), bytes, pageBytes_);
  // A different page under the same key stays unshared.
  if (it == index_.end()) {
    index_.emplace(h, slot);
    hashes_[slot - 1] = h;
    indexed_[slot - 1] = true;
    recent_ = slot;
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
