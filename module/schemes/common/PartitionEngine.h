// Multi-partition engine of the partition-slot schemes: slots read from
// settings, the program map cut to the slots' data, and per socket a block map
// that puts each slot's image blocks onto the slot's good blocks.
//
// A slot is a range of device blocks [Start, End] whose first Length good
// blocks receive image blocks Start + O to Start + O + Length - 1 (O = data
// offset in blocks, 0 unless the scheme reads "QMP Data Offset"). Start
// 0xFFFFFFFF marks an unused slot. Settings, per slot number N (from the
// scheme's first number on): "<prefix>N Start", "<prefix>N End",
// "<prefix>N Length", all required. With a settable slot count also "QMP Max
// Partitions" and "QMP Data Offset" (bus words, whole blocks), required.
//
// The schemes differ in how they cut the program map (Exclusion), how a slot
// walks its blocks (Walk), the wording of the shortage line and the unit named
// in their reports; everything else is this one engine. Nothing is written on
// the device beside the image.
//
// Guards: a used slot whose data does not fit its range (Length + O > End -
// Start + 1) is error 553 "Partition size too small for data."; used slots
// whose [Start, End] share a block, in any order, are error 553 "Partition
// overlap."; the gap rule runs only for the layouts it covers (consecutive
// used slots from the first, ascending, inside the device), other layouts
// are cut block by block; a slot count or data offset the device cannot
// hold and a failed allocation are errors 553; the map holds 0xFFFFFFFF
// where a walk would leave the device.
#pragma once

#include "BadBlockMgr.h"
#include "types.h"

class PartitionEngine {
 public:
  enum Exclusion {
    // Slots 16 down to 1: the blocks below each slot's Start back to the data
    // end of the slot before it, disabled in descending order, after the tail
    // behind slot 16's data; one commit per slot.
    EXCL_GAP_RULE,
    // The same without slot 16's tail, and without commits.
    EXCL_GAP_RULE_NO_TAIL,
    // Every block disabled, then each used slot's data range enabled (Start
    // and Start + Length checked); no commit.
    EXCL_ALL_OFF_RANGES_ON,
    // The blocks below O (before the slots are read), then every block
    // outside all data ranges; one commit.
    EXCL_OFFSET,
  };
  enum Walk {
    // Per slot from Start - O: listed blocks from Start on are skipped.
    WALK_SKIP,
    // Slot 0 block for block (a bad block gets no data); a listed block 7
    // fails the socket once per used slot from 1 on; those slots skip every
    // listed block from Start - O on.
    WALK_FIRST_SLOT_AS_IS,
  };
  enum Wording { WORD_SKT, WORD_DUT };  // "on SKT %d " or "on DUT%d "
  static constexpr u32 kUnusedBlock = 0xFFFFFFFF;

  struct Config {
    const char* file;         // the unit named in reports
    const char* prefix;       // "QMP Partition " or "IMP Partition "
    u32 first_number;         // number of the first slot in the names: 1 or 0
    bool count_from_setting;  // "QMP Max Partitions" and "QMP Data Offset"
    Exclusion exclusion;
    Walk walk;
    Wording wording;
    // A fourth required field per slot, read after Length (" Attribute"), or
    // none.
    const char* extra_field = nullptr;
    // EXCL_ALL_OFF_RANGES_ON: a block enabled right after every block was
    // disabled, before the data ranges (kUnusedBlock = none), and one commit
    // at the end.
    u32 also_enabled = kUnusedBlock;
    bool commit_ranges = false;
    // The error text of a slot whose data does not fit its range; nullptr =
    // "Partition size too small for data.".
    const char* fits_message = nullptr;
  };

  static constexpr u32 kFixedSlots = 16;
  static constexpr u32 kUnused = 0xFFFFFFFF;

  PartitionEngine(BadBlockMgr& mgr, const Config& config);
  PartitionEngine(const PartitionEngine&) = delete;
  PartitionEngine& operator=(const PartitionEngine&) = delete;
  ~PartitionEngine();

