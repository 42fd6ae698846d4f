// "Qualcomm MSM6280 EFS style" (ID 0x38): the two-part EFS layout of
// "Qualcomm MSM6100 EFS style" (code part from block 0, file-system part from
// the device FS start F, the blocks between them unmapped; nothing beside
// the image is written), with its own check after the scan: a socket fails
// when its listed bad blocks exceed the device maximum or the gap F - C, or
// when more than F - C of them lie at or below F; a bad block F is no failure
// of its own. Settings, optional: "EFS: Device Start block" (F, 1023), "EFS:
// Image Start block" (1023), "EFS: Boot/Code Partition Size" (C, 900).
#include <cstdio>

#include "schemes/skip_partition/BBMgr_QualcommEFS.h"
#include "LM_Phapi.h"
#include "ose.h"

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
 public:
  using BBMgr_QualcommEFS::BBMgr_QualcommEFS;
  ~BBMgr_Qualcomm6280EFS() override { ose::dbgwrite("BBMgr_Qualcomm6280EFS: dtor\n"); }

  bool BadBlocksReadNotify() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_Qualcomm6280EFS>(p); }

 private:
  bool FailWithLine(int dut, const char* line) {
    m_prog_api_p->EventLogPost(line);
    return m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << dut), 0, 1);
  }
};

bool BBMgr_Qualcomm6280EFS::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool none_left = false;
  char line[128];
  for (int d = 0; d < kSockets; ++d) {
    const int skt = static_cast<int>(SocketNumChange(static_cast<u32>(d) + 1));
    const u32 n = m_bad_blk_list[d] != nullptr ? m_bad_blk_listed[d] : 0;
    if (n > m_blk_bad_max || n > m_fs_padding) {
      std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                    static_cast<int>(n), skt);
      if (!FailWithLine(d, line)) none_left = true;
      continue;
    }
    u32 below = 0;
    for (u32 k = 0; k < n; ++k)
      if (m_bad_blk_list[d][k].block <= m_device_fs_start) ++below;
    if (below > m_fs_padding) {
      std::snprintf(line, sizeof line,
                    "There are too many bad blocks before the FS start on the device need:%d blocks of padding on "
                    "DUT%d \n",
                    static_cast<int>(m_fs_padding), skt);
      if (!FailWithLine(d, line)) none_left = true;
    }
  }
  if (!none_left) MapBlocks();
  return none_left;
}

BB_SCHEME_REGISTRATION("Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS", 0x38,
                       BBMgr_Qualcomm6280EFS::Construct);
