#include "placement.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace nandjob {

namespace {

bool erased(const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w != ~uint64_t(0)) return false;
  }
  for (; i < n; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}

void grow(std::vector<bool>& v, size_t n) {
  if (v.size() < n) v.resize(n, false);
}

}  // namespace

Placement::Placement(uint32_t mainBytes, uint32_t pageBytes, uint32_t pagesPerBlock)
    : mainBytes_(mainBytes), pageBytes_(pageBytes), pagesPerBlock_(pagesPerBlock) {
  // Room for every piece of a main area, at most half full.
  size_t slots = 16;
  while (slots < size_t(mainBytes) * 2) slots *= 2;
  pieceTable_.assign(slots, 0);
}

// Every word of the main area, in four lanes: pages that differ in any
// byte (a counter, a check sum at the end) get keys of their own.
uint64_t Placement::key(const uint8_t* page) const {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t lane[4] = {1, 2, 3, 4};
  uint32_t i = 0;
  for (; i + 32 <= mainBytes_; i += 32)
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, page + i + 8 * k, 8);
      lane[k] = (lane[k] ^ w) * kMul;
      lane[k] ^= lane[k] >> 31;
    }
  for (; i < mainBytes_; ++i) lane[0] = (lane[0] ^ page[i]) * kMul;
  uint64_t h = 0;
  for (uint64_t l : lane) {
    h = (h ^ l) * kMul;
    h ^= h >> 29;
  }
  return h;
}

const Placement::Content* Placement::find(uint64_t k, const uint8_t* page) const {
  const auto range = index_.equal_range(k);
  for (auto it = range.first; it != range.second; ++it) {
    const Content& c = contents_[it->second];
    if (std::memcmp(window_ + size_t(c.page) * pageBytes_, page, mainBytes_) == 0) return &c;
  }
  return nullptr;
}

void Placement::window(const uint8_t* window, uint32_t first, uint32_t blocks) {
  window_ = window;
  first_ = first;
  blocks_ = blocks;
  current_ = UINT32_MAX;
  outside_ = UINT32_MAX;
  lastIndex_ = UINT32_MAX;
  contents_.clear();
  index_.clear();
  windowData_.assign(blocks, false);
  const size_t end = size_t(first) + blocks;
  grow(data_, end);
  grow(judged_, end);
  for (auto& r : reached_) grow(r, end);
  for (uint32_t b = 0; b < blocks; ++b) {
    for (uint32_t p = 0; p < pagesPerBlock_; ++p) {
      const uint32_t index = b * pagesPerBlock_ + p;
      const uint8_t* page = window + size_t(index) * pageBytes_;
      if (!erased(page, mainBytes_)) {
        const uint64_t k = key(page);
        if (const Content* known = find(k, page)) {
          std::vector<uint32_t>& in = contents_[size_t(known - contents_.data())].blocks;
          if (in.back() != first + b) in.push_back(first + b);
        } else {
          index_.emplace(k, uint32_t(contents_.size()));
          contents_.push_back({index, {first + b}});
        }
        windowData_[b] = true;
      } else if (!erased(page + mainBytes_, pageBytes_ - mainBytes_)) {
        windowData_[b] = true;
      }
    }
  }
}

void Placement::windowDone(bool passed) {
  if (passed) {
    for (uint32_t b = 0; b < blocks_; ++b) {
      judged_[first_ + b] = true;
      if (windowData_[b]) data_[first_ + b] = true;
    }
  }
  window_ = nullptr;
  lastIndex_ = UINT32_MAX;
  contents_.clear();
  index_.clear();
}

void Placement::asked(uint32_t block) {
  if (!window_) return;
  if (block >= first_ && block - first_ < blocks_)
    current_ = block;
  else
    outside_ = block;
}

void Placement::fetched(uint32_t block) {
  if (window_ && (block < first_ || block - first_ >= blocks_)) outside_ = block;
}

void Placement::mark(unsigned socketIndex, uint32_t block) {
  if (socketIndex >= reached_.size()) return;
  grow(reached_[socketIndex], size_t(block) + 1);
  reached_[socketIndex][block] = true;
}

