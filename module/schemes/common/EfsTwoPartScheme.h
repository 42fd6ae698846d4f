// The two-part layout of the EFS schemes: a boot/code part, image blocks 0
// to C - 1, skip-mapped from device block 0, and a file-system part, image
// blocks from the image FS start on, skip-mapped from the device FS start F
// (further up than in the image, to leave padding for the code part's bad
// blocks). Image blocks between the two parts carry no data and are cut from
// the program map. Settings, optional (an absent one keeps its value): "EFS:
// Device Start block" (F, 1023), "EFS: Image Start block" (1023), "EFS:
// Boot/Code Partition Size" (C, 900). Nothing is written beside the image.
//
// The two schemes differ in the gap between the parts (unmapped, or mapped
// on after the code part while below F) and in whether a bad block F fails a
// socket. Guards: C or the image FS start above the device
// and F below C are errors 553, a failed allocation too, a file-system part
// running past the device end fails the socket, and a translation never
// reads before the map.
#pragma once

#include "schemes/skip_partition/BBMgr_Qualcomm.h"

class EfsTwoPartScheme : public BBMgr_Qualcomm {
 public:
  enum Gap { GAP_UNMAPPED, GAP_MAPPED_BELOW_FS };
  struct Config {
    const char* file;  // the unit named in reports
    Gap gap;
    bool fs_start_must_be_good;
  };

  using BBMgr_Skip::BlockNumTranslate;

  // Settings and their checks, padding, maps (allocated once), the gap cut
  // from the program map (no commit).
  void Initialize() override;
  // phys[d] = map entry; an unmapped block takes the entry of the block
  // before the image FS start.
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  // Base checks, then per socket: too many bad blocks, (a bad device FS
  // start,) too little padding; the maps when sockets are left.
  bool BadBlocksReadNotify() override;
  ~EfsTwoPartScheme() override;

  void MapBlocks();

 protected:
  EfsTwoPartScheme(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                   u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                   u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset, const Config& config);

  u32 m_image_fs_start = 1023;
  u32 m_device_fs_start = 1023;  // F
  u32 m_fs_padding = 0;          // F - C: bad blocks allowed below F
  u32 m_code_size = 900;         // C
  const char* m_setting_names[3] = {"EFS: Device Start block", "EFS: Image Start block",
                                    "EFS: Boot/Code Partition Size"};
  u32* m_block_map[kSockets] = {};

 private:
  [[noreturn]] void Fail(u16 line, const char* msg);
  bool FailSocket(int dut, const char* line);
  void MapSocket(int dut);

  const Config m_config;
};
