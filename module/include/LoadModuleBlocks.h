// The two data blocks the host's loader reads from the module image. Words
// are big-endian, as the loader reads them.
//
// Configuration block (section .lmcon), 4164 bytes:
//   0x00 magic 0x2BAD4ADA, 0x04 text area size 4096, 0x08 text length,
//   0x0C-0x23 zero (0x14: the block's own address, filled in by relocation
//   on the programmer; 0 here), 0x24 title (32 bytes), 0x44 KEY=VALUE text,
//   one line-feed-ended line per key, NUL-padded to 4096 bytes.
// Signature block (section .algo_sig), 1052 bytes:
//   0 title (40 bytes), 40 KEY=VALUE text, lines separated by line feeds,
//   NUL-padded to 1012 bytes.
#pragma once

#include <cstddef>

#include "types.h"

struct LmConfigurationBlock {
  static constexpr size_t kBytes = 4164;
  static constexpr size_t kTitleOffset = 0x24;
  static constexpr size_t kTextOffset = 0x44;
  static constexpr size_t kTextAreaBytes = 0x1000;
  static constexpr u32 kMagic = 0x2BAD4ADA;
  u8 bytes[kBytes];
};

struct AlgoSignatureBlock {
  static constexpr size_t kBytes = 1052;
  static constexpr size_t kTitleBytes = 40;
  u8 bytes[kBytes];
};

extern const LmConfigurationBlock lm_configuration;
extern const AlgoSignatureBlock algo_signature;
