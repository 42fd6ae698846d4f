// Throughput of the shared Hamming routines on one 512-byte sector. Each
// benchmark reports bytes_per_second and "memcpy_ratio": its bytes per second
// over memcpy's of the same 512 bytes, measured at the start of this run.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <random>

#include "ecc.h"

namespace {

constexpr int kBlock = 512;

// The words array holds the same bytes as data, so routines that take 16-bit words work on the
// same input as those that take bytes.
struct Buffers {
  alignas(16) u8 data[kBlock];
  alignas(16) u8 copy[kBlock];
  std::array<u16, kBlock / 2> words;
  Buffers() {
    // The fixed seed gives the same input in every run; the cast keeps the low 8 bits of each
    // 32-bit draw.
    std::mt19937 rng(1);
    for (u8& b : data) b = static_cast<u8>(rng());
    std::memcpy(words.data(), data, kBlock);
  }
};

Buffers& Buf() {
  static Buffers b;
  return b;
}

double MemcpyBytesPerSecond() {
  // A function-local static, so the passes run once, on the first call. That call comes from
  // Report, after a benchmark's timed loop has ended, so the measuring is not charged to any
  // result.
  static const double rate = [] {
    Buffers& b = Buf();
    const int rounds = 1000000;
    double best = 0;
    // Best of several passes, the first of which also warms the clock up.
    for (int pass = 0; pass < 6; ++pass) {
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < rounds; ++i) {
        std::memcpy(b.copy, b.data, kBlock);
        // These two calls make the compiler assume the copy is read and memory has changed;
        // without them it could drop the repeated identical copies.
        benchmark::DoNotOptimize(b.copy);
        benchmark::ClobberMemory();
      }
      const std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
      const double r = rounds * static_cast<double>(kBlock) / s.count();
      if (r > best) best = r;
    }
    return best;
  }();
  return rate;
}

void Report(benchmark::State& state) {
  const double bytes = static_cast<double>(state.iterations()) * kBlock;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // bytes over the memcpy rate is the time memcpy would need, and kIsRate divides that by the
  // run's measured time. For example, 1e9 bytes at 1e10 bytes per second is 0.1 s; a run of 0.5 s
  // reports 0.2.
  state.counters["memcpy_ratio"] =
      benchmark::Counter(bytes / MemcpyBytesPerSecond(), benchmark::Counter::kIsRate);
}

void BM_memcpy(benchmark::State& state) {
  Buffers& b = Buf();
  for (auto _ : state) {
    std::memcpy(b.copy, b.data, kBlock);
    benchmark::DoNotOptimize(b.copy);
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_EccGen3(benchmark::State& state) {
  Buffers& b = Buf();
  for (auto _ : state) {
    EccGen3(b.data, true);
    // The call is given no output buffer, so the global ecc_gen is what gets marked as used.
    benchmark::DoNotOptimize(ecc_gen);
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_make_ecc_512(benchmark::State& state) {
  Buffers& b = Buf();
  for (auto _ : state) {
    make_ecc_512(b.data);
    benchmark::DoNotOptimize(ecc_gen);
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_EccGen_S(benchmark::State& state) {
  Buffers& b = Buf();
  u8 out[3];
  for (auto _ : state) {
    EccGen_S(b.data, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_stream_split(benchmark::State& state) {
  Buffers& b = Buf();
  // Together the halves take 512 bytes, as many as the 256 input words.
  u8 odd[256], even[256];
  for (auto _ : state) {
    stream_split(b.words.data(), odd, even);
    benchmark::DoNotOptimize(odd);
    benchmark::DoNotOptimize(even);
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_yaffs_ECCCalculate(benchmark::State& state) {
  Buffers& b = Buf();
  u8 out[16];
  for (auto _ : state) {
    // The block goes in as two 256-byte halves, so one call still matches the 512 bytes Report
    // counts per iteration.
    yaffs_ECCCalculate(b.data, b.data + 256, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_EccGen_6Byte(benchmark::State& state) {
  Buffers& b = Buf();
  u8 out[16];
  for (auto _ : state) {
    EccGen_6Byte(b.words.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  Report(state);
}

}  // namespace

BENCHMARK(BM_memcpy);
BENCHMARK(BM_EccGen3);
BENCHMARK(BM_make_ecc_512);
BENCHMARK(BM_EccGen_S);
BENCHMARK(BM_stream_split);
BENCHMARK(BM_yaffs_ECCCalculate);
BENCHMARK(BM_EccGen_6Byte);

BENCHMARK_MAIN();