// At least half of b's aligned 4-byte pieces that are not one byte repeated (fill,
// erased runs: those say nothing), as they stand, with the bytes of each
// pair swapped (a 16-bit bus) or with their bits inverted, occur somewhere
// in a, at any byte offset: a page written with its data moved (another
// layout, chunks shifted by codes between them) or with part of it
// replaced (a header, codes, marks) is still the image page. An unrelated
// page of random-looking bytes shares next to none of them (a piece turns
// up by chance among a's offsets about once in two million).
bool Placement::similar(const uint8_t* a, const uint8_t* b) {
  const uint32_t pieces = mainBytes_ / 4;
  if (pieces == 0) return false;
  const size_t mask = pieceTable_.size() - 1;
  const auto slot = [mask](uint32_t v) { return size_t((uint64_t(v) * 0x9E3779B97F4A7C15ull) >> 32) & mask; };
  std::fill(pieceTable_.begin(), pieceTable_.end(), uint64_t(0));
  for (uint32_t i = 0; i + 4 <= mainBytes_; ++i) {
    uint32_t v;
    std::memcpy(&v, a + i, 4);
    const uint64_t entry = (uint64_t(1) << 32) | v;
    for (size_t s = slot(v);; s = (s + 1) & mask) {
      if (pieceTable_[s] == entry) break;
      if (pieceTable_[s] == 0) {
        pieceTable_[s] = entry;
        break;
      }
    }
  }
  const auto occurs = [&](uint32_t v) {
    const uint64_t entry = (uint64_t(1) << 32) | v;
    for (size_t s = slot(v);; s = (s + 1) & mask) {
      if (pieceTable_[s] == entry) return true;
      if (pieceTable_[s] == 0) return false;
    }
  };
  uint32_t telling = 0, shared = 0;
  for (uint32_t k = 0; k < pieces; ++k) {
    uint32_t v;
    std::memcpy(&v, b + 4 * k, 4);
    if (v == (v & 0xFFu) * 0x01010101u) continue;
    ++telling;
    const uint32_t swapped = ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
    if (occurs(v) || occurs(swapped) || occurs(~v) || occurs(~swapped)) ++shared;
  }
  // A few telling pieces are not enough to tell by.
  return shared * 2 >= telling && shared >= std::min<uint32_t>(telling, 8) && shared > 0;
}

void Placement::programmed(unsigned socketIndex, uint32_t pageInBlock, const uint8_t* page) {
  if (!window_ || !page) return;
  if (!erased(page, mainBytes_)) {
    // The sockets of a gang store the same page one after another: the
    // same main-area bytes while the same block is programmed trace to the
    // same block.
    if (lastIndex_ != UINT32_MAX && lastCurrent_ == current_ &&
        std::memcmp(window_ + size_t(lastIndex_) * pageBytes_, page, mainBytes_) == 0) {
      mark(socketIndex, lastBlock_);
      return;
    }
    if (const Content* c = find(key(page), page)) {
      // Equal pages in several blocks: the one being programmed.
      const bool current = std::binary_search(c->blocks.begin(), c->blocks.end(), current_);
      lastIndex_ = c->page;
      lastBlock_ = current ? current_ : c->blocks.front();
      lastCurrent_ = current_;
      mark(socketIndex, lastBlock_);
      return;
    }
  }
  // Not an image page as it stands: the block being programmed, written
  // transformed, when its page of that number holds about these bytes.
  if (pageInBlock >= pagesPerBlock_) return;
  if (current_ != UINT32_MAX) {
    const uint8_t* image = window_ + (size_t(current_ - first_) * pagesPerBlock_ + pageInBlock) * pageBytes_;
    if (!erased(image, mainBytes_) && similar(image, page)) return mark(socketIndex, current_);
    // A page with data in its spare area alone, where the image page of
    // that number has its data there too.
    const uint32_t spare = pageBytes_ - mainBytes_;
    if (erased(image, mainBytes_) && erased(page, mainBytes_) && !erased(image + mainBytes_, spare) &&
        !erased(page + mainBytes_, spare))
      return mark(socketIndex, current_);
  }
  // Or the block of another window asked about last (a table block
  // programmed first), fetched from the image.
  if (outside_ == UINT32_MAX || !read_) return;
  outsidePage_.resize(pageBytes_);
  read_(outside_, pageInBlock, outsidePage_.data());
  if (!erased(outsidePage_.data(), mainBytes_) && similar(outsidePage_.data(), page)) mark(socketIndex, outside_);
}

std::vector<std::pair<uint32_t, uint32_t>> Placement::leftOut(unsigned socketIndex) const {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  if (socketIndex >= reached_.size()) return out;
  const std::vector<bool>& reached = reached_[socketIndex];
  for (uint32_t b = 0; b < data_.size(); ++b) {
    if (!judged_[b] || !data_[b] || reached[b]) continue;
    if (!out.empty() && out.back().second + 1 == b)
      out.back().second = b;
    else
      out.emplace_back(b, b);
  }
  return out;
}

}  // namespace nandjob
