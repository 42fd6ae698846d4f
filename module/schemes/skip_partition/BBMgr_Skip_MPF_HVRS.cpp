// "Skip MPF HVRS" (ID 0xED). Settings: "QMP Partition N Start", "... End",
// "... Length", "... Attribute" for N = 1 to 16, all required (Start
// 0xFFFFFFFF = slot unused; the Attribute changes nothing). Needs pages of
// 2048 main bytes with at least 60 spare bytes and a host work space of at
// least 16896 bytes and eight pages.
//
// On the device, per socket: slot N's image blocks Start to Start + Length - 1
// on the slot's good blocks from Start on; image block 0 (device block 0 when
// no slot starts there) gets in pages 0-2 the socket's bad-block list page
// and in page 3 its status page; pages 4 and up are the image's.
//   list page    0  BA DD B1 0C
//                4  n, the socket's listed bad blocks, big-endian
//                6  n blocks, low 16 bits each, big-endian, ascending
//           6 + 2n  CRC-16 of bytes 0 .. 5 + 2n, low byte first
//   status page  0  "STAT", 4 n, 6 00 01, 8 00 01, 10-15 zeros,
//                   1266-1269 zeros, 2020 CRC-16 of bytes 0-2019 low byte first
//   both pages: 0xFF elsewhere in the main area; spare bytes 2048 + 4 + 14k
//   (k = 0-3) the 13 BCH parity bytes of main bytes 512k .. 512k + 511, the
//   other spare bytes 0xFF.
// Program map: every block disabled, block 0 and each slot's data range
// enabled, one commit. Shortage line "... on DUT%d "; no special mark.
#include "BBMgr_Skip_MPF_HVRS.h"

#include <cstdlib>
#include <cstring>

#include "BinaryRemainder.h"
#include "Crc.h"
#include "LM_Phapi.h"
#include "ose.h"

namespace {

constexpr u32 kFieldDegree = 13;
constexpr u32 kFieldPoly = 0x201B;
constexpr u32 kT = 8;
constexpr u32 kParityBits = 104;
constexpr u32 kParityBytes = 13;
constexpr u32 kDataBytes = 512;
constexpr u32 kTableEntries = 256;

constexpr Crc::Params kCrcParams = {16, 0x8005u, 0x4F4Eu, false, false, 0};
constexpr u8 kMagic[4] = {0xBA, 0xDD, 0xB1, 0x0C};
constexpr u8 kStat[4] = {'S', 'T', 'A', 'T'};

const BinaryGaloisField& Field() {
  static const BinaryGaloisField field(kFieldDegree, kFieldPoly);
  return field;
}

const BinaryPoly& Generator() {
  static const BinaryPoly g = BinaryGenerator(Field(), ExponentsUpTo(2 * kT));
  return g;
}

const BinaryRemainder<2>& Encoder() {
  static const BinaryRemainder<2> enc(Generator(), false);
  return enc;
}

// The coefficients of x^103 down to x^0, eight a byte, MSB first.
void PackParity(const BinaryPoly& p, u8* out) {
  for (u32 q = 0; q < kParityBytes; ++q) {
    const u32 low = kParityBits - 8 - 8 * q;
    out[q] = static_cast<u8>(p.w[low / 64] >> (low % 64) & 0xFF);
  }
}

const u8* Table() {
  static const struct Rows {
    u8 row[kTableEntries][kParityBytes];
    Rows() {
      for (u32 v = 0; v < kTableEntries; ++v) {
        BinaryRemainder<2>::Register r;
        const u8 byte = static_cast<u8>(v);
        Encoder().Feed(r, &byte, 1);
        PackParity(Encoder().Remainder(r), row[v]);
      }
    }
  } rows;
  return &rows.row[0][0];
}

const Crc& Crc16() {
  static const Crc crc(kCrcParams);
  return crc;
}

}  // namespace

bool build_bch_encoder(codeparams* cp) {
  if (cp == nullptr) return false;
  cp->m = kFieldDegree;
  cp->two_t = 2 * kT;
  cp->parity_bits = kParityBits;
  cp->two_t_plus_1 = 2 * kT + 1;
  cp->t = kT;
  cp->data_bits = 8 * kDataBytes;
  cp->code_bits = 8 * kDataBytes + kParityBits;
  cp->flag = 1;
  cp->code_bytes = kDataBytes + kParityBytes;
  cp->data_bytes = kDataBytes;
  cp->parity_bytes = kParityBytes;
  cp->code_bytes_again = cp->code_bytes;
  cp->data_bytes_again = cp->data_bytes;
  PackParity(Generator(), cp->generator);
  cp->table_entries = kTableEntries;
  cp->entry_bytes = kParityBytes;
  cp->bits_per_step = 8;
  cp->table = Table();
  cp->field_order = Field().Size() - 1;
  return true;
}

