// "Datalight FlashFX Pro 3.3" (ID 0xCE): the top N = R + 2 blocks are the
// reserved area (R = "BB: max allowed", default floor(24 D / 1024), the bad
// blocks a socket may have); every listed bad block at or below D - R is
// replaced by the next good reserved block from the top, passing over the
// two header blocks (the socket's highest and second-highest good blocks).
// Logical block I - 2 goes to the second-highest one: the main area of its
// first pages carries the socket's header of L = 4 N + 48 bytes, then 0xFF
// (the spare areas and later pages are the image's):
//   0  "dBBM5.00"        8  u32 "Serial Number"   12 u32 12
//   16 u16 pages per block  18 u8 log2 of the main area (rounded up)  19 0
//   20 u16 N  22 u16 0   24 u32 D - N   28 u32 N   32 u32 1
//   36 u24 highest good block  39 0 x5
//   44 u32 CRC-32 (IEEE, reflected) of bytes 0 .. L - 1, these four zero
//   48 + 4 (k - 1), k = 1 .. N: block D - k: FFFFFFFF free, b (28 bits) it
//      replaces bad block b or is the bad block b, 10000000 | b a header
//      block
// All fields little-endian; a 16-bit device stores the first L bytes with
// every byte pair exchanged. Programming from the image is off for the
// reserved area but block I - 2. Settings: "BB: max allowed", "Serial
// Number".
#pragma once

#include "BadBlockMgr.h"

class BBMgrDatalight_v33 : public BadBlockMgr {
 public:
  BBMgrDatalight_v33(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api, u8 width,
                     u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset);
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  // I - 2: the second-highest good block; others the block or its
  // replacement. A failed socket gets no block.
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override { return m_img_blocks; }
  u32 NumBlocksReadGet() override { return m_img_blocks; }
  // The header pages per socket (the image page with the header's bytes in
  // its main area); every other page the image's.
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  void NewImageDataNotify() override {}
  ~BBMgrDatalight_v33() override;
  // 43: the four sockets' headers.
  virtual bool BMPBufferGenerate();

  static constexpr const char* m_spec_func_max_bad = "BB: max allowed";
  static constexpr const char* m_spec_func_serial = "Serial Number";
  static constexpr u32 kHeaderFixed = 48;
  static constexpr u32 kCrcOffset = 44;

  u32 m_ReservedAreaBlocks = 0;  // N
  u32 m_serial_number = 0;
  u32 m_header_len = 0;          // L
  u8* m_header_buf[kSockets] = {};
  u8* m_work_buf[kSockets] = {};
  u32 m_HeaderPhyBlock[kSockets];
  u32 m_HeaderPhyBlockNext[kSockets];

 protected:
  [[noreturn]] void Fail(u32 code, u16 line, const char* msg);
  // Header pages: page 0 to floor(L / M) of block I - 2.
  bool HeaderPage(u32 blk, u32 pg) const { return blk == m_img_blocks - 2 && pg <= m_header_len / m_mainarea_sz_bytes; }
  virtual const char* UnitFile() const { return "BBMgr_Datalight_v33"; }

 private:
  bool RejectSocket(int s, const char* line);
  u8 m_rejected = 0;
};
