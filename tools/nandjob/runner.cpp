#include "runner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "AlgImagePaging.h"
#include "FlashAlg.h"
#include "FpgaRegs.h"
#include "board.h"
#include "bus.h"
#include "devices.h"
#include "error.h"
#include "fpga.h"
#include "host.h"
#include "image.h"
#include "loader.h"
#include "ose.h"
#include "placement.h"
#include "stdnand.h"

namespace nandjob {

namespace {

// The host hands the module image windows of at most this many blocks, as
// the programmer pages a large image through its memory.
constexpr uint32_t kWindowBlocks = 64;

// Host's current-operation codes (CurrentOpGet).
constexpr u32 kCurrentProgram = 3;
// Not the numbering of failure reports: failureOpName has verify as 5 and read as 6, and only
// program is 3 in both.
constexpr u32 kCurrentVerify = 10;
constexpr u32 kCurrentRead = 13;

// FPGA version (register 12 bits 0-15) with the mass-storage engine.
constexpr u32 kHyperFlowVersion = 0xF112;

constexpr u16 kRegSingleMode = 0x0200;  // register 5 bit 9
constexpr u16 kRegDutSelect = 0x0300;   // register 6 bits 8-9
constexpr u16 kRegDutMask = 0xF000;     // register 6 bits 12-15

// The progress line: blocks polled so far in the running operation.
class Progress {
 public:
  // A null stream turns the display off: poll returns at once and done prints nothing.
  explicit Progress(std::ostream* out) : out_(out) {}
  // Keeps the pointer, not a copy, so the name must stay valid while the operation runs.
  void start(const char* name, uint32_t totalBlocks) {
    name_ = name;
    total_ = totalBlocks;
    polls_ = 0;
    begin_ = last_ = std::chrono::steady_clock::now();
  }
  void poll() {
    if (!out_) return;
    ++polls_;
    auto now = std::chrono::steady_clock::now();
    // Redraws at most every 100 ms. The poll is already counted above, so a skipped redraw loses
    // nothing.
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double s = std::chrono::duration<double>(now - begin_).count();
    char line[128];
    // The carriage return and erase sequence overwrite the previous line in place. The count is
    // capped at the total, so extra polls never show something like "70 of 64".
    std::snprintf(line, sizeof line, "\r%s: %u of %u blocks, %.1f s\033[K", name_, std::min(polls_, total_), total_, s);
    *out_ << line << std::flush;
    shown_ = true;
  }
  void done() {
    if (out_ && shown_) *out_ << "\r\033[K" << std::flush;
    shown_ = false;
  }

 private:
  std::ostream* out_;
  const char* name_ = "";
  uint32_t total_ = 0, polls_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point begin_, last_;
};

// A line feed at the end adds no empty line, and empty text gives an empty list.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The last field, during, stays empty here; guarded fills it in, as it knows which step was
// running.
FatalError fatalOf(const host::ErrorReport& e) {
  return FatalError{e.code, e.line, e.file, e.hasMessage ? e.message : std::string(), ""};
}

class JobRun {
 public:
  JobRun(const Job& job, const Image& image, const RunOptions& opt, Outputs& outputs)
      : job_(job), image_(image), opt_(opt), outputs_(outputs), g_(job.device.geometry),
        prog_(programmerConfig(job)), host_(prog_), progress_(opt.progress),
        placement_(g_.mainBytes, g_.pageBytes(), g_.pagesPerBlock) {}

  Report run();

 private:
  void configureHost();
  bool socketsLeft() const { return (host_.jobSockets() & ~host_.failedSockets() & 0xF) != 0; }
  uint32_t call(const Operation& op, OpResult& res);
  uint32_t windowed(const Operation& op, OpResult& res);
  uint32_t otp(const Operation& op);
  std::vector<uint8_t> otpData() const;
  void selectReadSocket(unsigned socket);
  void restoreGang();
  unsigned readSocket(const Operation& op) const;
  void finish(Report& r);
  void explainFailures(Report& r) const;
  void takeScan();
  void watchPrograms();

