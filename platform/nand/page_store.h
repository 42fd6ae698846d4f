// Page contents of NAND devices, shared between the devices of one
// programmer: the sockets of a gang mostly hold the same pages, and a page
// stored whole with the same bytes as one already held takes no more room
// (copy on write: a shared page that changes is copied first). Pages live
// in large chunks of address space that memory backs only where pages are
// written; a store that fills more than one chunk has the next made ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace nand {

class PageStore {
 public:
  explicit PageStore(uint32_t pageBytes);
  ~PageStore();
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  uint32_t pageBytes() const { return pageBytes_; }
  // A slot holding these pageBytes() bytes: an equal page's slot when one is
  // held, else a new one.
  uint32_t share(const uint8_t* bytes);
  // A new slot of this holder's own (its bytes undefined).
  uint32_t own();
  const uint8_t* data(uint32_t slot) const { return at(slot); }
  // The slot's bytes to change: a slot another holder shares is copied
  // first, and slot becomes the copy.
  uint8_t* writable(uint32_t& slot);
  // The holder gives the slot up.
  void release(uint32_t slot);
  // Bytes of the slots ever taken (memory backs at most these).
  size_t bytesHeld() const { return size_t(slotsUsed_) * pageBytes_; }
  uint32_t slotsInUse() const { return slotsUsed_ - uint32_t(freeSlots_.size()); }

 private:
  uint8_t* at(uint32_t slot) const {
    return chunks_[(slot - 1) / chunkPages_] + size_t((slot - 1) % chunkPages_) * pageBytes_;
  }
  uint32_t take();
  uint64_t hashOf(const uint8_t* bytes) const;
  void unindex(uint32_t slot);

  uint32_t pageBytes_;
  uint32_t chunkPages_;
  std::vector<uint8_t*> chunks_;
  std::vector<uint32_t> refs_;     // by slot - 1
  std::vector<uint64_t> hashes_;   // by slot - 1: the key it is indexed under
  std::vector<bool> indexed_;      // by slot - 1
  std::vector<uint32_t> freeSlots_;
  uint32_t slotsUsed_ = 0;
  // Content hash -> slot: open addressing, linear probing, at most half
  // full; slot 0 marks a free entry.
  class Index {
   public:
    uint32_t find(uint64_t key) const;  // 0 = none
    void insert(uint64_t key, uint32_t slot);  // a key not held
    void erase(uint64_t key);

   private:
    struct Entry {
      uint64_t key;
      uint32_t slot;
    };
    void grow();
    std::vector<Entry> entries_;  // a power of two of them
    size_t used_ = 0;
  };
  Index index_;
  uint32_t recent_ = 0;  // the indexed slot share() gave last, 0 = none
  struct Ahead;
  std::unique_ptr<Ahead> ahead_;
};

}  // namespace nand
