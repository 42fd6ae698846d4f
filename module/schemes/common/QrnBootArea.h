// The QRN boot area without a map: the image goes into a boot area of N
// blocks at the device start, whose top M blocks are its reserve; a bad block
// of the data part (blocks 0 to N - M - 1) is replaced by a good reserve block
// counted downward from N - 1 (the lowest bad block gets the highest good
// reserve block), a rule the target's boot software repeats, so that nothing
// beside the image is written. N and M follow the page geometry
// (findNumBootBlocks). Program is switched off from block N - M to the
// device's end.
//
// The two schemes differ in how a socket is rejected: by all its listed bad
// blocks against M, or by those below N against an allowance of its own. A
// rejected socket is not mapped, nor is one out of the job that runs out of
// good reserve blocks; a socket still in the job that runs out ends the
// operation with error 40.
#pragma once

#include <vector>

#include "BadBlockMgr.h"

class QrnBootArea : public BadBlockMgr {
 public:
  struct Config {
    const char* file;          // the unit named in reports
    const char* reject_line;   // format: socket number, bad-block count
    bool count_boot_area_only; // count the bad blocks below N against A
  };

  // Error 552 on a device of fewer than N blocks; base first, then (Config
  // scheme) the allowance; program off from N - M.
  void Initialize() override;
  // phys[s] = the socket's map entry of log.
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override;
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // Base checks, then per socket the rejection check and the map.
  bool BadBlocksReadNotify() override;

  // N and M of a geometry: false when the table has no row for it.
  static bool findNumBootBlocks(u32 main_words, u32 pages_per_blk, u32* blocks, u32* reserve);

  u32 m_boot_blocks = 0;   // N
  u32 m_boot_max_bad = 0;  // M
  u32 m_boot_allowed = 0;  // A (Config scheme): M unless the setting says otherwise

 protected:
  // Error 40 when the geometry has no row.
  QrnBootArea(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
              u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
              u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset, const Config& config);

  static constexpr const char* kAllowedSetting = "# of Allowable Bad Blocks in Boot Area";

 private:
  void MapSocket(int dut);

  const Config m_config;
  std::vector<u32> m_block_map[kSockets];
};
