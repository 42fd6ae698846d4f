// Byte buffers of the code tests: hexadecimal texts, random fill, joins.
#pragma once

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "types.h"

namespace code_bytes {

using Bytes = std::vector<u8>;

// "C8 7C A1 " -> {0xC8, 0x7C, 0xA1}: two digits and a blank per byte.
inline Bytes Hex(const std::string& s) {
  Bytes out;
  for (size_t i = 0; i + 1 < s.size(); i += 3) out.push_back(static_cast<u8>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

inline Bytes Random(std::mt19937& rng, size_t n) {
  Bytes d(n);
  for (auto& b : d) b = static_cast<u8>(rng());
  return d;
}

// A zero block of the given size with one bit set.
inline Bytes OneBit(size_t bytes, size_t byte, int bit) {
  Bytes d(bytes, 0);
  d[byte] = static_cast<u8>(1 << bit);
  return d;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace code_bytes
