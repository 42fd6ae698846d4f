// Program and verify of a whole device on four sockets, on the standard
// gang-port path and on the page engine: the Skip scheme's 4016 blocks, 257,024
// pages, in windows of 16 blocks as a host hands them over (the erase before
// each pass is not timed, nor a first program that lets the stand-in devices
// take their storage).
//
// Each reports pages_per_second (pages programmed and then verified, on all
// four sockets at once) and "x_memcpy": the pass's time over the time memcpy
// takes in this run to move the same bytes (2112 bytes to each of four
// sockets per page, once to program and once to verify) into memory well
// past the caches. Aims: page engine at most 5, standard path at most 25.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "LM_Phapi.h"
#include "SAM_K9F4G08U0A_TSOP48.h"
#include "board.h"
#include "fpga/fpga.h"
#include "host.h"
#include "lm_alg.h"
#include "loader.h"
#include "ose.h"
#include "stdnand.h"

namespace {

constexpr u32 kPageBytes = nand::Geometry::kPageBytes;
constexpr u32 kPages = nand::Geometry::kPagesPerBlock;
constexpr u32 kBlockBytes = kPageBytes * kPages;
constexpr u32 kWindowBlocks = 16;
constexpr size_t kSockets = 4;
// Bytes per page of a pass: each socket's page, once to program and once to
// verify.
constexpr double kPassBytesPerPage = 2.0 * kSockets * kPageBytes;

double MemcpyBytesPerSecond() {
  static const double rate = [] {
    constexpr size_t kDestination = size_t(256) << 20;
    std::vector<u8> src(kPageBytes, 0x5A);
    std::vector<u8> dst(kDestination);
    const size_t slots = kDestination / kPageBytes;
    const size_t copies = 4 * slots;
    double best = 0;
    for (int pass = 0; pass < 3; ++pass) {
      const auto t0 = std::chrono::steady_clock::now();
      for (size_t i = 0; i < copies; ++i) {
        u8* to = dst.data() + (i % slots) * kPageBytes;
        std::memcpy(to, src.data(), kPageBytes);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
      }
      const std::chrono::duration<double> sec = std::chrono::steady_clock::now() - t0;
      const double r = double(copies) * kPageBytes / sec.count();
      if (r > best) best = r;
    }
    return best;
  }();
  return rate;
}

// The algorithm of this build on a fresh four-socket programmer, powered up
// with the Skip scheme.
struct Rig {
  board::Board board{(reset(), board::Board::Config{})};
  fpga::Programmer programmer;
  host::Host api{programmer};
  StdNand* alg = nullptr;
  std::vector<u8> window = std::vector<u8>(size_t(kWindowBlocks) * kBlockBytes);

  static fpga::ProgrammerConfig Config(u32 version) {
    fpga::ProgrammerConfig c;
    c.fpga.version = version;
    return c;
  }
  static void reset() {
    host::Loader::resetModuleServices();
    ose::reset();
  }
  explicit Rig(u32 version) : programmer(Config(version)) {
    theLM_Phapi.LMRegisterAPI(&api);
    alg = static_cast<StdNand*>(AlgoCreate());
    alg->ProgApiPtrSet(&api);
    api.setSetting("Bad block handling type", 1);
    alg->Initialize();
    alg->PowerUp();
    u32 x = 12345;
    for (size_t i = 0; i < window.size(); ++i) {
      x = x * 1103515245u + 12345u;
      window[i] = u8(x >> 16);
    }
    for (size_t p = 0; p < window.size() / kPageBytes; ++p) window[p * kPageBytes + 2048] = 0xFF;
  }
  ~Rig() {
    KSAlgorithm::AlgorithmDestruct(alg);
    reset();
  }
  u32 blocks() { return alg->m_bb_mgr_p->NumBlocksProgGet(); }

  // One operation over every window of the device; the pages it covered.
  u64 pass(bool program) {
    api.setCurrentOp(program ? 3 : 10);
    const u32 end = blocks();
    for (u32 first = 0; first < end; first += kWindowBlocks) {
      ImagePageInfo w{};
      w.beg_data_p = window.data();
      w.end_data_p = window.data() + window.size() - 1;
      w.win_offset_lo = first * kBlockBytes;
      w.first_sector = first;
      w.num_sectors = kWindowBlocks;
      w.src_kind = ImagePageInfo::kSrcMemory;
      w.stream_offset = ImagePageInfo::kStreamOffsetFromWindow;
      const int r = program ? alg->Program(w) : alg->Verify(w);
      if (r != 0) return 0;
    }
    return u64(end) * kPages;
  }
};

void BM_ProgramVerifyDevice(benchmark::State& state, u32 version) {
  Rig rig(version);
  MemcpyBytesPerSecond();
  // The stand-in devices take their sparse storage on first use: one pass
  // beforehand, so that the timed ones find it in place.
  rig.pass(true);
  u64 pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (rig.alg->Erase() != 0) state.SkipWithError("erase failed");
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const u64 programmed = rig.pass(true);
    const u64 verified = rig.pass(false);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (programmed == 0 || verified == 0 || !rig.api.misCompares().empty()) state.SkipWithError("a socket failed");
    pages += programmed;
  }
  state.counters["pages_per_second"] = double(pages) / seconds;
  state.counters["x_memcpy"] = seconds / (double(pages) * kPassBytesPerPage / MemcpyBytesPerSecond());
}

BENCHMARK_CAPTURE(BM_ProgramVerifyDevice, standard, fpga::kind::kStandard)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProgramVerifyDevice, engine, fpga::kind::kF111Rev3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
