// The test's own reading of a control-block scheme's device: from the
// settings, the image and a socket's bad blocks it works out where every
// block and page must be and what bytes they hold (its own replacement rule,
// sector formats, spares and bit-by-bit Hamming codes, nothing of the
// module), and compares a socket's raw dump with that, page by page.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "types.h"

namespace cbcheck {

using Bytes = std::vector<u8>;

struct Device {
  u32 blocks;
  u32 pagesPerBlock;
  u32 mainBytes;
  u32 spareBytes;
  u32 busBytes;  // 1 or 2
  u32 PageBytes() const { return mainBytes + spareBytes; }
};

struct Setup {
  u32 id;  // 0x70, 0x5F, 0x21, 0x1C, 0x4D, 0xAC
  u32 uba = 0, unlocked = 0, rbaStart = 0, rbaCount = 0;
  u32 bootCode = 0;
  u32 location = 0;
  // Partitions as the settings give them: ID, Attribute, Start, Length.
  std::vector<std::array<u32, 4>> partitions;
  u32 partitionFormat = 0;
  u32 epiaId = 0, epiaSize = 0;
  std::string epia1, epia2;
  bool option8 = false;  // OptionGet(8) nonzero
};

// Where a socket's blocks went: the control blocks and the physical block of
// each image block (0xFFFFFFFF = not programmed).
struct Placement {
  u32 lpcb1 = 0, lpcb2 = 0, res1 = 0, res2 = 0, upcb1 = 0, upcb2 = 0;
  std::vector<u32> image;  // by logical image block
  std::vector<std::pair<u32, u32>> lockedMap, unlockedMap;  // {bad block, replacement}
};

Placement Place(const Setup& s, const Device& d, u32 imageBlocks, const std::vector<u32>& bad);

// Mismatches of the dump (blocks x pages x page bytes) against the layout;
// empty when the device is as it must be. Bad blocks are not compared.
std::vector<std::string> Check(const Setup& s, const Device& d, const Bytes& image,
                               u32 imageBlocks, const std::vector<u32>& bad, const Bytes& dump);

// Hamming pairs of a 512-byte sector, bit by bit: bit 2k = Q_j, 2k + 1 = P_j
// with j = (first + k) mod 12, k = 0 .. 11, three bytes, complemented when
// invert; answers the sector's bit parity in parity.
Bytes Pairs(const u8* sector, u32 first, bool invert, bool* parity = nullptr);

}  // namespace cbcheck
