// Whole jobs of a bad-block scheme on the stand-in programmer: one call of
// run() loads the module through the host's loader and handshake, with an
// algorithm built from a device record of the job's geometry, and runs the
// job's operations on four sockets the way the host does; the result holds
// what a test checks on the devices and in the host's records.
//
//   scheme_job::Job job;
//   job.scheme = 0x01;
//   job.image = scheme_job::MakeImage(job.geometry, 8);
//   job.socket(2).factoryBad = {3, 9};
//   const scheme_job::Result r = scheme_job::run(job);
//   EXPECT_TRUE(r.passed());
//   EXPECT_EQ(r.page(2, 4, 0), ...);          // socket 2, block 4, page 0
//
// Sockets are named by their host numbers 1-4 everywhere here (socket n is
// FPGA socket index 4 - n and mask bit 4 - n of the host's reports).
//
// The job's geometry is every socket's NAND geometry and the device record
// the algorithm is built from; the default is this build's page geometry
// (2048 + 64 bytes, 64 pages a block, 8-bit bus) with 64 blocks, so that a
// hundred jobs stay cheap. The record is host::DeviceRecord's: this build's
// (pins, supplies, timeouts, flags) with the geometry's sizes, and
// blk_bad_max from badBlockMax.
//
// The host: the settings of the job (the scheme's "Bad block handling type"
// added unless the job sets it), its image as the host's image (for the
// mass-storage stream), all erase and program sectors enabled, the work
// space of workSpaceBytes, every socket in the job. Program and verify are
// offered memory windows of at most kWindowBlocks blocks over every block
// below the scheme's program count (NumBlocksProgGet of the scheme the
// algorithm built, at most the device's blocks), the image's bytes padded
// with 0xFF past its end; the engine's own free-page rules decide what of
// that is programmed. Read goes through the single-socket port of each
// socket still in the job, in windows over readBlocks blocks (default the
// image's blocks), and keeps the bytes per socket.
//
// An operation that ends in an error report (ExceptionThrow) is recorded as
// fatal; the operations after it do not run (as the host ends the job).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "AlgImagePaging.h"
#include "FlashAlg.h"
#include "FpgaRegs.h"
#include "SAM_K9F4G08U0A_TSOP48.h"
#include "board.h"
#include "board/bus.h"
#include "device_record.h"
#include "fpga/fpga.h"
#include "host.h"
#include "loader.h"
#include "LM_Phapi.h"
#include "ose.h"
#include "stdnand.h"

