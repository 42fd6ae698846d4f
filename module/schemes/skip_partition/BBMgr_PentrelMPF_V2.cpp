// "Pentrel Multiple Partition V2 style" (ID 0xDD): the Qualcomm partition
// scheme whose later slots end their data at a valid page count. Settings
// "QMP Partition N Start", "... End", "... Length" (N 1-16, required), the
// mark settings "Special BB Mark Valid", "Bad Block Marker Offset", "Bad Block
// Mark Masks", and "QMP Partition N validpagecnt" (required for N = 5 to K,
// K = the used slots counted from slot 1 up to the first unused one). On the
// device: per socket, each slot's image blocks on the slot's good blocks from
// Start on; of the last data block of slots 5 to K only the pages up to
// validpagecnt - (Length - 1) x pages per block are written, the rest stays
// erased. Program map cut by the gap rule, 16 commits. Mark list of 64
// entries, always used.
#include <cstdio>

#include "PartitionSlotScheme.h"
#include "ose.h"

namespace {
const char kFile[] = "..\\BBMgr_PentrelMPF_V2.cpp";
constexpr u32 kFirstCountedSlot = 5;  // slot numbers from 1
}

class BBMgr_PentrelMPF_V2 : public PartitionSchemeOf<BBMgr_PentrelMPF_V2> {
 public:
  using PartitionSchemeOf::PartitionSchemeOf;
  static SchemeLayout Layout() {
    return SixteenSlots(kFile, PartitionEngine::EXCL_GAP_RULE, PartitionEngine::WORD_DUT, MARK_SETTINGS_64);
  }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override {
    mode = DATA_GANG;
    for (u32 s = kFirstCountedSlot; s <= m_leading_slots; ++s) {
      const u32 j = s - 1;
      const u32 length = m_parts.Length(j);
      if (blk != m_parts.Start(j) + length - 1 || pg >= m_blk_pages) continue;
      if (pg > m_part_valid_pages[j] - (length - 1) * m_blk_pages) {
        for (int i = 0; i < kSockets; ++i) data[i] = nullptr;
        return;
      }
    }
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  }
  ~BBMgr_PentrelMPF_V2() override { ose::dbgwrite("BBMgr_PentrelMPF_V2: dtor\n"); }

 protected:
  // After the slots, before the program map is cut.
  void ReadSlotSettings() override {
    m_leading_slots = 0;
    while (m_leading_slots < PartitionEngine::kFixedSlots && m_parts.IsPartitionUsed(m_leading_slots))
      ++m_leading_slots;
    for (u32 s = kFirstCountedSlot; s <= m_leading_slots; ++s) {
      char name[48];
      std::snprintf(name, sizeof name, "QMP Partition %u validpagecnt", s);
      SFValueGetPrivate(name, &m_part_valid_pages[s - 1], __LINE__, kFile);
    }
  }

 private:
  u32 m_part_valid_pages[PartitionEngine::kFixedSlots] = {};  // by slot index (number - 1)
  u32 m_leading_slots = 0;                                    // K
};

BB_SCHEME_REGISTRATION("Pentrel Multiple Partition V2 style", kFile, 0xDD, BBMgr_PentrelMPF_V2::Construct);
