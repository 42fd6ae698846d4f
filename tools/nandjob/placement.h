// Where the image blocks of a job's program windows went, per socket: the
// host sees every page a program stores on each socket's device while it
// offers a window, and traces it to the window's image page with the same
// main-area bytes (any block, any page: a scheme may place a block
// anywhere). A page whose main-area bytes are no image page's, but are at
// least half made of runs of the bytes of the page of that number of the
// block the engine asked the program map about last (the block it is
// programming), wherever they stand in the page, is that block written
// transformed (codes, a header, swapped or inverted bytes, another
// layout), or of the block outside the window asked about or fetched last
// (a scheme may fetch a block of another window, e.g. a table block
// programmed first, or one it writes in place of a block of the window);
// other pages are the scheme's own (tables, headers). An image block with
// data (not all 0xFF) that no page of a socket came from was put on no
// block of that socket: left out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nandjob {

class Placement {
 public:
  // Page layout of the image and the devices.
  Placement(uint32_t mainBytes, uint32_t pageBytes, uint32_t pagesPerBlock);

  // A program window of blocks [first, first + blocks) of the image, held
  // in window until windowDone().
  void window(const uint8_t* window, uint32_t first, uint32_t blocks);
  // The window's program ended; passed: it returned success (the blocks of
  // a failed window are not judged).
  void windowDone(bool passed);
  // Reads the page (pageBytes) of an image block outside the running window.
  using PageReader = std::function<void(uint32_t block, uint32_t page, uint8_t* to)>;
  void imagePages(PageReader read) { read_ = std::move(read); }
  // The engine asked the program map about this block.
  void asked(uint32_t block);
  // The scheme read the image at this block, outside the running window
  // (one it writes in place of a window's block, without asking the
  // program map about it).
  void fetched(uint32_t block);
  // A program stored this page (pageBytes) on the socket (index 0-3), at
  // this page of its device block.
  void programmed(unsigned socketIndex, uint32_t pageInBlock, const uint8_t* page);

  // The image blocks with data of the windows that passed that reached no
  // block of the socket, as ranges (first, last).
  std::vector<std::pair<uint32_t, uint32_t>> leftOut(unsigned socketIndex) const;

 private:
  // The distinct main-area contents of the window's pages with data, each
  // once however many pages hold it (an image of equal pages costs one
  // comparison a stored page), by key.
  struct Content {
    uint32_t page;                 // the first page holding it, in the window
    std::vector<uint32_t> blocks;  // the image blocks holding it, ascending
  };

  uint64_t key(const uint8_t* page) const;
  // The content of the window with this page's main-area bytes (of key k),
  // or nullptr.
  const Content* find(uint64_t k, const uint8_t* page) const;
  // Page b is page a written transformed (main areas compared).
  bool similar(const uint8_t* a, const uint8_t* b);
  void mark(unsigned socketIndex, uint32_t block);

  uint32_t mainBytes_, pageBytes_, pagesPerBlock_;
  const uint8_t* window_ = nullptr;
  uint32_t first_ = 0, blocks_ = 0;
  uint32_t current_ = UINT32_MAX;  // the block asked about last, in the window
  uint32_t outside_ = UINT32_MAX;  // and outside it, or fetched outside it
  PageReader read_;
  std::vector<uint8_t> outsidePage_;
  // The 4-byte pieces of an image page at every offset, by hash (0: none).
  std::vector<uint64_t> pieceTable_;
  // The image page a stored page traced to last (UINT32_MAX: none), its
  // block, and the block asked about then.
  uint32_t lastIndex_ = UINT32_MAX, lastBlock_ = 0, lastCurrent_ = UINT32_MAX;
  std::vector<Content> contents_;
  std::unordered_multimap<uint64_t, uint32_t> index_;  // key: index in contents_
  // By image block: holds data and was in a window that passed; reached
  // per socket (also in the running window).
  std::vector<bool> data_, judged_;
  std::array<std::vector<bool>, 4> reached_;
  std::vector<bool> windowData_;
};

}  // namespace nandjob
