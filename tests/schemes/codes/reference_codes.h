// Reference encoders of the code tests, written bit by bit from the codes'
// definitions: the i.MX NFC Hamming codes, the i.MX51 BCH code words, the
// ICERA fragment parity and the Reed-Solomon codes of the i.MX NFC spare and
// of the map chunks (with a field multiplication of their own). Scheme tests
// recompute the codes they find on the devices with these.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "BinaryRemainder.h"
#include "code_bytes.h"

namespace reference_codes {

using code_bytes::Bytes;

// Character i is the coefficient of x^i.
inline BinaryPoly FromText(const std::string& text) {
  BinaryPoly p;
  for (u32 i = 0; i < text.size(); ++i) {
    if (text[i] == '1') p.Flip(i);
  }
  return p;
}

// u(x) x^D mod g(x) by long division, one message bit at a time.
inline BinaryPoly LongDivision(const BinaryPoly& g, const std::vector<int>& bits) {
  const int d = g.Degree();
  std::vector<int> r(d, 0);
  for (int u : bits) {
    const int f = u ^ r[d - 1];
    for (int j = d - 1; j > 0; --j) r[j] = r[j - 1] ^ (f & g.Coefficient(j));
    r[0] = f;
  }
  BinaryPoly out;
  for (int i = 0; i < d; ++i) {
    if (r[i]) out.Flip(i);
  }
  return out;
}

// The i.MX NFC codes as their definition computes them: accumulators set to
// 1, each byte split into its bits and its parity, then packed.
struct NaiveNfc {
  int q[12], p[12];
  NaiveNfc(const u8* d, int n, int top) {
    for (int j = 0; j <= top; ++j) q[j] = p[j] = 1;
    for (int i = 0; i < n; ++i) {
      int b[8], par = 0;
      for (int k = 0; k < 8; ++k) par ^= b[k] = d[i] >> k & 1;
      q[0] ^= b[0] ^ b[2] ^ b[4] ^ b[6];
      p[0] ^= b[1] ^ b[3] ^ b[5] ^ b[7];
      q[1] ^= b[0] ^ b[1] ^ b[4] ^ b[5];
      p[1] ^= b[2] ^ b[3] ^ b[6] ^ b[7];
      q[2] ^= b[0] ^ b[1] ^ b[2] ^ b[3];
      p[2] ^= b[4] ^ b[5] ^ b[6] ^ b[7];
      for (int k = 0; k + 3 <= top; ++k) (i >> k & 1 ? p : q)[k + 3] ^= par;
    }
  }
  unsigned long Pack(std::initializer_list<int> order) const {
    unsigned long v = 0;
    int bit = 0;
    for (int j : order) {
      v |= static_cast<unsigned long>(q[j]) << bit++;
      v |= static_cast<unsigned long>(p[j]) << bit++;
    }
    return v;
  }
};

inline unsigned long NaiveSector(const Bytes& d) { return NaiveNfc(d.data(), 512, 11).Pack({4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3}); }
inline unsigned long NaiveSpare(const Bytes& d) { return NaiveNfc(d.data(), 3, 4).Pack({4, 0, 1, 2, 3}); }

const char kGen8[] =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
const char kGen4[] = "11010101011000011101010111000010000011000100101000101";

// The i.MX51 routines from their definition: pairs odd byte first, bits 7
// down, complemented, one register step per bit; bytes from the output table.
inline Bytes NaiveMx51(const Bytes& d, const std::string& generatorText, bool t8) {
  const BinaryPoly g = FromText(generatorText);
  std::vector<int> bits;
  for (size_t i = 0; i < d.size(); i += 2) {
    for (size_t byte : {i + 1, i}) {
      for (int b = 7; b >= 0; --b) bits.push_back(!(d[byte] >> b & 1));
    }
  }
  const BinaryPoly r = LongDivision(g, bits);
  auto notR = [&](int from) {
    u8 v = 0;
    for (int b = 0; b < 8; ++b) v = static_cast<u8>(v | !r.Coefficient(from + b) << b);
    return v;
  };
  if (t8) {
    Bytes out;
    for (int from : {88, 96, 72, 80, 56, 64, 40, 48, 24, 32, 8, 16}) out.push_back(notR(from));
    out.push_back(0xFF);
    out.push_back(notR(0));
    out.push_back(0);
    out.push_back(0);
    return out;
  }
  Bytes out;
  for (int from : {36, 44, 20, 28, 4, 12}) out.push_back(notR(from));
  out.push_back(0xFF);
  u8 last = 0x0F;
  for (int b = 0; b < 4; ++b) last = static_cast<u8>(last | !r.Coefficient(b) << (4 + b));
  out.push_back(last);
  return out;
}

// From the definition: bits from bit 0 of each word up, a 52-bit register
// shifted right with the feedback mask 0x974798D860000.
inline void NaiveIcera(const std::vector<unsigned int>& words, int len, unsigned int* out) {
  u64 bits = static_cast<u64>(len) * 8;
  bits = bits >= 8139 ? 8139 : (bits + 31) / 32 * 32;
  u64 r = 0;
  for (u64 i = 0; i < bits; ++i) {
    const u64 u = words[i / 32] >> (i % 32) & 1;
    const u64 f = (r & 1) ^ u;
    r >>= 1;
    if (f) r ^= 0x974798D860000ull;
  }
  out[0] = static_cast<unsigned int>(r & 0xFFFFFFFF);
  out[1] = static_cast<unsigned int>(r >> 32);
}

// Shift-and-add multiplication modulo poly, and powers of x.
struct Field {
  u32 poly;
  u32 bits;
  u32 Mul(u32 a, u32 b) const {
    u32 r = 0;
    while (b) {
      if (b & 1) r ^= a;
      b >>= 1;
      a <<= 1;
      if (a >> bits & 1) a ^= poly;
    }
    return r;
  }
  u32 Pow(u32 k) const {
    u32 v = 1;
    for (u32 i = 0; i < k; ++i) v = Mul(v, 2);
    return v;
  }
  // c[0] is the highest power; Horner's rule at x.
  u32 Eval(const std::vector<u32>& c, u32 x) const {
    u32 v = 0;
    for (u32 s : c) v = Mul(v, x) ^ s;
    return v;
  }
};

inline const Field kGf512{0x211, 9};
inline const Field kGf1024{0x409, 10};

// The i.MX NFC spare code's message symbols: inverted bytes, a bit stream from
// bit 0 of byte 0, 9-bit symbols; the last one of 3 bits (or, reading byte
// 519, of 9 bits).
inline std::vector<u32> NfcSymbols(const Bytes& m, bool readsByte519) {
  auto bit = [&](u32 i) { return static_cast<u32>(~m[i / 8] >> (i % 8) & 1); };
  std::vector<u32> s;
  for (u32 k = 0; k < 462; ++k) {
    u32 v = 0;
    const u32 width = k < 461 || readsByte519 ? 9 : 3;
    for (u32 b = 0; b < width; ++b) v |= bit(9 * k + b) << b;
    s.push_back(v);
  }
  return s;
}

inline Bytes NaiveNfcRs(const Bytes& m, bool readsByte519) {
  const u32 powers[8] = {36, 427, 227, 130, 112, 121, 209, 400};
  u32 g[8];
  for (int j = 0; j < 8; ++j) g[j] = kGf512.Pow(powers[j]);
  u32 r[8] = {};
  for (u32 sym : NfcSymbols(m, readsByte519)) {
    const u32 f = sym ^ r[7];
    for (int j = 7; j > 0; --j) r[j] = r[j - 1] ^ kGf512.Mul(g[j], f);
    r[0] = kGf512.Mul(g[0], f);
  }
  std::vector<int> stream;
  for (int j = 7; j >= 0; --j) {
    for (int b = 0; b < 9; ++b) stream.push_back(r[j] >> b & 1);
  }
  Bytes out(9, 0);
  for (int i = 0; i < 72; ++i) out[i / 8] = static_cast<u8>(out[i / 8] | stream[i] << (i % 8));
  for (auto& b : out) b = static_cast<u8>(~b);
  return out;
}

// Long division as the chunk code defines it, with the listed generator.
inline Bytes NaiveChunk(const Bytes& d) {
  const u32 g[9] = {836, 587, 58, 928, 663, 323, 51, 510, 1};
  std::vector<u32> c(520, 0);
  for (u32 i = 0; i < 512; ++i) c[519 - i] = d[i];
  for (int j = 519; j >= 8; --j) {
    if (!c[j]) continue;
    for (int m = 1; m <= 8; ++m) c[j - m] ^= kGf1024.Mul(c[j], g[8 - m]);
    c[j] = 0;
  }
  Bytes out(10, 0);
  for (int i = 0; i < 80; ++i) out[i / 8] = static_cast<u8>(out[i / 8] | (c[i / 10] >> (i % 10) & 1) << (i % 8));
  return out;
}

}  // namespace reference_codes
