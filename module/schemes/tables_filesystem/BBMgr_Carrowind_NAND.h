// "Carrowind NAND" (ID 0xAE): the table-block scheme of its unit, and
// ECC_Hamming_3BYTE, the spare code of its table pages.
#pragma once

#include "BBMarkCodeList.h"
#include "BadBlockMgr.h"

class BBMgr_Carrowind_NAND : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_Carrowind_NAND() override;

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_special_mark.Codes(); }

  virtual void MapTableGenerate();
  // The (index + 1)-th good block up from the reserve's start on DUT socket.
  virtual u32 FindReplacement(u32 block, u32 index, int socket);
  virtual void UPDATE_BBT(u32 block, u8* bbt);
  virtual void UPDATE_BBM(u32 block, u8* bbm, u32 replacement);
  virtual void InsertTableMarker(u32 block, u8* page);

  // Three bytes over 512 bytes taken as 256 16-bit words (wordSize 1: the
  // little-endian byte pairs of an 8-bit device; 2: the words of a 16-bit
  // page buffer, high byte first): Q0-Q7, P0-P7, Q8-Q11 | P8-P11 << 4.
  static void ECC_Hamming_3BYTE(const u8* data, u8* ecc, u32 wordSize);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Carrowind_NAND>(p); }

  static constexpr const char* NFI_MARKER = "fN0i";
  static constexpr const char* BBT0_MARKER = "bB0t";
  static constexpr const char* BBT1_MARKER = "t1Bb";
  static constexpr const char* BBM0_MARKER = "bB0m";
  static constexpr const char* BBM1_MARKER = "m1Bb";

  u16 m_marker_len = 4;
  u8* m_blank_page = nullptr;
  u32 m_bbt_pages = 0;
  u32 m_bbm_pages = 0;
  u8* m_bbt_buf[kSockets] = {};
  u8* m_bbm_buf[kSockets] = {};
  SpecialBBMarkList m_special_mark;

 private:
  u32 ReserveStart() const { return m_dev_blocks - m_blk_bad_max - 5; }
  u32 TableStart() { return NumBlocksProgGet() - 5; }
  [[noreturn]] void Refuse(u32 code, u16 line, const char* text);
  void FreeBuffers();
};
