// What the MTK FTL schemes share as schemes: the per-socket block maps and
// page buffers, the translation through them (an unmapped block goes to the
// last block), the program range, checked host allocations and the FMD 4.x
// mapping of all four sockets.
#pragma once

#include <cstring>
#include <vector>

#include "MtkFtlMap.h"
#include "schemes/skip_partition/BBMgr_Qualcomm.h"

class MtkFtlScheme : public BBMgr_Qualcomm {
 public:
  // className: the debug texts; file: the unit of the error reports;
  // logUnmapped: a debug line for each unmapped block translated.
  MtkFtlScheme(const char* className, const char* file, bool logUnmapped, u32 dev_blocks, u32 img_blocks,
               u32 pages_per_blk, u32 blk_bad_max, u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
               u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~MtkFtlScheme() override;

  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  using BBMgr_Skip::BlockNumTranslate;
  // Device blocks - m_blk_bad_max.
  u32 NumBlocksProgGet() override { return ProgramEnd(); }

  u32* m_dwBlockMap[kSockets] = {};
  u8* m_page_buf[kSockets] = {};
  u32* m_BadBlksInRegion[kSockets] = {};

 protected:
  [[noreturn]] void Fail(u16 line, const char* text);
  // count items from the host, filled with fill; 553 when refused.
  template <typename T>
  T* Alloc(T*& p, size_t count, u8 fill) {
    const u64 bytes = u64{count ? count : 1} * sizeof(T);
    if (bytes > 0xFFFFFFFFu) Fail(__LINE__, "Memory allocation failed.");
    p = static_cast<T*>(m_prog_api_p->Malloc(static_cast<u32>(bytes)));
    if (p == nullptr) Fail(__LINE__, "Memory allocation failed.");
    std::memset(static_cast<void*>(p), fill, static_cast<size_t>(bytes));
    return p;
  }
  // Frees the buffers above.
  void FreeMaps();
  u32 ProgramEnd() const { return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0; }
  std::vector<u32> Listed(int s) const;
  // The socket's number as its lines show it ("DUT%d").
  static int Dut(int s) { return static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)); }
  // Builds every socket's FMD 4.x maps into the buffers above and fails the
  // sockets that cannot be placed; true when no socket is left.
  bool MapAllFmd4(const mtk_ftl::Fmd4Layout& layout);

  const char* m_class;
  const char* m_file;
  // MapAllFmd4 writes a debug line for each pattern block it maps.
  bool m_patternLines = false;

 private:
  bool m_logUnmapped;
};
