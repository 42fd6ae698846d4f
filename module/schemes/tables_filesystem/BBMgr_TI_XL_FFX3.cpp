// "TI X-Loader and FFX3.0" (ID 0x8D): two boot images and a FlashFX 3.0
// area. Image 1 ("TI Parition: 1st Image Start Block" S1, default 0, and
// "TI Partition: 1st Image Code Size (blocks)" C1, default 52) and image 2
// ("TI Partition: 2nd Image Start Block" S2, 53, and "TI Partition: 2nd
// Image Code Size (blocks)" C2, 56) are written on the good blocks from
// their start, each with the padding up to the next start (never
// programmed) for its bad blocks; logical blocks below S1 go onto the good
// blocks from 0. From "TI Partition: FS Image Start Block" FS (165) to the
// end is the FlashFX area: each block on itself, a bad one on a reserve
// block, with the BMP pages of FlashFxBlockMap.h built by the top walk
// (area start FS, a replaced block b entered as b - FS with odd parity in
// bit 31), the header giving F - Rt at offset 8 and Rt at offset 26 (F = D -
// FS, Rt = floor(3 F / 128)). The reserve is the device's top m_blk_bad_max
// blocks; the BMP pair is programmed as logical K = I - m_blk_bad_max and
// K + 1.
#include <cstdio>
#include <cstdlib>

#include "BadListWalk.h"
#include "FlashFxBlockMap.h"
#include "LM_Phapi.h"
#include "ose.h"

namespace {

constexpr FlashFxMapScheme::Layout kLayout = {"BBMgr_TI_XL_FFX3", "BBMgr_TI_XL_FFX3",
                                              FlashFxMapScheme::MapBuild::kTopWalk, false, false};
constexpr u32 kLineBytes = 160;

}  // namespace

class BBMgr_TI_XL_FFX3 : public FlashFxMapScheme {
 public:
  BBMgr_TI_XL_FFX3(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare, FlashProgAPI* api, u8 width,
                   u32 ds, u32 dis, u32 de, u32 die, u32 dmax, u32 mark_offset)
      : FlashFxMapScheme(kLayout, dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die, dmax,
                         mark_offset) {}
  ~BBMgr_TI_XL_FFX3() override {
    for (u32*& map : m_block_map) {
      if (map != nullptr) m_prog_api_p->Free(map);
      map = nullptr;
    }
  }

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  bool BadBlocksReadNotify() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_TI_XL_FFX3>(p); }

  static constexpr const char* m_spec_func_img1_start = "TI Parition: 1st Image Start Block";
  static constexpr const char* m_spec_func_img1_size = "TI Partition: 1st Image Code Size (blocks)";
  static constexpr const char* m_spec_func_img2_start = "TI Partition: 2nd Image Start Block";
  static constexpr const char* m_spec_func_img2_size = "TI Partition: 2nd Image Code Size (blocks)";
  static constexpr const char* m_spec_func_fs_start = "TI Partition: FS Image Start Block";

  u32 m_img1_start = 0;
  u32 m_img1_size = 52;
  u32 m_img2_start = 53;
  u32 m_img2_size = 56;
  u32 m_fs_start = 165;
  u32 m_pad1 = 0;
  u32 m_pad2 = 0;
  u32 m_top_block = 0;
  u32* m_block_map[kSockets] = {};

 protected:
  u32 FsBlocks() const { return m_dev_blocks - m_fs_start; }
  u32 FsReserved() const { return 3 * FsBlocks() / 128; }
  u32 HeaderDataBlocks() const override { return FsBlocks() - FsReserved(); }
  u32 HeaderReservedBlocks() const override { return FsReserved(); }
  u32 AreaStart() const override { return m_fs_start; }
  bool RelativeEntries() const override { return true; }

 private:
  // False when the socket's blocks below S1 would run into image 1.
  bool MapBlocks(int s);
};

