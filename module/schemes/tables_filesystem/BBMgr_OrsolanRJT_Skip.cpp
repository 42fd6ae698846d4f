// "Orsolan Bad Block Management" (ID 0x76): three fixed partitions of a
// 2048-block device of 2048 + 64-byte pages (0-383 boot and code, 384-1023
// data 1, 1024 on data 2), each skip-mapped over the socket's bad blocks,
// and in pages 0-7 of block 0 the file system's 16 KiB system block
// ("OKNFS_SYS_FAT_100S", the partition descriptors, each partition's bad
// blocks between "OKNFS1S0" marks) as 528-byte sectors with every 4-byte
// group reversed and 8 Reed-Solomon parity bytes. Reads the three
// "Orsolan_Skip: ... Size (in blocks)" settings.
#include "BBMgr_OrsolanRJT_Skip.h"

#include <cstdio>
#include <cstring>

#include "AlgImagePaging.h"
#include "BadListWalk.h"
#include "BinaryGaloisField.h"
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ReedSolomon.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_OrsolanRJT_Skip";
constexpr u32 kSourceBytes = 520;
constexpr u32 kListStart = 2560;
constexpr u32 kListEnd = 4600;
constexpr u32 kListStride = 2048;
constexpr u32 kMostEntries = (kListEnd - kListStart - 12) / 4;
constexpr u32 kNone = 0xFFFFFFFFu;

const ReedSolomonEncoder& SectorCode() {
  static const BinaryGaloisField field(10, 0x409);
  static const ReedSolomonEncoder code(field, 0, 6);
  return code;
}

