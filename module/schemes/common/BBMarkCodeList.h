// Special bad-block mark code lists: where a factory mark lies in the spare
// area and how to test it. Entry i stands for spare position i (a byte on an
// 8-bit bus, a 16-bit word on a 16-bit bus), counted from the first position
// of the spare area; the engine compares each coded position with the erased
// value and stops at the end code.
//
//   code  compared part of the position          combine
//    0    nothing, passed over (any unknown code)  -
//    1/2  the whole word                          1 AND, 2 OR
//    3/4  bits 0-7 (8-bit byte; 2nd byte of a     3 AND, 4 OR
//         big-endian 16-bit word)
//    5/6  bits 8-15 (1st byte of a word)          5 AND, 6 OR
//    15   end of the list
//
// The first compare code sets the result; later odd codes combine with AND,
// even codes with OR. The lists built here use odd codes only: a block is
// marked when every coded position differs from the erased value.
//
// Builders (each does nothing when the list exists, so a second Initialize
// keeps the first list):
//  - BuildFromSettings: n entries, 0..n-2 zero, n-1 end code; entry 0 (and
//    entry 5 on a 512-byte page) marked; "Special BB Mark Valid" nonzero also
//    marks entry "Bad Block Marker Offset"; on a 16-bit bus "Bad Block Mark
//    Masks" 1/2 narrows the marks to bits 0-7 / 8-15. n is the spare bytes
//    (W x S) when the main area holds 512, 2048 or 4096 bytes, or 64.
//  - BuildFixed: the fixed lists of the multi-partition schemes.
//  - BuildPosition: 64 entries; the default position (5 on an 8-bit
//    512-byte page, else 0) and "BB Mark position" (bytes; halved on a
//    16-bit bus unless the scheme takes it as an entry index) marked.
//  - BuildSingleCode: one code at one spare position, the end code on every
//    entry after it (spare words + 10 entries).
//  - BuildMarks: n entries, 0 except the marks given (index and code) and
//    the end code at `end`; every mark must lie below `end`.
//  - BuildOffsetMasks: 32 entries; positions 0, 5 and the offset with code 3
//    on an 8-bit bus, with the masks' code (1, 3 or 5) on a 16-bit bus, where
//    positions 1 to 4 are then cleared; the offset must lie below 31.
// An offset or position on or past the end code is error 553: the list could
// not hold the mark. Lists come from the host's Malloc, the NFC list from the
// module heap; the destructor returns them.
#pragma once

#include <initializer_list>

#include "BadBlockMgr.h"
#include "types.h"

class SpecialBBMarkList {
 public:
  enum CODE_E : u16 {
    BBM_NONE = 0,
    BBM_WORD_AND = 1,
    BBM_WORD_OR = 2,
    BBM_LOW_AND = 3,
    BBM_LOW_OR = 4,
    BBM_HIGH_AND = 5,
    BBM_HIGH_OR = 6,
    BBM_END = 15,
  };
  // LEN_MAIN_BYTES: 16, 64 or 224 entries for main areas of 512, 2048 or
  // 4096 bytes, the spare bytes for other pages.
  enum LENGTH_RULE_E { LEN_SPARE_BYTES, LEN_FIXED_64, LEN_MAIN_BYTES };
  enum FIXED_E {
    FIXED_GENERIC_MPF,   // BBMgr_GenericMPF, BBMgr_XLoader_Skip, BBMgr_Marvell: 9 entries
    FIXED_INFINION_MPF,  // BBMgr_InfinionMPF: 55 entries
    FIXED_NFC_MPF,       // BBMgr_NFC_ECC_Multiple_Parition: 64 entries, module heap
    FIXED_EVERY_SEGMENT, // spare bytes 5, 21, 37, 53 (code 4); 16-bit word 0: 64 entries
    FIXED_BYTE5,         // spare byte 5; 16-bit word 0: 64 entries
    FIXED_BYTES_0_1_5,   // positions 0, 1 and 5 (code 3) on either bus: 9 entries
  };

  static constexpr const char* kSettingValid = "Special BB Mark Valid";
  static constexpr const char* kSettingOffset = "Bad Block Marker Offset";
  static constexpr const char* kSettingMasks = "Bad Block Mark Masks";
  static constexpr const char* kSettingPosition = "BB Mark position";

  // FPGA compare mask of a code (a set bit is not compared): 0 for 1 and 2,
  // 0xFF00 for 3 and 4, 0x00FF for 5 and 6, 0xFFFF for the others.
  static u16 CompareMask(u16 code);

  SpecialBBMarkList() = default;
  SpecialBBMarkList(const SpecialBBMarkList&) = delete;
  SpecialBBMarkList& operator=(const SpecialBBMarkList&) = delete;
  ~SpecialBBMarkList() { Release(); }

  // Errors name file, the unit of the scheme that builds the list.
  void BuildFromSettings(const BadBlockMgr& mgr, LENGTH_RULE_E rule, const char* file);
  void BuildFixed(const BadBlockMgr& mgr, FIXED_E kind, const char* file);
  void BuildPosition(const BadBlockMgr& mgr, const char* file, bool halve_on_16bit = true);
  // loc must lie below the spare words (the caller reports it).
  void BuildSingleCode(const BadBlockMgr& mgr, u32 loc, u16 code, const char* file);
  void BuildOffsetMasks(const BadBlockMgr& mgr, u32 off, u32 masks, const char* file);
  struct Entry {
    u32 index;
    u16 code;
  };
  void BuildMarks(const BadBlockMgr& mgr, u32 n, std::initializer_list<Entry> marks, u32 end, const char* file);

  bool Built() const { return m_codes != nullptr; }
  u16* Codes() const { return m_codes; }
  u32 Count() const { return m_count; }
  void Release();

 private:
  u16* Allocate(const BadBlockMgr& mgr, u32 n, bool module_heap, const char* file);

  u16* m_codes = nullptr;
  u32 m_count = 0;
  bool m_module_heap = false;
  FlashProgAPI* m_api = nullptr;
};