  // What each step of the job (initialize first, then the operations) left
  // in the host's records: [begin, end) of the event log and of the
  // failure reports.
  struct Span {
    std::string name;
    size_t operation = 0;  // 1-based; 0 = initialize
    size_t logBegin = 0, logEnd = 0, failBegin = 0, failEnd = 0;
  };
  template <typename Fn>
  void recorded(const std::string& name, size_t operation, Fn fn);
  std::vector<Span> spans_;
  // Moves the debug channel's text into the report (or drops it without
  // --debug), so that a long job does not pile it up.
  void takeDebug(Report& r) {
    std::string text = ose::debug_take();
    if (!opt_.debug) return;
    for (std::string& l : splitLines(text)) r.debug.push_back(std::move(l));
  }
  // Runs one call of the host into the module; false (and r.fatal set) when
  // it ended in a fatal error.
  template <typename Fn>
  bool guarded(Report& r, const char* during, Fn fn);

  const Job& job_;
  const Image& image_;
  const RunOptions& opt_;
  Outputs& outputs_;
  const nand::Geometry& g_;
  // The record of a device other than this build's, for the algorithm.
  std::unique_ptr<host::DeviceRecord> record_;
  board::Board board_;
  fpga::Programmer prog_;
  host::Host host_;
  Progress progress_;
  KSAlgorithm* alg_ = nullptr;
  FlashAlg* flash_ = nullptr;
  AlgImagePaging* paging_ = nullptr;
  Placement placement_;
  // The bad blocks of the last power-up scan, by socket number - 1.
  bool scanned_ = false;
  std::array<std::vector<uint32_t>, Geometry::kSockets> scanBad_;
  u16 savedDutCtrl_ = 0;
  bool streaming_ = false;
  // The image window of the running program or verify, while it runs.
  const uint8_t* window_ = nullptr;
  uint64_t windowOffset_ = 0;
  size_t windowBytes_ = 0;
};

void JobRun::configureHost() {
  for (const Setting& s : job_.settings) {
    if (s.isText)
      host_.setText(s.name, s.text);
    else
      host_.setSetting(s.name, s.number);
  }
  host_.setImageSource(image_.sizeBytes(), [this](u64 offset, void* dst, size_t n) -> size_t {
    const u64 size = image_.sizeBytes();
    if (offset >= size) return 0;
    const size_t count = size_t(std::min<u64>(n, size - offset));
    uint8_t* to = static_cast<uint8_t*>(dst);
    // The Hyper-Flow stream reads the window the host has just made: it is
    // copied, not made again.
    size_t done = 0;
    if (window_ && offset >= windowOffset_ && offset < windowOffset_ + windowBytes_) {
      done = size_t(std::min<u64>(count, windowOffset_ + windowBytes_ - offset));
      std::memcpy(to, window_ + (offset - windowOffset_), done);
    }
    if (done < count) {
      // A scheme fetching an image block outside the window (a block it
      // writes in place of one of the window's).
      const u64 blockBytes = u64(g_.pagesPerBlock) * g_.pageBytes();
      if (blockBytes) placement_.fetched(uint32_t(std::min<u64>((offset + done) / blockBytes, UINT32_MAX)));
      image_.read(offset + done, to + done, count - done);
    }
    return count;
  });
  if (job_.programmer.workSpaceBytes) host_.setWorkSpaceSize(job_.programmer.workSpaceBytes);
  // Every block stays in the program map: a scheme may write past the image.
  bool programJob = std::any_of(job_.operations.begin(), job_.operations.end(),
                                [](const Operation& o) { return o.kind == OpKind::Program; });
  host_.setJobType(programJob ? 1 : 0);
  host_.setJobSockets(0xF);
  host_.onPoll([this] { progress_.poll(); });
  placement_.imagePages([this](uint32_t block, uint32_t page, uint8_t* to) {
    image_.read((uint64_t(block) * g_.pagesPerBlock + page) * g_.pageBytes(), to, g_.pageBytes());
  });
  host_.onEnableAsked([this](u32 op, u32 block) {
    if (op == 1) placement_.asked(block);
  });
}

// Every page a program stores, on every socket, for the left-out report.
void JobRun::watchPrograms() {
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) {
    const int index = socketIndex(s);
    nand::Device& dev = prog_.socket(index);
    dev.onProgram([this, index, &dev](uint32_t row) {
      placement_.programmed(unsigned(index), row % dev.geometry().pagesPerBlock, dev.pageData(row));
    });
  }
}

// The engine's table of the power-up scan (bit i of a block's entry = bad
// on socket index i), as the scan left it: a power down clears it.
void JobRun::takeScan() {
  StdNand* engine = dynamic_cast<StdNand*>(alg_);
  if (!engine) return;
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) {
    std::vector<uint32_t>& bad = scanBad_[s - 1];
    bad.clear();
    const uint32_t blocks = prog_.socket(socketIndex(s)).geometry().blocks;
    for (uint32_t b = 0; b < blocks; ++b)
      if (engine->IsBlockBad(u32(socketIndex(s)), b)) bad.push_back(b);
  }
  scanned_ = true;
}

