#include "MtkFdmScheme.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "MtkFtl.h"
#include "MtkFtlPages.h"
#include "PlainSkip.h"
#include "WordLoad.h"
#include "ose.h"

namespace {

constexpr u32 kNotInUse = 0xFFFFFFFFu;
constexpr u32 kDataSectors = 2;

}  // namespace

MtkFdmScheme::MtkFdmScheme(const Variant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                           u32 blk_bad_max, u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                           u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                           u32 bb_mark_offset)
    : MtkFtlScheme(variant.className, variant.file, true, dev_blocks, img_blocks, pages_per_blk, blk_bad_max,
                   main_words, spare_words, api, width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                   bb_mark_offset),
      m_variant(variant) {
  m_patternLines = variant.fileTrans;
  ose::dbgprintf("%s: ctor\n", m_variant.className);
}

MtkFdmScheme::~MtkFdmScheme() { ose::dbgprintf("%s: dtor\n", m_variant.className); }

void MtkFdmScheme::ReadSetting(const char* field, u32 p, u32* value) {
  char name[64];
  std::snprintf(name, sizeof name, "MTK Partition %u %s", p + 1, field);
  SFValueGetPrivate(name, value, __LINE__, m_variant.file);
}

std::vector<mtk_ftl::Partition> MtkFdmScheme::CodeParts() const {
  std::vector<mtk_ftl::Partition> parts;
  for (u32 p = 0; p < m_Codepart_num; ++p) {
    // The list tags: "ENFB" (and block-map pages) for flag 1, "RESB" for 2.
    const u32 tag = m_MRFlag[p] == 1 ? 0x01 : m_MRFlag[p] == 2 && !m_variant.fileTrans ? 0x02 : 0;
    parts.push_back({m_Start[p], m_Size[p], tag, m_Max[p]});
  }
  return parts;
}

void MtkFdmScheme::Initialize() {
  ose::dbgprintf("%s::Initialize\n", m_variant.className);
  BadBlockMgr::Initialize();
  FreeMaps();
  m_fs_table.clear();
  m_bHasFS = false;
  m_Codepart_num = m_FS_Start = m_region_num = m_logical_blk_num = 0;
  for (u32 p = 0; p < kPartitions; ++p) {
    ReadSetting("Start", p, &m_Start[p]);
    ReadSetting("Size", p, &m_Size[p]);
    ReadSetting("CodeFlag", p, &m_CodeFlag[p]);
    ReadSetting(m_variant.fileTrans ? "MFlag" : "MRFlag", p, &m_MRFlag[p]);
    m_Max[p] = 0;
    if (!m_variant.fileTrans) ReadSetting("Max blocks", p, &m_Max[p]);
    if (m_Start[p] != kNotInUse && m_Start[p] >= m_dev_blocks) Fail(__LINE__, "Partition Address exceeds device size.");
  }
  m_version = 1;
  m_feature = 1;
  if (!m_variant.fileTrans) {
    SFValueGetPrivate("Version", &m_version, __LINE__, m_variant.file);
    SFValueGetPrivate("Feature set", &m_feature, __LINE__, m_variant.file);
  }
  // The target reads 8-bit pages only.
  if (m_dev_word_size != 1) Fail(__LINE__, "Only 8-bit devices are supported by this BBM.");

  u32 n = 0;
  while (n < kPartitions && m_CodeFlag[n] != 0) ++n;
  if (n == kPartitions) Fail(__LINE__, "Image Error: no file-system partition (CodeFlag 0).");
  if (n == 0) Fail(__LINE__, "Image Error: no code partition before the file-system partition.");
  m_Codepart_num = n;
  for (u32 p = 0; p < n; ++p)
    if (m_Start[p] == kNotInUse || u64{m_Start[p]} + m_Size[p] > m_dev_blocks)
      Fail(__LINE__, "Partition Address exceeds device size.");
  m_FS_Start = m_dev_blocks;
  if (m_Start[n] != kNotInUse) {
    m_bHasFS = true;
    m_FS_Start = m_Start[n];
    m_region_num = m_Size[n] / mtk_ftl::kRegionBlocks;
    m_logical_blk_num = m_variant.fileTrans ? m_MRFlag[n] : m_Max[n];
  }
  ose::dbgprintf("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n", static_cast<int>(m_region_num),
                 static_cast<int>(m_logical_blk_num), static_cast<int>(m_Codepart_num));

  for (int s = 0; s < kSockets; ++s) {
    Alloc(m_dwBlockMap[s], m_dev_blocks, 0xFF);
    Alloc(m_page_buf[s], m_page_sz_bytes, 0xFF);
  }
  if (m_bHasFS) {
    if (u64{m_logical_blk_num} > u64{mtk_ftl::kRegionDataBlocks} * m_region_num)
      Fail(__LINE__, "Image Error: FS data blocks exceed the FS regions.");
    if (u64{m_FS_Start} + u64{mtk_ftl::kRegionBlocks} * m_region_num > m_dev_blocks)
      Fail(__LINE__, "FS area exceeds device size.");
    // Data blocks and pattern blocks in the program range, the region table
    // block after them.
    const u64 tableBlock = u64{m_FS_Start} + m_logical_blk_num + m_region_num;
    if (tableBlock > NumBlocksProgGet()) Fail(__LINE__, "Image Error: FS blocks exceed device size.");
    for (int s = 0; s < kSockets; ++s) Alloc(m_BadBlksInRegion[s], m_region_num, 0);
    if (m_logical_blk_num) {
      const u64 offset = tableBlock * m_blk_pages * m_page_sz_bytes;
      const u64 bytes = u64{m_logical_blk_num} * 4;
      std::vector<u8> table(static_cast<size_t>(bytes));
      void* dst = table.data();
      if (offset + bytes > 0xFFFFFFFFu ||
          m_prog_api_p->ImageBufGet(static_cast<u32>(offset), &dst, static_cast<u32>(bytes)) != bytes)
        Fail(__LINE__, "Image Error: the region table is outside the image.");
      m_fs_table.resize(m_logical_blk_num);
      for (u32 i = 0; i < m_logical_blk_num; ++i) m_fs_table[i] = GetLe32(table.data() + 4 * i);
    }
  }
  ProgramMap();
}

