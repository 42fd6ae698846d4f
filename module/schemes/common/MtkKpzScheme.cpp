/*
 * Runs the scheme from settings and image to pages built per socket. Initialize reads the
 * partitions, file-system data and tables, checks them, allocates the buffers and sets the program
 * map. BadBlocksReadNotify then turns the bad-block lists into block maps by the FMD 4.x or 5.0
 * rules. PageDataGet comes last: BuildPage picks out the metadata pages and fills in a copy per
 * socket through Rec, which reads those maps, so page building needs both earlier steps. Settings
 * or image data that fail a check end in Fail, while too many bad blocks fail just the socket
 * concerned.
 */
#include "MtkKpzScheme.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "MtkFtl.h"
#include "PlainSkip.h"
#include "WordLoad.h"
#include "ose.h"

namespace {

constexpr u32 kAttrEnfb = 0x01;
constexpr u32 kAttrFs = 0x04;
constexpr u32 kAttrUImage = 0x10;
constexpr u32 kAttrMapFromPage1 = 0x20;
constexpr u32 kAttrBImage = 0x80;
constexpr u32 kNoFs = 0xFFFFFFFFu;
constexpr u32 kMaxRegions = 256;

}  // namespace

MtkKpzScheme::MtkKpzScheme(const Variant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                           u32 blk_bad_max, u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width,
                           u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                           u32 bb_mark_offset)
    : MtkFtlScheme(variant.className, variant.file, false, dev_blocks, img_blocks, pages_per_blk, blk_bad_max,
                   main_words, spare_words, api, width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                   bb_mark_offset),
      m_variant(variant) {}

MtkKpzScheme::~MtkKpzScheme() {
  ose::dbgprintf("%s: dtor\n", m_variant.className);
  FreeAll();
}

// Runs from Initialize as well as the destructor, so a second Initialize starts with no buffer
// from the first. Dropped pointers become null, which lets the base destructor call FreeMaps again
// and tells later code that a buffer does not exist for this format or version.
void MtkKpzScheme::FreeAll() {
  const auto drop = [this](auto*& p) {
    if (p != nullptr) m_prog_api_p->Free(p);
    p = nullptr;
  };
  FreeMaps();
  for (int s = 0; s < kSockets; ++s) {
    drop(m_dwFileIdxMap[s]);
    drop(m_dwReMapIndex[s]);
    drop(m_ex_header_buf[s]);
    m_remap_count[s] = 0;
  }
  drop(m_pattern_data);
  drop(m_ex_header_work);
  drop(m_logical_remap_blk);
}

void MtkKpzScheme::ImageRead(u64 offset, u8* out, u32 n, const char* what, bool asTarget) {
  char line[96];
  std::snprintf(line, sizeof line, "Image Error: %s is outside the image.", what);
  // A 16-bit device's image holds bus words high byte first: the target's
  // byte o is image byte o ^ 1.
  const bool pairs = asTarget && m_dev_word_size == 2;
  const u64 from = pairs ? offset & ~u64{1} : offset;
  // Widens the read to whole bus words. Reading 4 bytes at offset 5 takes from = 4 and count = 6;
  // after the swap the wanted bytes begin at buf + 1. An even offset with an even n stays as it
  // is.
  const u64 count = pairs ? (offset + n + 1 - from) & ~u64{1} : n;
  if (from + count > 0xFFFFFFFFu) Fail(__LINE__, line);
  std::vector<u8> buf(static_cast<size_t>(count));
  void* dst = buf.data();
  if (m_prog_api_p->ImageBufGet(static_cast<u32>(from), &dst, static_cast<u32>(count)) != count) Fail(__LINE__, line);
  if (pairs) SwapBuff(buf.data(), static_cast<u32>(count));
  std::memcpy(out, buf.data() + (offset - from), n);
}

u32 MtkKpzScheme::ImageWord(u64 offset, const char* what) {
  u8 b[4];
  ImageRead(offset, b, 4, what);
  return GetLe32(b);
}

// Lookup for the FMD 5.0 mapping, which gets false for an entry that cannot be read; unlike
// ImageRead, this does not stop the scheme.
bool MtkKpzScheme::GetBlkDataInFile(u64 i, u32* value) {
  // The table holds at most one entry per device block.
  if (i >= m_dev_blocks) return false;
  // a counts main bytes, starting after the table's leading count word; one spare area is then
  // added for each full main area passed. With 2048 main and 64 spare bytes, a = 4100 becomes 4100
  // + 2 * 64 = 4228.
  const u64 a = u64{m_MapTableOffset} + 4 + 4 * i;
  const u64 offset = a + a / MainBytes() * m_spare_sz_bytes;
  const bool pairs = m_dev_word_size == 2;
  const u64 from = pairs ? offset & ~u64{1} : offset;
  const u32 count = pairs ? 6 : 4;
  if (from + count > 0xFFFFFFFFu) return false;
  u8 buf[6];
  void* dst = buf;
  if (m_prog_api_p->ImageBufGet(static_cast<u32>(from), &dst, count) != count) return false;
  if (pairs) SwapBuff(buf, count);
  *value = GetLe32(buf + (offset - from));
  return true;
}

