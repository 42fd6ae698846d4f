/*
 * Computes Reed-Solomon parity one symbol at a time from precomputed feedback rows, and packs it
 * as inverted 9-bit symbols for the spare area. calc_ecc runs the whole path through
 * NfcSectorParity, while calc_spare only packs a remainder the caller already has. The logarithm
 * tables are filled separately, during static initialisation.
 */
#include "ReedSolomon.h"

#include "WordLoad.h"

std::vector<u32> ReedSolomonGenerator(const BinaryGaloisField& field, u32 fcr, u32 roots) {
  std::vector<u32> g{1};
  u32 exponentSum = 0;
  for (u32 i = 0; i < roots; ++i) {
    const u32 e = fcr + i;
    const u32 root = field.AlphaFromIndex(e);
    g.push_back(1);
    // Runs downwards so that g[n - 1] is still the previous coefficient, and g[0] is replaced only
    // afterwards. For fcr 1 and two roots the result is alpha^3, alpha^1 ^ alpha^2, 1.
    for (size_t n = g.size() - 2; n >= 1; --n) g[n] = g[n - 1] ^ field.Multiply(root, g[n]);
    exponentSum += e;
    g[0] = field.AlphaFromIndex(exponentSum);
  }
  return g;
}

ReedSolomonEncoder::ReedSolomonEncoder(const BinaryGaloisField& field, u32 fcr, u32 roots)
    : m_generator(ReedSolomonGenerator(field, fcr, roots)),
      m_offset(kMaxRoots - roots),
      m_symbolMask(field.Size() - 1),
      m_rows(2 * static_cast<size_t>(field.Size())) {
  for (u32 f = 0; f < field.Size(); ++f) {
    for (u32 i = 0; i < roots; ++i) {
      const u32 lane = i + m_offset;
      // With 6 roots, r_0 is in lane 2, bits 32-47 of word 0; the rows must match Register lane
      // for lane.
      m_rows[2 * f + lane / 4] |= static_cast<u64>(field.Multiply(m_generator[i], f)) << (16 * (lane % 4));
    }
  }
}

u32 dec2gf[512];
u32 gf2dec[512];

namespace {

constexpr u32 kNfcPoly = 0x211;
constexpr u32 kNfcMessageBytes = 519;

bool FillNfcTables() {
  const BinaryGaloisField f(9, kNfcPoly);
  for (u32 i = 0; i < 511; ++i) dec2gf[i] = f.Exp(i);
  dec2gf[511] = 1;
  gf2dec[0] = 0;
  for (u32 v = 1; v < 512; ++v) gf2dec[v] = f.Log(v);
  return true;
}

[[maybe_unused]] const bool kNfcTablesFilled = FillNfcTables();

const ReedSolomonEncoder& NfcCode() {
  // The encoder copies what it needs from the field, so the temporary may die here.
  static const ReedSolomonEncoder code(BinaryGaloisField(9, kNfcPoly), 1, 8);
  return code;
}

// 9-bit symbols in stream order into bytes, each from bit 0 up, inverted;
// `bytes` whole bytes are written.
void PackInverted(const u32* symbols, u32 count, u32 bytes, u8* out) {
  u64 acc = 0;
  u32 held = 0;
  u32 written = 0;
  for (u32 s = 0; s < count && written < bytes; ++s) {
    acc |= static_cast<u64>(symbols[s] & 0x1FF) << held;
    held += 9;
    while (held >= 8 && written < bytes) {
      out[written++] = static_cast<u8>(~acc);
      acc >>= 8;
      held -= 8;
    }
  }
}

}  // namespace

void NfcSectorParity(const u8* msg, bool readsByte519, u8* out9) {
  const ReedSolomonEncoder& code = NfcCode();
  ReedSolomonEncoder::Register r;
  // Nine bytes hold eight symbols: 57 such groups, then 6 bytes for the
  // symbols 456-460 and the short one.
  u32 at = 0;
  for (; at + 9 <= 513; at += 9) {
    const u64 lo = ~LoadLittle64(msg + at);
    const u32 hi = static_cast<u8>(~msg[at + 8]);
    for (u32 k = 0; k < 7; ++k) code.Feed(r, static_cast<u32>(lo >> (9 * k)) & 0x1FF);
    // Symbol 7 straddles the words: its bit 0 is bit 63 of lo, its bits 1-8 come from hi.
    code.Feed(r, static_cast<u32>(lo >> 63 | hi << 1) & 0x1FF);
  }
  u64 rest = 0;
  for (u32 b = 0; b < kNfcMessageBytes - at; ++b) rest |= static_cast<u64>(static_cast<u8>(~msg[at + b])) << (8 * b);
  if (readsByte519) rest |= static_cast<u64>(static_cast<u8>(~msg[kNfcMessageBytes])) << 48;
  for (u32 k = 0; k < 5; ++k) code.Feed(r, static_cast<u32>(rest >> (9 * k)) & 0x1FF);
  // 45 of the 48 bits are used up, leaving 3; byte 519 starts right above them.
  code.Feed(r, static_cast<u32>(rest >> 45) & (readsByte519 ? 0x1FF : 0x7));
  u32 stream[8];
  for (u32 j = 0; j < 8; ++j) stream[j] = code.Parity(r, 7 - j);
  PackInverted(stream, 8, 9, out9);
}

int calc_ecc(const unsigned char* msg, unsigned char* spare) {
  NfcSectorParity(msg, false, spare + 7);
  return 0;
}

void calc_spare(int flag, int t, unsigned int* r, unsigned char* sector) {
  // Also keeps 2 * t within stream.
  if (t < 1 || t > 8) return;
  u32 stream[16];
  for (int j = 0; j < 2 * t; ++j) stream[j] = r[2 * t - 1 - j];
  u8 packed[18];
  // Rounds down: t = 4 gives 9 bytes, t = 1 gives 2 and drops the last 2 of 18 bits.
  const u32 bytes = static_cast<u32>(9 * t / 4);
  PackInverted(stream, static_cast<u32>(2 * t), bytes, packed);
  if (flag != 0) return;
  for (u32 b = 0; b < bytes; ++b) sector[519 + b] = packed[b];
}

void calc_spare(int t, unsigned int* r, unsigned char* sector) { calc_spare(0, t, r, sector); }