u32 MtkFdmScheme::FirstReserved() const {
  const u32 n = m_Codepart_num;
  if (!SkipAll())
    for (u32 k = 2; k < n; ++k)
      if (m_Max[k]) return k;
  return n;
}

u64 MtkFdmScheme::SkipEnd() const {
  const u32 n = m_Codepart_num, k0 = FirstReserved();
  // Up to the first reserved partition, without the gap before it: that
  // partition starts right after its predecessor's last block, on the block
  // the gap's first block would take. With a file system, up to the end of
  // the last code partition: the blocks after it are not programmed and
  // would only be placed past the file-system start.
  u64 end = m_dev_blocks;
  if (k0 < n)
    end = u64{m_Start[k0 - 1]} + m_Size[k0 - 1];
  else if (m_bHasFS)
    end = u64{m_Start[n - 1]} + m_Size[n - 1];
  return std::min<u64>(end, ProgramEnd());
}

void MtkFdmScheme::ProgramMap() {
  const u32 d = m_dev_blocks;
  const u32 n = m_Codepart_num;
  std::vector<u8> ruled(d, 0), off(d, 0);
  const auto rule = [&](u64 from, u64 to) {
    for (u64 b = from; b < to && b < d; ++b) ruled[b] = 1;
  };
  const u32 k0 = FirstReserved();
  rule(0, SkipEnd());
  for (u32 k = k0; k < n; ++k) rule(m_Start[k], u64{m_Start[k]} + m_Size[k]);
  if (m_bHasFS) rule(m_FS_Start, u64{m_FS_Start} + m_logical_blk_num + m_region_num);

  const auto set = [&](u64 b, bool on) {
    if (b >= d) return;
    m_prog_api_p->SectorEnableSet(1, static_cast<u32>(b), on);
    off[b] = !on;
  };
  for (u32 p = 0; p < n; ++p) set(m_Start[p], true);
  if (m_bHasFS) {
    const u64 patterns = u64{m_FS_Start} + m_logical_blk_num;
    for (u64 b = patterns; b < patterns + m_region_num; ++b) set(b, true);
    u64 b = u64{m_Start[n - 1]} + m_Size[n - 1];
    for (; b < m_FS_Start; ++b) set(b, false);
    ose::dbgprintf("nBlk = %d, m_FS_Start = %d\n", static_cast<int>(b), static_cast<int>(m_FS_Start));
    for (b = patterns + m_region_num; b < d; ++b) set(b, false);
    ose::dbgprintf("nBlk = %d, m_dev_blocks = %d\n", static_cast<int>(b), static_cast<int>(d));
  }
  // Whatever no rule maps would translate to the last block, the gaps
  // between reserved partitions included.
  for (u32 b = 0; b < d; ++b)
    if (!ruled[b] && !off[b]) set(b, false);
  // Committed also without a file system: the first blocks' enables must
  // take effect.
  m_prog_api_p->SectorTableUpdate();
}

bool MtkFdmScheme::MapBlocks() {
  mtk_ftl::Fmd4Layout layout;
  // The code area is skip-mapped from block 0 (format 3), or up to the first
  // reserved partition from 2 on, the rest one after another (format 2).
  layout.format = SkipAll() ? 3 : 2;
  layout.deviceBlocks = m_dev_blocks;
  layout.code = CodeParts();
  layout.code[0].start = 0;
  layout.fsStartL = m_FS_Start;
  layout.hasFs = m_bHasFS;
  layout.fsStartP = m_FS_Start;
  layout.regions = m_region_num;
  layout.table = m_fs_table;
  layout.skipLimit = static_cast<u32>(SkipEnd());
  // Skip-mapped up to the file system: the blocks after the last code
  // partition are not programmed, but keep their blocks for the record.
  if (m_bHasFS && FirstReserved() == m_Codepart_num && layout.skipLimit < m_FS_Start) {
    layout.unprogrammedFrom = layout.skipLimit;
    layout.skipLimit = std::min<u32>(m_FS_Start, ProgramEnd());
  }
  return MapAllFmd4(layout);
}