void MtkKpzScheme::SwapBuff(u8* buf, u32 len) const {
  for (u32 i = 0; i + 1 < len; i += 2) std::swap(buf[i], buf[i + 1]);
}

std::vector<mtk_ftl::Partition> MtkKpzScheme::CodeParts() const {
  std::vector<mtk_ftl::Partition> parts;
  for (u32 k = 0; k < m_num_code_partitions; ++k)
    parts.push_back({m_dwPartitionStartBlock[k], m_dwPartitionSize[k], m_dwPartitionAttribute[k],
                     m_dwPartitionMaxblocks[k]});
  return parts;
}

void MtkKpzScheme::ReadPartitions() {
  const u32 format = m_Feature & 3;
  char name[64];
  for (u32 d = 0; d < m_partitions; ++d) {
    // Reset for each partition, so a setting the host leaves unwritten counts as 0 and does not
    // inherit the previous partition's value.
    u32 start = 0, size = 0, attribute = 0, maxBlocks = 0;
    std::snprintf(name, sizeof name, "MTK Partition %u Start", d);
    m_prog_api_p->SpecialFeatureGet(name, &start);
    std::snprintf(name, sizeof name, "MTK Partition %u Size", d);
    m_prog_api_p->SpecialFeatureGet(name, &size);
    std::snprintf(name, sizeof name, "MTK Partition %u Attribute", d);
    m_prog_api_p->SpecialFeatureGet(name, &attribute);
    std::snprintf(name, sizeof name, "MTK Partition %u Max Blks", d);
    m_prog_api_p->SpecialFeatureGet(name, &maxBlocks);
    // Every partition counted by "Max Partitions" is placed: none may start
    // or end past the device (an unused slot's -1 included).
    if (start >= m_dev_blocks || u64{start} + size > m_dev_blocks)
      Fail(__LINE__, "Partition Address exceeds device size.");
    m_dwPartitionStartBlock[d] = start;
    m_dwPartitionSize[d] = size;
    m_dwPartitionAttribute[d] = attribute;
    m_dwPartitionMaxblocks[d] = maxBlocks;
    // The first partition with the file-system attribute ends the code partitions; m_bHasFS keeps
    // later ones from moving that point. With 6 partitions and the attribute first on partition 4,
    // 4 are code and 2 are file system. Format 1 gets its count nowhere else, so without the
    // attribute it stays 0.
    if (format == 1 && !m_bHasFS && (attribute & kAttrFs)) {
      m_num_code_partitions = d;
      m_num_fs_partitions = m_partitions - d;
      m_bHasFS = true;
    }
  }
}

void MtkKpzScheme::ReadRegions() {
  struct Disk {
    u32 start;
    u64 size;
  };
  std::vector<Disk> disks;
  if ((m_Feature & 3) == 1) {
    for (u32 d = m_num_code_partitions; d < m_partitions; ++d)
      disks.push_back({m_dwPartitionStartBlock[d], m_dwPartitionSize[d]});
  } else {
    disks.push_back({m_FS_Start_L, m_logical_blk_num});
  }
  const u64 blockBytes = u64{m_blk_pages} * m_page_sz_bytes;
  char line[128];
  m_regions.clear();
  for (size_t k = 0; k < disks.size(); ++k) {
    for (u64 offset = 0; offset < disks[k].size;) {
      if (m_regions.size() >= kMaxRegions) Fail(__LINE__, "Image Error: more than 256 FS regions.");
      mtk_ftl::Fmd5Region r;
      const u64 first = disks[k].start + offset;
      if (first >= m_dev_blocks) Fail(__LINE__, "Image Error: FS region starts past the device.");
      r.firstBlock = static_cast<u32>(first);
      r.firstDisk = k == 0;
      u8 h[mtk_ftl::kRegionHeaderBytes];
      ImageRead(first * blockBytes, h, sizeof h, "FS region header");
      r.mapBlkOffset = GetLe32(h);
      r.groupNum = GetLe32(h + 4);
      r.physicalBlkNum = GetLe32(h + 8);
      r.dataBlkNum = GetLe32(h + 12);
      r.rvdBlkStartAddr = GetLe32(h + 20);
      r.rvdBlkStartLogAddr = GetLe32(h + 24);
      r.mappingTableSize = GetLe32(h + 28);
      // The list may run on past the page's main area: read no more of it
      // than the block holds.
      if (u64{r.physicalBlkNum} * 4 > blockBytes - sizeof h) {
        std::snprintf(line, sizeof line, "Image Error: FS region at block %u, PhysicalBlkNum.", r.firstBlock);
        Fail(__LINE__, line);
      }
      r.entries.resize(r.physicalBlkNum);
      if (r.physicalBlkNum) {
        std::vector<u8> list(size_t{r.physicalBlkNum} * 4);
        ImageRead(first * blockBytes + sizeof h, list.data(), static_cast<u32>(list.size()), "FS region block list");
        for (u32 e = 0; e < r.physicalBlkNum; ++e) r.entries[e] = GetLe32(list.data() + 4 * e);
      }
      const std::string why = r.Problem(m_dev_blocks, u64{m_blk_pages} * MainBytes());
      if (!why.empty()) {
        std::snprintf(line, sizeof line, "Image Error: FS region at block %u, %s.", r.firstBlock, why.c_str());
        Fail(__LINE__, line);
      }
      ose::dbgprintf("FS region %u: block %u, MapBlkOffset %u, GroupNum %u, PhysicalBlkNum %u, DataBlknum %u, "
                     "RvdBlkStartAddr %u, RvdBlkStartLogAddr %u, mapping_table_size %u\n",
                     static_cast<unsigned>(m_regions.size()), r.firstBlock, r.mapBlkOffset, r.groupNum,
                     r.physicalBlkNum, r.dataBlkNum, r.rvdBlkStartAddr, r.rvdBlkStartLogAddr, r.mappingTableSize);
      // Moves past mapBlkOffset blocks, one more, and the data blocks. The + 1 keeps the loop
      // going forward even when both counts are 0. A mapBlkOffset of 2 with 100 data blocks puts
      // the next header 103 blocks on.
      offset += u64{r.mapBlkOffset} + r.dataBlkNum + 1;
      m_regions.push_back(std::move(r));
    }
  }
  // Replaces the count Initialize derived from the physical size; from here on an index below
  // m_region_num is valid in both m_regions and m_logical_remap_blk.
  m_region_num = static_cast<u32>(m_regions.size());
  Alloc(m_logical_remap_blk, m_region_num, 0xFF);
  for (u32 i = 0; i < m_region_num; ++i)
    m_logical_remap_blk[i] = {m_regions[i].MapBlock(), m_regions[i].mappingTableSize};
}

