// The power-up bad-block scan of four full devices (4096 blocks each) on the
// stand-in programmer, against copying the mark bytes it inspects (4 sockets
// x 4096 blocks x 2 pages) with memcpy in the same run. Counters: wall time
// per block, the ratio to the baseline, and instructions per block when the
// kernel lets the process count them.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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

constexpr u32 kBlocks = 4096;
// 4 sockets x 4096 blocks x 2 pages is 32,768 bytes, one per mark.
constexpr size_t kMarkBytes = 4 * kBlocks * 2;

// User-space instructions of this thread; -1 when counting is not allowed.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    // The counter is created stopped, so setup is not counted; start() enables it.
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // Pid 0 with cpu -1 follows the calling thread on whichever CPU it runs. A failed call leaves
    // fd_ negative, which start() and stop() check for.
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  void start() {
    if (fd_ < 0) return;
    // Resetting before enabling makes each stop() return the count since the latest start(), not a
    // running total.
    ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  long long stop() {
    if (fd_ < 0) return -1;
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    long long n = 0;
    if (read(fd_, &n, sizeof n) != sizeof n) return -1;
    return n;
  }

 private:
  int fd_ = -1;
};

// Returns the mean time of one copy over 2000 rounds, not the best round.
double MemcpyBaselineSeconds() {
  std::vector<u8> src(kMarkBytes, 0xFF), dst(kMarkBytes);
  const int rounds = 2000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(dst.data(), src.data(), kMarkBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

void BM_PowerUpScan(benchmark::State& state) {
  // Module-wide state is cleared before the board and programmer are built, and again at the end,
  // so one run does not hand its state to the next.
  host::Loader::resetModuleServices();
  ose::reset();
  board::Board board;
  fpga::ProgrammerConfig config;
  config.fpga.version = fpga::kind::kStandard;
  // Socket k gets bad blocks 100 + k and 2000, so socket 2 has 102 and 2000. Block 2000 is the one
  // bad on all four, which the check in the loop relies on.
  for (int k = 0; k < 4; ++k) config.sockets[k].faults.factoryBad = {static_cast<u32>(100 + k), 2000};
  fpga::Programmer programmer(config);
  host::Host api(programmer);
  programmer.streamFrom(api);
  theLM_Phapi.LMRegisterAPI(&api);
  StdNand* alg = static_cast<StdNand*>(AlgoCreate());
  alg->ProgApiPtrSet(&api);
  api.setSetting("Bad block handling type", 1);
  alg->Initialize();
  alg->PowerUp();
  std::vector<u8> table(kBlocks);

  const double baseline = MemcpyBaselineSeconds();
  InstructionCounter counter;
  double seconds = 0;
  long long instructions = 0;
  int scans = 0;
  for (auto _ : state) {
    // The counter encloses the clock reads, so its own system calls stay out of the wall time,
    // while the clock reads add slightly to the instruction count.
    counter.start();
    const auto t0 = std::chrono::steady_clock::now();
    const int r = alg->BadBlockMemUpdate(table.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long long n = counter.stop();
    // Once a count fails the total stays at -1, so a partial sum is never reported as an average.
    instructions = n < 0 || instructions < 0 ? -1 : instructions + n;
    ++scans;
    // 0xF has four bits set, matching the four sockets on which block 2000 was made bad.
    if (r != 0 || table[2000] != 0xF) state.SkipWithError("scan failed");
  }
  const double perScan = seconds / scans;
  // For example, 5 scans in 0.4096 s give 0.08192 s per scan, and over 4096 blocks 20 us per
  // block.
  state.counters["us_per_block"] = perScan / kBlocks * 1e6;
  state.counters["ratio_to_memcpy_of_marks"] = perScan / baseline;
  state.counters["instructions_per_block"] =
      instructions < 0 ? -1.0 : static_cast<double>(instructions) / scans / kBlocks;
  // The algorithm holds a pointer to api, a local of this function, so it is powered down and
  // destroyed here while api still exists.
  alg->PowerDown();
  KSAlgorithm::AlgorithmDestruct(alg);
  host::Loader::resetModuleServices();
  ose::reset();
}
BENCHMARK(BM_PowerUpScan)->Unit(benchmark::kMillisecond)->Iterations(5);

// The baseline's copy as a row of its own, to show its throughput beside the scan.
void BM_MemcpyOfTheMarkBytes(benchmark::State& state) {
  std::vector<u8> src(kMarkBytes, 0xFF), dst(kMarkBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kMarkBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMarkBytes));
}
BENCHMARK(BM_MemcpyOfTheMarkBytes);

}  // namespace

BENCHMARK_MAIN();