void BBMgr_TI_XL_FFX3::Initialize() {
  BadBlockMgr::Initialize();
  Setting(m_spec_func_img1_start, &m_img1_start);
  Setting(m_spec_func_img1_size, &m_img1_size);
  Setting(m_spec_func_img2_start, &m_img2_start);
  Setting(m_spec_func_img2_size, &m_img2_size);
  Setting(m_spec_func_fs_start, &m_fs_start);
  char line[kLineBytes];
  std::snprintf(line, sizeof line, "1st ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_img1_start),
                static_cast<int>(m_img1_size));
  m_prog_api_p->EventLogPost(line);
  std::snprintf(line, sizeof line, "2nd ptn, start at blk #%d, total #%d blks\n", static_cast<int>(m_img2_start),
                static_cast<int>(m_img2_size));
  m_prog_api_p->EventLogPost(line);
  std::snprintf(line, sizeof line, "FFX ptn, start at blk #%d\n", static_cast<int>(m_fs_start));
  m_prog_api_p->EventLogPost(line);
  if (!(m_img1_start < m_img2_start && m_img2_start < m_fs_start))
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Image 1 followed by 2 then File System");
  // A code size beyond its partition would make its padding negative.
  if (m_img1_size > m_img2_start - m_img1_start) Fail(ALG_ERR_ALGORITHM, __LINE__, "Image 1 larger than its partition");
  if (m_img2_size > m_fs_start - m_img2_start) Fail(ALG_ERR_ALGORITHM, __LINE__, "Image 2 larger than its partition");
  m_pad1 = m_img2_start - m_img1_start - m_img1_size;
  m_pad2 = m_fs_start - m_img2_start - m_img2_size;
  m_top_block = m_dev_blocks - 1;
  if (m_img_blocks > m_dev_blocks) Fail(ALG_ERR_ALGORITHM, __LINE__, "Image blks exceed device blks");
  // The padding loops below run up to FS: it must lie on the device.
  if (m_fs_start >= m_dev_blocks) Fail(ALG_ERR_ALGORITHM, __LINE__, "FS Image Start Block beyond the FFX area");
  for (u32*& map : m_block_map)
    if (map == nullptr) {
      map = static_cast<u32*>(m_prog_api_p->Malloc(m_dev_blocks * 4));
      if (map == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, "Malloc is not successful.");
    }
  for (u32 b = m_img1_start + m_img1_size; b < m_img2_start; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  for (u32 b = m_img2_start + m_img2_size; b < m_fs_start; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  InitializeArea(m_blk_bad_max);
  // The block map covers the blocks below FS; the BMP pair follows the area.
  if (m_fs_start > m_data_blocks) Fail(ALG_ERR_ALGORITHM, __LINE__, "FS Image Start Block beyond the FFX area");
}

bool BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
  m_rejected = 0;
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool none_left = false;
  char line[kLineBytes];
  for (int s = 0; s < kSockets && !none_left; ++s) {
    const int dut = static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1));
    const u32 n = m_bad_blk_list[s] != nullptr ? m_bad_blk_listed[s] : 0;
    if (n > m_blk_bad_max) {
      std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                    static_cast<int>(n), dut, static_cast<int>(m_blk_bad_max));
      none_left = RejectSocket(s, line);
      continue;
    }
    const u32 c1 = ListedBadBetween(*this, s, 0, m_img2_start - 1);
    const u32 c2 = ListedBadBetween(*this, s, m_img2_start, m_fs_start - 1);
    if (c1 > m_pad1) {
      std::snprintf(line, sizeof line,
                    "There are too many bad blocks in Image 1 on the device need:%d blocks of padding on DUT%d \n",
                    static_cast<int>(m_pad1), dut);
      none_left = RejectSocket(s, line);
    } else if (c2 > m_pad2) {
      std::snprintf(line, sizeof line,
                    "There are too many bad blocks in Image 2 on the device need:%d blocks of padding on DUT%d \n",
                    static_cast<int>(m_pad2), dut);
      none_left = RejectSocket(s, line);
    }
  }
  if (none_left) return true;
  for (int s = 0; s < kSockets && !none_left; ++s)
    if (!Rejected(s) && !MapBlocks(s)) {
      std::snprintf(line, sizeof line, "Bad blocks before Image 1 run into Image 1 on DUT%d \n",
                    static_cast<int>(SocketNumChange(static_cast<u32>(s) + 1)));
      none_left = RejectSocket(s, line);
    }
  if (none_left) return true;
  return BMPBufferGenerate();
}

bool BBMgr_TI_XL_FFX3::MapBlocks(int s) {
  u32* map = m_block_map[s];
  for (u32 l = 0; l < m_fs_start; ++l) map[l] = 0;
  const struct {
    u32 first, count;
  } ranges[] = {{0, m_img1_start}, {m_img1_start, m_img1_size}, {m_img2_start, m_img2_size}};
  for (const auto& r : ranges)
    for (u32 i = 0; i < r.count; ++i) map[r.first + i] = GoodBlockUp(*this, s, i, r.first);
  return m_img1_start == 0 || map[m_img1_start - 1] < m_img1_start;
}

void BBMgr_TI_XL_FFX3::BlockNumTranslate(u32 log, u32 phys[4]) {
  FlashFxMapScheme::BlockNumTranslate(log, phys);
  if (log >= m_fs_start) return;
  for (int s = 0; s < kSockets; ++s)
    if (!Rejected(s)) phys[s] = m_block_map[s][log];
}

BB_SCHEME_REGISTRATION("TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3", 0x8D, BBMgr_TI_XL_FFX3::Construct);
