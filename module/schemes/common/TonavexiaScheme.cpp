#include "TonavexiaScheme.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

namespace {

const char kName[] = "Tonavexia2";
constexpr u32 kNameBytes = 10;
constexpr u32 kLowSlotsAt = 10, kLowEccAt = 124, kLowEnd = 128;
constexpr u32 kHighSlotsAt = 128, kHighEccAt = 252, kHighEnd = 256;
constexpr u32 kBadSlotsAt = 256;
constexpr u32 kBadSlot = 200, kBadSlotWrap = 200;
constexpr u32 kRegionSlot = 100, kRegionSlots = 6;
constexpr u32 kRegionCopies[6] = {0, 1, 2, 3, 68, 69};  // region blocks in the work space
// Address tables of a region (indices into kRegionCopies) and their ECC blocks.
constexpr u32 kRegionTables[3][2] = {{0, 2}, {1, 3}, {4, 5}};
constexpr u32 kNoBlock = 0xFFFFFFFFu;
constexpr u32 kEmptyWord = 0xFFFFFFFFu;

u32 GetBe32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
void PutBe32(u8* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<u8>(v >> (24 - 8 * k));
}

}  // namespace

TonavexiaScheme::TonavexiaScheme(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                                 u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start,
                                 u32 die_end, u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset,
                                 const Layout& layout)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width, die_start,
                 die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset),
      m_layout(layout) {
  m_main_bytes = m_mainarea_sz_bytes;
  m_spare_bytes = m_spare_sz_bytes;
  m_page_bytes = m_page_sz_bytes;
  m_block_bytes = m_page_bytes * m_blk_pages;
  m_unit = m_main_bytes * m_blk_pages;
}

TonavexiaScheme::~TonavexiaScheme() {
  ose::dbgwrite(m_layout.dtor_line);
  for (u8*& p : m_mgmt_page) {
    if (p != nullptr) m_prog_api_p->Free(p);
    p = nullptr;
  }
}

u32 TonavexiaScheme::At(const Block& b) const {
  long base = 0;
  if (b.ref == END) base = static_cast<long>(m_dev_blocks);
  if (b.ref == BASE0) base = static_cast<long>(RegionBase(0));
  return static_cast<u32>(base + b.offset);
}

u32 TonavexiaScheme::WorkSpaceSlots() const {
  u32 slots = m_layout.region_group_first + m_layout.region_group_stride * m_regions;
  for (const CopyGroup& g : m_layout.groups) {
    const u32 end = g.first + g.count * (1 + kSockets);
    slots = end > slots ? end : slots;
  }
  return slots;
}

void TonavexiaScheme::CopyImageBlock(u32 block, u8* to) {
  const u64 offset = static_cast<u64>(block) * m_block_bytes;
  void* at = to;
  const u32 got = offset <= 0xFFFFFFFFu ? m_prog_api_p->ImageBufGet(static_cast<u32>(offset), &at, m_block_bytes) : 0;
  if (got < m_block_bytes) std::memset(to + got, 0xFF, m_block_bytes - got);
}

void TonavexiaScheme::Initialize() {
  for (u8*& p : m_mgmt_page)
    if (p == nullptr) p = HostBuffer(*this, m_page_bytes, m_layout.file);
  RegionsGet(&m_regions, &m_region_end_gap);
  // The fixed ranges below the first region must stay below it.
  if (static_cast<u64>(m_layout.min_base0) + m_region_end_gap + static_cast<u64>(kRegionBlocks) * m_regions >
      m_dev_blocks)
    m_prog_api_p->ExceptionThrow(ALG_ERR_SETUP, __LINE__, m_layout.file, "Device too small for this BBM");
  void* ws = nullptr;
  const u32 ws_bytes = m_prog_api_p->WorkSpaceGet(&ws);
  if (ws == nullptr || static_cast<u64>(ws_bytes) < static_cast<u64>(WorkSpaceSlots()) * m_block_bytes)
    m_prog_api_p->ExceptionThrow(ALG_ERR_WORKSPACE, __LINE__, m_layout.file,
                                 "Work Space not large enough, check Database !!!");
  m_workspace_p = static_cast<u8*>(ws);
  for (u32 r = 0; r < m_regions; ++r)
    for (u32 k = 0; k < kRegionSlots; ++k)
      CopyImageBlock(RegionBase(r) + kRegionCopies[k],
                     Slot(m_layout.region_group_first + m_layout.region_group_stride * r + k));
  for (const CopyGroup& g : m_layout.groups)
    for (u32 k = 0; k < g.count; ++k) CopyImageBlock(g.blocks[k], Slot(g.first + k));
  m_prog_api_p->SectorEnableSet(1, m_layout.chain_start, true);
  m_prog_api_p->SectorTableUpdate();
  BadBlockMgr::Initialize();
}

