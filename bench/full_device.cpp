// The whole device programmed and verified by the NAND algorithm on four
// sockets with the "Skip Bad Blocks" scheme (4016 blocks, 257,024 pages per
// socket), in windows of 16 blocks as a host hands them over, on each path:
// the standard gang-port path and the page engine (image windows in host
// memory), and Hyper-Flow (the image streamed from the host's mass storage).
//
// Every row is measured against one baseline of this run: memcpy's of a page
// to four places (2112 bytes to each socket) into resident memory as large as
// the four devices' pages. The devices are programmed once before anything is
// timed, so that both write into memory that is already there.
// - BM_FullDeviceProgram, BM_FullDeviceVerify: one pass; pages_per_second and
//   "memcpy_ratio", memcpy's time for the pass's bytes over the pass's time.
//   Aim: Hyper-Flow within 5x of memcpy (ratio at least 0.2).
// - BM_ProgramVerifyDevice: a program and a verify after an untimed erase;
//   pages_per_second (pages programmed and then verified) and "x_memcpy", the
//   time over memcpy's of the bytes of both passes. Aims: page engine at most
//   5, standard path at most 25.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "LM_Phapi.h"
#include "board.h"
#include "fpga/fpga.h"
#include "host.h"
#include "lm_alg.h"
#include "loader.h"
#include "ose.h"
#include "stdnand.h"

namespace {

using nand::Geometry;
constexpr size_t kPage = Geometry::kPageBytes;
constexpr size_t kBlockBytes = kPage * Geometry::kPagesPerBlock;
constexpr size_t kSetBytes = 4 * kPage;
constexpr u32 kDeviceBlocks = 4016;  // the Skip scheme's range
constexpr u32 kWindowBlocks = 16;
constexpr size_t kDevicePages = size_t(kDeviceBlocks) * Geometry::kPagesPerBlock;

// Bytes per second of memcpy's of a page to four places, into resident
// memory as large as the four devices' pages, best of three rounds.
double MemcpyBytesPerSecond() {
  static const double rate = [] {
    std::vector<u8> src(kPage, 0x5A);
    std::unique_ptr<u8[]> dst(new u8[kDevicePages * kSetBytes]);
    std::memset(dst.get(), 0, kDevicePages * kSetBytes);
    double best = 0;
    for (int pass = 0; pass < 3; ++pass) {
      const auto t0 = std::chrono::steady_clock::now();
      for (size_t i = 0; i < kDevicePages; ++i) {
        u8* to = dst.get() + i * kSetBytes;
        for (size_t s = 0; s < 4; ++s) std::memcpy(to + s * kPage, src.data(), kPage);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
      }
      const std::chrono::duration<double> sec = std::chrono::steady_clock::now() - t0;
      best = std::max(best, kDevicePages * double(kSetBytes) / sec.count());
    }
    return best;
  }();
  return rate;
}

// One window of image data; the image repeats it, so every window handed to
// the algorithm holds these bytes and the stream gives them at every window.
std::vector<u8> Pattern() {
  std::vector<u8> p(size_t(kWindowBlocks) * kBlockBytes);
  u32 x = 2463534242u;
  for (u8& b : p) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = u8(x);
  }
  // No bad-block mark in the image.
  for (size_t page = 0; page < p.size() / kPage; ++page) p[page * kPage + Geometry::kMainBytes] = 0xFF;
  return p;
}

// The algorithm of this build on a fresh four-socket programmer of one FPGA
// kind, powered up with the Skip scheme; its devices programmed once.
struct Rig {
  board::Board board{(reset(), board::Board::Config{})};
  fpga::Programmer programmer;
  host::Host api{programmer};
  StdNand* alg = nullptr;
  const std::vector<u8> window = Pattern();
  const bool stream;
  int warmUp = 0;

  static fpga::ProgrammerConfig Config(u32 version) {
    fpga::ProgrammerConfig c;
    c.fpga.version = version;
    return c;
  }
  static void reset() {
    host::Loader::resetModuleServices();
    ose::reset();
  }