namespace scheme_job {

// Blocks of one program, verify or read window.
constexpr u32 kWindowBlocks = 64;

enum class Op { PowerUp, IdCheck, BlankCheck, Erase, Program, Verify, Read, PowerDown };

inline const char* OpName(Op op) {
  switch (op) {
    case Op::PowerUp: return "power up";
    case Op::IdCheck: return "ID check";
    case Op::BlankCheck: return "blank check";
    case Op::Erase: return "erase";
    case Op::Program: return "program";
    case Op::Verify: return "verify";
    case Op::Read: return "read";
    case Op::PowerDown: return "power down";
  }
  return "?";
}

// This build's page geometry with a small block count.
inline nand::Geometry DefaultGeometry(u32 blocks = 64) {
  nand::Geometry g;
  g.blocks = blocks;
  return g;
}
// Other geometries the schemes' branches need.
inline nand::Geometry SmallPage16(u32 blocks = 64) {
  nand::Geometry g;
  g.mainBytes = 512;
  g.spareBytes = 16;
  g.pagesPerBlock = 32;
  g.busWidth = 16;
  g.blocks = blocks;
  return g;
}
inline nand::Geometry Page4096(u32 spareBytes = 224, u32 blocks = 64) {
  nand::Geometry g;
  g.mainBytes = 4096;
  g.spareBytes = spareBytes;
  g.pagesPerBlock = 64;
  g.blocks = blocks;
  return g;
}

// One socket of the job.
struct Socket {
  // Blocks marked bad at manufacture.
  std::vector<u32> factoryBad;
  // The factory mark: mark ANDed into markBytes (byte positions in the page,
  // spare area from mainBytes; empty = the spare area's first bus word) of
  // the block's pages in markPages (bit k = page k).
  u8 mark = 0x00;
  u32 markPages = 0x1;
  std::vector<u32> markBytes;
  // No device in the socket.
  bool empty = false;
  // The device's pages at the start, as Result::raw gives them (a device
  // kept from an earlier job); empty = a fresh device with its factory marks.
  std::vector<u8> contents;
  // Anything else of the device (faults, ID, busy times), applied last.
  std::function<void(nand::Config&)> device;
};

// A setting as the host holds it: a number or a text.
using Value = std::variant<u32, std::string>;

struct Job {
  u32 scheme = 0x01;
  std::map<std::string, Value> settings;
  // Image bytes in the device's layout: block by block, page by page, main
  // then spare bytes (16-bit words high byte first). May be shorter than
  // the device; it need not end on a block.
  std::vector<u8> image;
  nand::Geometry geometry = DefaultGeometry();
  // blk_bad_max of the record; 0 = this build's share (80 of 4096 blocks),
  // rounded up.
  u32 badBlockMax = 0;
  std::array<Socket, 4> sockets;  // sockets[n - 1] is socket n
  Socket& socket(int n) { return sockets.at(size_t(n - 1)); }
  // Host work space (WorkSpaceGet); 0 = none.
  u32 workSpaceBytes = 0;
  // MisCompare leaves the sockets in the job / answers this.
  bool keepSocketsOnMisCompare = false;
  std::optional<bool> misCompareAnswer;
  // FPGA kind (register 12); the page-engine kind by default.
  u32 fpgaVersion = fpga::kind::kF111Rev6;
  std::vector<Op> operations = {Op::PowerUp, Op::Erase, Op::Program, Op::Verify, Op::Read, Op::PowerDown};
  // Blocks read back; 0 = the image's blocks.
  u32 readBlocks = 0;
  // Anything else of the stand-ins, applied before the job starts.
  std::function<void(fpga::ProgrammerConfig&)> programmer;
  std::function<void(host::Host&)> host;
};

struct OpResult {
  Op op;
  bool ran = false;    // false: skipped after a fatal error
  bool fatal = false;  // ended in an error report (Result::errors)
  int result = 0;      // the operation's return (program/verify/read: the first nonzero window's)
};

struct Result {
  nand::Geometry geometry;
  // Each socket's pages after the job, by socket number - 1 and row (block
  // x pages per block + page); an empty page is erased (all 0xFF).
  std::array<std::vector<std::vector<u8>>, 4> pages;
  std::vector<OpResult> operations;
  std::vector<host::ErrorReport> errors;               // ExceptionThrow reports
  std::vector<host::MisCompareReport> failures;        // socket failure reports (MisCompare)
  std::vector<std::string> eventLog;
  std::string debug;  // the debug channel's text of the whole job
  std::array<std::vector<u8>, 4> readBack;             // per socket; empty = not read
  std::vector<host::SectorEnableCall> sectorEnableCalls;  // in call order
  u32 sectorTableUpdates = 0;
  u8 failedSockets = 0;  // host mask (bit 4 - n = socket n)
  u32 programCount = 0;  // the scheme's NumBlocksProgGet (0 when none was built)
  u32 readCount = 0;     // the scheme's NumBlocksReadGet
  std::vector<std::string> fpgaViolations;
  std::array<std::vector<std::string>, 4> deviceViolations;

  // Every operation ran and returned 0, with no error report, and no socket
  // failed.
  bool passed() const {
    return failedSockets == 0 && errors.empty() && std::all_of(operations.begin(), operations.end(),
                                         [](const OpResult& o) { return o.ran && !o.fatal && o.result == 0; });
  }
  const OpResult* op(Op which) const {
    for (const OpResult& o : operations)
      if (o.op == which) return &o;
    return nullptr;
  }
  // The operations' results, error reports and socket failure reports as
  // lines, for failure messages.
  std::string summary() const {
    std::string text;
    char line[160];
    for (const OpResult& o : operations) {
      std::snprintf(line, sizeof line, "%s: %s %d\n", OpName(o.op), !o.ran ? "skipped" : o.fatal ? "fatal" : "returned",
                    o.result);
      text += line;
    }
    for (const host::ErrorReport& e : errors) {
      std::snprintf(line, sizeof line, "error %u at %s:%u: ", e.code, e.file.c_str(), unsigned(e.line));
      text += line + (e.hasMessage ? e.message : std::string("(no text)")) + "\n";
    }
    for (const host::MisCompareReport& m : failures) {
      std::snprintf(line, sizeof line, "socket failure: op %u mask 0x%02X address 0x%X data 0x%X\n", unsigned(m.op),
                    m.mask, m.address, m.data);
      text += line;
    }
    return text;
  }
  bool failed(int socket) const { return (failedSockets >> (4 - socket) & 1) != 0; }
  bool logged(const std::string& line) const {
    return std::find(eventLog.begin(), eventLog.end(), line) != eventLog.end();
  }

