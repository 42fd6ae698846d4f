#include "SkipPartition.h"

#include <cstdio>
#include <cstdlib>

#include "LM_Phapi.h"
#include "PartitionOverlap.h"
#include "ose.h"

namespace {

constexpr u32 kUnmapped = 0xFFFFFFFFu;
constexpr size_t kTextBytes = 100;

}  // namespace

void SkipBadPairs(const BadBlockMgr::BadBlkTable* list, u32 listed, u32& l, u32& j) {
  // An entry below the pair was passed over already (both blocks of a bad
  // pair): it is consumed without moving the pair again.
  while (l < listed && list[l].block <= j + 1) {
    if (list[l].block == j || list[l].block == j + 1) j += 2;
    ++l;
  }
}

SkipPartitionEngine::SkipPartitionEngine(BadBlockMgr& owner, const Params& params)
    : m_owner(owner) {
  Configure(params);
}

void SkipPartitionEngine::Configure(const Params& params) {
  m_params = params;
  if (m_params.slots > kMaxSlots) m_params.slots = kMaxSlots;
}

void SkipPartitionEngine::Fail(u32 code, u16 line, const char* msg) const {
  m_owner.m_prog_api_p->ExceptionThrow(code, line, m_params.file, msg);
  std::abort();  // a host whose report returns breaks its contract
}

void SkipPartitionEngine::SetPairRange(u32 first, u32 last) {
  m_pairs = true;
  m_pair_first = first;
  m_pair_last = last;
}

void SkipPartitionEngine::SetFixed(u32 slot, u32 start, u32 end, u32 length, u32 limit,
                                   u32 logStart) {
  if (slot >= m_params.slots) return;
  m_part_start[slot] = start;
  m_part_end[slot] = end;
  m_part_length[slot] = length;
  m_part_size[slot] = end - start + 1;
  m_part_tail[slot] = end - (start + length - 1);
  m_part_limit[slot] = limit;
  m_part_log_start[slot] = logStart;
}

void SkipPartitionEngine::Disable(u32 block) {
  // The host's map ends with the device.
  if (block < m_owner.m_dev_blocks) m_owner.m_prog_api_p->SectorEnableSet(1, block, false);
}

void SkipPartitionEngine::ReadPartitions() {
  BadBlockMgr& o = m_owner;
  const char* file = m_params.file;
  const u32 ppb = o.m_blk_pages;
  // A failed read leaves no partition half set.
  m_part_count = 0;
  u32 count = 0;
  o.SFValueGetPrivate("SMP Partition Number", &count, __LINE__, file);
  char text[kTextBytes];
  if (count > m_params.slots) {
    std::snprintf(text, sizeof text, "SMP Partition Number %u exceeds the %u partitions supported.",
                  count, m_params.slots);
    Fail(ALG_ERR_ALGORITHM, __LINE__, text);
  }
  for (u32 n = 0; n < count; ++n) {
    char name[3][40];
    std::snprintf(name[0], sizeof name[0], "SMP Partition %u Start", n + 1);
    std::snprintf(name[1], sizeof name[1], "SMP Partition %u End", n + 1);
    std::snprintf(name[2], sizeof name[2], "SMP Partition %u Length", n + 1);
    u32 start = 0, end = 0, length = 0;
    o.SFValueGetPrivate(name[0], &start, __LINE__, file);
    o.SFValueGetPrivate(name[1], &end, __LINE__, file);
    o.SFValueGetPrivate(name[2], &length, __LINE__, file);
    start /= ppb;
    end /= ppb;
    length = length / ppb + (length % ppb != 0 ? 1 : 0);
    if (end > o.m_dev_blocks && end != kUnmapped)
      Fail(ALG_ERR_ALGORITHM, __LINE__, "Partition End Address exceeds device size.");
    // A start past the end or a length past the size would make the reserve
    // wrap: the exclusion would run away and the shortage check never fire.
    if (start > end) {
      std::snprintf(text, sizeof text, "SMP Partition %u Start is beyond its End.", n + 1);
      Fail(ALG_ERR_ALGORITHM, __LINE__, text);
    }
    const u32 size = end - start + 1;
    const bool replaced = m_params.bootCopy && n == 0;  // the boot copy sets its own length
    if (!replaced && length > size) {
      std::snprintf(text, sizeof text, "SMP Partition %u Length exceeds the partition size.", n + 1);
      Fail(ALG_ERR_ALGORITHM, __LINE__, text);
    }
    m_part_start[n] = start;
    m_part_end[n] = end;
    m_part_length[n] = length;
    m_part_size[n] = size;
    m_part_tail[n] = 0;
    m_part_limit[n] = size - length;
    m_part_log_start[n] = start;
  }
  // Each partition maps its own [start, end]: two that share a block would
  // put two image blocks on it (one ending past the device stops the first
  // mapping).
  if (partition_overlap::Any(count, [&](u32 n, partition_overlap::Span* span) {
        *span = partition_overlap::OnDevice(m_part_start[n], m_part_end[n], o.m_dev_blocks);
        return true;
      }))
    Fail(ALG_ERR_ALGORITHM, __LINE__, partition_overlap::kText);
  m_part_count = count;
}

bool SkipPartitionEngine::InAnyPartition(u32 b) const {
  for (u32 n = 0; n < m_part_count; ++n)
    if (b >= m_part_start[n] && b <= m_part_end[n]) return true;
  return false;
}

