#include "page_store.h"

#include "quiet_thread.h"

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

  Ahead() : worker(ose::startQuietThread([this] { run(); })) {}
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
  const uint32_t found = index_.find(h);
  if (found && std::memcmp(at(found), bytes, pageBytes_) == 0) {
    ++refs_[found - 1];
    recent_ = found;
    return found;
  }
  const uint32_t slot = take();
  std::memcpy(at(slot), bytes, pageBytes_);
  // A different page under the same key stays unshared.
  if (!found) {
    index_.insert(h, slot);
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

uint32_t PageStore::Index::find(uint64_t key) const {
  if (entries_.empty()) return 0;
  const size_t mask = entries_.size() - 1;
  for (size_t i = key & mask;; i = (i + 1) & mask) {
    if (entries_[i].slot == 0) return 0;
    if (entries_[i].key == key) return entries_[i].slot;
  }
}

void PageStore::Index::insert(uint64_t key, uint32_t slot) {
  if (2 * (used_ + 1) > entries_.size()) grow();
  const size_t mask = entries_.size() - 1;
  size_t i = key & mask;
  while (entries_[i].slot) i = (i + 1) & mask;
  entries_[i] = {key, slot};
  ++used_;
}

void PageStore::Index::grow() {
  std::vector<Entry> old(entries_.empty() ? 1024 : 2 * entries_.size(), Entry{0, 0});
  old.swap(entries_);
  const size_t mask = entries_.size() - 1;
  for (const Entry& e : old) {
    if (!e.slot) continue;
    size_t i = e.key & mask;
    while (entries_[i].slot) i = (i + 1) & mask;
    entries_[i] = e;
  }
}

void PageStore::Index::erase(uint64_t key) {
  if (entries_.empty()) return;
  const size_t mask = entries_.size() - 1;
  size_t hole = key & mask;
  for (;; hole = (hole + 1) & mask) {
    if (entries_[hole].slot == 0) return;
    if (entries_[hole].key == key) break;
  }
  // The entries after it in the run move up where their own position lets
  // them, so that every entry stays reachable from its own position.
  for (size_t j = (hole + 1) & mask; entries_[j].slot; j = (j + 1) & mask) {
    const size_t home = entries_[j].key & mask;
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      entries_[hole] = entries_[j];
      hole = j;
    }
  }
  entries_[hole].slot = 0;
  --used_;
}

void PageStore::release(uint32_t slot) {
  if (--refs_[slot - 1] > 0) return;
  unindex(slot);
  freeSlots_.push_back(slot);
}

}  // namespace nand
