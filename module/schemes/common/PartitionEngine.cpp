#include "PartitionEngine.h"

#include <cstdio>
#include <cstdlib>

#include "LM_Phapi.h"
#include "PartitionOverlap.h"
#include "ose.h"

namespace {

constexpr const char* kSettingMaxPartitions = "QMP Max Partitions";
constexpr const char* kSettingDataOffset = "QMP Data Offset";
constexpr size_t kNameBytes = 64;
constexpr size_t kLineBytes = 100;

bool Negative(u32 v) { return static_cast<int32_t>(v) < 0; }

}  // namespace

PartitionEngine::PartitionEngine(BadBlockMgr& mgr, const Config& config)
    : m_mgr(mgr), m_config(config), m_max_partitions(config.count_from_setting ? 0 : kFixedSlots) {
  m_part_start = m_fixed_slots[0];
  m_part_end = m_fixed_slots[1];
  m_part_length = m_fixed_slots[2];
  m_part_size = m_fixed_slots[3];
  m_part_extra = m_fixed_slots[4];
  for (int d = 0; d < BadBlockMgr::kSockets; ++d) m_part_bad[d] = m_fixed_slots[5 + d];
  for (u32 j = 0; j < kFixedSlots; ++j) m_part_start[j] = kUnused;
}

PartitionEngine::~PartitionEngine() {
  for (u32*& map : m_block_map) {
    if (map != nullptr) m_mgr.m_prog_api_p->Free(map);
    map = nullptr;
  }
  if (m_heap_slots != nullptr) ose::heap_free(m_heap_slots);
}

void PartitionEngine::Fail(u16 line, const char* msg) const {
  m_mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, line, m_config.file, msg);
  std::abort();  // a host whose report returns breaks its contract
}

void PartitionEngine::Initialize() {
  ReadSettings();
  CutAndAllocate();
}

void PartitionEngine::ReadSettings() {
  m_data_offset = 0;
  m_data_offset_blocks = 0;
  if (m_config.count_from_setting) {
    ReadCount();
    AllocateSlots();
  }
  for (u32 j = 0; j < kFixedSlots; ++j) m_part_gap[j] = 0;
  // The image blocks in front of the data offset are never programmed: they
  // are taken out before the slots are read.
  if (m_config.exclusion == EXCL_OFFSET) {
    for (u32 b = 0; b < m_data_offset_blocks; ++b) Disable(b);
  }
  ReadSlots();
}

void PartitionEngine::CutAndAllocate() {
  Cut();
  CheckOverlap();
  AllocateMaps();
}

void PartitionEngine::InitializeWith(const u32 start[kFixedSlots], const u32 end[kFixedSlots],
                                     const u32 length[kFixedSlots]) {
  m_data_offset = 0;
  m_data_offset_blocks = 0;
  for (u32 j = 0; j < m_max_partitions && j < kFixedSlots; ++j) {
    m_part_gap[j] = 0;
    m_part_start[j] = start[j];
    m_part_end[j] = end[j];
    m_part_length[j] = length[j];
    m_part_size[j] = end[j] - start[j] + 1;
  }
  Cut();
  CheckOverlap();
  AllocateMaps();
}

void PartitionEngine::Cut() {
  switch (m_config.exclusion) {
    case EXCL_GAP_RULE:
      if (GapRuleCovers())
        CutGapRule(true, true);
      else
        CutBlockByBlock(true, true);
      break;
    case EXCL_GAP_RULE_NO_TAIL:
      if (GapRuleCovers())
        CutGapRule(false, false);
      else
        CutBlockByBlock(false, false);
      break;
    case EXCL_ALL_OFF_RANGES_ON:
      CutAllOffRangesOn();
      break;
    case EXCL_OFFSET:
      CutOffset();
      break;
  }
}

