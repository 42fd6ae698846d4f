// Whole jobs of the command-line host: the default job, and a full-device
// job (power up, erase, program and verify of a 4096-block image, power
// down) on each FPGA kind. Each job runs once in a nandjob child process:
// the benchmark's time is its wall time, "peak_MiB" its peak resident
// memory and "x_programmed" that memory over the bytes programmed on the
// four sockets (aim: at most 0.4).
//
// The baseline is memcpy of the same bytes, measured in this run right after
// each job: the blocks the scheme took (as the report gives them) once per
// socket for program and verify, once for a read (one socket), copied window
// by window as the host hands them over. "x_dram" is the job's time over
// memcpy's through buffers four times the last-level cache, so that every
// window comes from and goes to memory as the job's pages do (aim: at most
// 3); "x_cache" the job's time over memcpy's of one window that stays in the
// cache, which depends more on the machine's cache than on the job.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr uint64_t kBlockBytes = 64ull * 2112;
constexpr uint64_t kWindowBytes = 64 * kBlockBytes;
constexpr int kSockets = 4;

// The folder of the jobs' files and reports, made on first use (empty
// when it could not be made: the files then go to /tmp).
std::string& madeScratchDir() {
  static std::string dir;
  return dir;
}

std::string scratchDir() {
  static const std::string dir = [] {
    char t[] = "/tmp/nandjob-bench-XXXXXX";
    if (!::mkdtemp(t)) return std::string("/tmp");
    madeScratchDir() = t;
    return std::string(t);
  }();
  return dir;
}

// Bytes of the largest data or unified cache of CPU 0, from sysfs, else
// from sysconf; 32 MiB when neither tells.
uint64_t lastLevelCacheBytes() {
  uint64_t best = 0;
  unsigned bestLevel = 0;
  for (int index = 0; index < 16; ++index) {
    const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
    std::ifstream levelIn(dir + "level"), typeIn(dir + "type"), sizeIn(dir + "size");
    unsigned level = 0;
    std::string type, size;
    if (!(levelIn >> level) || !(typeIn >> type) || !(sizeIn >> size)) continue;
    if (type != "Data" && type != "Unified") continue;
    uint64_t bytes = 0;
    size_t used = 0;
    try {
      bytes = std::stoull(size, &used);
    } catch (const std::exception&) {
      continue;
    }
    const std::string unit = size.substr(used);
    if (unit == "K")
      bytes <<= 10;
    else if (unit == "M")
      bytes <<= 20;
    else if (unit == "G")
      bytes <<= 30;
    else if (!unit.empty())
      continue;
    if (level > bestLevel || (level == bestLevel && bytes > best)) {
      bestLevel = level;
      best = bytes;
    }
  }
#ifdef _SC_LEVEL3_CACHE_SIZE
  if (best == 0)
    for (int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
      const long v = ::sysconf(name);
      if (v > 0) {
        best = uint64_t(v);
        break;
      }
    }
#endif
  constexpr uint64_t kFallback = uint64_t(32) << 20;
  // A figure no cache has is a misreport.
  if (best < (uint64_t(256) << 10) || best > (uint64_t(4) << 30)) best = kFallback;
  return best;
}

// A source and a destination of at least four times the last-level cache
// (whole windows), touched before use.
struct DramBuffers {
  uint64_t bytes;
  std::unique_ptr<char[]> src, dst;
  DramBuffers() : bytes((4 * lastLevelCacheBytes() + kWindowBytes - 1) / kWindowBytes * kWindowBytes) {
    src.reset(new char[bytes]);
    dst.reset(new char[bytes]);
    std::memset(src.get(), 0x5A, bytes);
    std::memset(dst.get(), 0, bytes);
  }
};