  u32 row(u32 block, u32 page) const { return geometry.pageRow(block, page); }
  // The page's bytes (main, then spare), 0xFF when erased.
  std::vector<u8> page(int socket, u32 block, u32 page) const {
    const std::vector<u8>& p = pages.at(size_t(socket - 1)).at(row(block, page));
    return p.empty() ? std::vector<u8>(geometry.pageBytes(), 0xFF) : p;
  }
  std::vector<u8> main(int socket, u32 block, u32 pg) const {
    std::vector<u8> p = page(socket, block, pg);
    p.resize(geometry.mainBytes);
    return p;
  }
  // n spare bytes from spare byte `from` (byte mainBytes + from of the page).
  std::vector<u8> spare(int socket, u32 block, u32 pg, u32 from, u32 n) const {
    const std::vector<u8> p = page(socket, block, pg);
    const u32 at = geometry.mainBytes + from;
    if (at > p.size()) return {};
    return std::vector<u8>(p.begin() + at, p.begin() + std::min<size_t>(p.size(), size_t(at) + n));
  }
  bool pageErased(int socket, u32 block, u32 pg) const {
    const std::vector<u8>& p = pages.at(size_t(socket - 1)).at(row(block, pg));
    return std::all_of(p.begin(), p.end(), [](u8 v) { return v == 0xFF; });
  }
  bool blockErased(int socket, u32 block) const {
    for (u32 pg = 0; pg < geometry.pagesPerBlock; ++pg)
      if (!pageErased(socket, block, pg)) return false;
    return true;
  }
  // The socket's raw dump: every page's bytes in page order.
  std::vector<u8> raw(int socket) const {
    std::vector<u8> out;
    out.reserve(size_t(geometry.deviceBytes()));
    for (u32 r = 0; r < geometry.rows(); ++r) {
      const std::vector<u8>& p = pages.at(size_t(socket - 1))[r];
      if (p.empty())
        out.insert(out.end(), geometry.pageBytes(), 0xFF);
      else
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
  }
};

// Pseudo-random image of `blocks` blocks (and `pages` more pages) in the
// geometry's layout, the spare area of every page left 0xFF (an image
// carries no marks).
inline std::vector<u8> MakeImage(const nand::Geometry& g, u32 blocks, u32 seed = 1, u32 pages = 0) {
  const size_t n = (size_t(blocks) * g.pagesPerBlock + pages) * g.pageBytes();
  std::vector<u8> image(n, 0xFF);
  u32 x = seed * 2654435761u + 1;
  for (size_t p = 0; p < n / g.pageBytes(); ++p) {
    u8* page = image.data() + p * g.pageBytes();
    for (u32 i = 0; i < g.mainBytes; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      page[i] = u8(x);
    }
  }
  return image;
}

namespace detail {

inline fpga::ProgrammerConfig ProgrammerOf(const Job& job) {
  fpga::ProgrammerConfig c;
  c.fpga.version = job.fpgaVersion;
  for (int n = 1; n <= 4; ++n) {
    const Socket& s = job.sockets[size_t(n - 1)];
    nand::Config& d = c.sockets[size_t(4 - n)];
    d.geometry = job.geometry;
    d.faults.factoryBad = s.factoryBad;
    d.badMark = s.mark;
    d.badMarkPages = s.markPages;
    d.badMarkBytes = s.markBytes;
    d.faults.empty = s.empty;
    if (s.device) s.device(d);
  }
  if (job.programmer) job.programmer(c);
  return c;
}

constexpr u32 kCurrentProgram = 3;
constexpr u32 kCurrentVerify = 10;
constexpr u32 kCurrentRead = 13;

class Run {
 public:
  explicit Run(const Job& job)
      : job_(job), records_(job.geometry, job.badBlockMax), board_((reset(), board::Board::Config())),
        programmer_(ProgrammerOf(job)), host_(programmer_) {
    programmer_.streamFrom(host_);
    for (int n = 1; n <= 4; ++n) {
      const std::vector<u8>& raw = job.sockets[size_t(n - 1)].contents;
      if (raw.empty()) continue;
      std::istringstream in(std::string(raw.begin(), raw.end()));
      if (!programmer_.socket(4 - n).loadDump(in)) ADD_FAILURE() << "socket " << n << ": contents shorter than the device";
    }
  }
  ~Run() { reset(); }