// Switches blocks on or off for programming in two passes: explicit settings around the partitions
// and the file system, then whatever else no mapping rule covers. ruled has to follow the same
// rules as the mapping functions, so a change there to k0, the limits or the partition order needs
// the same change here.
void MtkKpzScheme::ProgramMap() {
  const u32 d = m_dev_blocks;
  const u32 n = m_num_code_partitions;
  const u32 format = m_Feature & 3;
  const bool fmd5 = m_FMDVersion == kFmd50;
  const u32* start = m_dwPartitionStartBlock;
  const u32* size = m_dwPartitionSize;

  // The logical blocks a mapping rule places.
  std::vector<u8> ruled(d, 0);
  const auto rule = [&](u64 from, u64 to) {
    for (u64 b = from; b < to && b < d; ++b) ruled[b] = 1;
  };
  if (fmd5) {
    for (u32 k = 0; k < n; ++k) rule(start[k], u64{start[k]} + size[k]);
    if (m_bHasFS)
      for (const mtk_ftl::Fmd5Region& r : m_regions) rule(r.MapBlock(), u64{r.MapBlock()} + 1 + r.dataBlkNum);
  } else {
    const u64 limit = NumBlocksProgGet();
    if (n > 0 && format != 0) {
      // The same choice as Fmd4MapBlocks makes: blocks below partition k0 are skip-mapped, and
      // from k0 on the partitions are placed one after another. A format 2 layout with Max Blks
      // first set on partition 3 has partitions 0 to 2 skip-mapped.
      const u32 candidate = format == 2 ? 2 : format == 1 ? 4 : n;
      u32 k0 = n;
      if (format != 3)
        for (u32 k = candidate; k < n; ++k)
          if (m_dwPartitionMaxblocks[k]) {
            k0 = k;
            break;
          }
      const u64 end = format == 3 || k0 == n ? m_FS_Start_L : start[k0];
      rule(start[0], std::min(end, limit));
      for (u32 k = std::max<u32>(k0, 1); k < n; ++k) rule(start[k], u64{start[k]} + size[k]);
    }
    if (m_bHasFS && format != 1) rule(m_FS_Start_L, u64{m_FS_Start_L} + m_logical_blk_num + m_region_num);
  }

  std::vector<u8> off(d, 0);
  const auto set = [&](u64 b, bool on) {
    if (b >= d) return;
    m_prog_api_p->SectorEnableSet(1, static_cast<u32>(b), on);
    off[b] = !on;
  };
  const auto commit = [&] { m_prog_api_p->SectorTableUpdate(); };
  const bool v306 = m_variant.v306;

  if (n > 0) {
    for (u32 b = 0; b < start[0]; ++b) set(b, false);
    if (!v306) commit();
  }
  if (m_bHasFS) {
    if (fmd5) {
      for (const mtk_ftl::Fmd5Region& r : m_regions) {
        for (u32 b = r.firstBlock; b < r.MapBlock(); ++b) set(b, false);
        set(r.MapBlock(), true);
        commit();
      }
    } else {
      const u64 patterns = u64{m_FS_Start_L} + m_logical_blk_num;
      // One pattern block per region follows the data blocks. With logical start 1000, 300 data
      // blocks and 2 regions, 1300 and 1301 are on and 1302 to the device end is off.
      for (u64 b = patterns; b < patterns + m_region_num; ++b) set(b, true);
      for (u64 b = patterns + m_region_num; b < d; ++b) set(b, false);
      if (!v306) commit();
    }
  }
  for (u32 k = 0; k < n; ++k) {
    set(start[k], true);
    // Up to the device's end at most: an empty FMD 5.0 file system may
    // start anywhere.
    const u64 end = std::min<u64>(k + 1 < n ? start[k + 1] : m_FS_Start_L, d);
    // Turns off the gap between a partition's end and the next one's start: start 0 with size 10
    // before a partition at 16 gives 10 to 15. These blocks stay off even where ruled marks them.
    for (u64 b = u64{start[k]} + size[k]; b < end; ++b) set(b, false);
    commit();
  }
  // Whatever no rule maps would translate to the last block: several such
  // blocks would be written over one another there.
  bool more = false;
  for (u32 b = 0; b < d; ++b)
    if (!ruled[b] && !off[b]) {
      set(b, false);
      more = true;
    }
  if (more || v306) commit();
}