bool TonavexiaScheme::ListedBad(int d, u32 block) const {
  const u32 n = m_bad_blk_list[d] != nullptr ? m_bad_blk_listed[d] : 0;
  for (u32 k = 0; k < n; ++k)
    if (m_bad_blk_list[d][k].block == block) return true;
  return false;
}

u32 TonavexiaScheme::Search_Valid_Block(int d, u32 start) const {
  u32 b = start;
  while (b < m_dev_blocks && ListedBad(d, b)) ++b;
  return b;
}

u32 TonavexiaScheme::Assign_Dynamic_Region(int d, u32 start, u32 n) const {
  u32 cand = start;
  for (;;) {
    u32 g = 0;
    for (u32 t = n; t-- > 0;)
      if (ListedBad(d, cand + t)) {
        g = t + 1;
        break;
      }
    if (g == 0 || cand >= m_dev_blocks) return cand;
    cand += g;
  }
}

void TonavexiaScheme::Store_Address_Into_Managment_Block(int d, u32 slot, u32 block) {
  u32 at;
  if (slot >= kBadSlot)
    at = kBadSlotsAt + 4 * ((slot - kBadSlot) % kBadSlotWrap);
  else if (slot >= kRegionSlot)
    at = kHighSlotsAt + 4 * (slot - kRegionSlot);
  else
    at = kLowSlotsAt + 4 * slot;
  // Slots past the page (small pages, long lists) are left out.
  if (at + 4 > m_page_bytes) return;
  PutBe32(m_mgmt_page[d] + at, block * m_unit);
}

void TonavexiaScheme::Store_ECC_Into_Managment_Block(int d, u32 which, u32 value) {
  PutBe32(m_mgmt_page[d] + (which == 0 ? kLowEccAt : kHighEccAt), value);
}

void TonavexiaScheme::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  for (int d = 0; d < kSockets; ++d) {
    u8* page = m_mgmt_page[d];
    if (page == nullptr) continue;
    std::memset(page, 0xFF, m_page_bytes);
    std::memcpy(page, kName, kNameBytes);
    for (const FixedSlot& f : m_layout.fixed_slots) Store_Address_Into_Managment_Block(d, f.slot, At(f.block));
  }
  if (m_workspace_p == nullptr) return;
  for (int d = 0; d < kSockets; ++d) {
    for (u32 r = 0; r < m_regions; ++r) {
      const u32 first = m_layout.region_group_first + m_layout.region_group_stride * r;
      for (u32 k = 0; k < kRegionSlots; ++k)
        std::memcpy(Slot(first + kRegionSlots + kRegionSlots * d + k), Slot(first + k), m_block_bytes);
    }
    for (const CopyGroup& g : m_layout.groups)
      for (u32 k = 0; k < g.count; ++k)
        std::memcpy(Slot(g.first + g.count + g.count * d + k), Slot(g.first + k), m_block_bytes);
  }
}

void TonavexiaScheme::BuildPage(int d) {
  u32* chain = m_chain[d];
  u32 start = m_layout.chain_start;
  u32 slot = m_layout.chain_first_slot;
  for (u32 e = 0; e < m_layout.chain_len; ++e) {
    const u32 n = m_layout.chain_sizes[e];
    chain[e] = Assign_Dynamic_Region(d, start, n);
    for (u32 k = 0; k < m_layout.chain_slot_counts[e]; ++k)
      Store_Address_Into_Managment_Block(d, slot++, chain[e] + (k == 0 ? 0 : n));
    start = chain[e] + n;
  }
  for (const SvbSlot& s : m_layout.svb_slots) Store_Address_Into_Managment_Block(d, s.slot, Search_Valid_Block(d, s.start));
  u8* page = m_mgmt_page[d];
  std::memset(page + kLowEccAt, 0xFF, 4);
  Store_ECC_Into_Managment_Block(d, 0, m_layout.ecc(page, kLowEnd));

  for (u32 r = 0; r < m_regions; ++r) {
    const u32 base = RegionBase(r), slot0 = kRegionSlot + kRegionSlots * r;
    u32* ab = m_lang_pair[d][r];
    ab[0] = Assign_Dynamic_Region(d, base, 2);
    ab[1] = Assign_Dynamic_Region(d, ab[0] + 2, 2);
    const u32 s = Search_Valid_Block(d, base + 68);
    const u32 values[kRegionSlots] = {ab[0], ab[1], base + 68, s, Search_Valid_Block(d, s + 1), base + kRegionBlocks};
    for (u32 k = 0; k < kRegionSlots; ++k) Store_Address_Into_Managment_Block(d, slot0 + k, values[k]);
  }
  std::memset(page + kHighEccAt, 0xFF, 4);
  Store_ECC_Into_Managment_Block(d, 1, m_layout.ecc(page + kHighSlotsAt, kHighEnd - kHighSlotsAt));

  const u32 n = m_bad_blk_list[d] != nullptr ? m_bad_blk_listed[d] : 0;
  for (u32 k = 0; k < n; ++k) Store_Address_Into_Managment_Block(d, kBadSlot + k, m_bad_blk_list[d][k].block);
}

