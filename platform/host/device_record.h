// The device record the algorithm is built from, for a device of any
// geometry the NAND stand-in offers: this build's record (pins, supplies,
// timeouts, flags, IDs) with the geometry's sizes, as a build for that
// device would carry it. Tests' whole jobs and nandjob's [device] table
// both build their algorithm here.
//
// What follows the geometry:
//  - one sector per block, in bus words (sector k = block k), and the
//    device's size in bytes (main + spare);
//  - the bus width, main and spare area in bus words, pages a block,
//    device and image blocks;
//  - the large-page flag and the address style: 2 column cycles for pages
//    above 512 bytes, 1 for 512-byte pages, and the geometry's row cycles;
//  - blk_bad_max: given, or this build's share (80 of 4096 blocks) rounded
//    up.
// For this build's geometry the record is this build's own.
//
// An OTP area (this build's device has none) adds one host sector per OTP
// sector after the array's: its words, and the sector table (host sector,
// logical block, page, column) with the area's entry bytes; the read and
// program confirms (0x30, 0x10) are sent.
#pragma once

#include <vector>

#include "DeviceRecords.h"
#include "nand_device.h"
#include "stdnand.h"

namespace host {

struct OtpSector {
  u32 block = 0;   // logical block of the sector's page
  u32 page = 0;
  u32 column = 0;  // in bytes
  u32 words = 0;   // bus words of the sector
};

struct OtpArea {
  std::vector<u8> entry;  // the command bytes that open the area, at most 14
  std::vector<OtpSector> sectors;  // host sectors from the array's sector count on
  bool empty() const { return sectors.empty(); }
};

class DeviceRecord {
 public:
  static constexpr u32 kMaxOtpEntry = sizeof(NAND_OTP_Info::entry_cmds);

  explicit DeviceRecord(const nand::Geometry& g, u32 badBlockMax = 0, const OtpArea& otp = {});
  DeviceRecord(const DeviceRecord&) = delete;
  DeviceRecord& operator=(const DeviceRecord&) = delete;

  // The algorithm over these records (which must outlive it); NULL when
  // the constructor refused them.
  StdNand* create();

  DEVPARMS parms;
  std::vector<DEVSECTORS> sects;
  StdNandParamsPins params;
  // The OTP area's table, when there is one.
  std::vector<NAND_OTP_Info::Sector> otpSectors;
  NAND_OTP_Info otp = {};
};

}  // namespace host