void MtkKpzScheme::Initialize() {
  ose::dbgprintf("%s::Initialize\n", m_variant.className);
  BadBlockMgr::Initialize();
  FreeAll();
  m_dwUImageIdx = -1;
  m_FMDVersion = m_ECCVersion = m_Feature = m_MapTableOffset = 0;
  m_ex_header0 = m_ex_header1 = m_ex_addr = 0;
  m_FS_Start_L = m_FS_Start_P = m_FS_Blocks_P = m_region_num = m_logical_blk_num = 0;
  m_partitions = m_num_code_partitions = m_num_fs_partitions = 0;
  m_bHasFS = false;
  m_fs_table.clear();
  m_regions.clear();
  for (u32 k = 0; k < kMaxPartitions; ++k)
    m_dwPartitionStartBlock[k] = m_dwPartitionSize[k] = m_dwPartitionAttribute[k] = m_dwPartitionMaxblocks[k] = 0;

  FlashProgAPI& api = *m_prog_api_p;
  api.SpecialFeatureGet("FMD Version", &m_FMDVersion);
  api.SpecialFeatureGet("ECC Version", &m_ECCVersion);
  api.SpecialFeatureGet("Feature set", &m_Feature);
  api.SpecialFeatureGet("Map Table Offset", &m_MapTableOffset);
  const u32 format = m_Feature & 3;
  const bool fmd5 = m_FMDVersion == kFmd50;
  if (format == 1) {
    u32 blocks = 0;
    api.SpecialFeatureGet("Ex-Header Block", &blocks);
    api.SpecialFeatureGet("Ex-Header Addr", &m_ex_addr);
    // One setting packs both blocks: 0x00030002 gives 2 for the first and 3 for the second.
    m_ex_header0 = blocks & 0xFFFF;
    m_ex_header1 = blocks >> 16;
    m_FS_Start_L = m_variant.v306 ? m_dev_blocks : 0;
  } else {
    u32 fs = 0;
    api.SpecialFeatureGet("FielSystem Start Block", &fs);
    if (fs == kNoFs) {
      // With the file system placed at the device's end, tests such as blk < m_FS_Start_L hold for
      // the whole device.
      m_FS_Start_L = m_dev_blocks;
    } else {
      m_bHasFS = true;
      m_FS_Start_L = fs;
      m_logical_blk_num = ImageWord(m_MapTableOffset, "Map Table");
      api.SpecialFeatureGet("FielSystem Start Physical Block", &m_FS_Start_P);
      api.SpecialFeatureGet("FileSystem Physical number of Blocks", &m_FS_Blocks_P);
      m_region_num = m_FS_Blocks_P / mtk_ftl::kRegionBlocks;
      ose::dbgprintf("FS: logical start %u, %u blocks, physical start %u, %u regions\n", m_FS_Start_L,
                     m_logical_blk_num, m_FS_Start_P, m_region_num);
      // FMD 4.x places the data blocks in these regions itself; FMD 5.0
      // takes its regions from the image.
      if (!fmd5 && u64{m_logical_blk_num} > u64{mtk_ftl::kRegionDataBlocks} * m_region_num)
        Fail(__LINE__, "Image Error: FS data blocks exceed the FS regions.");
      if (!fmd5 && u64{m_FS_Start_P} + u64{mtk_ftl::kRegionBlocks} * m_region_num > m_dev_blocks)
        Fail(__LINE__, "FS area exceeds device size.");
    }
  }
  api.SpecialFeatureGet("Max Partitions", &m_partitions);
  if (m_partitions == 0) Fail(__LINE__, "Image Error: Number of Partitions set to 0.");
  if (m_partitions > kMaxPartitions) Fail(__LINE__, "Image Error: Number of Partitions exceeds 16.");
  if (format != 1) m_num_code_partitions = m_partitions;
  ReadPartitions();
  if (format == 1 && m_bHasFS && fmd5) m_FS_Start_L = m_dwPartitionStartBlock[m_num_code_partitions];
  const u32 n = m_num_code_partitions;
  // The code partitions after the first are placed from the image's block
  // table; an offset of 0 is no table.
  if (format == 1 && fmd5 && n > 1 && m_MapTableOffset == 0) Fail(__LINE__, "Image Error: Map Table Offset is 0.");
  if (format == 1 && m_variant.v306) {
    const bool bLast = n > 0 && (m_dwPartitionAttribute[n - 1] & kAttrBImage);
    // With v306 the U-image may sit before the end, provided the last code partition is the
    // B-image; its index goes to the page routines through m_dwUImageIdx. A U-image in last place
    // is not looked at here, since the loop stops one short.
    for (u32 i = 0; i + 1 < n; ++i) {
      if (m_dwPartitionAttribute[i] & kAttrBImage) Fail(__LINE__, "B-Image is not the last code image");
      if (!(m_dwPartitionAttribute[i] & kAttrUImage)) continue;
      if (!bLast) Fail(__LINE__, "U-Image is not the last code image");
      // One U-image only: a second would leave the first in the records.
      if (m_dwUImageIdx >= 0) Fail(__LINE__, "More than one code image is a U-Image");
      m_dwUImageIdx = static_cast<int>(i);
    }
  }

  // Filled with 0xFF, the block maps read as kUnmapped until the bad-block lists arrive, so a
  // translation before that goes to the last block.
  for (int s = 0; s < kSockets; ++s) {
    Alloc(m_dwBlockMap[s], m_dev_blocks, 0xFF);
    Alloc(m_page_buf[s], m_page_sz_bytes, 0xFF);
    if (fmd5) Alloc(m_dwFileIdxMap[s], m_dev_blocks, 0xFF);
    if (fmd5 && m_bHasFS) Alloc(m_dwReMapIndex[s], m_blk_bad_max, 0xFF);
    if (format == 1 && !m_variant.v306) Alloc(m_ex_header_buf[s], mtk_ftl::kExHeaderBytes, 0);
  }
  if (format == 1 && m_variant.v306) Alloc(m_ex_header_work, mtk_ftl::kExHeaderBytes, 0xFF);

  if (m_bHasFS && !fmd5 && format != 1) {
    // Data blocks, then one pattern block per region, all in the program
    // range.
    if (u64{m_FS_Start_L} + m_logical_blk_num + m_region_num > NumBlocksProgGet())
      Fail(__LINE__, "Image Error: FS blocks exceed device size.");
    for (int s = 0; s < kSockets; ++s) Alloc(m_BadBlksInRegion[s], m_region_num, 0);
    // The pattern page is the image page directly before the table, so an offset smaller than a
    // page would make the subtraction below wrap.
    if (m_MapTableOffset < m_page_sz_bytes) Fail(__LINE__, "Image Error: no pattern page before the Map Table.");
    Alloc(m_pattern_data, m_page_sz_bytes, 0xFF);
    // As the image holds it: it is built like any image page.
    ImageRead(u64{m_MapTableOffset} - m_page_sz_bytes, m_pattern_data, m_page_sz_bytes, "FS pattern page", false);
    if (m_logical_blk_num) {
      std::vector<u8> table(size_t{m_logical_blk_num} * 4);
      ImageRead(u64{m_MapTableOffset} + 4, table.data(), static_cast<u32>(table.size()), "Map Table");
      m_fs_table.resize(m_logical_blk_num);
      for (u32 i = 0; i < m_logical_blk_num; ++i) m_fs_table[i] = GetLe32(table.data() + 4 * i);
    }
  }
  if (m_bHasFS && fmd5) ReadRegions();
  if (format == 1 && n > 0) {
    if (m_ex_header0 >= m_dev_blocks || m_ex_header1 >= m_dev_blocks)
      Fail(__LINE__, "Ex-Header Block exceeds device size.");
    if (u64{m_ex_addr} + mtk_ftl::kExHeaderBytes > u64{m_blk_pages} * MainBytes())
      Fail(__LINE__, "Ex-Header Addr exceeds the block.");
  }

  // Comes after ReadRegions and the partition checks because it reads the regions, the partition
  // arrays and m_FS_Start_L in their final form.
  ProgramMap();

  // Without v306 the U-image has to be the last code partition. Writing i + 1 < n, not i < n - 1,
  // keeps an n of 0 from wrapping.
  if (format == 1 && !m_variant.v306)
    for (u32 i = 0; i + 1 < n; ++i)
      if (m_dwPartitionAttribute[i] & kAttrUImage) Fail(__LINE__, "U-Image is not the last code image");
}