// Returns 0 when the named socket is no longer in play, or when none is named and none is left.
// With no name given, it takes the lowest-numbered socket still in play.
unsigned JobRun::readSocket(const Operation& op) const {
  const u8 left = host_.jobSockets() & ~host_.failedSockets() & 0xF;
  if (op.socket) return left & (1u << socketIndex(op.socket)) ? op.socket : 0;
  for (unsigned s = 1; s <= Geometry::kSockets; ++s)
    if (left & (1u << socketIndex(s))) return s;
  return 0;
}

// The host reads through the single-socket port: single mode, the socket
// selected and alone in the active mask.
void JobRun::selectReadSocket(unsigned socket) {
  const uintptr_t mode = prog_.regAddr(FPGA_REG_MODE), dut = prog_.regAddr(FPGA_REG_DUT_CTRL);
  const u16 index = u16(socketIndex(socket));
  // Must be read before the write below replaces the select and mask bits.
  savedDutCtrl_ = bus::read16(dut);
  bus::write16(mode, bus::read16(mode) | kRegSingleMode);
  // Clears the old select and mask fields, then sets both from the index. With index 2, a saved
  // 0xF005 becomes 0x4205: select 2 in bits 8-9, mask bit 14, low bits untouched.
  bus::write16(dut, u16((savedDutCtrl_ & ~(kRegDutSelect | kRegDutMask)) | index << 8 | 1u << (12 + index)));
}

// Brings back the saved active mask but leaves the select field at 0, whatever it held before: a
// saved 0xF305 is written as 0xF005.
void JobRun::restoreGang() {
  const uintptr_t mode = prog_.regAddr(FPGA_REG_MODE), dut = prog_.regAddr(FPGA_REG_DUT_CTRL);
  bus::write16(mode, bus::read16(mode) & ~kRegSingleMode);
  bus::write16(dut, u16(savedDutCtrl_ & ~kRegDutSelect));
}

uint32_t JobRun::windowed(const Operation& op, OpResult& res) {
  const uint32_t end = op.firstBlock + op.blocks;
  const uint64_t blockBytes = g_.blockBytes();
  std::vector<uint8_t> window(size_t(std::min(op.blocks, kWindowBlocks) * blockBytes));
  std::ostream* out = op.kind == OpKind::Read && !op.output.empty() ? &outputs_.file(op.output) : nullptr;
  // Program and verify ask the host's program map about each block the
  // scheme takes.
  const bool counted = op.kind != OpKind::Read;
  if (counted) host_.clearEnableAsked();
  struct Forget {
    const uint8_t*& window;
    ~Forget() { window = nullptr; }
  } forget{window_};
  uint32_t result = 0;
  for (uint32_t first = op.firstBlock; first < end && result == 0;) {
    const uint32_t n = std::min(kWindowBlocks, end - first);
    const size_t bytes = size_t(n * blockBytes);
    const uint64_t offset = first * blockBytes;
    if (op.kind == OpKind::Read) {
      std::fill(window.begin(), window.begin() + bytes, 0xFF);
    } else {
      image_.read(offset, window.data(), bytes);
      window_ = window.data();
      windowOffset_ = offset;
      windowBytes_ = bytes;
      if (op.kind == OpKind::Program) placement_.window(window.data(), first, n);
    }
    ImagePageInfo ipi{};
    ipi.beg_data_p = window.data();
    ipi.end_data_p = window.data() + bytes - 1;
    ipi.win_offset_lo = u32(offset);
    ipi.win_offset_hi = u32(offset >> 32);
    ipi.first_sector = first;
    ipi.num_sectors = n;
    // With a Hyper-Flow FPGA the module takes program and verify data from
    // the mass-storage stream, when it supports that; the stream ends with
    // the image, the windows past it are the host's 0xFF in memory.
    if (streaming_ && op.kind != OpKind::Read && offset < image_.sizeBytes()) {
      ipi.src_kind = ImagePageInfo::kSrcMassStorage;
      ipi.stream_offset = offset;
    } else {
      ipi.src_kind = ImagePageInfo::kSrcMemory;
      ipi.stream_offset = ImagePageInfo::kStreamOffsetFromWindow;
    }
    struct Judge {
      Placement& p;
      bool on;
      uint32_t& result;
      ~Judge() {
        if (on) p.windowDone(result == 0);
      }
    } judge{placement_, op.kind == OpKind::Program, result};
    switch (op.kind) {
      case OpKind::Program: result = u32(paging_->Program(ipi)); break;
      case OpKind::Verify: result = u32(paging_->Verify(ipi)); break;
      default: result = u32(paging_->Read(ipi)); break;
    }
    window_ = nullptr;
    if (out) {
      // A write that fails is reported with its reason when the outputs are
      // completed.
      out->write(reinterpret_cast<const char*>(window.data()), std::streamsize(bytes));
    }
    first += n;
  }
  if (counted) {
    res.counted = true;
    for (uint32_t b = op.firstBlock; b < end; ++b)
      if (host_.enableAsked(1, b)) ++res.blocksTaken;
  }
  return result;
}