bool initialize_BCH(codeparams* cp, decparams* dp) {
  if (dp == nullptr || !build_bch_encoder(cp)) return false;
  dp->m = kFieldDegree;
  dp->t = kT;
  dp->field_order = Field().Size() - 1;
  return true;
}

void bch_compute_checks(const codeparams* cp, const unsigned char* data, unsigned char* parity) {
  BinaryRemainder<2>::Register r;
  Encoder().Feed(r, data, cp->data_bytes);
  PackParity(Encoder().Remainder(r), parity);
}

void Compute512_ECC_TYPE_18(const unsigned char* data, unsigned char* parity) {
  BinaryRemainder<2>::Register r;
  Encoder().Feed(r, data, kDataBytes);
  PackParity(Encoder().Remainder(r), parity);
}

u32 gfmul_explicit(u32 a, u32 b) {
  const u32 mask = Field().Size() - 1;
  return Field().Multiply(a & mask, b & mask);
}

u32 alphapower_explicit(u32 i) { return Field().AlphaFromIndex(i); }

u32 gfpow_explicit(u32 a, u32 n) {
  u32 result = 1;
  u32 base = a & (Field().Size() - 1);
  for (; n != 0; n >>= 1) {
    if (n & 1) result = Field().Multiply(result, base);
    base = Field().Multiply(base, base);
  }
  return result;
}

void xor_chunks_n(unsigned char* dst, const unsigned char* src, u32 n) {
  for (u32 i = 0; i < n; ++i) dst[i] ^= src[i];
}

void shift_chunkarray_left(unsigned char* a, u32 n, u32 bits) {
  const u32 bytes = bits / 8;
  const u32 rest = bits % 8;
  for (u32 i = 0; i < n; ++i) {
    const u32 from = i + bytes;
    const u32 hi = from < n ? a[from] : 0;
    const u32 lo = from + 1 < n ? a[from + 1] : 0;
    a[i] = static_cast<u8>(rest == 0 ? hi : (hi << rest | lo >> (8 - rest)) & 0xFF);
  }
}

void shift_chunkarray_left_limited(unsigned char* a, u32 n, u32 bits, u32 keep_bits) {
  shift_chunkarray_left(a, n, bits);
  if (keep_bits >= 8 * n) return;
  const u32 clear = 8 * n - keep_bits;
  for (u32 i = 0; i < clear / 8; ++i) a[i] = 0;
  if (clear % 8 != 0) a[clear / 8] &= static_cast<u8>(0xFF >> (clear % 8));
}

bool make_gf_tables(u32 m) { return m == kFieldDegree; }
bool make_gf_explicit(u32 m) { return m == kFieldDegree; }
bool build_gf(u32 m) { return m == kFieldDegree; }

PartitionSlotScheme::SchemeLayout BBMgr_MPF_HVSR::Layout() {
  SchemeLayout l = SixteenSlots(kFile, PartitionEngine::EXCL_ALL_OFF_RANGES_ON, PartitionEngine::WORD_DUT,
                                MARK_GENERIC);
  l.slots.extra_field = " Attribute";
  l.slots.also_enabled = 0;
  l.slots.commit_ranges = true;
  return l;
}

void BBMgr_MPF_HVSR::Fail(u32 code, u16 line, const char* text) {
  m_prog_api_p->ExceptionThrow(code, line, kFile, text);
  std::abort();  // a host whose report returns breaks its contract
}

void BBMgr_MPF_HVSR::Initialize() {
  using P = Pages;
  BadBlockMgr::Initialize();
  // The pages' fixed offsets are those of four 512-byte sectors and their
  // parity; other pages would spill into the next page of the work space.
  if (m_main_bytes != P::kMainBytes || m_spare_bytes < P::kMinSpareBytes)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Page size not supported: 2048 main bytes and at least 60 spare bytes needed.");
  // A longer list would run past the list page's main area.
  if (static_cast<u64>(m_blk_bad_max) + 1 > P::kMaxEntries)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Maximum bad blocks too large for the bad block list page.");
  m_parts.Initialize();

  void* space = nullptr;
  const u32 size = m_prog_api_p->WorkSpaceGet(&space);
  const u64 need = static_cast<u64>(m_page_bytes) * P::kPagesPerSocket * kSockets;
  if (space == nullptr || size < P::kMinWorkSpace || size < need)
    Fail(ALG_ERR_WORKSPACE, __LINE__, "Work Space not large enough, check Database !!!");
  m_work_space = static_cast<u8*>(space);
  m_work_space_size = size;
}