void MtkKpzScheme::ClearRemaps() {
  for (int s = 0; s < kSockets; ++s) {
    if (m_dwReMapIndex[s] != nullptr)
      std::memset(static_cast<void*>(m_dwReMapIndex[s]), 0xFF, size_t{m_blk_bad_max} * sizeof(mtk_ftl::RemapRecord));
    m_remap_count[s] = 0;
  }
}

// Metadata records come from a map of their own in FMD 5.0, while FMD 4.x records the physical
// block itself. A missing map reads as unmapped.
u32 MtkKpzScheme::Rec(int s, u64 b) const {
  if (b >= m_dev_blocks) return mtk_ftl::kUnmapped;
  const u32* map = m_FMDVersion == kFmd50 ? m_dwFileIdxMap[s] : m_dwBlockMap[s];
  return map != nullptr ? map[b] : mtk_ftl::kUnmapped;
}

bool MtkKpzScheme::Fmd4MapBlocks() {
  mtk_ftl::Fmd4Layout layout;
  layout.format = m_Feature & 3;
  layout.deviceBlocks = m_dev_blocks;
  layout.code = CodeParts();
  layout.fsStartL = m_FS_Start_L;
  layout.hasFs = m_bHasFS;
  layout.fsStartP = m_FS_Start_P;
  layout.regions = m_region_num;
  layout.table = m_fs_table;
  // ProgramMap cuts its skip-mapped range at the same value; if the two differed, an enabled block
  // could have no mapping and go to the last block.
  layout.skipLimit = NumBlocksProgGet();
  return MapAllFmd4(layout);
}

