// Enumerations shared by the host interface, the engine and the schemes.
#pragma once

#include "types.h"

class AlgorithmTypes {
 public:
  // Operation code of a per-socket failure report.
  enum DEV_OP_E : u32 {
    IDCHECK = 0,
    BLANKCHECK = 1,
    ERASE = 2,
    PROGRAM = 3,
    VERIFY = 5,
    READ = 6,      // also resets, bad-block reads and sockets a scheme rejects
    BBDETECT = 7,  // bad-block detection failure
    NONE = 22,     // no failure recorded
  };

  enum ALGO_TYPE_E : u32 {
    ALGO_PLAIN = 1,
    ALGO_FLASH = 2,
    ALGO_OWNDTOR_3 = 3,
    ALGO_OWNDTOR_4 = 4,
    ALGO_PAGED = 5,
    ALGO_PAGED_HEAP = 6,
    ALGO_PAGED_8 = 8,
    ALGO_PAGED_9 = 9,
  };
  static constexpr u32 ALGO_IN_POOL = 0x80000000u;

  enum ALG_SUPPORT_QUERY_E : u32 {
    ALG_QUERY_IMAGE_PAGING = 0,
    ALG_QUERY_MASS_STORAGE = 2,
  };

  // 8-bit oscillator frequency code.
  enum OSC_FREQ_E : u8 {};
};

enum PROG_API_TYPE_E : u32 {
  PROG_API_BASIC = 1,
  PROG_API_FLASH = 2,
};

enum OP_RESULT_E : u32 {
  OP_OK = 0,
  OP_STOPPED = 1,
  OP_ADDRESS_FAIL = 2,
  OP_BLANK_FAIL = 3,
  OP_PROGRAM_FAIL = 6,
  OP_ERASE_FAIL = 10,
  OP_VERIFY_FAIL = 11,
  OP_READ_FAIL = 12,
};

// Pin resources of the programmer. 160 + x is address line A<x>.
enum PIN_NAME_E : u32 {
  PIN_CE = 8,
  PIN_WP = 12,
  PIN_NC = 31,
  PIN_A0 = 160,
};

enum PIN_LEVEL_E : u32 {
  PIN_LOW = 0,
  PIN_HIGH = 1,
};
