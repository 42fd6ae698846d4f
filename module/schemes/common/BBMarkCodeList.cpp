#include "BBMarkCodeList.h"

#include <cstdlib>

#include "LM_Phapi.h"
#include "ose.h"

namespace {

const char kWidthError[] = "device data width specified niether 16 nor 8!?";
const char kWidthErrorTabs[] = "device\tdata width specified niether 16\tnor\t8!?";

struct Mark {
  u8 index;
  u8 code;
};

// Entries not named are 0; the end code is among the marks.
struct FixedLayout {
  u32 entries;
  bool module_heap;
  const char* width_error;
  Mark bus8[5];
  Mark bus16[4];
};

constexpr FixedLayout kFixed[] = {
    // FIXED_GENERIC_MPF: entries 7 and 8 lie past the end code.
    {9, false, kWidthError, {{0, 3}, {5, 3}, {6, 15}}, {{0, 1}, {5, 1}, {6, 15}}},
    // FIXED_INFINION_MPF
    {55, false, kWidthError, {{0, 3}, {52, 3}, {53, 3}, {54, 15}},
     {{0, 1}, {26, 1}, {27, 1}, {28, 15}}},
    // FIXED_NFC_MPF
    {64, true, kWidthError, {{0, 3}, {53, 3}, {54, 15}}, {{0, 1}, {5, 1}, {6, 15}}},
    // FIXED_EVERY_SEGMENT
    {64, false, kWidthError, {{5, 4}, {21, 4}, {37, 4}, {53, 4}, {63, 15}}, {{0, 1}, {63, 15}}},
    // FIXED_BYTE5: a 16-bit bus has its mark in word 0.
    {64, false, kWidthError, {{5, 3}, {63, 15}}, {{0, 1}, {63, 15}}},
    // FIXED_BYTES_0_1_5: entries 7 and 8 lie past the end code.
    {9, false, kWidthErrorTabs, {{0, 3}, {1, 3}, {5, 3}, {6, 15}},
     {{0, 3}, {1, 3}, {5, 3}, {6, 15}}},
};

[[noreturn]] void Fail(FlashProgAPI* api, u16 line, const char* file, const char* msg) {
  api->ExceptionThrow(ALG_ERR_ALGORITHM, line, file, msg);
  std::abort();  // a host whose report returns breaks its contract
}

u32 Setting(FlashProgAPI* api, const char* name, u32 fallback) {
  u32 v = fallback;
  api->SpecialFeatureGet(name, &v);
  return v;
}

}  // namespace

u16 SpecialBBMarkList::CompareMask(u16 code) {
  switch (code) {
    case BBM_WORD_AND:
    case BBM_WORD_OR:
      return 0x0000;
    case BBM_LOW_AND:
    case BBM_LOW_OR:
      return 0xFF00;
    case BBM_HIGH_AND:
    case BBM_HIGH_OR:
      return 0x00FF;
    default:
      return 0xFFFF;
  }
}

u16* SpecialBBMarkList::Allocate(const BadBlockMgr& mgr, u32 n, bool module_heap,
                                 const char* file) {
  const u32 bytes = n * static_cast<u32>(sizeof(u16));
  void* p = module_heap ? ose::heap_alloc(bytes) : mgr.m_prog_api_p->Malloc(bytes);
  if (p == nullptr) Fail(mgr.m_prog_api_p, __LINE__, file, "No Enough Memory!");
  m_codes = static_cast<u16*>(p);
  m_count = n;
  m_module_heap = module_heap;
  m_api = mgr.m_prog_api_p;
  for (u32 i = 0; i < n; ++i) m_codes[i] = BBM_NONE;
  return m_codes;
}

void SpecialBBMarkList::Release() {
  if (m_codes == nullptr) return;
  if (m_module_heap)
    ose::heap_free(m_codes);
  else
    m_api->Free(m_codes);
  m_codes = nullptr;
  m_count = 0;
}

void SpecialBBMarkList::BuildFromSettings(const BadBlockMgr& mgr, LENGTH_RULE_E rule,
                                          const char* file) {
  if (Built()) return;
  const u32 w = mgr.m_dev_word_size;
  const u32 m = mgr.m_mainarea_sz_words;
  const u32 spare_bytes = w * mgr.m_spare_sz_words;
  if (w != 1 && w != 2) Fail(mgr.m_prog_api_p, __LINE__, file, kWidthError);
  // The spare-bytes rule is meant for main areas of 512, 2048 and 4096 bytes;
  // other sizes keep it too, and a spare area that cannot hold a mark and the
  // end code gets the fixed length.
  u32 n = spare_bytes >= 2 ? spare_bytes : 64;
  if (rule == LEN_FIXED_64) n = 64;
  if (rule == LEN_MAIN_BYTES) {
    const u32 main_bytes = w * m;
    if (main_bytes == 512) n = 16;
    if (main_bytes == 2048) n = 64;
    if (main_bytes == 4096) n = 224;
  }
  u16* list = Allocate(mgr, n, false, file);
  list[n - 1] = BBM_END;

  FlashProgAPI* api = mgr.m_prog_api_p;
  const u32 valid = Setting(api, kSettingValid, 0);
  const u32 off = Setting(api, kSettingOffset, 0);
  const u32 masks = Setting(api, kSettingMasks, 0);
  if (valid != 0 && off >= n - 1) {
    Release();
    Fail(api, __LINE__, file, "Invalid setting for \"Bad Block Marker Offset\"");
  }

  const bool small_page = w == 1 ? m == 512 : m == 256;
  u16 code = w == 1 ? BBM_LOW_AND : BBM_WORD_AND;
  if (w == 2 && valid != 0) {
    if (masks == 1) code = BBM_LOW_AND;
    if (masks == 2) code = BBM_HIGH_AND;
  }
  list[0] = code;
  if (small_page && n > 6) list[5] = code;
  if (valid != 0) list[off] = code;
}

