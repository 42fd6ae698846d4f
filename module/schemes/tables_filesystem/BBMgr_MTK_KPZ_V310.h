// "MTK KPZ/RN4/TB7 Style V310" (ID 0xE8): an IM-file image laid out per
// socket (boot area, code images in control-table order, file-system
// regions), its control pages patched with each socket's positions, every
// built page converted to 528-byte sectors with a 4-bit BCH code; a remarked
// dummy block on each socket's highest good block.
#pragma once

#include <vector>

#include "MtkFtlScheme.h"
#include "types.h"

class BBMgr_MTK_KPZ_V310 : public MtkFtlScheme {
 public:
  static constexpr u32 kSectorBytes = 528;
  static constexpr u32 kMessageBytes = 520;  // 512 data bytes and spare bytes 0-7
  static constexpr u32 kParityBits = 52;

  // One record of the boot image and image tables.
  struct tImage {
    u32 start, count, flags, reserve;
  };
  // A file-system region as the image describes it.
  struct Region {
    u32 image;  // index among the file-system images
    u32 first;  // its first block
    u32 mapBlkOffset, groupNum, physicalBlkNum, dataBlkNum, rvdBlkStartAddr, mappingTableSize;
    u32 mapBlocks;  // M
    std::vector<u32> entries;
    u32 MapStart() const { return first + mapBlkOffset; }
    u32 DataStart() const { return MapStart() + mapBlocks; }
  };
  struct Range {
    u32 first, end, last;  // boot: first, end, last page; code: first, last reserved, last used page
  };
  struct Socket {
    std::vector<u32> position;
    std::vector<u8> used;
    std::vector<Range> boot, code;
    std::vector<std::vector<u8>> fsMap;  // per region: its map blocks' pages, as stored
    std::vector<u32> fsBytes;            // per block: bytes of rebuilt map data it carries
    u32 bootStart = 0, bootEnd = 0, p0 = 0, code0Last = 0;
  };

  BBMgr_MTK_KPZ_V310(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                     u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                     u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset);
  ~BBMgr_MTK_KPZ_V310() override;

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  using BBMgr_Skip::BlockNumTranslate;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  void NewDevicesNotify() override;
  bool BadBlocksReadNotify() override;
  int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
  int BB_MarkQueryPage(int i, int blk, int& pg, u16* data, u16* mask) override;
  u16 BB_MarkAnalyzePageResult(int i, int blk, u16* res) override;
  int BB_MarkGetNumPages(int) override { return 2; }
  int BB_GetBadBlockInfo(u8* table) override;

  // The parity of one sector placed in its spare bytes 8-13 and the low four
  // bits of 14 (r_51 at bit 0 of spare byte 8 on); the other bits stay.
  static void make_ecc_512_4bit_v31(unsigned char* sector);
  // The encoder's tables are built once for the process: Init prepares
  // them, DeInit has nothing to release.
  static bool BCHECC_Init();
  static void BCHECC_DeInit() {}
  // The 52 parity bits of a 520-byte message, packed as they are placed
  // (7 bytes, the last one's high four bits zero).
  static void BCHECC_Encode(const unsigned char* message, unsigned char* parity);
  // r(x) = u(x) x^52 mod g(x), u_0 = bit 0 of message byte 0 the highest
  // power; bit i of the result = r_i.
  static u64 bch_encoder_hw(const unsigned char* message);

  // Image layout (main area, then spare area) to 528-byte sectors.
  void ConvertFormat(u8* dst, const u8* src) const;

  std::vector<tImage> m_bootImages, m_images;
  u32 m_codeImageCnt = 0, m_fsImageCnt = 0;
  std::vector<u32> m_ctrl;  // m_ctrlInfo.phyBlkIdx
  int m_uImage = -1;
  bool m_bImage = false;
  std::vector<Region> m_regions;
  Socket m_socket[kSockets];
  u8* m_work_page = nullptr;
  u8* m_mark_result[2] = {};
  char m_rmark_text[15] = {};
  bool m_have_text = false;
  u16 m_bi = 0x1234;

 private:
  [[noreturn]] void ImFileError(u16 line);
  void GetImageData(u64 offset, u8* out, u32 n, bool skipSpare);
  u32 ImageWord(u64 offset, bool skipSpare);
  void InitFSData();
  void Put32(u8* page, u32 offset, u32 v) const;
  u32 Get32(const u8* page, u32 offset) const;
  void Put16(u8* page, u32 offset, u32 v);
  // Fails socket s with "Not enough blocks on SKT %d \n"; false when no
  // socket is left.
  bool NotEnough(int s);
  bool BadBlockOverNum(int s, const tImage& image);
  // Moves c on to the next control position whose block is not used; false
  // past the control table.
  bool FreeSlot(const Socket& k, u32& c) const;
  bool MakeLastGoodBlockTable(int s);
  bool MakeBootRemapTable(int s);
  bool MakeCodeRemapTable(int s);
  bool MakeFSRemapTable(int s);
  void MakeBRLYTPage(u8* page, int s) const;
  void MakeCBRPage(u8* page, int s) const;
  void MakeListPage(u8* page, int s) const;
  void MakeSpacePage(u8* page, int s) const;
  bool MakeMappingTablePage(u8* page, int s, u32 image, u32 pg) const;
  u32 PageBlocks(u32 page) const { return page / m_blk_pages; }
  bool IsU(u32 u) const { return static_cast<int>(u) == m_uImage; }
  bool IsB(u32 u) const { return m_bImage && u + 1 == m_codeImageCnt; }

  int m_fs_region_at = -1;  // the region found at page 0 of the block being handed out
  u32 m_fs_region_block = 0xFFFFFFFF;
};
