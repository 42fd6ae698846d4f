// The image the host holds for a job: whole pages of the device's main and
// spare bytes (2112 a page on this build's device), read by image byte offset as the host's image reads and
// windows do. Three sources: a file of whole pages, a file of data only (its
// spare bytes read 0xFF) or a generated pattern; the job's overlays (small
// files read once) then replace the bytes they cover.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "job.h"

namespace nandjob {

class Image {
 public:
  // Opens a file image and reads the overlays; throws Error when one of
  // them cannot be read.
  explicit Image(const ImageSpec& imageSpec);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  uint64_t pages() const { return pages_; }
  uint64_t sizeBytes() const { return pages_ * g_.pageBytes(); }
  uint32_t blocks() const { return uint32_t((pages_ + g_.pagesPerBlock - 1) / g_.pagesPerBlock); }
  // Copies len bytes from image offset into dst. Bytes past the image read
  // 0xFF, as erased flash does. Throws Error when the file cannot be read.
  void read(uint64_t offset, uint8_t* dst, size_t len) const;
  // For the report: "generated, 4096 blocks" or the file and its layout.
  std::string describe() const;

  // The generated pattern's page (the geometry's page bytes) at an image
  // page index: data that differs from page to page and keeps the bad-block
  // mark byte (spare byte 0) and its neighbour at 0xFF.
  static void generatedPage(const nand::Geometry& g, uint64_t pageIndex, uint8_t* page);
  // The same on this build's device.
  static void generatedPage(uint64_t pageIndex, uint8_t* page) { generatedPage(nand::Geometry(), pageIndex, page); }

 private:
  void readPage(uint64_t pageIndex, uint8_t* page) const;
  void readSource(uint64_t offset, uint8_t* dst, size_t len) const;

  struct LoadedOverlay {
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };

  ImageSpec source_;
  const nand::Geometry& g_ = source_.geometry;
  int fd_ = -1;
  uint64_t pages_ = 0;
  // The page a read in pieces last made.
  mutable std::vector<uint8_t> partial_;
  mutable uint64_t partialIndex_ = UINT64_MAX;
  std::vector<LoadedOverlay> overlays_;
};

}  // namespace nandjob
