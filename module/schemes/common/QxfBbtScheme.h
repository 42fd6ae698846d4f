// Skip with a bad-block table in the two highest good blocks of every
// socket: BBT0 (the last logical block) and BBT1 (the one before), each a
// header page ("BBT", copy number, 00 02 00 00, bad-block count) and a map
// page of two bits per block (11 good, 00 bad), pages 0-1, with one 16-bit
// line-parity word per 256 bytes (NAND_m_Ecc1Calculate) in spare bytes 0-15.
// The table pages live in the host work space (four pages a socket).
// Image blocks go onto each socket's good blocks from block 0; a partitioned
// variant replaces the layout hooks (Initialize's first part, MapImageBlocks,
// CarriesImage).
#pragma once

#include "BBMgr_Skip.h"

class QxfBbtScheme : public BBMgr_Skip {
 public:
  // The 14 arguments of BadBlockMgr, after the unit's file and class names
  // (error reports and the destructor's line).
  QxfBbtScheme(const char* file, const char* dtor_line, u32 dev_blocks, u32 img_blocks,
               u32 pages_per_blk, u32 blk_bad_max, u32 main_words, u32 spare_words,
               FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
               u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~QxfBbtScheme() override;

  // BadBlockMgr::Initialize, then InitializeTables.
  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  using BBMgr_Skip::BlockNumTranslate;
  u32 NumBlocksProgGet() override { return m_dev_blocks; }
  // Blocks between the image area and the table blocks have no physical
  // block: the engine gives them no data and reads nothing for them.
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  void NewDevicesNotify() override;
  bool BadBlocksReadNotify() override;

  // One word per 256 bytes of len into consecutive slots of ecc; the slot
  // after the last one written.
  static u16* NAND_m_Ecc1Calculate(const u8* data, u16* ecc, u32 len);
  // The word of one 256-byte chunk: P_0-P_10 in bits 0-10, Q_0 and Q_1 in
  // bits 12 and 13, bit 15 the parity of bits 1-10 and 13.
  static u16 Ecc1Word(const u8* chunk);

  static constexpr u32 kMapBlocks = 8192;  // two bits a block in 2048 bytes

  u32 m_main_bytes = 0;
  u32 m_page_bytes = 0;
  u32* m_blk_map[kSockets] = {};
  u8* m_workspace_p = nullptr;

 protected:
  // The table part of Initialize: geometry check, translation tables, the
  // two table blocks enabled and committed, the work space taken.
  void InitializeTables();
  // Logical blocks below the table area that carry image blocks.
  virtual u32 ImageArea() const { return m_dev_blocks - m_blk_bad_max; }
  // Fills m_blk_map (every entry 0xFFFFFFFF on entry) with the image
  // blocks' physical blocks and fails the sockets it cannot place.
  virtual void MapImageBlocks();
  // Whether logical block l (below the two table blocks) is programmed with
  // image data, so that its physical block must stay below the tables.
  virtual bool CarriesImage(u32 l) const { return l < m_img_blocks && l < ImageArea(); }
  // Fails DUT s with the line; true when no socket is left.
  bool FailSocket(int s, const char* line);

  const char* const m_file;
  bool m_none_left = false;

 private:
  u8* Page(int s, u32 copy, u32 pg) const { return m_workspace_p + (4 * s + 2 * copy + pg) * m_page_bytes; }
  void BuildTables(int s);
  const char* const m_dtor_line;
};