void BBMgr_MPF_HVSR::BlockNumTranslate(u32 log, u32 phys[4]) {
  m_parts.Translate(log, phys);
  if (log != 0) return;
  for (int d = 0; d < kSockets; ++d)
    if (phys[d] == PartitionEngine::kUnusedBlock) phys[d] = 0;
}

void BBMgr_MPF_HVSR::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  using P = Pages;
  if (blk == 0 && pg <= P::kListPages && m_work_space != nullptr) {
    mode = DATA_PER_SOCKET;
    const u32 at = pg < P::kListPages ? 0 : m_page_bytes;
    for (int d = 0; d < kSockets; ++d)
      data[d] = m_work_space + static_cast<size_t>(P::kPagesPerSocket) * d * m_page_bytes + at;
    return;
  }
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
}

bool BBMgr_MPF_HVSR::BadBlocksReadNotify() {
  const bool r = BadBlockMgr::BadBlocksReadNotify();
  if (!r) MapBlocks();
  BuildPages();
  return r;
}

int BBMgr_MPF_HVSR::HasSpecialBBmark() { return BadBlockMgr::HasSpecialBBmark(); }

u16* BBMgr_MPF_HVSR::GetSpecialBBmark() { return BadBlockMgr::GetSpecialBBmark(); }

BBMgr_MPF_HVSR::~BBMgr_MPF_HVSR() { ose::dbgwrite("BBMgr_MPF_HVSR: dtor\n"); }

void BBMgr_MPF_HVSR::PutWordIntoWorkspace(u16 w, u32 off) {
  m_work_space[off] = static_cast<u8>(w >> 8);
  m_work_space[off + 1] = static_cast<u8>(w & 0xFF);
}

void BBMgr_MPF_HVSR::SetWorkSpace_FF() { std::memset(m_work_space, 0xFF, m_work_space_size); }

u16 BBMgr_MPF_HVSR::CalcCRC(const unsigned char* p, u32 len) {
  const u32 crc = Crc16().Compute(p, len);
  return static_cast<u16>((crc & 0xFF) << 8 | crc >> 8);
}

void BBMgr_MPF_HVSR::CalcECC(const unsigned char* main, unsigned char* spare) {
  using P = Pages;
  for (u32 k = 0; k < P::kSectors; ++k)
    Compute512_ECC_TYPE_18(main + P::kSectorBytes * k, spare + P::kParityAt + P::kParityStep * k);
}

void BBMgr_MPF_HVSR::BuildPages() {
  using P = Pages;
  if (m_work_space == nullptr) return;
  SetWorkSpace_FF();
  for (int d = 0; d < kSockets; ++d) {
    const u32 list_at = P::kPagesPerSocket * static_cast<u32>(d) * m_page_bytes;
    const u32 status_at = list_at + m_page_bytes;
    const BadBlkTable* listed = m_bad_blk_list[d];
    // Initialize bounded the list to the page's room.
    const u32 n = listed == nullptr ? 0 : m_bad_blk_listed[d];

    u8* list = m_work_space + list_at;
    std::memcpy(list, kMagic, sizeof kMagic);
    PutWordIntoWorkspace(static_cast<u16>(n), list_at + P::kCountAt);
    for (u32 k = 0; k < n; ++k)
      PutWordIntoWorkspace(static_cast<u16>(listed[k].block & 0xFFFF), list_at + P::kListAt + 2 * k);
    const u32 list_bytes = P::kListAt + 2 * n;
    PutWordIntoWorkspace(CalcCRC(list, list_bytes), list_at + list_bytes);

    u8* status = m_work_space + status_at;
    std::memcpy(status, kStat, sizeof kStat);
    PutWordIntoWorkspace(static_cast<u16>(n), status_at + P::kCountAt);
    PutWordIntoWorkspace(1, status_at + P::kStatusWordsAt);
    PutWordIntoWorkspace(1, status_at + P::kStatusWordsAt + 2);
    std::memset(status + P::kZerosAt, 0, P::kZeros);
    std::memset(status + P::kZeros2At, 0, P::kZeros2);
    PutWordIntoWorkspace(CalcCRC(status, P::kStatusCrcAt), status_at + P::kStatusCrcAt);

    CalcECC(list, list + m_main_bytes);
    CalcECC(status, status + m_main_bytes);
  }
}

BB_SCHEME_REGISTRATION("Skip MPF HVRS", BBMgr_MPF_HVSR::kFile, 0xED, BBMgr_MPF_HVSR::Construct);
