// Throughput of the paired table scheme's sector code (13-byte BCH over
// GF(2^13)) over 64 MiB of random data in its 515-byte messages (a sector and
// its three free spare bytes), against memcpy of the same 64 MiB in the same
// run. Each benchmark reports bytes_per_second and "memcpy_ratio": its bytes
// per second over memcpy's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "schemes/skip_partition/BBMgr_Skip_Partition_Table.h"

namespace {

constexpr size_t kBytes = size_t{64} << 20;
constexpr size_t kMessage = 515;

struct Buffers {
  std::vector<u8> data = std::vector<u8>(kBytes);
  std::vector<u8> copy = std::vector<u8>(kBytes);
  std::vector<u8> ecc = std::vector<u8>(kBytes / kMessage * 13 + 13);
  Buffers() {
    std::mt19937_64 rng(1);
    for (size_t i = 0; i < kBytes; i += 8) {
      const u64 v = rng();
      std::memcpy(data.data() + i, &v, 8);
    }
  }
};

Buffers& Buf() {
  static Buffers b;
  return b;
}

double MemcpyBytesPerSecond() {
  static const double rate = [] {
    Buffers& b = Buf();
    double best = 0;
    for (int pass = 0; pass < 5; ++pass) {
      const auto t0 = std::chrono::steady_clock::now();
      std::memcpy(b.copy.data(), b.data.data(), kBytes);
      benchmark::DoNotOptimize(b.copy.data());
      benchmark::ClobberMemory();
      const std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
      const double r = static_cast<double>(kBytes) / s.count();
      if (r > best) best = r;
    }
    return best;
  }();
  return rate;
}

void Report(benchmark::State& state, size_t bytes_per_iteration) {
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(bytes_per_iteration);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["memcpy_ratio"] =
      benchmark::Counter(bytes / MemcpyBytesPerSecond(), benchmark::Counter::kIsRate);
}

void BM_memcpy_64MiB(benchmark::State& state) {
  Buffers& b = Buf();
  for (auto _ : state) {
    std::memcpy(b.copy.data(), b.data.data(), kBytes);
    benchmark::DoNotOptimize(b.copy.data());
    benchmark::ClobberMemory();
  }
  Report(state, kBytes);
}

void BM_Ecc_13B_BCH(benchmark::State& state) {
  Buffers& b = Buf();
  // A 4096 + 128-byte page of 128 pages; no host is needed for the code.
  BBMgr_Skip_Partition_Table table(4096, 4096, 128, 80, 4096, 128, nullptr, 8, 0, 0, 0, 0, 0, 0);
  const size_t messages = kBytes / kMessage;
  for (auto _ : state) {
    for (size_t m = 0; m < messages; ++m)
      table.Ecc_13B_BCH(b.data.data() + m * kMessage, b.ecc.data() + m * 13, static_cast<int>(kMessage));
    benchmark::DoNotOptimize(b.ecc.data());
    benchmark::ClobberMemory();
  }
  Report(state, messages * kMessage);
}

}  // namespace

BENCHMARK(BM_memcpy_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ecc_13B_BCH)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
