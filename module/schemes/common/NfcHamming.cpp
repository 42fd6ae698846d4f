#include "NfcHamming.h"

namespace nfc_hamming {
namespace {

struct SpareTable {
  u16 entry[3][256];
  SpareTable() {
    const u8 zero[3] = {0, 0, 0};
    const u32 base = SpareCode(line_parity::OfBytes(zero, 3));
    for (u32 k = 0; k < 3; ++k) {
      for (u32 v = 0; v < 256; ++v) {
        u8 block[3] = {0, 0, 0};
        block[k] = static_cast<u8>(v);
        entry[k][v] = static_cast<u16>(SpareCode(line_parity::OfBytes(block, 3)) ^ base);
      }
    }
  }
};

// Built before the module's process starts.
const SpareTable table;

}  // namespace

u32 SpareCodeOf3(const u8* spare) {
  constexpr u32 kZeroBytesCode = 0x3FF;
  return kZeroBytesCode ^ table.entry[0][spare[0]] ^ table.entry[1][spare[1]] ^ table.entry[2][spare[2]];
}

}  // namespace nfc_hamming