bool MtkKpzScheme::Fmd5MapBlocks() {
  mtk_ftl::Fmd5Layout layout;
  layout.deviceBlocks = m_dev_blocks;
  layout.code = CodeParts();
  layout.start3 = m_partitions > 3 ? m_dwPartitionStartBlock[3] : mtk_ftl::kUnmapped;
  layout.table = [this](u64 i, u32* v) { return GetBlkDataInFile(i, v); };
  layout.hasFs = m_bHasFS;
  layout.fsStartP = m_FS_Start_P;
  layout.regions = m_regions;
  layout.maxRemaps = m_blk_bad_max;
  bool noneLeft = false;
  // With v306 the buffers keep old records past the new count, so readers must stop at
  // m_remap_count, as BuildPage does.
  if (!m_variant.v306) ClearRemaps();
  for (int s = 0; s < kSockets; ++s) {
    const mtk_ftl::Fmd5SocketMap m = mtk_ftl::Fmd5MapBlocks(layout, mtk_ftl::BadBlocks(Listed(s)), Dut(s));
    std::copy(m.map.begin(), m.map.end(), m_dwBlockMap[s]);
    std::copy(m.fileIdx.begin(), m.fileIdx.end(), m_dwFileIdxMap[s]);
    if (m_dwReMapIndex[s] != nullptr) {
      m_remap_count[s] = static_cast<u32>(std::min<size_t>(m.remaps.size(), m_blk_bad_max));
      std::copy(m.remaps.begin(), m.remaps.begin() + m_remap_count[s], m_dwReMapIndex[s]);
    }
    // A socket may report several lines. |= does not short-circuit, so the call runs for each line
    // even after noneLeft is true.
    for (const std::string& line : m.failures) noneLeft |= FailSocketWithLine(*this, s, line.c_str());
  }
  return noneLeft;
}

// Returns true early when no socket is left. The maps are built before the Ex-Header records,
// because those take their block numbers from Rec.
bool MtkKpzScheme::BadBlocksReadNotify() {
  if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
  const u32 format = m_Feature & 3;
  bool noneLeft = false;
  if (m_bHasFS && format != 1) {
    const u64 allowed = u64{mtk_ftl::kRegionDataBlocks} * m_region_num - m_logical_blk_num;
    const u32 to = static_cast<u32>(std::min<u64>(u64{m_FS_Start_P} + m_FS_Blocks_P, 0xFFFFFFFFu));
    for (int s = 0; s < kSockets; ++s) {
      const u32 found = ListedBadIn(*this, s, m_FS_Start_P, to);
      if (found <= allowed) continue;
      char line[128];
      std::snprintf(line, sizeof line, "Found too many bad blocks in FS area: %u, on DUT%u, max allowed is %u \n", found,
                    SocketNumChange(static_cast<u32>(s) + 1), static_cast<u32>(allowed));
      noneLeft |= FailSocketWithLine(*this, s, line);
    }
  }
  if (noneLeft) return true;
  if (m_FMDVersion == kFmd50 ? Fmd5MapBlocks() : Fmd4MapBlocks()) return true;
  if (format == 1 && !m_variant.v306)
    for (int s = 0; s < kSockets; ++s) {
      GetExtBlkData(m_ex_header_buf[s]);
      MakeExHeaderPage(m_ex_header_buf[s], s);
    }
  return false;
}

void MtkKpzScheme::GetExtBlkData(u8* record) {
  std::memset(record, 0xFF, mtk_ftl::kExHeaderBytes);
  const u32 m = MainBytes();
  const u32 off = m_ex_addr % m, p0 = m_ex_addr / m;
  const u64 block = u64{m_ex_header0} * m_blk_pages * m_page_sz_bytes;
  // The record may run over a page end. With 2048 main bytes and address 4000, off is 1952 in page
  // 1: 96 bytes come from there and 32 from the start of page 2.
  const u32 first = std::min(mtk_ftl::kExHeaderBytes, m - off);
  ImageRead(block + u64{p0} * m_page_sz_bytes + off, record, first, "Ex-Header");
  if (first < mtk_ftl::kExHeaderBytes)
    ImageRead(block + u64{p0 + 1} * m_page_sz_bytes, record + first, mtk_ftl::kExHeaderBytes - first, "Ex-Header");
}

void MtkKpzScheme::MakeExHeaderPage(u8* record, int s) {
  const u64 start1 = m_dwPartitionStartBlock[1];
  const u64 end1 = start1 + m_dwPartitionSize[1];
  // Last block of partition 1: start 4 and size 4 give 7. With m_ex_header0 at block 0 the list
  // then runs from 0 to 7, and the two slots left of the ten keep the image's values.
  const u64 last = end1 ? end1 - 1 : mtk_ftl::kUnmapped;
  mtk_ftl::PatchExHeader(record, m_ex_header0 == 0 ? 0 : start1, last, [&](u64 b) { return Rec(s, b); });
}