void SkipPartitionEngine::Initialize() {
  BadBlockMgr& o = m_owner;
  FlashProgAPI* api = o.m_prog_api_p;
  const u32 dev = o.m_dev_blocks;
  ReadPartitions();
  const u32 count = m_part_count;

  if (m_params.bootCopy && count > 0) {
    for (u32 b = m_part_start[0]; b < m_part_end[0] && b < dev; ++b) api->SectorEnableSet(1, b, true);
    Disable(m_part_end[0]);
    m_part_length[0] = m_part_size[0] - 1;
    m_part_tail[0] = 1;
    m_part_limit[0] = 1;
  }

  for (u32 n = count; n-- > m_params.firstReserveSlot;) {
    const u32 first = m_part_start[n] + m_part_length[n];  // first reserve block
    m_part_tail[n] = m_part_end[n] - (first - 1);
    if (m_part_tail[n] == 0) continue;
    u32 b = m_part_end[n] < dev ? m_part_end[n] : dev - 1;
    for (; b >= first && b < dev; --b) {
      Disable(b);
      if (b == 0) break;
    }
  }

  // Ascending, the blocks of no partition; partitions may stand in any order.
  if (m_params.outsideWalk) {
    for (u32 b = 0; b < dev; ++b)
      if (!InAnyPartition(b)) Disable(b);
  }

  api->SectorTableUpdate();
  AllocateMaps();
  if (m_params.markList)
    m_marks.BuildFromSettings(o, SpecialBBMarkList::LEN_FIXED_64, m_params.file);
}

void SkipPartitionEngine::AllocateMaps() {
  const u64 bytes = static_cast<u64>(m_owner.m_dev_blocks) * sizeof(u32);
  for (u32*& map : m_block_map) {
    if (map != nullptr) continue;
    void* p = bytes <= 0xFFFFFFFFu ? m_owner.m_prog_api_p->Malloc(static_cast<u32>(bytes)) : nullptr;
    if (p == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, "No Enough Memory!");
    map = static_cast<u32*>(p);
    for (u32 b = 0; b < m_owner.m_dev_blocks; ++b) map[b] = kUnmapped;
  }
}

bool SkipPartitionEngine::InPairRange(u32 n) const {
  return m_pairs && m_pair_first >= m_part_start[n] && m_pair_last <= m_part_end[n] &&
         m_pair_first <= m_pair_last;
}

void SkipPartitionEngine::Shortage(int dut, u32 n, bool& no_socket_left) {
  FlashProgAPI* api = m_owner.m_prog_api_p;
  char text[kTextBytes];
  std::snprintf(text, sizeof text, "Not enough blocks in partition %u on %s%u \n", n,
                m_params.word == WORD_DUT ? "DUT" : "skt ",
                BadBlockMgr::SocketNumChange(static_cast<u32>(dut) + 1));
  api->EventLogPost(text);
  if (!api->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << dut), 0, 1)) no_socket_left = true;
}

bool SkipPartitionEngine::MapBlocks() {
  BadBlockMgr& o = m_owner;
  const u32 dev = o.m_dev_blocks;
  bool no_socket_left = false;
  for (int d = 0; d < BadBlockMgr::kSockets; ++d) {
    u32* map = m_block_map[d];
    if (map == nullptr) continue;
    for (u32 b = 0; b < dev; ++b) map[b] = kUnmapped;
    for (u32 n = 0; n < m_part_count; ++n) m_part_bad[d][n] = 0;
    const BadBlockMgr::BadBlkTable* list = o.m_bad_blk_list[d];
    const u32 listed = list != nullptr ? o.m_bad_blk_listed[d] : 0;

    for (u32 n = 0; n < m_part_count; ++n) {
      const u32 start = m_part_start[n];
      const u32 end = m_part_end[n];
      u32 bad = 0;
      for (u32 k = 0; k < listed; ++k)
        if (list[k].block >= start && list[k].block <= end) ++bad;
      m_part_bad[d][n] = bad;
      const bool short_of_blocks = bad > m_part_limit[n];
      if (short_of_blocks) Shortage(d, n, no_socket_left);

      if (end >= dev) {
        ExcErrorMsg(ALG_ERR_ASSERT, __LINE__, m_params.file, m_params.endAssert);
        return no_socket_left;
      }
      if (static_cast<s32>(m_part_log_start[n]) < 0) {
        ExcErrorMsg(ALG_ERR_ASSERT, __LINE__, m_params.file, m_params.startAssert);
        return no_socket_left;
      }

      const bool pairs = InPairRange(n);
      u32 m = start;
      u32 l = 0;
      while (l < listed && list[l].block < start) ++l;
      for (u32 log = m_part_log_start[n]; log <= end;) {
        if (pairs && log >= m_pair_first && log <= m_pair_last) {
          SkipBadPairs(list, listed, l, m);
          map[log] = m;
          map[log + 1] = m + 1;
          log += 2;
          m += 2;
        } else {
          while (l < listed && list[l].block == m) {
            ++m;
            ++l;
          }
          map[log] = m;
          ++m;
          ++log;
        }
      }

      // Pairs pass over two blocks for one bad block: the count above can
      // pass a socket whose image blocks run past the partition.
      const u32 last = m_part_log_start[n] + m_part_length[n] - 1;
      if (!short_of_blocks && m_part_length[n] != 0 && last < dev && map[last] > end)
        Shortage(d, n, no_socket_left);
    }
  }
  return no_socket_left;
}

void SkipPartitionEngine::Translate(u32 log, u32 phys[4]) const {
  for (int d = 0; d < BadBlockMgr::kSockets; ++d)
    phys[d] = m_block_map[d] != nullptr && log < m_owner.m_dev_blocks ? m_block_map[d][log] : kUnmapped;
}

void SkipPartitionEngine::Release() {
  for (u32*& map : m_block_map) {
    if (map == nullptr) continue;
    m_owner.m_prog_api_p->Free(map);
    map = nullptr;
  }
  m_marks.Release();
}

bool SkipPartitionScheme::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  return m_part.MapBlocks();
}

ConstructorLine::ConstructorLine(const char* text) { ose::dbgwrite(text); }