u8 Reverse8(u8 b) {
  b = u8((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = u8((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return u8((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

void Put32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}

u32 Get32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

}  // namespace

void BBMgr_OrsolanRJT_Skip::EccGen520(const u8* sector, u8* parity) {
  const ReedSolomonEncoder& code = SectorCode();
  ReedSolomonEncoder::Register r;
  for (u32 i = 0; i < kSourceBytes; ++i) code.Feed(r, u32(Reverse8(sector[i])) << 2);
  u64 v = 0;
  for (u32 j = 6; j-- > 0;) {
    const u32 s = code.Parity(r, j);
    for (u32 bit = 0; bit < 10; ++bit) v = v << 1 | (s >> bit & 1);
  }
  for (u32 b = 0; b < 8; ++b) parity[b] = u8(v >> (56 - 8 * b));
}

BBMgr_OrsolanRJT_Skip::~BBMgr_OrsolanRJT_Skip() {
  ose::dbgwrite("BBMgr_OrsolanRJT_Skip: dtor\n");
  for (int i = 0; i < kSockets; ++i) {
    if (m_block_map[i] != nullptr) m_prog_api_p->Free(m_block_map[i]);
    delete[] m_system_block[i];
    delete[] m_device_image[i];
  }
}

void BBMgr_OrsolanRJT_Skip::Refuse(u32 code, u16 line, const char* text) {
  m_prog_api_p->ExceptionThrow(code, line, kFile, text);
}

u32 BBMgr_OrsolanRJT_Skip::NumBlocksProgGet() {
  const u32 usable = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
  return m_img_blocks < usable ? m_img_blocks : usable;
}

void BBMgr_OrsolanRJT_Skip::Initialize() {
  // The partitions, descriptors and sectors are laid out for this geometry.
  if (m_mainarea_sz_bytes != 2048 || m_spare_sz_bytes != 64 || m_dev_blocks < 2048)
    Refuse(ALG_ERR_SETUP, __LINE__, "Device not supported: 2048 blocks or more of 2048 + 64-byte pages");
  auto setting = [&](const char* name) {
    u32 v = 0;
    return m_prog_api_p->SpecialFeatureGet(name, &v) ? v : 0u;
  };
  m_boot_blocks = setting(m_sBootDMSSSize);
  m_data1_blocks = setting(m_sData1Size);
  m_data2_blocks = setting(m_sData2Size);
  if (m_boot_blocks > 384) Refuse(ALG_ERR_ALGORITHM, __LINE__, "Too many bytes in Boot and DMSS Code");
  if (m_data1_blocks > 640) Refuse(ALG_ERR_ALGORITHM, __LINE__, "Data 1 Size too large");
  if (m_data2_blocks > 1023) Refuse(ALG_ERR_ALGORITHM, __LINE__, "Data 2 Size too large");
  for (int i = 0; i < kSockets; ++i)
    if (m_block_map[i] == nullptr) m_block_map[i] = reinterpret_cast<u32*>(HostBuffer(*this, 4 * m_dev_blocks, kFile));
  for (u32 b = m_boot_blocks; b < 384; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  for (u32 b = 384 + m_data1_blocks; b < 1024; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  for (u32 b = 1024 + m_data2_blocks; b < 2047; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  m_prog_api_p->SectorEnableSet(1, 0, true);
  m_prog_api_p->SectorTableUpdate();
  BadBlockMgr::Initialize();
  ose::dbgwrite("Initialize Function Out\n");
}

bool BBMgr_OrsolanRJT_Skip::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool none_left = false;
  for (int i = 0; i < kSockets; ++i) {
    if (m_system_block[i] == nullptr) m_system_block[i] = new u8[kSystemBytes];
    if (m_device_image[i] == nullptr) m_device_image[i] = new u8[kImagePages * kPageBytes];
    // A partition short of good blocks fails its socket only.
    if (!BMPBufferGenerate(i))
      none_left |= FailSocketWithLine(*this, i, "Device Block in block map exceeds device FS start.");
  }
  return none_left;
}

bool BBMgr_OrsolanRJT_Skip::MapBlocks(int dut) {
  char line[96];
  std::snprintf(line, sizeof line, "MapBlocks Function In Socket Count = %d\n", dut);
  ose::dbgwrite(line);
  u8* sys = m_system_block[dut];
  u32* map = m_block_map[dut];
  for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = kNone;
  u32 count[3] = {};
  auto add_bad = [&](u32 block) {
    const u32 p = block >= 1024 ? 2 : block >= 384 ? 1 : 0;
    std::snprintf(line, sizeof line, "add_bad_block drive = %d, bad_block = %d\n", static_cast<int>(p),
                  static_cast<int>(block));
    ose::dbgwrite(line);
    if (count[p] >= kMostEntries) return;
    Put32(sys + kListStart + kListStride * p + 12 + 4 * count[p], block * 16);
    ++count[p];
    Put32(sys + kListStart + kListStride * p + 8, count[p]);
  };
  // Logical [first, last) onto the good blocks from first up; the block
  // after them must not lie past limit.
  bool fits = true;
  auto place = [&](u32 first, u32 last, u32 limit) {
    u32 cursor = first;
    for (u32 log = first; log < last; ++log, ++cursor) {
      while (cursor < m_dev_blocks && ListedBad(*this, dut, cursor)) add_bad(cursor++);
      if (cursor >= m_dev_blocks) return false;
      map[log] = cursor;
    }
    return cursor <= limit;
  };
  const u32 n = NumBlocksProgGet();
  // Block 0 carries the system block whatever the boot size.
  const u32 boot = m_boot_blocks > 0 ? m_boot_blocks : 1;
  fits &= place(0, boot < n ? boot : n, 384);
  fits &= place(384, 384 + m_data1_blocks < n ? 384 + m_data1_blocks : n, 1024);
  if (n > 1024) place(1024, n, m_dev_blocks);
  return fits;
}

bool BBMgr_OrsolanRJT_Skip::BMPBufferGenerate(int dut) {
  u8* sys = m_system_block[dut];
  std::memset(sys, 0xFF, kSystemBytes);
  std::memset(m_device_image[dut], 0xFF, kImagePages * kPageBytes);
  const u32 ver = u32(std::strlen(m_OKNFS_SYS_VER)) + 1;
  std::memcpy(sys, m_OKNFS_SYS_VER, ver);
  std::memcpy(sys + 15872, m_OKNFS_SYS_VER, ver);
  Put32(sys + 512, 3);
  Put32(sys + 516, 13);
  Put32(sys + 520, 11);
  const u32 descriptors[3][4] = {{528, 16, 6128}, {692, 6144, 10240}, {856, 16384, 16384}};
  for (const auto& d : descriptors) {
    Put32(sys + d[0], 0x00010001);
    Put32(sys + d[0] + 4, d[1]);
    Put32(sys + d[0] + 8, d[2]);
  }
  for (u32 p = 0; p < 3; ++p) {
    std::memcpy(sys + kListStart + kListStride * p, m_nand_nfs_id, 8);
    Put32(sys + kListStart + kListStride * p + 8, 0);
    std::memcpy(sys + kListEnd + kListStride * p, m_nand_nfs_id, 8);
  }
  const bool fits = MapBlocks(dut);
  u8 source[kSourceBytes];
  for (u32 i = 0; i < kImagePages; ++i)
    for (u32 k = 0; k < 4; ++k) {
      std::memcpy(source, sys + 2048 * i + 512 * k, 512);
      std::memset(source + 512, 0xFF, 8);
      if (k == 0 && i < 2) std::memcpy(source + 512, sys + 2048 * i + 2000, 4);
      u8* sector = m_device_image[dut] + kPageBytes * i + kSectorBytes * k;
      for (u32 g = 0; g < kSourceBytes; g += 4) {
        const u32 w = Get32(source + g);
        sector[g] = u8(w >> 24);
        sector[g + 1] = u8(w >> 16);
        sector[g + 2] = u8(w >> 8);
        sector[g + 3] = u8(w);
      }
      EccGen520(sector, sector + kSourceBytes);
    }
  return fits;
}

void BBMgr_OrsolanRJT_Skip::BlockNumTranslate(u32 log, u32 phys[4]) {
  // Blocks of no partition (past a partition's data) have no block.
  for (int i = 0; i < kSockets; ++i)
    phys[i] = m_block_map[i] != nullptr && log < m_dev_blocks ? m_block_map[i][log] : kNone;
}

void BBMgr_OrsolanRJT_Skip::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  if (blk >= NumBlocksProgGet() || pg >= m_blk_pages) Refuse(ALG_ERR_DEVICE, __LINE__, nullptr);
  char line[96];
  std::snprintf(line, sizeof line, "PageDataGet Function Out BlockNum = %d, PageNum = %d\n", static_cast<int>(blk),
                static_cast<int>(pg));
  ose::dbgwrite(line);
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  if (blk != 0 || pg >= kImagePages) return;
  mode = DATA_PER_SOCKET;
  for (int i = 0; i < kSockets; ++i) {
    data[i] = m_device_image[i] != nullptr ? m_device_image[i] + pg * kPageBytes : nullptr;
    if (data[i] == nullptr) continue;
    std::snprintf(line, sizeof line, "\n\n\n SKT num = %d\n\n", i);
    ose::dbgwrite(line);
    for (u32 at = 0; at < kPageBytes; at += 16) {
      char* out = line;
      out += std::snprintf(out, 16, "%08X :", static_cast<unsigned>(at));
      for (u32 b = at; b < at + 16 && b < kPageBytes; ++b) out += std::snprintf(out, 8, "%02X ", data[i][b]);
      *out++ = '\n';
      *out = '\0';
      ose::dbgwrite(line);
    }
  }
}

BB_SCHEME_REGISTRATION("Orsolan Bad Block Management", "BBMgr_OrsolanRJT_Skip", 0x76, BBMgr_OrsolanRJT_Skip::Construct);
