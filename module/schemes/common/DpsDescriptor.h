// The DPS boot descriptor that an image for an i.MX target carries, and the
// skip engine that places a per-socket patched copy of it in the last four
// blocks of each socket.
//
// Descriptor (little-endian words; every other byte is the image's):
//   offset 0            signature B1 B1 0D 40
//   offset 52           block number (the first block after the image area)
//   offset 68           the socket's listed bad-block count
//   offset 96 + 48 j    entry j (j = 0-15): kind at +4 (255 = empty), block
//                       number at +8
// The descriptor lies in sectors of 512 data bytes and a spare part (16
// bytes on 2048 + 64 pages, 26 on 4096 + 224 pages): descriptor offset L is
// page byte L below 512 and L + spare part above.
//
// The engine (Skip_MX31, Skip_MX51): a template of whole pages is read from
// the start of the image's fourth-last block into the host work space, with
// one copy per socket after it; the logical blocks map by the two-part map
// (LastBlocksMap.h). After each scan, the copy of socket s gets field 52 =
// its block of logical D - max - 4, field 68 = its bad-block count and, for
// each entry whose kind is not 255, the block of the template's block number
// (a number at or past the device end is kept); the scheme then finishes the
// copy (its sector codes). The first pages of the last four logical blocks
// are the socket's copy.
#pragma once

#include "LastBlocksMap.h"
#include "WordLoad.h"

namespace dps {

constexpr u8 kSignature[4] = {0xB1, 0xB1, 0x0D, 0x40};
constexpr u32 kBlockField = 52;
constexpr u32 kBadCountField = 68;
constexpr u32 kEntries = 16;
constexpr u32 kFirstEntry = 96;
constexpr u32 kEntryBytes = 48;
constexpr u32 kEntryKind = 4;
constexpr u32 kEntryBlock = 8;
constexpr u32 kEmptyKind = 255;
constexpr u32 kSectorData = 512;
constexpr u32 kDescriptorBlocks = 4;

// Page byte of descriptor offset L, with `gap` spare bytes after each
// sector's data.
constexpr u32 PageByte(u32 offset, u32 gap) { return offset < kSectorData ? offset : offset + gap; }
constexpr u32 EntryKindByte(u32 j, u32 gap) { return PageByte(kFirstEntry + kEntryBytes * j + kEntryKind, gap); }
constexpr u32 EntryBlockByte(u32 j, u32 gap) { return PageByte(kFirstEntry + kEntryBytes * j + kEntryBlock, gap); }

inline u32 Load32(const u8* p) { return GetLe32(p); }
inline void Store32(u8* p, u32 v) { PutLe32(p, v); }

// Index of the first signature byte that differs; 4 when all match.
u32 SignatureMismatch(const u8* page);

}  // namespace dps

class DpsDescriptorSkip : public LastBlocksMapSkip {
 public:
  // What the schemes vary.
  struct Layout {
    u32 mainBytes;    // the only page geometry the layout fits
    u32 spareBytes;
    u32 sectorBytes;  // 512 data bytes and the sector's spare part
    u32 copyPages;    // pages of the template and of each copy
    const char* file; // the unit of the error reports
  };

  DpsDescriptorSkip(const Layout& layout, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                    u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                    u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);

  // Page pg < copyPages of the last four logical blocks: socket s's copy
  // (DATA_PER_SOCKET); other pages the image's.
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  // Base, then fresh copies from the template.
  void NewDevicesNotify() override;
  // Base (its nonzero answer at once), then the maps and the patched copies.
  bool BadBlocksReadNotify() override;

  u32 CopyBytes() const { return m_layout.copyPages * m_page_sz_bytes; }
  // The socket's copy, or the template (dut -1).
  u8* Copy(int dut) const { return m_work + static_cast<size_t>(CopyBytes()) * static_cast<size_t>(dut + 1); }
  u32 EntryKind(u32 j) const { return m_entry_kind[j]; }
  u32 EntryBlock(u32 j) const { return m_entry_block[j]; }

 protected:
  // The Initialize steps after the program enables: the work space (error
  // 545 when it cannot hold the template and four copies), the template
  // (error 40 when the image is short of it), its signature and entries.
  // The scheme has checked the page geometry.
  void LoadTemplate();
  // The template's signature is wrong: the scheme reports (never returns).
  [[noreturn]] virtual void WrongSignature() = 0;
  // After the common fields: the scheme's own fields and sector codes.
  virtual void FinishCopy(u8* copy, int dut) = 0;
  bool HasLayoutPages() const {
    return m_mainarea_sz_bytes == m_layout.mainBytes && m_spare_sz_bytes == m_layout.spareBytes;
  }
  [[noreturn]] void Fail(u32 code, u16 line, const char* text);

  Layout m_layout;
  u8* m_work = nullptr;
  u32 m_entry_kind[dps::kEntries] = {};
  u32 m_entry_block[dps::kEntries] = {};
};
