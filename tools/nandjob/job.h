// A programming job: what the host firmware is told to do on the simulated
// programmer. Built from a TOML job file (parseJobFile) or the built-in
// default job (defaultJob). Every value of a parsed job has been checked:
// the runner indexes and loops with them as they are.
//
// Job file layout (every key optional unless said; top-level keys go before
// the first [table], as TOML puts later keys into that table):
//
//   operations = ["power up", "id check", "blank check", "erase",    # required
//                 # and with an OTP area: "OTP blank check", "OTP program",
//                 # "OTP verify", { op = "OTP read", socket = 1, output = "otp.bin" }
//                 { op = "program", first_block = 0, blocks = 16 },
//                 "verify", { op = "read", socket = 2, output = "read.bin" },
//                 "power down"]
//   [device]                  # the device in the sockets; default this build's
//   main_bytes = 2048         # main and spare bytes a page: 512 + 16,
//   spare_bytes = 64          # 1024 + 32 (16-bit bus), 2048 + 64, 4096 + 128
//                             # or 4096 + 224
//   pages_per_block = 64      # 32, 64 or 128
//   blocks = 4096             # 1 to the most whose rows and bytes the row
//                             # address and the record's 32-bit size hold
//   bus_width = 8             # 8 or 16
//   [device.otp]              # an OTP area: the command bytes that open it
//   entry = [0x29, 0x17, 0x04, 0x19]  # and its sectors (host sectors after
//   sectors = [{ page = 2, words = 2048 }, { block = 0, page = 4, column = 256, words = 512 }]
//                             # the array's; column in bytes, size in bus words)
//   [programmer]
//   fpga = "page engine"      # "standard", "page engine", "hyper-flow", or a
//                             # version number such as 0x0300F111
//   work_space = 135168       # bytes of the host's work space (default: none)
//   [settings]                # the host's named settings, exact display names
//   "Bad block handling type" = 1          # numbers 0 .. 4294967295
//   "Some text setting" = "text"           # or texts
//   [image]
//   file = "image.bin"        # relative to the job file's folder; without it a
//   spare = true              # generated image of `blocks` blocks (default:
//   blocks = 64               # the whole device). spare = false: the file holds
//                             # the main bytes of each page, spare bytes read 0xFF
//   overlay = [{ block = 4092, page = 0, file = "descriptor.bin" }]
//   otp_file = "otp.bin"      # the OTP sectors' bytes in order (at most the
//                             # area's; 0xFF after it); default generated
//                             # a small file's bytes (at most one block) laid
//                             # over the image from the start of a page
//   [sockets.N]               # N = 1..4; an absent socket is present and clean
//   present = true
//   factory_bad_blocks = [10]
//   factory_mark_bytes = [2048, 2053]  # byte positions of the factory mark
//                             # in the page (default [2048]: spare byte 0)
//   factory_mark_pages = [0, 1]        # pages of the block carrying it
//                             # (0-31; default [0])
//   grown_bad_blocks = [300]  # marked at the block's first erase or program
//   erase_fail = [30]
//   program_fail = [{ block = 5, page = 3, partial = false }]
//   bit_flips = [{ block = 8, page = 1, byte = 5, mask = 0x07, stored = false }]
//                             # stored = false: the next read of the page only;
//                             # true: every read
//   stuck_busy = ["program"]  # "reset", "read", "program", "erase", "all"
//   id = [0xEC, 0xDA]         # the ID bytes the device answers
//   write_protect = true
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device_record.h"
#include "nand_device.h"