  Result go() {
    Result r;
    r.geometry = job_.geometry;
    configureHost();
    bDisable_HF = false;
    {
      host::Loader loader([this] { return static_cast<KSAlgorithm*>(records_.create()); });
      alg_ = loader.handshake(host_);
      flash_ = dynamic_cast<FlashAlg*>(alg_);
      paging_ = dynamic_cast<AlgImagePaging*>(alg_);
      nand_ = dynamic_cast<StdNand*>(alg_);
      bool stopped = !alg_ || !flash_ || !paging_ || !nand_;
      if (stopped) ADD_FAILURE() << "the module gave no NAND algorithm";
      if (!stopped && !guarded([&] { alg_->Initialize(); })) stopped = true;
      for (Op op : job_.operations) {
        OpResult o;
        o.op = op;
        if (!stopped) {
          o.ran = true;
          o.fatal = !guarded([&] { o.result = call(op, r); });
          stopped = o.fatal;
        }
        r.operations.push_back(o);
      }
      if (nand_ && nand_->m_bb_mgr_p) {
        r.programCount = nand_->m_bb_mgr_p->NumBlocksProgGet();
        r.readCount = nand_->m_bb_mgr_p->NumBlocksReadGet();
      }
      if (alg_) loader.destroy();
    }
    bDisable_HF = false;
    collect(r);
    return r;
  }

 private:
  static void reset() {
    host::Loader::resetModuleServices();
    ose::reset();
  }

  void configureHost() {
    if (!job_.settings.count("Bad block handling type")) host_.setSetting("Bad block handling type", job_.scheme);
    for (const auto& [name, value] : job_.settings) {
      if (const u32* n = std::get_if<u32>(&value))
        host_.setSetting(name, *n);
      else
        host_.setText(name, std::get<std::string>(value));
    }
    host_.setImage(job_.image);
    if (job_.workSpaceBytes) host_.setWorkSpaceSize(job_.workSpaceBytes);
    host_.keepSocketsOnMisCompare(job_.keepSocketsOnMisCompare);
    host_.forceMisCompareAnswer(job_.misCompareAnswer);
    host_.setJobType(1);
    host_.setJobSockets(0xF);
    if (job_.host) job_.host(host_);
  }

  template <typename Fn>
  bool guarded(Fn fn) {
    try {
      fn();
      return true;
    } catch (const host::HostError&) {
      return false;
    }
  }

  u32 imageBlocks() const {
    const u64 bytes = job_.geometry.blockBytes();
    return u32((job_.image.size() + bytes - 1) / bytes);
  }

  // Windows over [0, blocks): the image's bytes, 0xFF past them (program,
  // verify), or a read buffer of 0xFF that out collects.
  int windows(Op op, u32 blocks, std::vector<u8>* out) {
    const size_t blockBytes = size_t(job_.geometry.blockBytes());
    std::vector<u8> window(size_t(std::min(blocks, kWindowBlocks)) * blockBytes);
    int result = 0;
    for (u32 first = 0; first < blocks && result == 0;) {
      const u32 n = std::min(kWindowBlocks, blocks - first);
      const size_t bytes = size_t(n) * blockBytes;
      const size_t offset = size_t(first) * blockBytes;
      std::fill(window.begin(), window.begin() + bytes, 0xFF);
      if (op != Op::Read && offset < job_.image.size())
        std::memcpy(window.data(), job_.image.data() + offset, std::min(bytes, job_.image.size() - offset));
      ImagePageInfo w{};
      w.beg_data_p = window.data();
      w.end_data_p = window.data() + bytes - 1;
      w.win_offset_lo = u32(offset);
      w.win_offset_hi = u32(u64(offset) >> 32);
      w.first_sector = first;
      w.num_sectors = n;
      w.src_kind = ImagePageInfo::kSrcMemory;
      w.stream_offset = ImagePageInfo::kStreamOffsetFromWindow;
      switch (op) {
        case Op::Program: result = paging_->Program(w); break;
        case Op::Verify: result = paging_->Verify(w); break;
        default: result = paging_->Read(w); break;
      }
      if (out) out->insert(out->end(), window.begin(), window.begin() + bytes);
      first += n;
    }
    return result;
  }

  u32 programBlocks() const {
    const u32 count = nand_->m_bb_mgr_p ? nand_->m_bb_mgr_p->NumBlocksProgGet() : 0;
    return std::min(count, job_.geometry.blocks);
  }

