// Operations on image windows, and the window record the host fills.
#pragma once

#include "AlgorithmTypes.h"
#include "types.h"

// One image window from the host (or a pseudo window built by the engine).
struct ImagePageInfo {
  u8* beg_data_p;      // first byte of the window in host memory
  u8* end_data_p;      // last valid byte of the window (inclusive)
  u32 win_offset_lo;   // image byte offset of beg_data_p, low word
  u32 first_sector;    // first sector (block) of the operation
  u32 num_sectors;
  u8 aux0;             // host fields, not read by the module
  u8 aux1;
  u16 aux2;
  u16 aux3;
  u8 aux4;
  u32 win_offset_hi;
  u32 src_kind;        // kSrcMemory or kSrcMassStorage
  u64 stream_offset;   // image offset when streaming; all ones = use win_offset_hi:win_offset_lo

  static constexpr u32 kSrcMemory = 1;
  static constexpr u32 kSrcMassStorage = 4;
  static constexpr u64 kStreamOffsetFromWindow = ~0ull;
};

// Reached by the host through its own table; in an algorithm object this part
// comes first, before the KSAlgorithm part. Results are OP_RESULT_E values.
class AlgImagePaging {
 public:
  virtual ~AlgImagePaging() = default;                  // 1
  virtual int Program(ImagePageInfo& info) = 0;         // 2
  virtual int Verify(ImagePageInfo& info) = 0;          // 3
  virtual int VerifySecProt() = 0;                      // 4
  virtual int Read(ImagePageInfo& info) = 0;            // 5
  // Sets *out to NULL when out is given; only image paging is supported here.
  virtual bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {  // 6
    if (out) *out = nullptr;
    return query == AlgorithmTypes::ALG_QUERY_IMAGE_PAGING;
  }

  u32 m_image_paging_word = 0;  // part of the host's layout; the module never uses it
};