// The OTP area's bytes the host holds: the job's file, 0xFF after its end,
// or a generated pattern.
std::vector<uint8_t> JobRun::otpData() const {
  std::vector<uint8_t> data(size_t(job_.device.otpBytes()), 0xFF);
  if (!job_.image.otpPath.empty()) {
    std::ifstream in(job_.image.otpPath, std::ios::binary);
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    if (in.bad() || (!in && !in.eof())) throw Error("cannot read OTP file " + job_.image.otpPath);
    return data;
  }
  std::vector<uint8_t> page(g_.pageBytes());
  for (size_t at = 0, p = 0; at < data.size(); at += g_.mainBytes, ++p) {
    Image::generatedPage(g_, (uint64_t(1) << 40) + p, page.data());
    std::memcpy(data.data() + at, page.data(), std::min<size_t>(g_.mainBytes, data.size() - at));
  }
  return data;
}

// The OTP steps, as the host runs them over the OTP sectors (the host
// sectors after the array's): a blank check with only they in the program
// map, and program, verify and read windows over them alone.
uint32_t JobRun::otp(const Operation& op) {
  const uint32_t first = g_.blocks, count = uint32_t(job_.device.otp.sectors.size());
  if (op.kind == OpKind::OtpBlankCheck) {
    // The array's blocks leave the program map for the blank check and
    // those that were in it come back after it.
    std::vector<uint32_t> taken;
    for (uint32_t b = 0; b < first; ++b) {
      if (!host_.sectorEnabled(1, b)) continue;
      host_.setSectorEnabled(1, b, false);
      taken.push_back(b);
    }
    struct Restore {
      host::Host& h;
      const std::vector<uint32_t>& blocks;
      ~Restore() {
        for (uint32_t b : blocks) h.setSectorEnabled(1, b, true);
      }
    } restore{host_, taken};
    return u32(flash_->BlankCheck());
  }
  std::vector<uint8_t> window = op.kind == OpKind::OtpRead ? std::vector<uint8_t>(size_t(job_.device.otpBytes()), 0xFF)
                                                           : otpData();
  ImagePageInfo ipi{};
  ipi.beg_data_p = window.data();
  ipi.end_data_p = window.data() + window.size() - 1;
  const uint64_t offset = uint64_t(first) * g_.blockBytes();
  ipi.win_offset_lo = u32(offset);
  ipi.win_offset_hi = u32(offset >> 32);
  ipi.first_sector = first;
  ipi.num_sectors = count;
  ipi.src_kind = ImagePageInfo::kSrcMemory;
  ipi.stream_offset = ImagePageInfo::kStreamOffsetFromWindow;
  uint32_t result = 0;
  switch (op.kind) {
    case OpKind::OtpProgram: result = u32(paging_->Program(ipi)); break;
    case OpKind::OtpVerify: result = u32(paging_->Verify(ipi)); break;
    default: result = u32(paging_->Read(ipi)); break;
  }
  if (op.kind == OpKind::OtpRead && !op.output.empty()) {
    std::ostream& out = outputs_.file(op.output);
    out.write(reinterpret_cast<const char*>(window.data()), std::streamsize(window.size()));
    if (!out) throw Error("cannot write " + op.output);
  }
  return result;
}

