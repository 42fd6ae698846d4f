// The whole device programmed and verified by the NAND algorithm on four
// sockets, on the page-engine path (image windows in host memory) and on the
// Hyper-Flow path (the image streamed from the host's mass storage), with
// the "Skip Bad Blocks" scheme: 4016 blocks, 257,024 pages per socket.
//
// Each benchmark reports pages_per_second and "memcpy_ratio": the device
// bytes it moved per second (2112 bytes to each of four sockets per page)
// over memcpy's of the same bytes into as much resident memory, measured in
// this run. The devices are programmed and erased once before a timed
// program, so that both write into memory that is already there. Aim:
// Hyper-Flow within 5x of memcpy (ratio at least 0.2).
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
#include "loader.h"
#include "ose.h"
#include "stdnand.h"

KSAlgorithm* AlgoCreate();

namespace {

using nand::Geometry;
constexpr size_t kPage = Geometry::kPageBytes;
constexpr size_t kBlockBytes = kPage * Geometry::kPagesPerBlock;
constexpr size_t kSetBytes = 4 * kPage;
constexpr u32 kDeviceBlocks = 4016;  // the Skip scheme's range
constexpr u32 kWindowBlocks = 16;
// The image repeats this many blocks; windows are cut from one copy.
constexpr u32 kPatternBlocks = kWindowBlocks;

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

std::vector<u8> Pattern() {
  std::vector<u8> p(size_t(kPatternBlocks) * kBlockBytes);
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

struct Rig {
  board::Board board{(reset(), board::Board::Config{})};
  fpga::Programmer programmer;
  host::Host api{programmer};
  StdNand* alg = nullptr;
  std::vector<u8> pattern = Pattern();
  std::vector<u8> window;
  bool stream;

  static fpga::ProgrammerConfig Config(u32 version) {
    fpga::ProgrammerConfig c;
    c.fpga.version = version;
    return c;
  }
  static void reset() {
    host::Loader::resetModuleServices();
    ose::reset();
  }

  explicit Rig(u32 version) : programmer(Config(version)), stream((version & 0xFFFF) == 0xF112) {
    programmer.streamFrom(api);
    const u64 imageBytes = u64(kDeviceBlocks) * kBlockBytes;
    api.setImageSource(imageBytes, [this, imageBytes](u64 at, void* dst, size_t n) {
      if (at >= imageBytes) return size_t(0);
      n = size_t(std::min<u64>(n, imageBytes - at));
      u8* out = static_cast<u8*>(dst);
      for (size_t done = 0; done < n;) {
        const size_t in = size_t((at + done) % pattern.size());
        const size_t piece = std::min(n - done, pattern.size() - in);
        std::memcpy(out + done, pattern.data() + in, piece);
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
  }
  ~Rig() {
    KSAlgorithm::AlgorithmDestruct(alg);
    bDisable_HF = false;
    reset();
  }

  // Every window of the device once; the result of the last.
  int pass(bool program) {
    api.setCurrentOp(program ? 3 : 10);
    int r = 0;
    for (u32 first = 0; first < kDeviceBlocks && r == 0; first += kWindowBlocks) {
      const u32 n = std::min(kWindowBlocks, kDeviceBlocks - first);
      const u64 offset = u64(first) * kBlockBytes;
      // The window's blocks are the pattern's first n blocks; on the stream
      // path its buffer is only the place the scheme points into.
      window.assign(pattern.begin(), pattern.begin() + std::ptrdiff_t(n * kBlockBytes));
      ImagePageInfo w{};
      w.beg_data_p = window.data();
      w.end_data_p = window.data() + window.size() - 1;
      w.win_offset_lo = u32(offset);
      w.win_offset_hi = u32(offset >> 32);
      w.first_sector = first;
      w.num_sectors = n;
      w.src_kind = stream ? ImagePageInfo::kSrcMassStorage : ImagePageInfo::kSrcMemory;
      w.stream_offset = stream ? offset : ImagePageInfo::kStreamOffsetFromWindow;
      r = program ? alg->Program(w) : alg->Verify(w);
    }
    return r;
  }
};

void Report(benchmark::State& state, int result) {
  const double pages = double(state.iterations()) * kDevicePages;
  state.counters["pages_per_second"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  state.counters["memcpy_ratio"] =
      benchmark::Counter(pages * double(kSetBytes) / MemcpyBytesPerSecond(), benchmark::Counter::kIsRate);
  if (result != 0) state.SkipWithError("the pass failed");
}

void BM_FullDeviceProgram(benchmark::State& state) {
  MemcpyBytesPerSecond();
  Rig rig(u32(state.range(0)));
  int r = rig.pass(true) | rig.alg->Erase();
  for (auto _ : state) r |= rig.pass(true);
  Report(state, r);
}

void BM_FullDeviceVerify(benchmark::State& state) {
  MemcpyBytesPerSecond();
  Rig rig(u32(state.range(0)));
  int r = rig.pass(true);
  for (auto _ : state) r |= rig.pass(false);
  Report(state, r);
}

BENCHMARK(BM_FullDeviceProgram)
    ->ArgName("fpga")
    ->Arg(fpga::kind::kF111Rev3)
    ->Arg(fpga::kind::kHyperFlow)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDeviceVerify)
    ->ArgName("fpga")
    ->Arg(fpga::kind::kF111Rev3)
    ->Arg(fpga::kind::kHyperFlow)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