namespace nandjob {

// The device of this build, as the sockets hold it by default, and the
// programmer's four sockets.
struct Geometry : nand::Geometry {
  static constexpr uint64_t kBlockBytes = uint64_t(kPageBytes) * kPagesPerBlock;
  static constexpr uint64_t kDeviceBytes = kBlockBytes * kBlocks;
  static constexpr unsigned kSockets = 4;
};

enum class FpgaKind { Standard, PageEngine, HyperFlow, Version };

// Pages of a block the factory mark may sit on (from page 0).
constexpr uint32_t kMarkPages = 32;

// The device in the sockets: its geometry (row cycles stay 3) and an OTP
// area (none by default). The algorithm is this build's device record with
// the geometry's sizes and the OTP area (host::DeviceRecord).
struct DeviceSpec {
  nand::Geometry geometry;
  host::OtpArea otp;
  static constexpr size_t kMaxOtpSectors = 64;
  // This build's own device: the module's own record serves it.
  bool thisBuilds() const { return geometry == nand::Geometry() && otp.empty(); }
  // Bytes of the OTP area's sectors, in host-sector order.
  uint64_t otpBytes() const {
    uint64_t n = 0;
    for (const host::OtpSector& s : otp.sectors) n += uint64_t(s.words) * geometry.busBytes();
    return n;
  }
};

struct Programmer {
  FpgaKind kind = FpgaKind::PageEngine;
  uint32_t version = 0;  // the version register's value (all kinds)
  std::string name;      // as the report shows it
  uint32_t workSpaceBytes = 0;  // the host's work space (WorkSpaceGet); 0 = none
  static constexpr uint32_t kMaxWorkSpaceBytes = 64u << 20;
};

struct Setting {
  std::string name;
  bool isText = false;
  uint32_t number = 0;
  std::string text;
};

// A file laid over the image's bytes from the start of a page, such as a
// boot structure a scheme reads at a fixed block of the image.
struct Overlay {
  uint32_t block = 0;
  uint32_t page = 0;
  std::string path;  // as resolved against the job's folder
};

struct ImageSpec {
  nand::Geometry geometry;  // the device's: pages of main + spare bytes
  bool generated = true;
  std::string path;  // file images: the path as resolved against the job's folder
  bool withSpare = true;
  uint32_t generatedBlocks = Geometry::kBlocks;
  std::vector<Overlay> overlays;  // applied in order, inside the image's blocks
  // The OTP area's bytes (a device with one): a file of at most the area's
  // bytes, 0xFF after it; generated when empty.
  std::string otpPath;
};

struct ProgramFault {
  uint32_t block = 0, page = 0;
  bool partial = false;  // part of the page is written before the failure
};

struct BitFlip {
  uint32_t block = 0, page = 0, byte = 0;
  uint8_t mask = 0;
  bool stored = false;  // false: the next read of the page only; true: every read (a weak cell)
};

enum class BusyKind { Reset, Read, Program, Erase, All };

struct SocketSpec {
  bool present = true;
  std::vector<uint32_t> factoryBad;
  // Where the factory mark sits: byte positions in the page and pages of the
  // block (empty: the device's default, spare byte 0 of page 0).
  std::vector<uint32_t> factoryMarkBytes;
  std::vector<uint32_t> factoryMarkPages;
  std::vector<uint32_t> grownBad;
  std::vector<uint32_t> eraseFail;
  std::vector<ProgramFault> programFail;
  std::vector<BitFlip> bitFlips;
  std::vector<BusyKind> stuckBusy;
  std::vector<uint8_t> id;  // empty: the device's own ID
  bool writeProtect = false;
};

enum class OpKind {
  PowerUp, IdCheck, BlankCheck, Erase, Program, Verify, Read, PowerDown,
  // The OTP area's sectors alone (a device with one).
  OtpBlankCheck, OtpProgram, OtpVerify, OtpRead
};
inline bool isOtp(OpKind k) {
  return k == OpKind::OtpBlankCheck || k == OpKind::OtpProgram || k == OpKind::OtpVerify || k == OpKind::OtpRead;
}

struct Operation {
  OpKind kind = OpKind::PowerUp;
  // Window of the image operations (program, verify, read), in blocks.
  uint32_t firstBlock = 0;
  uint32_t blocks = 0;
  // Read and OTP read: the socket the host selects (1-4; 0 = the first socket still in the job)
  // and the file the window is written to (empty: none).
  unsigned socket = 0;
  std::string output;
};

struct Job {
  std::string source;  // job file name, or "built-in default job"
  DeviceSpec device;
  Programmer programmer;
  std::vector<Setting> settings;
  ImageSpec image;
  std::array<SocketSpec, Geometry::kSockets> sockets;  // index = socket number - 1
  std::vector<Operation> operations;
};

// Reads and checks a job file. Throws Error (exit status 2) with a one-line
// message "FILE:LINE: KEY: what is wrong" on any problem.
Job parseJobFile(const std::string& path);
// The same over text; name is used in messages, relative paths are taken
// from baseDir.
Job parseJobText(std::string_view text, const std::string& name, const std::string& baseDir);

// Four sockets, a generated image of the blocks "Skip Bad Blocks" programs
// on this build's device (its blocks less blk_bad_max), "Bad block handling
// type" 1, factory bad blocks on sockets 2 and 3, every operation in order.
Job defaultJob();

// Names as job files and reports spell them.
const char* opName(OpKind kind);

// The programmer of a named FPGA kind (not FpgaKind::Version).
Programmer programmerOf(FpgaKind kind);

}  // namespace nandjob
