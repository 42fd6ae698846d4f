// "Multi bad block scheme multi partition style" (ID 0xF3). Settings, all
// optional, slot i from 0 to 15: "ALG_MBBS: Partition i Start", "... Length"
// (read when Start is found), "... Size" (read when both are), in blocks; a
// slot lacking any of them, or of Start 0xFFFFFFFF, is unused. "ALG_MBBS:
// BBS 0 partition" (0) and
// "ALG_MBBS: BBS 1 partition" (1) end the first two zones (above 15: 15);
// the mark settings "Special BB Mark Valid", "Bad Block Marker Offset", "Bad
// Block Mark Masks". Used slots lie one after another from slot 0, each
// within the device; a pair-zone slot has an even Size.
//
// On the device, per socket, slot i covers blocks Start to Start + Size - 1:
//   identity zone (slots 0 to BBS 0): image block b on device block b, a bad
//     block left out on that socket (its pages get no data there);
//   pair zone (to BBS 1): blocks in pairs from Start, a pair with a bad
//     block left out whole on that socket;
//   skip zone (the rest): image blocks Start to Start + Length - 1 on the
//     slot's good blocks from Start on.
// Nothing else is written. The program map loses every block outside the
// slots' [Start, Start + Length) (gap rule, descending, a commit per slot).
// Mark list of one entry per spare byte, always used; shortage line "... on
// SKT %d "; the blank check looks only at the sockets that get data.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "PartitionOverlap.h"
#include "PartitionSlotScheme.h"
#include "ose.h"

class BBMgr_MBBS_MPF : public PartitionSchemeOf<BBMgr_MBBS_MPF> {
 public:
  static constexpr const char* kFile = "..\\BBMgr_MBBS_MPF.cpp";
  static constexpr u32 kSlots = PartitionEngine::kFixedSlots;
  static constexpr u32 kUnused = PartitionEngine::kUnused;

  using PartitionSchemeOf::PartitionSchemeOf;
  static SchemeLayout Layout() {
    SchemeLayout l = SixteenSlots(kFile, PartitionEngine::EXCL_GAP_RULE, PartitionEngine::WORD_SKT,
                                  MARK_SETTINGS_SPARE_BYTES, USE_ALWAYS, "ALG_MBBS: Partition ");
    l.slots.first_number = 0;
    return l;
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    ReadSlots();
    ReadZones();
    m_parts.InitializeWith(m_part_start, m_part_end, m_part_length);
    const u64 bytes = m_dev_blocks;
    for (u8*& flags : m_bad_flags) {
      if (flags != nullptr) continue;
      flags = bytes <= 0xFFFFFFFFu ? static_cast<u8*>(m_prog_api_p->Malloc(static_cast<u32>(bytes))) : nullptr;
      if (flags == nullptr) Fail(__LINE__, "No Enough Memory!");
    }
    m_bb_mark_table.BuildFromSettings(*this, SpecialBBMarkList::LEN_SPARE_BYTES, kFile);
  }

  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override {
    mode = DATA_GANG;
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    u32 phys[kSockets];
    m_parts.Translate(blk, phys);
    for (int d = 0; d < kSockets; ++d) {
      if (phys[d] != kUnused) continue;
      data[d] = nullptr;
      mode = DATA_PER_SOCKET;
    }
  }

  bool BadBlocksReadNotify() override {
    const bool r = BadBlockMgr::BadBlocksReadNotify();
    if (!r) MapBlocks();
    return r;
  }

  int BBMDisturbBlankCheck() override { return 1; }

  ~BBMgr_MBBS_MPF() override {
    for (u8*& flags : m_bad_flags) {
      if (flags != nullptr) m_prog_api_p->Free(flags);
      flags = nullptr;
    }
    ose::dbgwrite("BBMgr_MBBS_MPF: dtor\n");
  }

  void MapBlocks() {
    if (m_bad_flags[0] == nullptr || m_parts.Map(0) == nullptr) return;  // not initialised
    for (int d = 0; d < kSockets; ++d) {
      u32* map = m_parts.Map(d);
      for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = kUnused;
      std::memset(m_bad_flags[d], 0, m_dev_blocks);
      const BadBlkTable* listed = m_bad_blk_list[d];
      for (u32 k = 0; listed != nullptr && k < m_bad_blk_listed[d]; ++k)
        if (listed[k].block < m_dev_blocks) m_bad_flags[d][listed[k].block] = 1;
      MapBlocks_Branch1(d, 0, m_bbs_partition[0]);
      MapBlocks_Branch2(d, m_bbs_partition[0] + 1, m_bbs_partition[1]);
      MapBlocks_Branch3(d, m_bbs_partition[1] + 1, kSlots - 1);
    }
  }

