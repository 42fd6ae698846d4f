#include "page_store.h"

#include <sys/mman.h>
#include <xxhash.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace nand {
namespace {

// Address space per chunk; memory backs it only where pages are written,
// in huge pages where the system offers them on request.
constexpr size_t kChunkBytes = size_t(32) << 20;

uint8_t* mapChunk() {
  void* p = ::mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  ::madvise(p, kChunkBytes, MADV_HUGEPAGE);
#endif
  return static_cast<uint8_t*>(p);
}

// Has memory back the whole chunk (its bytes stay zero).
void populate(uint8_t* chunk) {
#ifdef MADV_POPULATE_WRITE
  if (::madvise(chunk, kChunkBytes, MADV_POPULATE_WRITE) == 0) return;
#endif
  volatile uint8_t* v = chunk;
  for (size_t at = 0; at < kChunkBytes; at += 4096) v[at] = 0;
}

}  // namespace

// The next chunk, mapped and backed by memory on a thread of its own while
// pages fill the chunks before it: the system clears the memory it gives,
// which takes about as long as writing the pages.
struct PageStore::Ahead {
  std::mutex m;
  std::condition_variable cv;
  bool asked = false, making = false, stop = false;
  uint8_t* ready = nullptr;
  std::thread worker;

  Ahead() : worker([this] { run(); }) {}
  ~Ahead() {
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
    }
    cv.notify_all();
    worker.join();
    if (ready) ::munmap(ready, kChunkBytes);
  }

  void run() {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      cv.wait(lock, [this] { return stop || asked; });
      if (stop) return;
      asked = false;
      making = true;
      lock.unlock();
      uint8_t* c = mapChunk();
      if (c) populate(c);
      lock.lock();
      ready = c;
      making = false;
      cv.notify_all();
    }
  }

  void ask() {
    {
      std::lock_guard<std::mutex> lock(m);
      asked = true;
    }
    cv.notify_all();
  }

  // The chunk asked for (waiting while it is made), or nullptr.
  uint8_t* take() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return !asked && !making; });
    uint8_t* c = ready;
    ready = nullptr;
    return c;
  }
};

PageStore::PageStore(uint32_t pageBytes)
    : pageBytes_(pageBytes), chunkPages_(uint32_t(kChunkBytes / pageBytes)) {}

PageStore::~PageStore() {
  ahead_.reset();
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
      uint8_t* p = ahead_ ? ahead_->take() : nullptr;
      if (!p) p = mapChunk();
      if (!p) {
        --slotsUsed_;
        throw std::bad_alloc();
      }
      chunks_.push_back(p);
      // A store past its first chunk fills more: the next one is made ahead.
      if (chunks_.size() >= 2) {
        if (!ahead_) ahead_ = std::make_unique<Ahead>();
        ahead_->ask();
      }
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