void SpecialBBMarkList::BuildFixed(const BadBlockMgr& mgr, FIXED_E kind, const char* file) {
  if (Built()) return;
  const u32 w = mgr.m_dev_word_size;
  const FixedLayout& layout = kFixed[kind];
  if (w != 1 && w != 2) Fail(mgr.m_prog_api_p, __LINE__, file, layout.width_error);
  u16* list = Allocate(mgr, layout.entries, layout.module_heap, file);
  const Mark* marks = w == 1 ? layout.bus8 : layout.bus16;
  const size_t n = w == 1 ? sizeof layout.bus8 / sizeof layout.bus8[0]
                          : sizeof layout.bus16 / sizeof layout.bus16[0];
  for (size_t k = 0; k < n; ++k)
    if (marks[k].code != BBM_NONE) list[marks[k].index] = marks[k].code;
}

void SpecialBBMarkList::BuildPosition(const BadBlockMgr& mgr, const char* file, bool halve_on_16bit) {
  if (Built()) return;
  constexpr u32 n = 64;
  const u32 w = mgr.m_dev_word_size;
  if (w != 1 && w != 2) Fail(mgr.m_prog_api_p, __LINE__, file, kWidthError);
  const u32 p0 = (w == 1 && mgr.m_mainarea_sz_words == 512) ? 5 : 0;
  const u32 p = Setting(mgr.m_prog_api_p, kSettingPosition, p0);
  const u32 entry = w == 1 || !halve_on_16bit ? p : p / 2;
  if (entry >= n - 1) Fail(mgr.m_prog_api_p, __LINE__, file, "Invalid setting for \"BB Mark position\"");
  u16* list = Allocate(mgr, n, false, file);
  list[n - 1] = BBM_END;
  const u16 code = w == 1 ? BBM_LOW_AND : BBM_WORD_AND;
  list[p0] = code;
  list[entry] = code;
}

void SpecialBBMarkList::BuildSingleCode(const BadBlockMgr& mgr, u32 loc, u16 code,
                                        const char* file) {
  if (Built()) return;
  const u32 n = mgr.m_spare_sz_words + 10;
  if (loc >= mgr.m_spare_sz_words) Fail(mgr.m_prog_api_p, __LINE__, file, "Invalid mark location");
  u16* list = Allocate(mgr, n, false, file);
  list[loc] = code;
  for (u32 i = loc + 1; i < n; ++i) list[i] = BBM_END;
}

void SpecialBBMarkList::BuildMarks(const BadBlockMgr& mgr, u32 n, std::initializer_list<Entry> marks, u32 end,
                                   const char* file) {
  if (Built()) return;
  if (end >= n) Fail(mgr.m_prog_api_p, __LINE__, file, "Invalid mark location");
  for (const Entry& m : marks)
    if (m.index >= end) Fail(mgr.m_prog_api_p, __LINE__, file, "Invalid mark location");
  u16* list = Allocate(mgr, n, false, file);
  for (const Entry& m : marks) list[m.index] = m.code;
  list[end] = BBM_END;
}

void SpecialBBMarkList::BuildOffsetMasks(const BadBlockMgr& mgr, u32 off, u32 masks,
                                         const char* file) {
  if (Built()) return;
  constexpr u32 n = 32;
  const u32 w = mgr.m_dev_word_size;
  if (w != 1 && w != 2) Fail(mgr.m_prog_api_p, __LINE__, file, kWidthError);
  // Offset 31 is the end code's entry and changes nothing.
  if (off >= n)
    Fail(mgr.m_prog_api_p, __LINE__, file, "Invalid setting for \"Bad Block Marker Offset\"");
  u16* list = Allocate(mgr, n, false, file);
  u16 code = BBM_LOW_AND;
  if (w == 2) {
    constexpr u16 kByMasks[] = {BBM_WORD_AND, BBM_LOW_AND, BBM_HIGH_AND};
    code = masks < 3 ? kByMasks[masks] : static_cast<u16>(BBM_NONE);
  }
  list[0] = code;
  list[5] = code;
  list[off] = code;
  if (w == 2)
    for (u32 i = 1; i <= 4; ++i) list[i] = BBM_NONE;
  list[n - 1] = BBM_END;
}