void TonavexiaScheme::MapSocket(int d) {
  std::vector<u32>& map = m_map[d];
  map.assign(m_dev_blocks, kNoBlock);
  // A physical block goes to one logical block only (the fixed range's
  // block to that whole range), and never a listed bad one; a logical block
  // left without a block keeps none.
  std::vector<bool> taken(m_dev_blocks, false);
  auto usable = [&](u32 p) { return p < m_dev_blocks && !taken[p] && !ListedBad(d, p); };
  auto give = [&](u32 l, u32 p) {
    if (l >= m_dev_blocks || !usable(p)) return;
    map[l] = p;
    taken[p] = true;
  };
  // Good blocks from `from` on, up to the range's last block `end`; the
  // logical blocks after the last of them get no block.
  auto skip = [&](u32 first, u32 last, u32 from, u32 end) {
    u32 p = Search_Valid_Block(d, from);
    for (u32 l = first; l <= last && l < m_dev_blocks && p <= end && p < m_dev_blocks; ++l) {
      give(l, p);
      p = Search_Valid_Block(d, p + 1);
    }
  };
  for (const Range& r : m_layout.ranges) {
    const u32 first = At(r.first), last = At(r.last);
    if (r.kind == RANGE_SKIP) {
      skip(first, last, At(r.from), At(r.clamp));
    } else if (r.kind == RANGE_FIXED) {
      const u32 p = At(r.from);
      if (!usable(p)) continue;
      for (u32 l = first; l <= last && l < m_dev_blocks; ++l) map[l] = p;
      taken[p] = true;
    } else {
      u32 l = first;
      for (u32 e = 0; e < m_layout.chain_len; ++e)
        for (u32 c = 0; c < m_layout.chain_sizes[e] && l <= last && l < m_dev_blocks; ++c) give(l++, m_chain[d][e] + c);
    }
  }
  for (u32 r = 0; r < m_regions; ++r) {
    const u32 base = RegionBase(r);
    const u32* ab = m_lang_pair[d][r];
    for (u32 c = 0; c < 4; ++c) give(base + c, ab[c / 2] + c % 2);
    skip(base + 4, base + 67, ab[1] + 2, base + 67);
    skip(base + 68, base + kRegionBlocks - 1, base + 68, base + kRegionBlocks - 1);
  }
}

bool TonavexiaScheme::HoldsData(int d, u32 log) {
  if (log == 0 || log == m_layout.chain_start) return true;  // the management page
  if (!m_prog_api_p->SectorEnableGet(1, log)) return false;
  u32 slot = 0;
  const u8* data = nullptr;
  std::vector<u8> block;
  if (m_workspace_p != nullptr && CopySlotOf(log, d, &slot)) {
    data = Slot(slot);
  } else {
    block.resize(m_block_bytes);
    CopyImageBlock(log, block.data());
    data = block.data();
  }
  for (u32 k = 0; k < m_block_bytes; ++k)
    if (data[k] != 0xFF) return true;
  return false;
}

bool TonavexiaScheme::FailUnplaced(int d) {
  if (!(ActiveDUTMaskGet() >> d & 1)) return false;
  for (u32 l = 0; l < m_dev_blocks; ++l) {
    if (m_map[d][l] != kNoBlock || !HoldsData(d, l)) continue;
    char line[80];
    std::snprintf(line, sizeof line, "No good block left for block %u on Skt%u", l,
                  SocketNumChange(static_cast<u32>(d) + 1));
    return FailSocketWithLine(*this, d, line);
  }
  return false;
}