uint32_t JobRun::call(const Operation& op, OpResult& res) {
  switch (op.kind) {
    case OpKind::PowerUp: {
      const u32 r = u32(alg_->PowerUp());
      takeScan();
      return r;
    }
    case OpKind::PowerDown: return u32(alg_->PowerDown());
    case OpKind::IdCheck: return u32(flash_->IDCheck());
    case OpKind::BlankCheck: return u32(flash_->BlankCheck());
    case OpKind::Erase: return u32(flash_->Erase());
    case OpKind::Program: host_.setCurrentOp(kCurrentProgram); return windowed(op, res);
    case OpKind::Verify: host_.setCurrentOp(kCurrentVerify); return windowed(op, res);
    case OpKind::Read:
    case OpKind::OtpRead: {
      host_.setCurrentOp(kCurrentRead);
      selectReadSocket(readSocket(op));
      struct Restore {
        JobRun* r;
        ~Restore() { r->restoreGang(); }
      } restore{this};
      return op.kind == OpKind::Read ? windowed(op, res) : otp(op);
    }
    case OpKind::OtpBlankCheck: return otp(op);
    case OpKind::OtpProgram: host_.setCurrentOp(kCurrentProgram); return otp(op);
    case OpKind::OtpVerify: host_.setCurrentOp(kCurrentVerify); return otp(op);
  }
  return 0;
}

template <typename Fn>
void JobRun::recorded(const std::string& name, size_t operation, Fn fn) {
  Span s{name, operation, host_.eventLog().size(), 0, host_.misCompares().size(), 0};
  struct Close {
    JobRun* r;
    Span& s;
    ~Close() {
      s.logEnd = r->host_.eventLog().size();
      s.failEnd = r->host_.misCompares().size();
      r->spans_.push_back(s);
    }
  } close{this, s};
  fn();
}

template <typename Fn>
bool JobRun::guarded(Report& r, const char* during, Fn fn) {
  try {
    fn();
    return true;
  } catch (const host::HostError& e) {
    r.fatal = fatalOf(e.report);
  } catch (const Error&) {
    // File trouble is not a result of the job: it leaves runJob as an exception instead of
    // becoming r.fatal.
    throw;
  } catch (const std::exception& e) {
    // A stand-in refused what the module did (an unmapped address, a kernel
    // call out of place): the job cannot go on.
    r.fatal = FatalError{0, 0, "", std::string("the simulated programmer stopped: ") + e.what(), ""};
  }
  // Reached only from the handlers that set r.fatal, so the dereference is valid.
  r.fatal->during = during;
  return false;
}

Report JobRun::run() {
  Report r;
  r.job = job_.source;
  char version[16];
  std::snprintf(version, sizeof version, "0x%08X", job_.programmer.version);
  r.programmer = job_.programmer.kind == FpgaKind::Version ? job_.programmer.name
                                                           : job_.programmer.name + " (" + version + ")";
  r.image = image_.describe();
  r.geometry = g_;
  r.withDebug = opt_.debug;
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) {
    r.sockets[s - 1].socket = s;
    r.sockets[s - 1].present = job_.sockets[s - 1].present;
  }
  if (!opt_.stateDir.empty()) {
    r.stateDir = opt_.stateDir;
    r.startedBlank = loadState(prog_, job_, opt_.stateDir);
  }
  prog_.streamFrom(host_);
  configureHost();
  watchPrograms();

  std::string skipWhy;
  {
    // This build's device: the module's own entry and record; another: the
    // same algorithm over this build's record with the device's sizes.
    host::Loader::Factory factory;
    if (!job_.device.thisBuilds()) {
      record_ = std::make_unique<host::DeviceRecord>(g_, 0, job_.device.otp);
      factory = [this] { return static_cast<KSAlgorithm*>(record_->create()); };
    }
    host::Loader loader(factory);
    alg_ = loader.handshake(host_);
    flash_ = dynamic_cast<FlashAlg*>(alg_);
    paging_ = dynamic_cast<AlgImagePaging*>(alg_);
    if (!alg_ || !flash_ || !paging_) {
      r.fatal = FatalError{0, 0, "",
                           alg_ ? "the module's algorithm is not a flash algorithm with image windows"
                                : "the module answered the start-up handshake with no algorithm",
                           "start-up"};
      skipWhy = "the module gave no algorithm";
    } else {
      recorded("initialize", 0, [&] {
        guarded(r, "initialize", [&] {
          alg_->Initialize();
          streaming_ = (job_.programmer.version & 0xFFFF) == kHyperFlowVersion &&
                       paging_->IsSupported(AlgorithmTypes::ALG_QUERY_MASS_STORAGE, nullptr);
        });
      });
      if (r.fatal) skipWhy = "the job ended at a fatal error";
    }
    for (const Operation& op : job_.operations) {
      OpResult res;
      res.kind = op.kind;
      res.op = op;
      const bool reads = op.kind == OpKind::Read || op.kind == OpKind::OtpRead;
      if (reads && res.op.socket == 0 && skipWhy.empty()) res.op.socket = readSocket(op);
      if (skipWhy.empty() && op.kind != OpKind::PowerDown && !socketsLeft()) {
        res.outcome = OpResult::Outcome::Skipped;
        res.note = "no socket left";
      } else if (skipWhy.empty() && reads && readSocket(op) == 0) {
        res.outcome = OpResult::Outcome::Skipped;
        res.note = "socket " + std::to_string(op.socket) + " has failed";
      } else if (!skipWhy.empty()) {
        res.outcome = OpResult::Outcome::Skipped;
        res.note = skipWhy;
      } else {
        // The module polls once per block it works on: the window's blocks,
        // the image's for a blank check, the device's for an erase.
        progress_.start(opName(op.kind), op.blocks                        ? op.blocks
                                         : op.kind == OpKind::BlankCheck ? image_.blocks()
                                         : isOtp(op.kind)                ? uint32_t(job_.device.otp.sectors.size())
                                                                         : g_.blocks);
        recorded(opName(op.kind), r.operations.size() + 1, [&] {
          if (!guarded(r, opName(op.kind), [&] { res.result = call(op, res); })) {
            res.outcome = OpResult::Outcome::Fatal;
            skipWhy = "the job ended at a fatal error";
          }
        });
        progress_.done();
      }
      r.operations.push_back(res);
      takeDebug(r);
    }
    if (alg_) loader.destroy();
  }
  finish(r);
  return r;
}

