/*
 * Presents an image as one flat run of bytes in device pages, main then spare, whether it is
 * generated or comes from a file with or without spare bytes. The constructor opens the source and
 * loads the overlays; read fetches the range through readSource and lays the overlays on top. Past
 * the source's end the bytes read as 0xFF. Although read is const, it keeps the last partly read
 * page in the object, so concurrent reads of one Image need a lock around them.
 */
#include "image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "error.h"

namespace nandjob {

namespace {

// Reads exactly len bytes at offset; a short file counts as 0xFF beyond its end.
void preadAll(int fd, const std::string& path, uint64_t offset, uint8_t* dst, size_t len) {
  // pread may return less than asked, so the loop goes on from done until the range is full or the
  // file ends. With 500 bytes left of 2048 wanted, the last 1548 become 0xFF.
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::pread(fd, dst + done, len - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error("cannot read image " + path + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    done += size_t(n);
  }
  std::memset(dst + done, 0xFF, len - done);
}

}  // namespace

Image::Image(const ImageSpec& imageSpec) : source_(imageSpec) {
  for (const Overlay& o : source_.overlays) {
    std::ifstream in(o.path, std::ios::binary);
    // Overlay offsets count spare bytes even when the image file has none, to match the offsets
    // read takes: with 2112-byte pages, page row 64 starts at 135168.
    LoadedOverlay l{uint64_t(g_.pageRow(o.block, o.page)) * g_.pageBytes(),
                    std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    if (!in.good() && !in.eof()) throw Error("cannot read overlay " + o.path + ": " + std::strerror(errno));
    overlays_.push_back(std::move(l));
  }
  if (source_.generated) {
    pages_ = uint64_t(source_.generatedBlocks) * g_.pagesPerBlock;
    return;
  }
  fd_ = ::open(source_.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw Error("cannot open image " + source_.path + ": " + std::strerror(errno));
  off_t size = ::lseek(fd_, 0, SEEK_END);
  // The destructor does not run for an object whose constructor throws, so the descriptor has to
  // be closed here.
  if (size < 0) {
    ::close(fd_);
    throw Error("cannot read image " + source_.path + ": " + std::strerror(errno));
  }
  const uint64_t pageBytes = source_.withSpare ? g_.pageBytes() : g_.mainBytes;
  // Rounded up, so a partly filled last page counts: 5000 bytes in pages of 2112 make 3 pages. An
  // empty file has 0 pages and reads as 0xFF throughout.
  pages_ = (uint64_t(size) + pageBytes - 1) / pageBytes;
}

Image::~Image() {
  if (fd_ >= 0) ::close(fd_);
}

// The result depends only on the geometry and the page index, so pages can be made in any order
// and made again with the same bytes. The buffer must hold a whole page with spare.
void Image::generatedPage(const nand::Geometry& g, uint64_t pageIndex, uint8_t* page) {
  // Eight xorshift64 lanes, each seeded by a mix of the page index and the
  // lane, take turns at the page's 64-bit words: no word waits for the one
  // before it, and no two pages are alike. Each word is stored least
  // significant byte first; a page that ends inside a word takes that
  // word's first bytes.
  constexpr uint32_t kLanes = 8;
  uint64_t lane[kLanes];
  for (uint32_t l = 0; l < kLanes; ++l) {
    // Each page and lane pair starts from its own number: page 3, lane 2 gives 3 x 8 + 2 = 26
    // before the constant is added.
    uint64_t z = pageIndex * kLanes + l + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    lane[l] = (z ^ (z >> 31)) | 1;  // never the stuck all-zero state
  }
  auto step = [](uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // Only the returned word is swapped; the lane's state stays in native order, so the sequence
    // is the same on every host.
    return __builtin_bswap64(x);
#else
    return x;
#endif
  };
  const uint32_t bytes = g.pageBytes();
  uint32_t at = 0;
  // Whole rounds of 64 bytes: a 2112-byte page takes exactly 33 and leaves nothing for the loop
  // below.
  for (; at + 8 * kLanes <= bytes; at += 8 * kLanes) {
    for (uint32_t l = 0; l < kLanes; ++l) {
      const uint64_t w = step(lane[l]);
      std::memcpy(page + at + 8 * l, &w, 8);
    }
  }
  // Fewer than 64 bytes remain, so l stays below kLanes. A 528-byte page has 16 left after 8
  // rounds, filled by lanes 0 and 1.
  for (uint32_t l = 0; at < bytes; ++l, at += 8) {
    const uint64_t w = step(lane[l]);
    std::memcpy(page + at, &w, std::min<uint32_t>(8, bytes - at));
  }
  // The first two spare bytes are where the factory mark sits by default, so they stay 0xFF and
  // generated data does not look like a bad-block mark.
  page[g.mainBytes] = 0xFF;
  page[g.mainBytes + 1] = 0xFF;
}

void Image::readPage(uint64_t pageIndex, uint8_t* page) const {
  if (pageIndex >= pages_) {
    std::memset(page, 0xFF, g_.pageBytes());
  } else if (source_.generated) {
    generatedPage(g_, pageIndex, page);
  } else {
    // The file holds main bytes only, so its pages lie mainBytes apart: page 3 is at 6144 in the
    // file but at 6336 in the flat view. Files with spare bytes are handled in readSource and do
    // not get here.
    preadAll(fd_, source_.path, pageIndex * g_.mainBytes, page, g_.mainBytes);
    std::memset(page + g_.mainBytes, 0xFF, g_.spareBytes);
  }
}

void Image::read(uint64_t offset, uint8_t* dst, size_t len) const {
  readSource(offset, dst, len);
  // Overlays are applied in list order, so where two overlap the later one wins. They also show
  // beyond the end of the image.
  for (const LoadedOverlay& o : overlays_) {
    const uint64_t from = std::max(offset, o.offset);
    const uint64_t to = std::min(offset + len, o.offset + o.bytes.size());
    // Copies just the overlap. Reading 2000 bytes at 1000 with a 100-byte overlay at 2112 gives
    // the range 2112 to 2212, which lands at dst + 1112.
    if (from < to) std::memcpy(dst + (from - offset), o.bytes.data() + (from - o.offset), size_t(to - from));
  }
}

void Image::readSource(uint64_t offset, uint8_t* dst, size_t len) const {
  if (!source_.generated && source_.withSpare) {
    const uint64_t size = sizeBytes();
    // The first test keeps size - offset from wrapping round when the read starts past the end.
    const size_t inside = offset >= size ? 0 : size_t(std::min<uint64_t>(len, size - offset));
    preadAll(fd_, source_.path, offset, dst, inside);
    std::memset(dst + inside, 0xFF, len - inside);
    return;
  }
  while (len > 0) {
    const uint32_t pageBytes = g_.pageBytes();
    const uint64_t index = offset / pageBytes;
    const size_t column = size_t(offset % pageBytes);
    // Each turn stops at a page's end: 200 bytes from offset 2000 become 112 from page 0 and 88
    // from page 1.
    const size_t n = std::min<size_t>(len, pageBytes - column);
    // A whole page goes straight into the caller's buffer and leaves the kept page alone.
    if (column == 0 && n == pageBytes) {
      readPage(index, dst);
    } else {
      // Reads in pieces smaller than a page (a stream's units) make each
      // page once.
      if (partialIndex_ != index) {
        partial_.resize(pageBytes);
        readPage(index, partial_.data());
        partialIndex_ = index;
      }
      std::memcpy(dst, partial_.data() + column, n);
    }
    dst += n;
    offset += n;
    len -= n;
  }
}

std::string Image::describe() const {
  if (source_.generated) return "generated, " + std::to_string(blocks()) + " blocks";
  return source_.path + " (" + (source_.withSpare ? "pages with spare" : "data only, spare 0xFF") + ", " +
         std::to_string(pages_) + " pages)";
}

}  // namespace nandjob