void PartitionEngine::ReadCount() {
  u32 count = 0;
  m_mgr.SFValueGetPrivate(kSettingMaxPartitions, &count, __LINE__, m_config.file);
  if (count == 0) Fail(__LINE__, "Image Error: Number of Partitions set to 0.");
  // Every used slot needs a block of its own; more slots than blocks cannot
  // describe a layout and would only size the slot arrays by a setting.
  if (count > m_mgr.m_dev_blocks) Fail(__LINE__, "Image Error: Number of Partitions exceeds device blocks.");
  u32 offset = 0;
  m_mgr.SFValueGetPrivate(kSettingDataOffset, &offset, __LINE__, m_config.file);
  const u64 block_words = static_cast<u64>(m_mgr.m_page_sz_words) * m_mgr.m_blk_pages;
  if (block_words == 0 || offset % block_words != 0)
    Fail(__LINE__, "This algorithm only supports data beginning at a block offset.");
  if (offset / block_words >= m_mgr.m_dev_blocks) Fail(__LINE__, "Data offset exceeds device size.");
  m_max_partitions = count;
  m_data_offset = offset;
  m_data_offset_blocks = static_cast<u32>(offset / block_words);
}

void PartitionEngine::AllocateSlots() {
  // A later Initialize may see another count: the arrays are made anew.
  if (m_heap_slots != nullptr) ose::heap_free(m_heap_slots);
  m_heap_slots = nullptr;
  const u32 arrays = 5 + BadBlockMgr::kSockets;
  const size_t bytes = static_cast<size_t>(m_max_partitions) * arrays * sizeof(u32);
  m_heap_slots = static_cast<u32*>(ose::heap_alloc(bytes));
  if (m_heap_slots == nullptr) {
    m_max_partitions = 0;
    Fail(__LINE__, "No Enough Memory!");
  }
  for (size_t i = 0; i < static_cast<size_t>(m_max_partitions) * arrays; ++i) m_heap_slots[i] = 0;
  u32* at = m_heap_slots;
  m_part_start = at;
  m_part_end = at += m_max_partitions;
  m_part_length = at += m_max_partitions;
  m_part_size = at += m_max_partitions;
  m_part_extra = at += m_max_partitions;
  for (u32*& bad : m_part_bad) bad = at += m_max_partitions;
  for (u32 j = 0; j < m_max_partitions; ++j) m_part_start[j] = kUnused;
}

void PartitionEngine::ReadSlots() {
  for (u32 j = 0; j < m_max_partitions; ++j) {
    const u32 n = m_config.first_number + j;
    char name[kNameBytes];
    std::snprintf(name, sizeof name, "%s%u Start", m_config.prefix, n);
    m_mgr.SFValueGetPrivate(name, &m_part_start[j], __LINE__, m_config.file);
    std::snprintf(name, sizeof name, "%s%u End", m_config.prefix, n);
    m_mgr.SFValueGetPrivate(name, &m_part_end[j], __LINE__, m_config.file);
    std::snprintf(name, sizeof name, "%s%u Length", m_config.prefix, n);
    m_mgr.SFValueGetPrivate(name, &m_part_length[j], __LINE__, m_config.file);
    if (m_config.extra_field != nullptr) {
      std::snprintf(name, sizeof name, "%s%u%s", m_config.prefix, n, m_config.extra_field);
      m_mgr.SFValueGetPrivate(name, &m_part_extra[j], __LINE__, m_config.file);
    }
    m_part_size[j] = m_part_end[j] - m_part_start[j] + 1;
    if (m_part_end[j] > m_mgr.m_dev_blocks && m_part_end[j] != kUnused)
      Fail(__LINE__, "Partition End Address exceeds device size.");
    // The range-on cut checks Start and Start + Length first, in its own order.
    if (m_config.exclusion != EXCL_ALL_OFF_RANGES_ON) CheckFits(j, __LINE__);
  }
}

void PartitionEngine::CheckFits(u32 j, u16 line) const {
  if (m_part_start[j] == kUnused) return;
  // Signed: a Start above End leaves no room at all.
  const int64_t room = static_cast<int64_t>(m_part_end[j]) - m_part_start[j] + 1;
  if (static_cast<int64_t>(m_part_length[j]) + m_data_offset_blocks > room)
    Fail(line, m_config.fits_message != nullptr ? m_config.fits_message : "Partition size too small for data.");
}