// Best of three passes of memcpy's of bytes in windows: from and to the same
// window (fromMemory false) or window after window through the DRAM buffers.
double memcpySeconds(uint64_t bytes, bool fromMemory) {
  static std::vector<char> src(kWindowBytes, 0x5A), dst(kWindowBytes);
  static DramBuffers dram;
  double best = 1e30;
  for (int pass = 0; pass < 3; ++pass) {
    uint64_t at = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (uint64_t done = 0; done < bytes; done += kWindowBytes) {
      const size_t n = size_t(std::min(kWindowBytes, bytes - done));
      if (fromMemory) {
        std::memcpy(dram.dst.get() + at, dram.src.get() + at, n);
        at = at + kWindowBytes == dram.bytes ? 0 : at + kWindowBytes;
      } else {
        std::memcpy(dst.data(), src.data(), n);
      }
      benchmark::DoNotOptimize(dst.data());
      benchmark::DoNotOptimize(dram.dst.get());
      benchmark::ClobberMemory();
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

struct ChildRun {
  int status = -1;
  double seconds = 0;
  double peakMiB = 0;
  std::string out;
};

ChildRun runNandjob(const std::vector<std::string>& args) {
  ChildRun r;
  const std::string bin = std::string(NAND_BINARY_DIR) + "/tools/nandjob/nandjob";
  const std::string outFile = scratchDir() + "/out.txt";
  std::vector<char*> argv{const_cast<char*>(bin.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ) != 0) return r;
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  posix_spawn_file_actions_destroy(&fa);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakMiB = double(ru.ru_maxrss) / 1024.0;
  std::ifstream in(outFile);
  std::ostringstream s;
  s << in.rdbuf();
  r.out = s.str();
  return r;
}

// The blocks the scheme took in the job's program, from its report.
uint64_t blocksTaken(const std::string& report) {
  const std::string mark = "; the scheme took ";
  const auto at = report.find(mark);
  return at == std::string::npos ? 0 : std::stoull(report.substr(at + mark.size()));
}

// passes: the copies of the blocks taken that the job programs, verifies
// and reads (the memcpy baseline).
void runJob(benchmark::State& state, const std::vector<std::string>& args, uint64_t passes) {
  ChildRun r;
  for (auto _ : state) {
    r = runNandjob(args);
    state.SetIterationTime(r.seconds);
  }
  if (r.status != 0) {
    auto at = r.out.find("\nfatal error");
    if (at != std::string::npos) ++at;
    state.SkipWithError(("nandjob exit " + std::to_string(r.status) +
                         (at == std::string::npos ? std::string() : ": " + r.out.substr(at, r.out.find('\n', at) - at)))
                            .c_str());
    return;
  }
  const uint64_t blockBytes = blocksTaken(r.out) * kBlockBytes;
  state.counters["x_dram"] = r.seconds / memcpySeconds(blockBytes * passes, true);
  state.counters["x_cache"] = r.seconds / memcpySeconds(blockBytes * passes, false);
  state.counters["peak_MiB"] = r.peakMiB;
  state.counters["x_programmed"] = r.peakMiB * 1024 * 1024 / double(blockBytes * kSockets);
}

void DefaultJob(benchmark::State& state) {
  // Program and verify on four sockets, read from one.
  runJob(state, {}, 2 * kSockets + 1);
}

void FullDeviceJob(benchmark::State& state, const char* fpga) {
  const std::string job = scratchDir() + "/full_" + std::to_string(state.range(0)) + ".toml";
  std::ofstream(job) << "operations = [\"power up\", \"erase\", \"program\", \"verify\", \"power down\"]\n"
                     << "[programmer]\nfpga = \"" << fpga << "\"\n"
                     << "[settings]\n\"Bad block handling type\" = 1\n";
  runJob(state, {job}, 2 * kSockets);
}

BENCHMARK(DefaultJob)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(FullDeviceJob, standard, "standard")
    ->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(FullDeviceJob, page_engine, "page engine")
    ->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(FullDeviceJob, hyper_flow, "hyper-flow")
    ->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("last-level cache", std::to_string(lastLevelCacheBytes() >> 10) + " KiB");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!madeScratchDir().empty()) {
    std::error_code ec;
    std::filesystem::remove_all(madeScratchDir(), ec);
  }
  return 0;
}