// Each socket's first failure report, the step it came in and the lines the
// module posted about the socket during that step.
void JobRun::explainFailures(Report& r) const {
  const auto& reports = host_.misCompares();
  const auto& log = host_.eventLog();
  // The sockets of the failure report the module made next after log line
  // e in the step (a line about a socket's failure comes right before its
  // report).
  auto reportedAfter = [&](const Span& span, size_t e) {
    std::vector<unsigned> sockets;
    for (size_t k = span.failBegin; k < span.failEnd && k < reports.size(); ++k) {
      if (reports[k].logLines <= e) continue;
      for (unsigned i = 0; i < Geometry::kSockets; ++i)
        if (reports[k].mask >> i & 1) sockets.push_back(Geometry::kSockets - i);
      break;
    }
    return sockets;
  };
  for (size_t k = 0; k < reports.size(); ++k) {
    const host::MisCompareReport& m = reports[k];
    for (unsigned i = 0; i < Geometry::kSockets; ++i) {
      if (!(m.mask & (1u << i))) continue;
      SocketResult& s = r.sockets[Geometry::kSockets - 1 - i];
      if (s.failure) continue;
      s.failure = SocketFailure{u32(m.op), m.address, m.data};
      for (const Span& span : spans_) {
        if (k < span.failBegin || k >= span.failEnd) continue;
        s.failedDuring = span.name;
        s.failedOperation = span.operation;
        // A long message comes in pieces; the pieces after the first start
        // with a space.
        bool continuing = false;
        for (size_t e = span.logBegin; e < span.logEnd && e < log.size(); ++e) {
          const std::string& line = log[e];
          if (lineNamesSocket(line, s.socket, reportedAfter(span, e)) ||
              (continuing && !line.empty() && line[0] == ' ')) {
            s.reasons.push_back(line);
            continuing = true;
          } else {
            continuing = false;
          }
        }
      }
    }
  }
}

void JobRun::finish(Report& r) {
  explainFailures(r);
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) {
    SocketResult& sr = r.sockets[s - 1];
    sr.scanned = scanned_ && sr.present;
    if (sr.scanned) sr.badBlocks = scanBad_[s - 1];
    // A passing socket holds every image block with data of the program
    // windows.
    if (sr.present && !sr.failure && !r.fatal) sr.leftOut = placement_.leftOut(unsigned(socketIndex(s)));
  }
  r.eventLog = host_.eventLog();
  for (const Setting& s : job_.settings)
    if (!host_.settingsAsked().count(s.name)) r.unreadSettings.push_back(s.name);
  takeDebug(r);
  if (!opt_.stateDir.empty()) saveState(prog_, job_, opt_.stateDir, outputs_);
  if (!opt_.dumpDir.empty()) writeDumps(prog_, job_, opt_.dumpDir, outputs_);
}

}  // namespace

Report runJob(const Job& job, const Image& image, const RunOptions& options, Outputs& outputs) {
  ose::debug_take();
  JobRun run(job, image, options, outputs);
  return run.run();
}

}  // namespace nandjob