// Each slot walks and maps its own [Start, End]: two used slots that share
// a block would put two image blocks on it (a slot ending past the device
// is refused at the first power-up). Checked after the cut so that the
// cut's own checks keep their order.
void PartitionEngine::CheckOverlap() const {
  const bool overlap = partition_overlap::Any(m_max_partitions, [this](u32 j, partition_overlap::Span* span) {
    if (m_part_start[j] == kUnused) return false;
    *span = partition_overlap::OnDevice(m_part_start[j], m_part_end[j], m_mgr.m_dev_blocks);
    return true;
  });
  if (overlap) Fail(__LINE__, partition_overlap::kText);
}

bool PartitionEngine::IsDataBlock(u64 b) const {
  for (u32 j = 0; j < m_max_partitions; ++j) {
    if (m_part_start[j] == kUnused) continue;
    const u64 first = static_cast<u64>(m_part_start[j]) + m_data_offset_blocks;
    if (b >= first && b < first + m_part_length[j]) return true;
  }
  return false;
}

// The gap rule reads the slot before each used one and counts gaps down from
// a Start or the device end: sound only for used slots consecutive from the
// first, ascending, with their data inside the device.
bool PartitionEngine::GapRuleCovers() const {
  if (m_part_start[0] == kUnused) return false;
  u64 data_end = 0;
  bool ended = false;
  for (u32 j = 0; j < m_max_partitions; ++j) {
    if (m_part_start[j] == kUnused) {
      ended = true;
      continue;
    }
    if (ended || m_part_start[j] < data_end) return false;
    data_end = static_cast<u64>(m_part_start[j]) + m_part_length[j];
  }
  return data_end <= m_mgr.m_dev_blocks;
}

void PartitionEngine::Disable(u32 block) const { m_mgr.m_prog_api_p->SectorEnableSet(1, block, false); }

void PartitionEngine::CutGapRule(bool tail, bool commit) {
  const u32 dev = m_mgr.m_dev_blocks;
  const u32 last = m_max_partitions - 1;
  auto data_end = [this](u32 j) { return m_part_start[j] + m_part_length[j]; };
  for (u32 j = last + 1; j-- > 0;) {
    u32 base = 0;
    u32 gap = 0;
    if (m_part_start[j] == kUnused) {
      if (j > 0 && m_part_start[j - 1] != kUnused) {
        base = dev;
        gap = dev - data_end(j - 1);
      }
    } else {
      if (j == last && tail) {
        for (u32 b = dev; b > data_end(j); --b) Disable(b - 1);
      }
      base = m_part_start[j];
      gap = j == 0 ? m_part_start[0] : m_part_start[j] - data_end(j - 1);
    }
    m_part_gap[j] = gap;
    for (u32 i = 1; i <= gap; ++i) Disable(base - i);
    if (commit) m_mgr.m_prog_api_p->SectorTableUpdate();
  }
}

// Every block outside all data ranges, from the device end down; without the
// tail, the blocks behind the last slot's data stay as they are.
void PartitionEngine::CutBlockByBlock(bool tail, bool commit) {
  u64 keep_from = ~0ull;
  const u32 last = m_max_partitions - 1;
  if (!tail && m_part_start[last] != kUnused)
    keep_from = static_cast<u64>(m_part_start[last]) + m_part_length[last];
  for (u32 b = m_mgr.m_dev_blocks; b-- > 0;) {
    if (b >= keep_from || IsDataBlock(b)) continue;
    Disable(b);
  }
  if (commit) m_mgr.m_prog_api_p->SectorTableUpdate();
}

void PartitionEngine::CutAllOffRangesOn() {
  FlashProgAPI* api = m_mgr.m_prog_api_p;
  const u32 dev = m_mgr.m_dev_blocks;
  for (u32 b = 0; b < dev; ++b) Disable(b);
  if (m_config.also_enabled < dev) api->SectorEnableSet(1, m_config.also_enabled, true);
  for (u32 j = 0; j < m_max_partitions; ++j) {
    const u32 start = m_part_start[j];
    if (start == kUnused) continue;
    if (Negative(start) || start > dev) Fail(__LINE__, "Partition Start Address is invalid value.");
    const u32 end = start + m_part_length[j];
    if (Negative(end) || end > dev) Fail(__LINE__, "Partition Length is invalid value.");
    CheckFits(j, __LINE__);
    for (u32 b = start; b < end; ++b) api->SectorEnableSet(1, b, true);
  }
  if (m_config.commit_ranges) api->SectorTableUpdate();
}