// Gives a private copy of the page per socket, turned to target byte order so the page routines
// can write little-endian fields. EndPage must follow, since it turns the bytes back.
u8* MtkKpzScheme::BeginPage(int s, const u8* src) {
  u8* page = m_page_buf[s];
  std::memset(page, 0xFF, m_page_sz_bytes);
  std::memcpy(page, src, m_page_sz_bytes);
  if (m_dev_word_size == 2) SwapBuff(page, m_page_sz_bytes);
  return page;
}

void MtkKpzScheme::EndPage(u8* page, bool isData, u32 value, bool spare) {
  // Runs on the finished main area and before the swap back, so that both spare routines see the
  // page in target byte order. ECC version 2 takes neither value nor the FMD version.
  if (spare) {
    const mtk_ftl::PageGeometry g{MainBytes(), m_spare_sz_bytes};
    if (m_ECCVersion == 2)
      mtk_ftl::SetSpareAreaValues_Ver2(page, page + MainBytes(), g, isData);
    else
      mtk_ftl::SetSpareAreaValues(page, page + MainBytes(), g, isData, value, m_FMDVersion != kFmd50);
  }
  if (m_dev_word_size == 2) SwapBuff(page, m_page_sz_bytes);
}

void MtkKpzScheme::ExHeaderPage(u8* page, int s, u32 blk, u32 pg) {
  const u32 m = MainBytes();
  const u32 off = m_ex_addr % m, p0 = m_ex_addr / m;
  const u32 head = std::min(mtk_ftl::kExHeaderBytes, m - off);  // record bytes in page p0
  const u32 tail = mtk_ftl::kExHeaderBytes - head;
  if (!m_variant.v306) {
    // Prepared in BadBlocksReadNotify from block m_ex_header0, so both header blocks receive the
    // same record.
    const u8* record = m_ex_header_buf[s];
    if (pg == p0) std::memcpy(page + off, record, head);
    if (pg == p0 + 1 && tail) std::memcpy(page, record + head, tail);
    return;
  }
  // Each block's record is patched over that block's own bytes.
  (void)blk;
  // Half of work can hold stale bytes, which does no harm: MakeExHeaderPage writes fixed fields
  // without reading the others, and just the half taken from this page goes back. The two pages
  // can therefore be built in either order.
  u8* work = m_ex_header_work;
  if (pg == p0 && !tail) {
    MakeExHeaderPage(page + off, s);
  } else if (pg == p0) {
    std::memcpy(work, page + off, head);
    MakeExHeaderPage(work, s);
    std::memcpy(page + off, work, head);
  } else {
    std::memcpy(work + head, page, tail);
    MakeExHeaderPage(work, s);
    std::memcpy(page, work + head, tail);
  }
}

