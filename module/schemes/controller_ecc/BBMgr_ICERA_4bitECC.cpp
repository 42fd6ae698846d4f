// "BBM ICERA 4bit ECC" (ID 0xF0): header copies, boot code copies and up to
// five file-system partitions as IceraScheme.h lays them out, the header
// also holding at bytes 56-59 the socket's block of logical H + 4 B - 1 (the
// last block of boot copy 4). Header and bitmap pages are cut into page
// bytes / 528 fragments, 528 bytes each but the last (520 bytes, ending where
// its code begins); fragment j's 52-bit BCH parity (t = 4 over GF(2^13) with
// x^13 + x^10 + x^8 + x^7 + x^5 + x^3 + x^2 + x + 1) is stored as two
// little-endian words (register bits 0-31, 32-51) at page bytes main + 16 j
// + 8 to + 15, in the device's byte order. The codes are computed in
// fragment order over the bytes as they stand, so the last fragment also
// covers the codes before it. The read-back compares whole spare areas.
// Settings: those of "BBM ICERA".
#include "BBMgr_ICERA_4bitECC.h"

#include <cstring>

#include "BinaryRemainder.h"
#include "LM_Phapi.h"
#include "WordLoad.h"

namespace {

const char kFile[] = "BBMgr_ICERA_4bitECC";
constexpr IceraScheme::Variant kVariant = {"BBMgr_ICERA_4bitECC", kFile, true};
constexpr u32 kLastFragmentBytes = 520;

constexpr unsigned kFieldPoly = 0x25AF;
constexpr unsigned kLongestMessageBits = 8139;

// Bits enter from bit 0 of each byte: the reflected register, whose bit k
// holds r_(51-k).
const BinaryRemainder<1>& Code() {
  static const BinaryRemainder<1> code(
      BinaryGenerator(BinaryGaloisField(13, kFieldPoly), ExponentsUpTo(8)), true);
  return code;
}

}  // namespace

void BBMgr_ICERA_4bitECC::CalculateParity(unsigned int* words, int len, unsigned int* out) {
  u32 bits = 0;
  if (len > 0) {
    const u64 wanted = static_cast<u64>(len) * 8;
    bits = wanted >= kLongestMessageBits ? kLongestMessageBits
                                         : static_cast<u32>((wanted + 31) / 32 * 32);
  }
  // Two words make the next 64 bits, the first word's bit 0 first; the last
  // bits, past the whole pairs, go a byte at a time.
  const BinaryRemainder<1>& code = Code();
  BinaryRemainder<1>::Register r;
  u32 w = 0;
  for (; 64 * (w / 2 + 1) <= bits; w += 2) {
    code.FeedChunk(r, static_cast<u64>(words[w]) | static_cast<u64>(words[w + 1]) << 32);
  }
  for (u32 fed = 32 * w; fed < bits; fed += 8) {
    const u32 byte = words[fed / 32] >> (fed % 32) & 0xFF;
    code.FeedBits(r, byte, bits - fed < 8 ? bits - fed : 8);
  }
  const BinaryPoly rem = code.Remainder(r);
  u64 reg = 0;
  for (u32 k = 0; k < 52; ++k) reg |= static_cast<u64>(rem.Coefficient(51 - k)) << k;
  out[0] = static_cast<unsigned int>(reg & 0xFFFFFFFF);
  out[1] = static_cast<unsigned int>(reg >> 32);
}

BBMgr_ICERA_4bitECC::BBMgr_ICERA_4bitECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                         u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                                         u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                                         u32 dev_max_bytes, u32 bb_mark_offset)
    : IceraScheme(kVariant, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                  die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {}

u32 BBMgr_ICERA_4bitECC::CalculateChecksumI4(const u8* data, u32 n) { return icera::Checksum56(data, n); }

void BBMgr_ICERA_4bitECC::Calculate4bitECC(u8* page) {
  BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
  const u32 fragments = m_page_sz_bytes / icera::kFragmentBytes;
  unsigned int words[icera::kFragmentBytes / 4];
  for (u32 j = 0; j < fragments; ++j) {
    const u32 at = m_mainarea_sz_bytes + 16 * j + icera::kCodeInFragmentSpare;
    if (at + 8 > m_page_sz_bytes) break;
    const u32 len = j + 1 == fragments ? kLastFragmentBytes : icera::kFragmentBytes;
    const u8* fragment = page + icera::kFragmentBytes * j;
    for (u32 w = 0; w < len / 4; ++w) words[w] = GetLe32(fragment + 4 * w);
    unsigned int out[2];
    CalculateParity(words, static_cast<int>(len), out);
    PutLe32(page + at, out[0]);
    PutLe32(page + at + 4, out[1]);
  }
  BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
}

bool BBMgr_ICERA_4bitECC::FragmentCodesMatch(u8* page, int dut, int) {
  u8* saved = static_cast<u8*>(m_prog_api_p->Malloc(m_spare_sz_bytes));
  if (saved == nullptr) m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "No Enough memory allocated\n");
  u8* scratch = m_header_buf[dut];
  std::memcpy(scratch, page, m_page_sz_bytes);
  std::memcpy(saved, scratch + m_mainarea_sz_bytes, m_spare_sz_bytes);
  Calculate4bitECC(scratch);
  const bool same = std::memcmp(saved, scratch + m_mainarea_sz_bytes, m_spare_sz_bytes) == 0;
  m_prog_api_p->Free(saved);
  return same;
}

BadBlockMgr* BBMgr_ICERA_4bitECC::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_ICERA_4bitECC>(p); }

BB_SCHEME_REGISTRATION("BBM ICERA 4bit ECC", "BBMgr_ICERA_4bitECC", 0xF0, BBMgr_ICERA_4bitECC::Construct);
