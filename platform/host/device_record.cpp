/*
 * Turns a NAND geometry and an optional OTP layout into the parameter, sector and OTP tables from
 * which create() builds a StdNand. The constructor fills tables held in the record, and create()
 * passes pointers to them. Sector bounds and page sizes are counted in bus words, not bytes.
 */
#include "device_record.h"

#include <algorithm>
#include <cstring>

#include "SAM_K9F4G08U0A_TSOP48.h"

namespace host {

namespace {

constexpr u8 kOtpSendReadConfirm = 0x1;
constexpr u8 kOtpSendProgConfirm = 0x2;

}  // namespace

DeviceRecord::DeviceRecord(const nand::Geometry& g, u32 badBlockMax, const OtpArea& area)
    : parms(_parms), params(alg_params) {
  const u32 unit = g.busBytes();
  const u32 sectorWords = u32(g.blockBytes() / unit);
  parms.data_width = u8(g.busWidth);
  parms.dev_size = u32(g.deviceBytes());
  parms.num_sectors = g.blocks;
  if (g.smallPage()) parms.flags1 &= ~StdNand::Flags::k1LargePage;
  sects.resize(g.blocks);
  // Both bounds are inclusive: with sectorWords 0x10000, sector 1 is 0x10000 to 0x1FFFF.
  for (u32 i = 0; i < g.blocks; ++i) sects[i] = {i * sectorWords, i * sectorWords + sectorWords - 1};
  params.dev_blocks = g.blocks;
  params.img_blocks = g.blocks;
  params.pages_per_blk = g.pagesPerBlock;
  // A zero badBlockMax selects 80 per 4096 blocks, rounded up: 1000 blocks give 84095 / 4096 = 20.
  params.blk_bad_max = badBlockMax ? badBlockMax : (g.blocks * 80 + 4095) / 4096;
  params.main_words = g.mainBytes / unit;
  params.spare_words = g.spareBytes / unit;
  // Styles 3 and 2: two column cycles and 3 or 2 row cycles; 1 and 0 the
  // same with one column cycle.
  params.ale_style = g.smallPage() ? (g.rowCycles == 3 ? 1 : 0) : (g.rowCycles == 3 ? 3 : 2);
  if (area.empty()) return;

  // OTP sectors continue the word addresses directly after the last main block, so num_sectors
  // must be recounted afterwards.
  u32 at = g.blocks * sectorWords;
  for (size_t i = 0; i < area.sectors.size(); ++i) {
    const OtpSector& s = area.sectors[i];
    sects.push_back({at, at + s.words - 1});
    at += s.words;
    otpSectors.push_back({g.blocks + u32(i), s.block, s.page, s.column});
  }
  parms.num_sectors = u32(sects.size());
  otp.sector_count = s32(otpSectors.size());
  otp.entry_len = u8(std::min<size_t>(area.entry.size(), kMaxOtpEntry));
  std::memcpy(otp.entry_cmds, area.entry.data(), otp.entry_len);
  otp.flags = kOtpSendReadConfirm | kOtpSendProgConfirm;
  otp.read_confirm = 0x30;
  otp.prog_confirm = 0x10;
  // Taken only after the loop, since push_back can move the vector's storage.
  otp.sectors = otpSectors.data();
}

StdNand* DeviceRecord::create() {
  return StdNand::CreateObj(&parms, _pins, sects.data(), &params, otpSectors.empty() ? nullptr : &otp, 0, 0, 0, 0,
                            0, false);
}

}  // namespace host