// Returns false, with data untouched, for a page that is the same on all sockets. Otherwise it
// first settles the kind of page, then builds one copy per socket.
bool MtkKpzScheme::BuildPage(u32 blk, u32 pg, u8* data[4]) {
  const u32 format = m_Feature & 3;
  const u32 n = m_num_code_partitions;
  const u32* start = m_dwPartitionStartBlock;
  const u32 m = MainBytes();
  // Taken before the loop: data[0] is replaced by socket 0's page, and the other sockets still
  // need the image's.
  const u8* image = data[0];
  mtk_ftl::CodeTable table;
  table.format = format;
  table.parts = CodeParts();
  for (u32 k = n; k < m_partitions; ++k) table.laterAttributes.push_back(m_dwPartitionAttribute[k]);
  table.bImages = m_variant.v306;
  table.uImage = m_dwUImageIdx;
  enum Kind { kNone, kBoot, kHeader, kSpace, kList, kBlockMap, kExHeader, kMapping, kPattern } kind = kNone;
  u32 which = 0;    // the partition or the region
  u32 mapPage = 0;  // the page of a partition's block-map pages

  // True tells the caller that blk starts a partition with a block list, even when this page of it
  // stays as the image has it; format 1 then looks no further.
  const auto blockMap = [&](u32 firstK) {
    for (u32 k = firstK; k < n; ++k) {
      if (blk != start[k] || !(m_dwPartitionAttribute[k] & kAttrEnfb)) continue;
      u32 p = pg;
      if (format == 1 && (m_dwPartitionAttribute[k] & kAttrMapFromPage1)) {
        if (pg == 0) return true;  // the image's page
        p = pg - 1;
      }
      // Pages past the list are the image's.
      if (u64{p} * (m / 4) <= m_dwPartitionSize[k]) {
        // MakeBlockMapPage tests the same limit. With 2048 main bytes and a size of 600, p = 0 and
        // p = 1 are list pages, while p = 2 starts at entry 1024 and is past the list.
        kind = kBlockMap;
        which = k;
        mapPage = p;
      }
      return true;
    }
    return false;
  };

  if (n > 0 && blk == start[0] && pg == 0) {
    kind = kBoot;
  } else if (format == 3) {
    if (blk < m_FS_Start_L && n > 1 && blk == start[1] && pg == m_blk_pages - 1)
      kind = kList;
    else
      blockMap(2);
  } else if (format == 2) {
    if (blk < m_FS_Start_L && n > 1 && blk == start[1] && pg <= 2)
      kind = pg == 0 ? kHeader : pg == 1 ? kSpace : kList;
    else
      blockMap(3);
  } else if (format == 1) {
    const u32 p0 = m_ex_addr / m;
    const bool crosses = m_ex_addr % m + mtk_ftl::kExHeaderBytes > m;
    // The second page touched. v306 names p0 + 1 just when the record crosses a page end; the
    // other branch also does so when the record ends exactly there, as with address 1920 and 2048
    // main bytes. ExHeaderPage then copies nothing, but the page still goes through EndPage.
    const u32 p1 = m_variant.v306 ? (crosses ? p0 + 1 : p0) : (m_ex_addr + mtk_ftl::kExHeaderBytes) / m;
    if (blk < m_FS_Start_L && n > 0 && (blk == m_ex_header0 || blk == m_ex_header1)) {
      if (pg != p0 && pg != p1) return false;
      kind = kExHeader;
    } else if (n > 2 && blk == start[2] && pg <= 2) {
      kind = pg == 0 ? kHeader : pg == 1 ? kSpace : kList;
    } else if (!blockMap(4) && blk >= m_FS_Start_L) {
      // m_logical_remap_blk exists for regions read from an FMD 5.0 image, hence the null test.
      // Pages count while they begin inside the mapping table: a size of 5000 with 2048 main bytes
      // covers pages 0 to 2.
      for (u32 r = 0; r < m_region_num && m_logical_remap_blk != nullptr; ++r)
        if (blk == m_logical_remap_blk[r].log_blk_num && u64{pg} * m < m_logical_remap_blk[r].mapping_table_size) {
          kind = kMapping;
          which = r;
          break;
        }
    }
  }
  if (kind == kNone && format != 1 && m_bHasFS && m_FMDVersion != kFmd50 && blk >= m_FS_Start_L && pg == 0) {
    const u64 patterns = u64{m_FS_Start_L} + m_logical_blk_num;
    if (blk >= patterns && blk - patterns < m_region_num) {
      kind = kPattern;
      which = static_cast<u32>(blk - patterns);
    }
  }
  if (kind == kNone) return false;

  for (int s = 0; s < kSockets; ++s) {
    const auto rec = [&](u64 b) { return Rec(s, b); };
    u8* page = BeginPage(s, kind == kPattern ? m_pattern_data : image);
    bool isData = false, spare = true;
    u32 value = 0;
    switch (kind) {
      case kBoot: {
        u8 ex[mtk_ftl::kExHeaderBytes];
        const u8* exHeader = nullptr;
        if (format == 1 && !m_variant.v306) {
          exHeader = m_ex_header_buf[s];
        } else if (format == 1) {
          GetExtBlkData(ex);
          MakeExHeaderPage(ex, s);
          exHeader = ex;
        }
        // A start1 of 0 makes the routine write 0 for all six blocks, as no block lies below it.
        // The boot records take the physical map even in FMD 5.0, where rec would read the
        // file-index map.
        const u32 start1 = m_partitions > 1 ? start[1] : 0;
        mtk_ftl::MakeBootHeaderPage(page, m, start[0], start1,
                                    [&](u64 b) { return b < m_dev_blocks ? m_dwBlockMap[s][b] : mtk_ftl::kUnmapped; },
                                    exHeader);
        break;
      }
      case kHeader:
        mtk_ftl::MakeListHeaderPage(page, m);
        spare = false;
        break;
      case kSpace: mtk_ftl::MakeSpacePage(page, m, table, rec); break;
      case kList: mtk_ftl::MakeListPage(page, m, table, rec); break;
      case kBlockMap: mtk_ftl::MakeBlockMapPage(page, m, table.parts[which], mapPage, rec); break;
      case kExHeader: ExHeaderPage(page, s, blk, pg); break;
      case kMapping:
        mtk_ftl::MakeMappingTablePage(page, m, pg, m_regions[which], which,
                                      std::vector<mtk_ftl::RemapRecord>(
                                          m_dwReMapIndex[s], m_dwReMapIndex[s] + m_remap_count[s]));
        isData = true;
        break;
      case kPattern:
        value = mtk_ftl::kPatternBase + m_BadBlksInRegion[s][which];
        mtk_ftl::MakePatternPage(page, m, m_BadBlksInRegion[s][which]);
        isData = true;
        break;
      case kNone: break;
    }
    EndPage(page, isData, value, spare);
    // The pointer leads into m_page_buf[s], which the next built page overwrites, so the caller
    // has to use it before asking again.
    data[s] = page;
  }
  return true;
}

// The base call comes first, since BuildPage copies from data[0]. Pages that BuildPage leaves
// alone stay in DATA_GANG with what the base supplied.
void MtkKpzScheme::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  mode = DATA_GANG;
  if (BuildPage(blk, pg, data)) mode = DATA_PER_SOCKET;
}