  int read(Result& r) {
    const u32 blocks = std::min(job_.readBlocks ? job_.readBlocks : imageBlocks(), job_.geometry.blocks);
    const uintptr_t mode = programmer_.regAddr(FPGA_REG_MODE), dut = programmer_.regAddr(FPGA_REG_DUT_CTRL);
    int result = 0;
    for (int n = 1; n <= 4 && result == 0; ++n) {
      const u8 left = host_.jobSockets() & ~host_.failedSockets() & 0xF;
      const u16 index = u16(4 - n);
      if (!(left >> index & 1)) continue;
      const u16 saved = bus::read16(dut);
      bus::write16(mode, u16(bus::read16(mode) | 0x200));
      bus::write16(dut, u16((saved & ~0xF300) | index << 8 | 1u << (12 + index)));
      struct Restore {
        uintptr_t mode, dut;
        u16 saved;
        ~Restore() {
          bus::write16(mode, u16(bus::read16(mode) & ~0x200));
          bus::write16(dut, u16(saved & ~0x0300));
        }
      } restore{mode, dut, saved};
      r.readBack[size_t(n - 1)].clear();
      result = windows(Op::Read, blocks, &r.readBack[size_t(n - 1)]);
    }
    return result;
  }

  int call(Op op, Result& r) {
    switch (op) {
      case Op::PowerUp: return alg_->PowerUp();
      case Op::PowerDown: return alg_->PowerDown();
      case Op::IdCheck: return flash_->IDCheck();
      case Op::BlankCheck: return flash_->BlankCheck();
      case Op::Erase: return flash_->Erase();
      case Op::Program: host_.setCurrentOp(kCurrentProgram); return windows(op, programBlocks(), nullptr);
      case Op::Verify: host_.setCurrentOp(kCurrentVerify); return windows(op, programBlocks(), nullptr);
      case Op::Read: host_.setCurrentOp(kCurrentRead); return read(r);
    }
    return 0;
  }

  void collect(Result& r) {
    const nand::Geometry& g = job_.geometry;
    for (int n = 1; n <= 4; ++n) {
      nand::Device& d = programmer_.socket(4 - n);
      auto& pages = r.pages[size_t(n - 1)];
      pages.resize(g.rows());
      for (u32 row = 0; row < g.rows(); ++row)
        if (const u8* p = d.pageData(row)) pages[row].assign(p, p + g.pageBytes());
      r.deviceViolations[size_t(n - 1)] = d.violations();
    }
    r.errors = host_.errors();
    r.failures = host_.misCompares();
    r.eventLog = host_.eventLog();
    r.sectorEnableCalls = host_.sectorEnableCalls();
    r.sectorTableUpdates = host_.sectorTableUpdates();
    r.failedSockets = host_.failedSockets();
    r.fpgaViolations = programmer_.fpga().violations();
    r.debug = ose::debug_take();
  }

  const Job& job_;
  host::DeviceRecord records_;
  board::Board board_;
  fpga::Programmer programmer_;
  host::Host host_;
  KSAlgorithm* alg_ = nullptr;
  FlashAlg* flash_ = nullptr;
  AlgImagePaging* paging_ = nullptr;
  StdNand* nand_ = nullptr;
};

}  // namespace detail

// Runs the job on a fresh programmer; the job's sockets, host and module
// state do not outlive the call.
inline Result run(const Job& job) {
  const std::string why = job.geometry.check();
  if (!why.empty()) {
    ADD_FAILURE() << "job geometry: " << why;
    return {};
  }
  detail::Run r(job);
  return r.go();
}

// The job ended at Initialize with one error report (553 from `file` with
// `message`): no operation ran and every good block of every socket is
// erased.
inline void ExpectRefused(const Job& job, const Result& r, const std::string& file, const std::string& message) {
  ASSERT_EQ(r.errors.size(), 1u) << r.summary();
  EXPECT_EQ(r.errors[0].code, 553u);
  EXPECT_EQ(r.errors[0].file, file);
  EXPECT_EQ(r.errors[0].message, message);
  for (const OpResult& o : r.operations) EXPECT_FALSE(o.ran) << OpName(o.op);
  for (int n = 1; n <= 4; ++n) {
    const std::vector<u32>& bad = job.sockets[size_t(n - 1)].factoryBad;
    for (u32 b = 0; b < job.geometry.blocks; ++b) {
      if (std::find(bad.begin(), bad.end(), b) == bad.end()) {
        EXPECT_TRUE(r.blockErased(n, b)) << "socket " << n << " block " << b;
      }
    }
  }
}

}  // namespace scheme_job