  // After BadBlockMgr::Initialize: settings, checks, program-map cut, maps
  // (allocated once, kept by later calls). The same as ReadSettings, then
  // CutAndAllocate, for a scheme with settings of its own between the two.
  void Initialize();
  // The slot count and data offset, the blocks below the offset taken out of
  // the program map (EXCL_OFFSET), then the slots and their checks.
  void ReadSettings();
  // The program-map cut and the maps.
  void CutAndAllocate();
  // Initialize with the scheme's own sixteen slots instead of settings
  // (Start 0xFFFFFFFF = unused; the scheme has checked them), then the cut
  // and the maps as Initialize.
  void InitializeWith(const u32 start[kFixedSlots], const u32 end[kFixedSlots], const u32 length[kFixedSlots]);
  // After the base checks of a power-up: every socket's map rebuilt; sockets
  // short of good blocks are posted and reported failed. True when such a
  // report left no socket in the job.
  bool MapBlocks();
  // MapBlocks over numbers other than the device's blocks (a window onto
  // the device): per socket index d, bad[d] holds counts[d] listed bad blocks
  // as ascending numbers; each used slot's Start..End takes the successive
  // unlisted numbers from Start on, and its map entries are to_block(ctx, c),
  // 0xFFFFFFFF where c or that block is past the device. Counts, shortage
  // lines, asserts and result as MapBlocks.
  using NumberToBlock = u32 (*)(const void* ctx, u32 c);
  bool MapBlocksNumbered(const u32* const bad[4], const u32 counts[4], NumberToBlock to_block, const void* ctx);
  // For a scheme that places some slots itself: socket index d's map
  // (nullptr before Initialize), and the MapBlocks walk of d's used slots
  // from first_slot on into that map as it stands (true: a shortage report
  // left no socket).
  u32* Map(int d) const { return m_block_map[d]; }
  bool MapSocketSlots(int d, u32 first_slot);
  // phys[d] = map of socket index d; 0xFFFFFFFF outside the maps.
  void Translate(u32 log, u32 phys[4]) const;

  bool IsPartitionUsed(u32 slot) const { return slot < m_max_partitions && m_part_start[slot] != kUnused; }
  // Slot index from 0 (below the slot count).
  u32 Start(u32 slot) const { return m_part_start[slot]; }
  u32 Length(u32 slot) const { return m_part_length[slot]; }
  u32 Extra(u32 slot) const { return m_part_extra[slot]; }

 private:
  [[noreturn]] void Fail(u16 line, const char* msg) const;
  void ReadCount();
  void AllocateSlots();
  void ReadSlots();
  void CheckFits(u32 slot, u16 line) const;
  void CheckOverlap() const;
  void Cut();
  bool IsDataBlock(u64 block) const;
  bool GapRuleCovers() const;
  void CutGapRule(bool tail, bool commit);
  void CutBlockByBlock(bool tail, bool commit);
  void CutAllOffRangesOn();
  void CutOffset();
  void Disable(u32 block) const;
  void AllocateMaps();
  // Socket index d's map all unmapped, its bad counts 0.
  void ClearSocket(int dut);
  void MapFirstSlotAsIs(int dut);
  bool MapSlot(int dut, u32 slot);
  // False when the report left no socket in the job.
  bool FailSocket(int dut, const char* line) const;
  // The slot's shortage line and the socket's failure report (FailSocket's answer).
  bool PostShortage(int dut, u32 slot) const;
  bool Listed(int dut, u64 block) const;

  BadBlockMgr& m_mgr;
  const Config m_config;
  u32 m_max_partitions;
  u32 m_data_offset = 0;         // bus words
  u32 m_data_offset_blocks = 0;  // O
  u32* m_part_start;
  u32* m_part_end;
  u32* m_part_length;
  u32* m_part_size;
  u32* m_part_extra;
  u32* m_part_bad[BadBlockMgr::kSockets];
  u32 m_part_gap[kFixedSlots] = {};
  u32* m_block_map[BadBlockMgr::kSockets] = {};
  u32* m_heap_slots = nullptr;  // the slot arrays of a settable count
  u32 m_fixed_slots[5 + BadBlockMgr::kSockets][kFixedSlots] = {};
};
