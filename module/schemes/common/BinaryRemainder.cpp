/*
 * Builds a generator polynomial from field roots and computes message remainders by it through
 * tables. BinaryGenerator multiplies the factors that CosetExponents lists. The BinaryRemainder
 * constructor turns the result into a feedback pattern and runs the bitwise FeedBit to fill the
 * tables, which Feed, FeedChunk and FeedBits then read. The caller owns the register, so one
 * constructed object can work on several messages side by side.
 */
#include "BinaryRemainder.h"

#include "WordLoad.h"

int BinaryPoly::Degree() const {
  for (int i = 255; i >= 0; --i) {
    if (Coefficient(static_cast<u32>(i))) return i;
  }
  return -1;
}

bool BinaryPoly::operator==(const BinaryPoly& o) const {
  for (int i = 0; i < 4; ++i) {
    if (w[i] != o.w[i]) return false;
  }
  return true;
}

std::vector<u32> CosetExponents(const BinaryGaloisField& field, const std::vector<u32>& exponents) {
  const u32 n = field.Size() - 1;
  std::vector<bool> taken(n, false);
  for (u32 e : exponents) {
    u32 c = e % n;
    // Doubling runs until it meets a marked exponent, so overlapping cosets are entered once. With
    // n = 15, exponents 1 and 3 give 1, 2, 4, 8 and 3, 6, 12, 9.
    while (!taken[c]) {
      taken[c] = true;
      c = static_cast<u32>(2ull * c % n);
    }
  }
  std::vector<u32> out;
  for (u32 c = 0; c < n; ++c) {
    if (taken[c]) out.push_back(c);
  }
  return out;
}

std::vector<u32> ExponentsUpTo(u32 n) {
  std::vector<u32> out;
  for (u32 e = 1; e <= n; ++e) out.push_back(e);
  return out;
}

BinaryPoly BinaryGenerator(const BinaryGaloisField& field, const std::vector<u32>& exponents) {
  // Field coefficients, index = power; each root multiplies by (x + alpha^e).
  std::vector<u32> g{1};
  for (u32 e : CosetExponents(field, exponents)) {
    g.push_back(0);
    // Runs from the top down because each step still needs the old g[n - 1].
    for (size_t n = g.size() - 1; n > 0; --n) g[n] = g[n - 1] ^ field.MulAlpha(g[n], e);
    g[0] = field.MulAlpha(g[0], e);
  }
  // Conjugate roots leave every coefficient 0 or 1.
  BinaryPoly out;
  for (size_t i = 0; i < g.size() && i < 256; ++i) {
    if (g[i] & 1) out.Flip(static_cast<u32>(i));
  }
  return out;
}

namespace {

inline u64 Reverse64(u64 x) {
  x = (x >> 1 & 0x5555555555555555ull) | (x & 0x5555555555555555ull) << 1;
  x = (x >> 2 & 0x3333333333333333ull) | (x & 0x3333333333333333ull) << 2;
  x = (x >> 4 & 0x0F0F0F0F0F0F0F0Full) | (x & 0x0F0F0F0F0F0F0F0Full) << 4;
  return __builtin_bswap64(x);
}

// Shifts of a little-endian array of words by 1 to 63 bits.
template <int W>
inline void ShiftUp(u64 (&w)[W], u32 n) {
  // n must not be 0, as a 64-bit shift by 64 is undefined; the callers pass 1 to 8.
  for (int i = W - 1; i > 0; --i) w[i] = w[i] << n | w[i - 1] >> (64 - n);
  w[0] <<= n;
}

template <int W>
inline void ShiftDown(u64 (&w)[W], u32 n) {
  for (int i = 0; i + 1 < W; ++i) w[i] = w[i] >> n | w[i + 1] << (64 - n);
  w[W - 1] >>= n;
}

}  // namespace