  // Identity zone, slots first..last.
  void MapBlocks_Branch1(int d, u32 first, u32 last) {
    u32* map = m_parts.Map(d);
    for (u32 j = first; j <= last && j < kSlots; ++j) {
      if (!IsPartitionUsed(j)) continue;
      if (m_part_size[j] == 0) return Short(d, j);  // End below Start
      bool any = false;
      for (u64 b = m_part_start[j]; b <= m_part_end[j]; ++b) {
        const bool good = m_bad_flags[d][b] == 0;
        map[b] = good ? static_cast<u32>(b) : kUnused;
        any = any || good;
      }
      if (!any) return Short(d, j);
    }
  }

  // Pair zone, slots first..last.
  void MapBlocks_Branch2(int d, u32 first, u32 last) {
    u32* map = m_parts.Map(d);
    for (u32 j = first; j <= last && j < kSlots; ++j) {
      if (!IsPartitionUsed(j)) continue;
      if (m_part_size[j] == 0) return Short(d, j);
      bool any = false;
      for (u64 b = m_part_start[j]; b + 1 <= m_part_end[j]; b += 2) {
        const bool good = m_bad_flags[d][b] == 0 && m_bad_flags[d][b + 1] == 0;
        map[b] = good ? static_cast<u32>(b) : kUnused;
        map[b + 1] = good ? static_cast<u32>(b + 1) : kUnused;
        any = any || good;
      }
      if (!any) return Short(d, j);
    }
  }

  // Skip zone, slots first..15.
  void MapBlocks_Branch3(int d, u32 first, u32) { m_parts.MapSocketSlots(d, first); }

  bool IsPartitionUsed(u32 slot) const { return slot < kSlots && m_part_start[slot] != kUnused; }

  u32 m_part_start[kSlots] = {};
  u32 m_part_end[kSlots] = {};
  u32 m_part_length[kSlots] = {};
  u32 m_part_size[kSlots] = {};
  u32 m_bbs_partition[2] = {0, 1};
  u8* m_bad_flags[kSockets] = {};

 private:
  [[noreturn]] void Fail(u16 line, const char* text) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, line, kFile, text);
    std::abort();  // a host whose report returns breaks its contract
  }

  void ReadSlots() {
    FlashProgAPI* api = m_prog_api_p;
    for (u32 j = 0; j < kSlots; ++j) {
      char name[64];
      u32 start = 0, length = 0, size = 0;
      std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Start", j);
      bool found = api->SpecialFeatureGet(name, &start);
      std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Length", j);
      found = found && api->SpecialFeatureGet(name, &length);
      std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Size", j);
      found = found && api->SpecialFeatureGet(name, &size);
      if (!found) {
        m_part_start[j] = m_part_end[j] = m_part_length[j] = m_part_size[j] = kUnused;
        continue;
      }
      m_part_start[j] = start;
      m_part_length[j] = length;
      m_part_size[j] = size;
      if (length > size) Fail(__LINE__, "Partition size too small for data.");
      // An unused slot before it wraps Start + Size to 0xFFFFFFFE: used
      // slots follow one another from slot 0.
      if (j > 0 && m_part_start[j - 1] + m_part_size[j - 1] > start) Fail(__LINE__, partition_overlap::kText);
      // The zones write their maps from Start to End; a slot set to Start
      // 0xFFFFFFFF is unused and maps nothing.
      if (start != kUnused && static_cast<u64>(start) + size > m_dev_blocks)
        Fail(__LINE__, "Partition End Address exceeds device size.");
      m_part_end[j] = start + size - 1;
    }
  }

  void ReadZones() {
    for (u32 i = 0; i < 2; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "ALG_MBBS: BBS %u partition", i);
      u32 v = i;
      m_prog_api_p->SpecialFeatureGet(name, &v);
      // The zones end within the sixteen slots.
      m_bbs_partition[i] = v > kSlots - 1 ? kSlots - 1 : v;
    }
    if (m_bbs_partition[1] < m_bbs_partition[0]) Fail(__LINE__, "BBS Partition index error.");
    // A pair needs both its blocks inside the slot.
    for (u32 j = m_bbs_partition[0] + 1; j <= m_bbs_partition[1]; ++j)
      if (IsPartitionUsed(j) && m_part_size[j] % 2 != 0) Fail(__LINE__, "BBS 2 must be aligned to 2.");
  }

  void Short(int d, u32 j) {
    char line[80];
    std::snprintf(line, sizeof line, "Not enough blocks in partition %d on SKT %d \n", static_cast<int>(j),
                  static_cast<int>(SocketNumChange(static_cast<u32>(d) + 1)));
    m_prog_api_p->EventLogPost(line);
    m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << d), 0, 1);
  }
};

BB_SCHEME_REGISTRATION("Multi bad block scheme multi partition style", BBMgr_MBBS_MPF::kFile, 0xF3,
                       BBMgr_MBBS_MPF::Construct);