// The blocks below O are off already (ReadSettings).
void PartitionEngine::CutOffset() {
  const u32 dev = m_mgr.m_dev_blocks;
  for (u32 b = 0; b < dev; ++b) {
    if (!IsDataBlock(b)) Disable(b);
  }
  m_mgr.m_prog_api_p->SectorTableUpdate();
}

void PartitionEngine::AllocateMaps() {
  const u64 bytes = static_cast<u64>(m_mgr.m_dev_blocks) * sizeof(u32);
  for (u32*& map : m_block_map) {
    if (map != nullptr) continue;
    void* p = bytes <= 0xFFFFFFFFu ? m_mgr.m_prog_api_p->Malloc(static_cast<u32>(bytes)) : nullptr;
    if (p == nullptr) Fail(__LINE__, "No Enough Memory!");
    map = static_cast<u32*>(p);
    for (u32 b = 0; b < m_mgr.m_dev_blocks; ++b) map[b] = kUnused;
  }
}

bool PartitionEngine::Listed(int dut, u64 block) const {
  const BadBlockMgr::BadBlkTable* list = m_mgr.m_bad_blk_list[dut];
  if (list == nullptr) return false;
  for (u32 k = 0; k < m_mgr.m_bad_blk_listed[dut]; ++k) {
    if (list[k].block == block) return true;
  }
  return false;
}

bool PartitionEngine::FailSocket(int dut, const char* line) const {
  m_mgr.m_prog_api_p->EventLogPost(line);
  return m_mgr.m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << dut), 0, 1);
}

void PartitionEngine::ClearSocket(int d) {
  for (u32 b = 0; b < m_mgr.m_dev_blocks; ++b) m_block_map[d][b] = kUnused;
  for (u32 j = 0; j < m_max_partitions; ++j) m_part_bad[d][j] = 0;
}

bool PartitionEngine::MapBlocks() {
  if (m_block_map[0] == nullptr) return false;  // not initialised
  bool none_left = false;
  for (int d = 0; d < BadBlockMgr::kSockets; ++d) {
    ClearSocket(d);
    u32 first = 0;
    if (m_config.walk == WALK_FIRST_SLOT_AS_IS) {
      MapFirstSlotAsIs(d);
      first = 1;
    }
    for (u32 j = first; j < m_max_partitions; ++j) {
      if (m_part_start[j] != kUnused && !MapSlot(d, j)) none_left = true;
    }
  }
  return none_left;
}

void PartitionEngine::MapFirstSlotAsIs(int d) {
  if (m_part_start[0] == kUnused) return;
  const int64_t start = static_cast<int32_t>(m_part_start[0]);
  int64_t end = static_cast<int32_t>(m_part_end[0]);
  // The End block too when the slot's data reaches it.
  const int64_t data_last = static_cast<int64_t>(m_part_start[0]) + m_data_offset_blocks + m_part_length[0] - 1;
  if (data_last < end) --end;
  const u32 o = m_data_offset_blocks;
  for (int64_t l = start < 0 ? 0 : start; l <= end && l < m_mgr.m_dev_blocks; ++l) {
    const u32 block = static_cast<u32>(l);
    m_block_map[d][block] = block < o || Listed(d, block - o) ? kUnused : block - o;
  }
}