template <int Words>
BinaryRemainder<Words>::BinaryRemainder(const BinaryPoly& generator, bool reflected)
    : m_degree(static_cast<u32>(generator.Degree())), m_reflected(reflected), m_table(8 * 256) {
  const u32 bits = 64 * Words;
  for (u32 i = 0; i < m_degree; ++i) {
    if (!generator.Coefficient(i)) continue;
    // The x^D term has no place in the register: it is the bit shifted out, which FeedBit tests.
    const u32 pos = reflected ? m_degree - 1 - i : bits - m_degree + i;
    m_feedback.w[pos / 64] |= u64{1} << (pos % 64);
  }
  // Each entry from a cleared register, bit by bit: the chunk's x^D residue.
  for (u32 k = 0; k < 8; ++k) {
    for (u32 v = 0; v < 256; ++v) {
      Register r;
      for (u32 b = 0; b < 64; ++b) {
        const u32 byte = b / 8;
        const u32 bitInByte = reflected ? b % 8 : 7 - b % 8;
        // Byte k carries v and the other seven are zero, so the entry already includes the shifts
        // of the bytes that follow k.
        FeedBit(r, byte == k ? v >> bitInByte & 1 : 0);
      }
      m_table[256 * k + v] = r;
    }
  }
}

template <int Words>
void BinaryRemainder<Words>::FeedBit(Register& r, u32 bit) const {
  u32 f;
  if (m_reflected) {
    f = (static_cast<u32>(r.w[0]) ^ bit) & 1;
    ShiftDown(r.w, 1);
  } else {
    f = (static_cast<u32>(r.w[Words - 1] >> 63) ^ bit) & 1;
    ShiftUp(r.w, 1);
  }
  if (f) {
    for (int i = 0; i < Words; ++i) r.w[i] ^= m_feedback.w[i];
  }
}

template <int Words>
void BinaryRemainder<Words>::FeedBits(Register& r, u32 value, u32 bits) const {
  if (bits == 0 || bits > 8) return;
  const u32 mask = (1u << bits) - 1;
  u32 c;
  if (m_reflected) {
    // The bits move to the end of the byte that enters last. With 3 bits, five zeros enter first
    // and leave a cleared register unchanged.
    c = ((static_cast<u32>(r.w[0]) ^ value) & mask) << (8 - bits);
    ShiftDown(r.w, bits);
  } else {
    c = (static_cast<u32>(r.w[Words - 1] >> (64 - bits)) ^ value) & mask;
    ShiftUp(r.w, bits);
  }
  // Row 7 is the last byte of a chunk, with nothing shifted in after it.
  const Register& e = m_table[256 * 7 + c];
  for (int i = 0; i < Words; ++i) r.w[i] ^= e.w[i];
}

template <int Words>
inline void BinaryRemainder<Words>::StepByte(Register& r, u32 byte) const {
  FeedBits(r, byte, 8);
}

template <int Words>
void BinaryRemainder<Words>::Feed(Register& r, const u8* data, size_t bytes) const {
  size_t i = 0;
  if (m_reflected) {
    for (; i + 8 <= bytes; i += 8) FeedChunk(r, LoadLittle64(data + i));
  } else {
    for (; i + 8 <= bytes; i += 8) FeedChunk(r, LoadBig64(data + i));
  }
  for (; i < bytes; ++i) StepByte(r, data[i]);
}

template <int Words>
BinaryPoly BinaryRemainder<Words>::Remainder(const Register& r) const {
  u64 v[Words];
  // Reversing both the word order and the bits of each word turns the reflected layout into the
  // plain one.
  for (int i = 0; i < Words; ++i) v[i] = m_reflected ? Reverse64(r.w[Words - 1 - i]) : r.w[i];
  // r_i now sits at bit 64 * Words - D + i: shift it down to bit i.
  const u32 shift = 64 * Words - m_degree;
  const u32 words = shift / 64, bits = shift % 64;
  BinaryPoly out;
  for (u32 i = 0; i + words < Words; ++i) {
    const u64 lo = v[i + words] >> bits;
    // With bits at 0 the upper word is left out, since shifting by 64 is undefined.
    const u64 hi = bits && i + words + 1 < Words ? v[i + words + 1] << (64 - bits) : 0;
    out.w[i] = lo | hi;
  }
  return out;
}

// The member bodies are in this file, so a further word count needs its line here.
template class BinaryRemainder<1>;
template class BinaryRemainder<2>;
template class BinaryRemainder<4>;