void TonavexiaScheme::PutWord(u8* block_copy, u8* ecc_copy, u32 offset, u32 value) {
  PutBe32(block_copy + offset, value);
  PutBe32(ecc_copy + offset, m_layout.ecc(block_copy + offset, 4));
}

void TonavexiaScheme::RewriteAddresses() {
  if (m_workspace_p == nullptr) return;
  for (u32 r = 0; r < m_regions; ++r) {
    const u32 first = m_layout.region_group_first + m_layout.region_group_stride * r;
    for (const auto& t : kRegionTables) {
      const u8* src = Slot(first + kRegionSlots + t[0]);  // socket 0's copy
      for (u32 o = 0; o + 4 <= m_block_bytes; o += 4) {
        const u32 c = GetBe32(src + o);
        const u32 e = c / m_unit;
        // A word that points past the device is no address of ours.
        if (c == kEmptyWord || e >= m_dev_blocks) continue;
        for (int d = 0; d < kSockets; ++d) {
          const u32 p = m_map[d][e];
          if (p == e || p == kNoBlock) continue;
          const u32 copy = first + kRegionSlots + kRegionSlots * d;
          PutWord(Slot(copy + t[0]), Slot(copy + t[1]), o, c + m_unit * (p - e));
        }
      }
    }
  }
  for (const Move& mv : m_layout.moves) {
    const CopyGroup* group = nullptr;
    u32 ti = 0, ei = 0;
    for (const CopyGroup& g : m_layout.groups)
      for (u32 k = 0; k < g.count; ++k) {
        if (g.blocks[k] == mv.table) group = &g, ti = k;
        if (g.blocks[k] == mv.ecc) ei = k;
      }
    if (group == nullptr) continue;
    const u8* src = Slot(group->first + group->count + ti);  // socket 0's copy
    for (u32 o = 0; o + 4 <= m_block_bytes; o += 4) {
      const u32 c = GetBe32(src + o);
      if (c == kEmptyWord) continue;
      const u32 e = c / m_unit;
      for (int d = 0; d < kSockets; ++d) {
        const u32 target = m_chain[d][mv.element] + 2;
        if (target == e) continue;
        const u32 copy = group->first + group->count + group->count * d;
        PutWord(Slot(copy + ti), Slot(copy + ei), o, c + m_unit * (target - e));
      }
    }
  }
}

bool TonavexiaScheme::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  for (int d = 0; d < kSockets; ++d) {
    if (m_mgmt_page[d] == nullptr) continue;
    BuildPage(d);
    MapSocket(d);
  }
  RewriteAddresses();
  // A socket whose image data would go without a block fails; blocks that
  // hold only 0xFF may stay without one.
  bool none_left = false;
  for (int d = 0; d < kSockets; ++d)
    if (m_mgmt_page[d] != nullptr && FailUnplaced(d)) none_left = true;
  return none_left;
}

void TonavexiaScheme::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int d = 0; d < kSockets; ++d) phys[d] = log < m_map[d].size() ? m_map[d][log] : kNoBlock;
}

bool TonavexiaScheme::CopySlotOf(u32 log, int d, u32* slot) const {
  for (u32 r = 0; r < m_regions; ++r) {
    const u32 base = RegionBase(r);
    for (u32 k = 0; k < kRegionSlots; ++k) {
      if (log != base + kRegionCopies[k]) continue;
      *slot = m_layout.region_group_first + m_layout.region_group_stride * r + kRegionSlots + kRegionSlots * d + k;
      return true;
    }
  }
  for (const CopyGroup& g : m_layout.groups)
    for (u32 k = 0; k < g.count; ++k) {
      if (log != g.blocks[k]) continue;
      *slot = g.first + g.count + g.count * d + k;
      return true;
    }
  return false;
}

void TonavexiaScheme::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  if (pg == 0 && (blk == 0 || blk == m_layout.chain_start)) {
    mode = DATA_PER_SOCKET;
    for (int d = 0; d < kSockets; ++d) data[d] = m_mgmt_page[d];
    return;
  }
  u32 slot = 0;
  if (m_workspace_p != nullptr && pg < m_blk_pages && CopySlotOf(blk, 0, &slot)) {
    mode = DATA_PER_SOCKET;
    for (int d = 0; d < kSockets; ++d) {
      CopySlotOf(blk, d, &slot);
      data[d] = Slot(slot) + static_cast<size_t>(pg) * m_page_bytes;
    }
    return;
  }
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
}