  explicit Rig(u32 version) : programmer(Config(version)), stream(version == fpga::kind::kHyperFlow) {
    programmer.streamFrom(api);
    const u64 imageBytes = u64(kDeviceBlocks) * kBlockBytes;
    api.setImageSource(imageBytes, [this, imageBytes](u64 at, void* dst, size_t n) {
      if (at >= imageBytes) return size_t(0);
      n = size_t(std::min<u64>(n, imageBytes - at));
      u8* out = static_cast<u8*>(dst);
      for (size_t done = 0; done < n;) {
        const size_t in = size_t((at + done) % window.size());
        const size_t piece = std::min(n - done, window.size() - in);
        std::memcpy(out + done, window.data() + in, piece);
        done += piece;
      }
      return n;
    });
    bDisable_HF = false;
    alg = static_cast<StdNand*>(AlgoCreate());
    alg->ProgApiPtrSet(&api);
    api.setSetting("Bad block handling type", 1);
    alg->Initialize();
    alg->PowerUp();
    if (alg->m_bb_mgr_p->NumBlocksProgGet() != kDeviceBlocks) warmUp = -1;
    // The stand-in devices take their sparse storage on first use.
    if (warmUp == 0) warmUp = pass(true);
  }
  ~Rig() {
    KSAlgorithm::AlgorithmDestruct(alg);
    bDisable_HF = false;
    reset();
  }

  // Every window of the device once; the result of the first that failed.
  int pass(bool program) {
    api.setCurrentOp(program ? 3 : 10);
    int r = 0;
    for (u32 first = 0; first < kDeviceBlocks && r == 0; first += kWindowBlocks) {
      const u64 offset = u64(first) * kBlockBytes;
      ImagePageInfo w{};
      w.beg_data_p = const_cast<u8*>(window.data());
      w.end_data_p = w.beg_data_p + window.size() - 1;
      w.win_offset_lo = u32(offset);
      w.win_offset_hi = u32(offset >> 32);
      w.first_sector = first;
      w.num_sectors = kWindowBlocks;
      w.src_kind = stream ? ImagePageInfo::kSrcMassStorage : ImagePageInfo::kSrcMemory;
      w.stream_offset = stream ? offset : ImagePageInfo::kStreamOffsetFromWindow;
      r = program ? alg->Program(w) : alg->Verify(w);
    }
    if (r == 0 && !api.misCompares().empty()) r = -1;
    return r;
  }
};

void ReportPass(benchmark::State& state, int result) {
  const double pages = double(state.iterations()) * kDevicePages;
  state.counters["pages_per_second"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  state.counters["memcpy_ratio"] =
      benchmark::Counter(pages * double(kSetBytes) / MemcpyBytesPerSecond(), benchmark::Counter::kIsRate);
  if (result != 0) state.SkipWithError("the pass failed");
}

void BM_FullDeviceProgram(benchmark::State& state, u32 version) {
  MemcpyBytesPerSecond();
  Rig rig(version);
  int r = rig.warmUp | rig.alg->Erase();
  for (auto _ : state) r |= rig.pass(true);
  ReportPass(state, r);
}

void BM_FullDeviceVerify(benchmark::State& state, u32 version) {
  MemcpyBytesPerSecond();
  Rig rig(version);
  int r = rig.warmUp;
  for (auto _ : state) r |= rig.pass(false);
  ReportPass(state, r);
}

void BM_ProgramVerifyDevice(benchmark::State& state, u32 version) {
  MemcpyBytesPerSecond();
  Rig rig(version);
  int r = rig.warmUp;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    r |= rig.alg->Erase();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    r |= rig.pass(true);
    r |= rig.pass(false);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double pages = double(state.iterations()) * kDevicePages;
  state.counters["pages_per_second"] = pages / seconds;
  state.counters["x_memcpy"] = seconds / (pages * 2 * double(kSetBytes) / MemcpyBytesPerSecond());
  if (r != 0) state.SkipWithError("a socket failed");
}

BENCHMARK_CAPTURE(BM_FullDeviceProgram, engine, fpga::kind::kF111Rev3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullDeviceProgram, hyper_flow, fpga::kind::kHyperFlow)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullDeviceVerify, engine, fpga::kind::kF111Rev3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullDeviceVerify, hyper_flow, fpga::kind::kHyperFlow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramVerifyDevice, standard, fpga::kind::kStandard)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProgramVerifyDevice, engine, fpga::kind::kF111Rev3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
