// "Skip_MX31" (ID 0x86) on 2048 + 64-byte pages (four 528-byte sectors: 512
// data bytes, 16 spare bytes).
//   logical blocks   0 .. D - max - 1 skip from block 0 (D - max - 4 up not
//                    programmed: the room of the two mappings); the last
//                    four on the four highest good blocks of each socket
//   template         0x4200 bytes (pages 0-7) from the start of image block
//                    D - 4, in the host work space, socket s's copy at
//                    0x4200 x (s + 1) (84,480 bytes in all)
//   pages 0-7 of the last four blocks   the socket's copy: descriptor field
//                    52 = its block of logical D - max - 4, 68 = its bad
//                    count, entry blocks translated (DpsDescriptor.h); in
//                    sectors 0-11 (pages 0-2) the 24-bit sector code of bytes
//                    0-511 at 518-520 and the 10-bit code of spare bytes
//                    512-514 at 521-522, least significant byte first
// Settings: "Bad Block Marker Offset" 1 = the factory mark at spare byte 48
// (2048-word main areas only).
#include "BBMgr_Skip_MX31.h"

#include "LM_Phapi.h"
#include "NfcHamming.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_MX31";
constexpr u32 kCodedSectors = 12;
constexpr u32 kSectorCodeAt = 518;
constexpr u32 kSpareCodeAt = 521;
constexpr u32 kMarkOffset48 = 48;

constexpr DpsDescriptorSkip::Layout kLayout = {2048, 64, 528, 8, kFile};

}  // namespace

void BBMgr_Skip_MX31::parity_code(unsigned char b, unsigned long* out) {
  unsigned long all = 0;
  for (int k = 0; k < 8; ++k) {
    out[k] = b >> k & 1u;
    all ^= out[k];
  }
  out[8] = all;
}

unsigned long BBMgr_Skip_MX31::make_ecc_512byte(unsigned char* sector) {
  return nfc_hamming::SectorCode(line_parity::OfBytes(sector, 512));
}

unsigned long BBMgr_Skip_MX31::make_ecc_3byte(unsigned char* spare) {
  return nfc_hamming::SpareCodeOf3(spare);
}

BBMgr_Skip_MX31::BBMgr_Skip_MX31(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                 u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                 u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                 u32 bb_mark_offset)
    : DpsDescriptorSkip(kLayout, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                        width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {
  u32 offset = 0;
  if (m_prog_api_p->SpecialFeatureGet(kSettingMarkOffset, &offset) && offset == 1) {
    if (m_mainarea_sz_words != 2048)
      Fail(ALG_ERR_ALGORITHM, __LINE__, "Invalid setting for \"BB Marker Offset\"");
    m_bb_mark_offset = kMarkOffset48;
  }
}

BBMgr_Skip_MX31::~BBMgr_Skip_MX31() { ose::dbgwrite("BBMgr_Skip_MX31: dtor\n"); }

void BBMgr_Skip_MX31::Initialize() {
  BadBlockMgr::Initialize();
  // The copies are 528-byte sectors of 2112-byte pages.
  if (!HasLayoutPages())
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Only 2048 + 64 bytes page devices supported by this BBM");
  AllocateMaps(kFile);
  const u64 room = static_cast<u64>(m_blk_bad_max) + dps::kDescriptorBlocks;
  const u32 unprogrammed = m_dev_blocks > room ? static_cast<u32>(m_dev_blocks - room) : 0;
  const u32 last_four = m_dev_blocks > dps::kDescriptorBlocks ? m_dev_blocks - dps::kDescriptorBlocks : 0;
  for (u32 b = 0; b < m_dev_blocks; ++b)
    m_prog_api_p->SectorEnableSet(1, b, b < unprogrammed || b >= last_four);
  m_prog_api_p->SectorTableUpdate();
  LoadTemplate();
}

void BBMgr_Skip_MX31::WrongSignature() { Fail(ALG_ERR_DEVICE, __LINE__, nullptr); }

void BBMgr_Skip_MX31::FinishCopy(u8* copy, int) {
  for (u32 n = 0; n < kCodedSectors; ++n) {
    u8* sector = copy + n * m_layout.sectorBytes;
    const u32 code = nfc_hamming::SectorCode(line_parity::OfBytes(sector, dps::kSectorData));
    const u32 spare = nfc_hamming::SpareCodeOf3(sector + dps::kSectorData);
    sector[kSectorCodeAt] = static_cast<u8>(code);
    sector[kSectorCodeAt + 1] = static_cast<u8>(code >> 8);
    sector[kSectorCodeAt + 2] = static_cast<u8>(code >> 16);
    sector[kSpareCodeAt] = static_cast<u8>(spare);
    sector[kSpareCodeAt + 1] = static_cast<u8>(spare >> 8);
  }
}

BadBlockMgr* BBMgr_Skip_MX31::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Skip_MX31>(p); }

BB_SCHEME_REGISTRATION("Skip_MX31", "BBMgr_Skip_MX31", 0x86, BBMgr_Skip_MX31::Construct);
