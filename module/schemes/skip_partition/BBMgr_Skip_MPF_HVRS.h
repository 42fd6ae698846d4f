// "Skip MPF HVRS" (ID 0xED): the generic partition scheme with a bad-block
// list page and a status page per socket in the first four pages of image
// block 0, and the codes of those pages: a CRC-16 (polynomial 0x8005, initial
// 0x4F4E, MSB first, no reflection, no final XOR) and a BCH code over
// GF(2^13) (x^13 + x^4 + x^3 + x + 1), t = 8, 13 parity bytes per 512-byte
// sector. The code routines below are thin over the shared field, generator
// and remainder encoder of module/schemes/common/.
#pragma once

#include "PartitionSlotScheme.h"

// The encoder's parameter record, built by build_bch_encoder.
struct codeparams {
  u32 m;             // field degree, 13
  u32 two_t;         // 16
  u32 parity_bits;   // 104
  u32 two_t_plus_1;  // 17
  u32 t;             // 8
  u32 data_bits;     // 4096
  u32 code_bits;     // 4200
  u32 flag;          // 1
  u32 code_bytes;    // 525
  u32 data_bytes;    // 512
  u32 parity_bytes;  // 13
  u32 code_bytes_again;
  u32 data_bytes_again;
  u8 generator[13];  // coefficients of x^103 down to x^0, MSB first
  u32 table_entries;  // 256
  u32 entry_bytes;    // 13
  u32 bits_per_step;  // 8
  const u8* table;    // table_entries x entry_bytes: entry v = v(x) x^104 mod g(x)
  u32 field_order;    // 8191
};

// The decoder's record: set up beside the encoder's, not used by the scheme.
struct decparams {
  u32 m;
  u32 t;
  u32 field_order;
};

// The encoder's record; false (record untouched) for nothing.
bool build_bch_encoder(codeparams* cp);
// Both records.
bool initialize_BCH(codeparams* cp, decparams* dp);
// The cp->parity_bytes parity bytes of cp->data_bytes data bytes: the
// remainder of m(x) x^104 by g(x), m(x) the data bytes from bit 7 of the first
// as the highest power, written from the coefficient of x^103 down.
void bch_compute_checks(const codeparams* cp, const unsigned char* data, unsigned char* parity);
// The 13 parity bytes of one 512-byte sector.
void Compute512_ECC_TYPE_18(const unsigned char* data, unsigned char* parity);

// GF(2^13) with 0x201B: the product, alpha^i and a^n (a^0 = 1).
u32 gfmul_explicit(u32 a, u32 b);
u32 alphapower_explicit(u32 i);
u32 gfpow_explicit(u32 a, u32 n);
// dst[i] ^= src[i] for i < n.
void xor_chunks_n(unsigned char* dst, const unsigned char* src, u32 n);
// The n-byte number a (a[0] most significant) shifted left by `bits`, zeros
// shifted in; the limited form keeps only its low `keep_bits` bits.
void shift_chunkarray_left(unsigned char* a, u32 n, u32 bits);
void shift_chunkarray_left_limited(unsigned char* a, u32 n, u32 bits, u32 keep_bits);
// Table set-ups of other codes: only m = 13 is accepted, and its tables are
// the shared field's, so nothing is built.
bool make_gf_tables(u32 m);
bool make_gf_explicit(u32 m);
bool build_gf(u32 m);

class BBMgr_MPF_HVSR : public PartitionSchemeOf<BBMgr_MPF_HVSR> {
 public:
  static constexpr const char* kFile = "..\\BBMgr_Skip_MPF_HVRS.cpp";

  // Layout of the pages, byte offsets within a page.
  struct Pages {
    static constexpr u32 kMainBytes = 2048;
    static constexpr u32 kMinSpareBytes = 60;
    static constexpr u32 kMinWorkSpace = 16896;  // eight pages of 2112 bytes
    static constexpr u32 kPagesPerSocket = 2;
    static constexpr u32 kListPages = 3;  // block 0 pages 0-2; page 3 the status page
    static constexpr u32 kCountAt = 4;
    static constexpr u32 kListAt = 6;
    static constexpr u32 kMaxEntries = 1020;  // the list and its CRC end by byte 2047
    static constexpr u32 kStatusWordsAt = 6;  // 00 01, 00 01
    static constexpr u32 kZerosAt = 10, kZeros = 6;
    static constexpr u32 kZeros2At = 1266, kZeros2 = 4;
    static constexpr u32 kStatusCrcAt = 2020;
    static constexpr u32 kSectorBytes = 512;
    static constexpr u32 kSectors = 4;
    static constexpr u32 kParityAt = 4;  // spare byte of sector 0's parity
    static constexpr u32 kParityStep = 14;
    static constexpr u32 kParityBytes = 13;
  };

  using PartitionSchemeOf::PartitionSchemeOf;
  static SchemeLayout Layout();

  void Initialize() override;
  // Block 0 also maps to device block 0 when no used slot starts there.
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  bool BadBlocksReadNotify() override;
  int HasSpecialBBmark() override;
  u16* GetSpecialBBmark() override;
  ~BBMgr_MPF_HVSR() override;

  void PutWordIntoWorkspace(u16 w, u32 off);
  void SetWorkSpace_FF();
  // The CRC-16 of len bytes with its two bytes exchanged: stored big-endian
  // it puts the low byte first.
  u16 CalcCRC(const unsigned char* p, u32 len);
  // Parity of the four sectors of main into spare + 4 + 14k.
  void CalcECC(const unsigned char* main, unsigned char* spare);

  u32 m_main_bytes = m_dev_word_size * m_mainarea_sz_words;
  u32 m_spare_bytes = m_dev_word_size * m_spare_sz_words;
  u32 m_page_bytes = m_main_bytes + m_spare_bytes;
  u32 m_block_bytes = m_page_bytes * m_blk_pages;
  u32 m_work_space_size = 0;
  u8* m_work_space = nullptr;

 private:
  [[noreturn]] void Fail(u32 code, u16 line, const char* text);
  void BuildPages();
};
