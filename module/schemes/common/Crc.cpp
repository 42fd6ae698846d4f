#include "Crc.h"

u32 CrcReflect(u32 v, u32 bits) {
  u32 r = 0;
  for (u32 i = 0; i < bits; ++i, v >>= 1) r = (r << 1) | (v & 1u);
  return r;
}

// Reflected parameter sets keep a reflected register (shifted right, the
// table indexed by its low byte); the others keep the register in the top
// `width` bits of 32 (shifted left, indexed by the top byte), so that widths
// below 8 work too.
Crc::Crc(const Params& p) : m_p(p), m_mask(p.width >= 32 ? 0xFFFFFFFFu : (1u << p.width) - 1u) {
  if (m_p.refin) {
    const u32 rpoly = CrcReflect(m_p.poly & m_mask, m_p.width);
    for (u32 i = 0; i < 256; ++i) {
      u32 r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1u) ? (r >> 1) ^ rpoly : r >> 1;
      m_table[0][i] = r;
    }
  } else {
    const u32 tpoly = (m_p.poly & m_mask) << (32 - m_p.width);
    for (u32 i = 0; i < 256; ++i) {
      u32 r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ tpoly : r << 1;
      m_table[0][i] = r;
    }
  }
  // Table k: a byte followed by k zero bytes.
  for (int k = 1; k < 8; ++k)
    for (u32 i = 0; i < 256; ++i) {
      const u32 prev = m_table[k - 1][i];
      m_table[k][i] = m_p.refin ? (prev >> 8) ^ m_table[0][prev & 0xFFu]
                                : (prev << 8) ^ m_table[0][prev >> 24];
    }
}

u32 Crc::Start() const {
  const u32 init = m_p.init & m_mask;
  return m_p.refin ? CrcReflect(init, m_p.width) : init << (32 - m_p.width);
}

u32 Crc::Update(u32 reg, const u8* data, size_t n) const {
  const u32(*t)[256] = m_table;
  size_t i = 0;
  if (m_p.refin) {
    for (; i + 8 <= n; i += 8) {
      const u8* d = data + i;
      reg ^= u32(d[0]) | u32(d[1]) << 8 | u32(d[2]) << 16 | u32(d[3]) << 24;
      reg = t[7][reg & 0xFFu] ^ t[6][(reg >> 8) & 0xFFu] ^ t[5][(reg >> 16) & 0xFFu] ^ t[4][reg >> 24] ^
            t[3][d[4]] ^ t[2][d[5]] ^ t[1][d[6]] ^ t[0][d[7]];
    }
    for (; i < n; ++i) reg = (reg >> 8) ^ t[0][(reg ^ data[i]) & 0xFFu];
  } else {
    for (; i + 8 <= n; i += 8) {
      const u8* d = data + i;
      reg ^= u32(d[0]) << 24 | u32(d[1]) << 16 | u32(d[2]) << 8 | u32(d[3]);
      reg = t[7][reg >> 24] ^ t[6][(reg >> 16) & 0xFFu] ^ t[5][(reg >> 8) & 0xFFu] ^ t[4][reg & 0xFFu] ^
            t[3][d[4]] ^ t[2][d[5]] ^ t[1][d[6]] ^ t[0][d[7]];
    }
    for (; i < n; ++i) reg = (reg << 8) ^ t[0][(reg >> 24) ^ data[i]];
  }
  return reg;
}

u32 Crc::Finish(u32 reg) const {
  // The register as a plain value of `width` bits, MSB the first bit shifted.
  u32 v = m_p.refin ? reg : reg >> (32 - m_p.width);
  if (m_p.refin != m_p.refout) v = CrcReflect(v, m_p.width);
  return (v ^ m_p.xorout) & m_mask;
}
