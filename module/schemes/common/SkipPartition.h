// Skip-with-partition engine: the partitions given by the "SMP Partition n
// Start/End/Length" settings (pages), the exclusion of their reserves and of
// the blocks outside every partition, and the per-DUT block maps that place
// each partition's image blocks on its good blocks, passing over the listed
// bad blocks with a forward cursor (or in pairs inside a special range).
// Partitions may be given in any order; partitions that share a block are
// refused (553 "Partition overlap."). Nothing is written on the device
// beside the image.
//
// The schemes built on it differ only by the parameters below; each keeps its
// own class, registry unit and texts. Also here: the pair walk (a physical
// pair holding a listed block is passed over whole), shared with the paired
// table scheme.
#pragma once

#include "BBMarkCodeList.h"
#include "BBMgr_Skip.h"
#include "BadBlockMgr.h"
#include "types.h"

// Advances the physical pair start j over every pair (j, j + 1) that holds a
// listed block, consuming the list entries up to the new pair from cursor l.
// The list is in ascending block order.
void SkipBadPairs(const BadBlockMgr::BadBlkTable* list, u32 listed, u32& l, u32& j);

class SkipPartitionEngine {
 public:
  static constexpr u32 kMaxSlots = 28;

  // How the socket is named in the shortage line: "... on DUT3 \n" or
  // "... on skt 3 \n".
  enum SOCKET_WORD_E { WORD_DUT, WORD_SKT };

  struct Params {
    u32 slots;             // partition slots of the settings (28 or 16)
    u32 firstReserveSlot;  // reserves excluded for slots count-1 down to this one
    bool outsideWalk;      // blocks outside every partition excluded
    bool bootCopy;         // slot 0 is the boot-copy area: start..end-1 enabled, end disabled
    bool markList;         // the 64-entry mark code list of the settings builder
    SOCKET_WORD_E word;
    const char* endAssert;    // error 32 texts at mapping
    const char* startAssert;
    const char* file;         // the unit's file text for error reports
  };

  SkipPartitionEngine(BadBlockMgr& owner, const Params& params);
  // The parameters of the scheme, set before its first Initialize.
  void Configure(const Params& params);
  SkipPartitionEngine(const SkipPartitionEngine&) = delete;
  SkipPartitionEngine& operator=(const SkipPartitionEngine&) = delete;
  ~SkipPartitionEngine() { Release(); }

  // Logical blocks first..last (an even count) of a partition that holds
  // them all are placed in pairs from the physical cursor. Set before
  // MapBlocks.
  void SetPairRange(u32 first, u32 last);

  // The settings, exclusion, one SectorTableUpdate, the maps (allocated once)
  // and the mark code list (built once).
  void Initialize();

  // A fixed partition instead of the settings: image blocks from logStart on
  // placed from start, at most `limit` bad blocks in [start, end].
  void SetFixed(u32 slot, u32 start, u32 end, u32 length, u32 limit, u32 logStart);
  void SetCount(u32 count) { m_part_count = count; }
  void AllocateMaps();

  // Rebuilds every DUT's map from its bad-block list; a socket short of good
  // blocks in a partition is logged and failed. True when no socket is left.
  bool MapBlocks();

  // phys[d] = the DUT's map entry; 0xFFFFFFFF when unmapped.
  void Translate(u32 log, u32 phys[4]) const;

  u16* MarkCodes() const { return m_marks.Codes(); }
  void Release();

  u32 Count() const { return m_part_count; }
  u32 Start(u32 n) const { return m_part_start[n]; }
  u32 End(u32 n) const { return m_part_end[n]; }
  u32 Length(u32 n) const { return m_part_length[n]; }
  u32 Size(u32 n) const { return m_part_size[n]; }
  u32 Tail(u32 n) const { return m_part_tail[n]; }
  u32 Bad(int dut, u32 n) const { return m_part_bad[dut][n]; }
  const u32* Map(int dut) const { return m_block_map[dut]; }

 private:
  [[noreturn]] void Fail(u32 code, u16 line, const char* msg) const;
  void ReadPartitions();
  void Disable(u32 block);
  void Shortage(int dut, u32 n, bool& no_socket_left);
  bool InPairRange(u32 n) const;
  bool InAnyPartition(u32 block) const;

  BadBlockMgr& m_owner;
  Params m_params;
  u32 m_part_start[kMaxSlots] = {};
  u32 m_part_end[kMaxSlots] = {};
  u32 m_part_length[kMaxSlots] = {};
  u32 m_part_size[kMaxSlots] = {};
  u32 m_part_bad[BadBlockMgr::kSockets][kMaxSlots] = {};
  u32 m_part_count = 0;
  u32 m_part_tail[kMaxSlots] = {};
  u32 m_part_limit[kMaxSlots] = {};     // bad blocks a partition takes
  u32 m_part_log_start[kMaxSlots] = {}; // its first logical block
  u32* m_block_map[BadBlockMgr::kSockets] = {};
  SpecialBBMarkList m_marks;
  bool m_pairs = false;
  u32 m_pair_first = 0;
  u32 m_pair_last = 0;
};

// A member whose construction writes a scheme's constructor line to the
// debug channel (the schemes keep the base's constructor).
struct ConstructorLine {
  explicit ConstructorLine(const char* text);
};

// The slots the skip-with-partition schemes share: translation through the
// maps, the whole device as program and read range, and the maps rebuilt
// after the base checks of each new device set. A derived scheme configures
// the engine and runs it from its own Initialize.
class SkipPartitionScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  using BBMgr_Skip::BlockNumTranslate;

  void BlockNumTranslate(u32 log, u32 phys[4]) override { m_part.Translate(log, phys); }
  u32 NumBlocksProgGet() override { return m_dev_blocks; }
  // The base checks; a rejected device set ends here. Then the maps: true
  // also when the partitions' shortages left no socket.
  bool BadBlocksReadNotify() override;
  bool MapBlocks() { return m_part.MapBlocks(); }
  bool IsPartitionUsed(u32 n) const { return n < m_part.Count() && m_part.Start(n) != 0xFFFFFFFFu; }

  SkipPartitionEngine m_part{*this, SkipPartitionEngine::Params{}};
};