bool MtkFdmScheme::BadBlocksReadNotify() {
  if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
  bool noneLeft = false;
  char line[128];
  for (int s = 0; s < kSockets; ++s) {
    const u32 dut = static_cast<u32>(Dut(s));
    if (m_bad_blk_found[s] > m_blk_bad_max) {
      std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n",
                    m_bad_blk_found[s], dut, m_blk_bad_max);
      noneLeft |= FailSocketWithLine(*this, s, line);
      continue;
    }
    if (!m_bHasFS) continue;
    const u32 to = static_cast<u32>(std::min<u64>(u64{m_FS_Start} + u64{mtk_ftl::kRegionBlocks} * m_region_num,
                                                  0xFFFFFFFFu));
    const u32 found = ListedBadIn(*this, s, m_FS_Start, to);
    const u32 allowed = mtk_ftl::kRegionDataBlocks * m_region_num - m_logical_blk_num;
    if (found <= allowed) continue;
    std::snprintf(line, sizeof line, "Found too many bad blocks in FS area: %u, on DUT%u, max allowed is %u \n", found,
                  dut, allowed);
    noneLeft |= FailSocketWithLine(*this, s, line);
  }
  if (noneLeft) return true;
  return MapBlocks();
}

bool MtkFdmScheme::BuildPage(u32 blk, u32 pg, u8* data[4]) {
  enum Kind { kNone, kBoot, kHeader, kSpace, kList, kTailList, kBlockMap, kPattern } kind = kNone;
  const u32 m = m_mainarea_sz_bytes;
  u32 which = 0;
  if (blk == 0 && pg == 0) {
    kind = kBoot;
  } else if (m_Start[1] != kNotInUse && blk == m_Start[1]) {
    if (SkipAll() && pg == m_blk_pages - 1)
      kind = kTailList;
    else if (!SkipAll() && pg <= 2)
      kind = pg == 0 ? kHeader : pg == 1 ? kSpace : kList;
  }
  if (kind == kNone && blk < m_FS_Start) {
    for (u32 p = 0; p < kPartitions; ++p) {
      if (m_Start[p] != blk || m_MRFlag[p] != 1 || m_CodeFlag[p] != 1) continue;
      // Pages past the list are the image's.
      if (u64{pg} * (m / 4) <= m_Size[p]) {
        kind = kBlockMap;
        which = p;
      }
      break;
    }
  }
  if (kind == kNone && m_bHasFS && pg == 0) {
    const u64 patterns = u64{m_FS_Start} + m_logical_blk_num;
    if (blk >= patterns && blk - patterns < m_region_num) {
      kind = kPattern;
      which = static_cast<u32>(blk - patterns);
    }
  }
  if (kind == kNone) return false;

  mtk_ftl::CodeTable table;
  table.format = kind == kTailList ? 3 : 2;
  table.parts = CodeParts();
  table.count16 = m_variant.fileTrans;
  const mtk_ftl::PageGeometry g{m, m_spare_sz_bytes, kDataSectors};
  for (int s = 0; s < kSockets; ++s) {
    u8* page = m_page_buf[s];
    std::memcpy(page, data[0], m_page_sz_bytes);
    const u32* map = m_dwBlockMap[s];
    const auto rec = [&](u64 b) { return b < m_dev_blocks ? map[b] : mtk_ftl::kUnmapped; };
    bool isData = false, spare = true;
    u32 value = 0;
    switch (kind) {
      case kBoot: mtk_ftl::MakeBootHeaderPage(page, m, 0, m_Size[0], rec, nullptr); break;
      case kHeader:
        mtk_ftl::MakeListHeaderPage(page, m);
        spare = false;
        break;
      case kSpace: mtk_ftl::MakeSpacePage(page, m, table, rec); break;
      case kList:
      case kTailList: mtk_ftl::MakeListPage(page, m, table, rec); break;
      case kBlockMap:
        mtk_ftl::MakeBlockMapPage(page, m, {m_Start[which], m_Size[which], 0, m_Max[which]}, pg, rec);
        break;
      case kPattern:
        value = mtk_ftl::kPatternBase + m_BadBlksInRegion[s][which];
        ose::dbgprintf("m_BadBlksInRegion[%d][%d] = %d (%d)\n", s, static_cast<int>(which),
                       static_cast<int>(m_BadBlksInRegion[s][which]), static_cast<int>(value));
        mtk_ftl::MakePatternPage(page, m, m_BadBlksInRegion[s][which]);
        isData = true;
        break;
      case kNone: break;
    }
    if (spare) {
      if (m_version == 2)
        mtk_ftl::SetSpareAreaValues_Ver2(page, page + m, g, isData);
      else
        mtk_ftl::SetSpareAreaValues(page, page + m, g, isData, value, true);
    }
    data[s] = page;
  }
  return true;
}

void MtkFdmScheme::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  mode = DATA_GANG;
  if (BuildPage(blk, pg, data)) mode = DATA_PER_SOCKET;
}