// False when a shortage report left no socket in the job.
bool PartitionEngine::MapSlot(int d, u32 j) {
  const u32 start = m_part_start[j];
  const u32 end = m_part_end[j];
  const u32 o = m_data_offset_blocks;
  const bool all_listed = m_config.walk == WALK_FIRST_SLOT_AS_IS;
  const u32 skt = BadBlockMgr::SocketNumChange(static_cast<u32>(d) + 1);
  // A slot that skips listed blocks below its Start needs room for them too.
  const u64 lo = all_listed && start >= o ? start - o : start;
  u32 bad = 0;
  const BadBlockMgr::BadBlkTable* list = m_mgr.m_bad_blk_list[d];
  for (u32 k = 0; list != nullptr && k < m_mgr.m_bad_blk_listed[d]; ++k) {
    if (list[k].block >= lo && list[k].block <= end) ++bad;
  }
  m_part_bad[d][j] = bad;
  char line[kLineBytes];
  bool left = true;
  if (bad > m_part_size[j] - m_part_length[j]) left = PostShortage(d, j) && left;
  if (all_listed && Listed(d, 7)) {
    std::snprintf(line, sizeof line, "Block#7 is bad on DUT%d \n", static_cast<int>(skt));
    left = FailSocket(d, line) && left;
  }
  if (end >= m_mgr.m_dev_blocks) {
    ExcErrorMsg(ALG_ERR_ASSERT, __LINE__, m_config.file, "assert failed: endPart<m_dev_blocks");
    return left;
  }
  if (Negative(start)) {
    ExcErrorMsg(ALG_ERR_ASSERT, __LINE__, m_config.file, "assert failed: logBlock>=0");
    return left;
  }

  int64_t p = static_cast<int64_t>(start) - o;
  for (u32 l = start; l <= end; ++l) {
    while ((all_listed || p >= start) && p >= 0 && Listed(d, static_cast<u64>(p))) ++p;
    m_block_map[d][l] = p < 0 || p >= m_mgr.m_dev_blocks ? kUnused : static_cast<u32>(p);
    ++p;
  }
  return left;
}

bool PartitionEngine::MapSocketSlots(int d, u32 first_slot) {
  if (m_block_map[d] == nullptr) return false;  // not initialised
  bool none_left = false;
  for (u32 j = first_slot; j < m_max_partitions; ++j) {
    m_part_bad[d][j] = 0;
    if (m_part_start[j] != kUnused && !MapSlot(d, j)) none_left = true;
  }
  return none_left;
}

bool PartitionEngine::PostShortage(int d, u32 j) const {
  const u32 skt = BadBlockMgr::SocketNumChange(static_cast<u32>(d) + 1);
  char line[kLineBytes];
  if (m_config.wording == WORD_SKT)
    std::snprintf(line, sizeof line, "Not enough blocks in partition %d on SKT %d \n", static_cast<int>(j),
                  static_cast<int>(skt));
  else
    std::snprintf(line, sizeof line, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(j),
                  static_cast<int>(skt));
  return FailSocket(d, line);
}

bool PartitionEngine::MapBlocksNumbered(const u32* const bad[4], const u32 counts[4], NumberToBlock to_block,
                                        const void* ctx) {
  if (m_block_map[0] == nullptr) return false;  // not initialised
  bool none_left = false;
  const u32 dev = m_mgr.m_dev_blocks;
  for (int d = 0; d < BadBlockMgr::kSockets; ++d) {
    ClearSocket(d);
    const u32 n = bad[d] == nullptr ? 0 : counts[d];
    for (u32 j = 0; j < m_max_partitions; ++j) {
      const u32 start = m_part_start[j];
      const u32 end = m_part_end[j];
      if (start == kUnused) continue;
      u32 in_slot = 0;
      for (u32 k = 0; k < n; ++k)
        if (bad[d][k] >= start && bad[d][k] <= end) ++in_slot;
      m_part_bad[d][j] = in_slot;
      if (in_slot > m_part_size[j] - m_part_length[j] && !PostShortage(d, j)) none_left = true;
      if (end >= dev) {
        ExcErrorMsg(ALG_ERR_ASSERT, __LINE__, m_config.file, "assert failed: endPart<m_dev_blocks");
        continue;
      }
      if (Negative(start)) {
        ExcErrorMsg(ALG_ERR_ASSERT, __LINE__, m_config.file, "assert failed: logBlock>=0");
        continue;
      }
      u64 c = start;
      u32 k = 0;
      while (k < n && bad[d][k] < start) ++k;
      for (u32 l = start; l <= end; ++l) {
        while (k < n && bad[d][k] == c) {
          ++c;
          ++k;
        }
        const u32 block = c < dev ? to_block(ctx, static_cast<u32>(c)) : kUnused;
        m_block_map[d][l] = block < dev ? block : kUnused;
        ++c;
      }
    }
  }
  return none_left;
}

void PartitionEngine::Translate(u32 log, u32 phys[4]) const {
  for (int d = 0; d < BadBlockMgr::kSockets; ++d)
    phys[d] = m_block_map[d] != nullptr && log < m_mgr.m_dev_blocks ? m_block_map[d][log] : kUnused;
}
