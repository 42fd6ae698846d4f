// The test's own reading of the HVRS pages: a bit-serial CRC-16 and BCH
// encoder written from the codes' definitions, and the list and status pages
// built from their byte tables.
#pragma once

#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "types.h"

namespace hvrs_model {

constexpr u32 kMain = 2048;
constexpr u32 kSpare = 64;
constexpr u32 kPage = kMain + kSpare;

// CRC-16, polynomial 0x8005, register 0x4F4E, data bits from bit 7 down.
inline u16 Crc16(const u8* p, size_t n) {
  u32 reg = 0x4F4E;
  for (size_t i = 0; i < n; ++i) {
    for (int b = 7; b >= 0; --b) {
      const u32 x = (p[i] >> b & 1) ^ (reg >> 15 & 1);
      reg = reg << 1 & 0xFFFF;
      if (x) reg ^= 0x8005;
    }
  }
  return static_cast<u16>(reg);
}

// g(x) = 0x115F914E07B0C138741C5C4FB23 without its x^104 term, bit i = x^i.
inline std::bitset<104> Generator() {
  const std::string hex = "15F914E07B0C138741C5C4FB23";  // x^103 .. x^0
  std::bitset<104> g;
  for (size_t i = 0; i < hex.size(); ++i) {
    const u32 nibble = static_cast<u32>(std::stoul(hex.substr(i, 1), nullptr, 16));
    for (u32 b = 0; b < 4; ++b)
      if (nibble >> (3 - b) & 1) g.set(103 - (4 * i + b));
  }
  return g;
}

// m(x) x^104 mod g(x), m(x) the bytes from bit 7 of the first down; the 13
// bytes from the coefficient of x^103 down.
inline std::vector<u8> Bch(const u8* p, size_t n) {
  static const std::bitset<104> g = Generator();
  std::bitset<104> r;
  for (size_t i = 0; i < n; ++i) {
    for (int b = 7; b >= 0; --b) {
      const bool fb = ((p[i] >> b & 1) != 0) != r[103];
      r <<= 1;
      if (fb) r ^= g;
    }
  }
  std::vector<u8> out(13, 0);
  for (u32 i = 0; i < 104; ++i)
    if (r[103 - i]) out[i / 8] |= static_cast<u8>(0x80 >> (i % 8));
  return out;
}

inline void Put16(std::vector<u8>& page, size_t at, u32 v) {
  page[at] = static_cast<u8>(v >> 8);
  page[at + 1] = static_cast<u8>(v);
}

// Spare bytes main + 4 + 14k: the parity of sector k; 0xFF elsewhere.
inline void AddParity(std::vector<u8>& page) {
  for (u32 k = 0; k < 4; ++k) {
    const std::vector<u8> parity = Bch(page.data() + 512 * k, 512);
    std::memcpy(page.data() + kMain + 4 + 14 * k, parity.data(), parity.size());
  }
}

inline std::vector<u8> ListPage(const std::vector<u32>& bad) {
  std::vector<u8> page(kPage, 0xFF);
  const u8 magic[] = {0xBA, 0xDD, 0xB1, 0x0C};
  std::memcpy(page.data(), magic, 4);
  Put16(page, 4, static_cast<u32>(bad.size()));
  for (size_t k = 0; k < bad.size(); ++k) Put16(page, 6 + 2 * k, bad[k] & 0xFFFF);
  const size_t end = 6 + 2 * bad.size();
  const u16 crc = Crc16(page.data(), end);
  page[end] = static_cast<u8>(crc);
  page[end + 1] = static_cast<u8>(crc >> 8);
  AddParity(page);
  return page;
}

inline std::vector<u8> StatusPage(u32 n) {
  std::vector<u8> page(kPage, 0xFF);
  std::memcpy(page.data(), "STAT", 4);
  Put16(page, 4, n);
  Put16(page, 6, 1);
  Put16(page, 8, 1);
  std::memset(page.data() + 10, 0, 6);
  std::memset(page.data() + 1266, 0, 4);
  const u16 crc = Crc16(page.data(), 2020);
  page[2020] = static_cast<u8>(crc);
  page[2021] = static_cast<u8>(crc >> 8);
  AddParity(page);
  return page;
}

}  // namespace hvrs_model
