#include "MtkFtl.h"

#include <cstring>

#include "LineParity.h"
#include "WordLoad.h"

namespace mtk_ftl {
namespace {

constexpr u32 kSector = 512;

// A sector of the page's main area; one shorter than 512 bytes is completed
// with 0xFF in scratch.
const u8* SectorOf(const u8* page, const PageGeometry& g, u32 i, u8* scratch) {
  const u32 start = i * kSector;
  if (start + kSector <= g.mainBytes) return page + start;
  std::memset(scratch, 0xFF, kSector);
  if (start < g.mainBytes) std::memcpy(scratch, page + start, g.mainBytes - start);
  return scratch;
}

void Put(u8* spare, const PageGeometry& g, u32 at, const u8* bytes, u32 n) {
  if (at > g.spareBytes || n > g.spareBytes - at) return;
  std::memcpy(spare + at, bytes, n);
}

void PutU32(u8* spare, const PageGeometry& g, u32 at, u32 v) {
  u8 b[4];
  PutLe32(b, v);
  Put(spare, g, at, b, 4);
}

}  // namespace

void GetECCVal(const u8* sector, u8* ecc) {
  const line_parity::Parities lp = line_parity::OfBytes(sector, kSector);
  ecc[0] = static_cast<u8>(lp.q);
  ecc[1] = static_cast<u8>(lp.q >> 8 & 0x0F);
  ecc[2] = static_cast<u8>(lp.p);
  ecc[3] = static_cast<u8>(lp.p >> 8 & 0x0F);
}

void Ecc256(u8* ecc, const u8* data) {
  const line_parity::Parities lp = line_parity::OfBytes(data, 256);
  const u32 p = ~lp.p, q = ~lp.q;
  ecc[0] = static_cast<u8>(q >> 4 & 0x7F);
  ecc[1] = static_cast<u8>((p >> 8 & 0x07) | (q & 0x0F) << 4);
  ecc[2] = static_cast<u8>(p);
}

void Ecc8(u8* ecc, const u8* data) {
  const line_parity::Parities lp = line_parity::OfBytes(data, 8);
  // Every bit has address bit 0 either set or clear: P0 ^ Q0 is the parity
  // of all of them.
  const u32 t = (lp.p ^ lp.q) & 1;
  ecc[0] = static_cast<u8>((~lp.q & 0x3F) | (~t & 1) << 6);
  ecc[1] = static_cast<u8>((~lp.p & 0x3F) | 0x40);
}

void SetSpareAreaValues(const u8* page, u8* spare, const PageGeometry& g, bool isData, u32 value,
                        bool writeValue) {
  const u32 sectors = g.Sectors();
  u8 scratch[kSector];
  for (u32 i = 0; i < g.Sectors(isData); ++i) {
    u8 ecc[4];
    GetECCVal(SectorOf(page, g, i, scratch), ecc);
    const u32 at = isData ? (sectors == 4 ? 16 * i + 8 : 0) : (sectors == 4 ? 44 + 4 * i : 8);
    Put(spare, g, at, ecc, 4);
  }
  if (isData) {
    if (writeValue) PutU32(spare, g, sectors == 4 ? 4 : 12, value);
    return;
  }
  if (g.spareBytes < 2) return;
  u32 sum = 0;
  for (u32 w = 0; w + 1 < g.spareBytes / 2; ++w) sum += spare[2 * w] | spare[2 * w + 1] << 8;
  spare[g.spareBytes - 2] = static_cast<u8>(sum);
  spare[g.spareBytes - 1] = static_cast<u8>(sum >> 8);
}

void SetSpareAreaValues_Ver2(const u8* page, u8* spare, const PageGeometry& g, bool isData) {
  const u32 sectors = g.Sectors();
  u8 scratch[kSector];
  for (u32 i = 0; i < g.Sectors(isData); ++i) {
    const u8* sector = SectorOf(page, g, i, scratch);
    const u32 base = sectors == 4 ? 16 * i + 8 : 8;
    u8 ecc[8];
    Ecc256(ecc, sector);
    Ecc256(ecc + 3, sector + 256);
    Put(spare, g, base, ecc, 6);
    if (isData && base + 8 <= g.spareBytes) {
      Ecc8(ecc + 6, spare + base - 8);
      Put(spare, g, base + 6, ecc + 6, 2);
    }
  }
}

}  // namespace mtk_ftl
