// Page writes and compares on four sockets through the driver, by the gang
// port and by the page engine, and the memory of a four-socket device set.
//
// Each page benchmark reports pages_per_second and "memcpy_ratio": its bytes
// per second (2112 bytes to each of four sockets per page) over memcpy's of
// the same 4 x 2112 bytes into as much memory as the pages cycled through,
// measured at the start of this run. Aims: page engine at least 1/3, gang
// port at least 1/20.
// The memory benchmarks report the model's bytes for a blank set and for a
// set with every page of every socket programmed ("per_programmed_byte",
// aim at most 1.1), and the process's resident growth beside them.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "board.h"
#include "fpga/fpga.h"
#include "host.h"
#include "loader.h"
#include "ose.h"

namespace {

using nand::Geometry;
constexpr size_t kPage = Geometry::kPageBytes;
constexpr size_t kSetBytes = 4 * kPage;
constexpr PIN_NAME_E kWe = PIN_NAME_E(166), kOe = PIN_NAME_E(167), kAle = PIN_NAME_E(165), kCle = PIN_NAME_E(164);

// The page benchmarks cycle through the pages of kBlocks blocks on each
// socket; the baseline copies each page to four places in as much memory.
constexpr u32 kBlocks = 16;
constexpr u32 kPagesCycled = kBlocks * Geometry::kPagesPerBlock;

double MemcpyBytesPerSecond() {
  static const double rate = [] {
    std::vector<u8> src(kPage, 0x5A), dst(size_t(kPagesCycled) * kSetBytes);
    const int rounds = 200000;
    double best = 0;
    for (int pass = 0; pass < 5; ++pass) {
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < rounds; ++i) {
        u8* to = dst.data() + size_t(i % int(kPagesCycled)) * kSetBytes;
        for (size_t s = 0; s < 4; ++s) std::memcpy(to + s * kPage, src.data(), kPage);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
      }
      const std::chrono::duration<double> sec = std::chrono::steady_clock::now() - t0;
      const double r = rounds * double(kSetBytes) / sec.count();
      if (r > best) best = r;
    }
    return best;
  }();
  return rate;
}

void Report(benchmark::State& state) {
  const double pages = double(state.iterations());
  state.counters["pages_per_second"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  state.counters["memcpy_ratio"] =
      benchmark::Counter(pages * double(kSetBytes) / MemcpyBytesPerSecond(), benchmark::Counter::kIsRate);
}

size_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return size_t(resident) * 4096;
}

// The programmer powered up with the driver set up as the engine leaves it.
struct Rig {
  board::Board board{(reset(), board::Board::Config{})};
  fpga::Programmer programmer;
  host::Host api{programmer};
  NANDHardwareAPI* drv = nullptr;
  std::vector<u8> page = std::vector<u8>(kPage);
  u32 row = 0;

  static void reset() {
    host::Loader::resetModuleServices();
    ose::reset();
  }
  Rig() {
    theLM_Phapi.LMRegisterAPI(&api);
    drv = NANDHardwareAPI::CreateObj();
    drv->Initialize(&api, true);
    NAND_API_PARMS p{};
    p.page_words = kPage;
    p.addr_cycles = 5;
    p.data_width = 8;
    p.two_byte_read = 1;
    drv->SetFPGADefaults();
    drv->SM_InitNandParameters(&p);
    drv->InitPins(PIN_CE, kWe, kOe, kAle, kCle);
    api.Supply1Set(330, false);
    api.Supply2Set(800, false);
    api.Supply3Set(300, true);
    drv->PinSet(PIN_WP, PIN_HIGH);
    api.OutputsEnable(true);
    drv->PinSet(PIN_CE, PIN_LOW);
    for (size_t i = 0; i < kPage; ++i) page[i] = u8(i * 37 + 11);
  }
  ~Rig() {
    drv->DeleteObj();
    reset();
  }
  void cmd(u8 c) {
    drv->SetCLE(true);
    bus::write16(drv->GangPortAddr(), c);
    drv->SetCLE(false);
  }
  void address(u32 r, bool rowOnly = false) {
    unsigned short b[4];
    for (int k = rowOnly ? 2 : 0; k < 5; ++k) {
      const u16 v = k < 2 ? 0 : u16(r >> (8 * (k - 2)) & 0xFF);
      b[0] = b[1] = b[2] = b[3] = v;
      drv->AddrWriteSet(b);
    }
  }
  u16 poll(int budget) {
    bus::write16(drv->CompareDataAddr(), 0x40);
    bus::write16(api.CompareMaskAddrGet(), u16(~0x40));
    cmd(0x70);
    u16 m = 0;
    for (int n = 0; n < budget && (m = bus::read16(drv->GangPortAddr())) != 0; ++n) {
    }
    return m;
  }
  // The next page in blocks 0-15; a block is erased before its page 0, with
  // the bus taken back from the engine for it as the program path does.
  u32 nextRow(bool eraseFirst, bool engine = false) {
    const u32 r = row;
    row = (row + 1) % kPagesCycled;
    if (eraseFirst && r % Geometry::kPagesPerBlock == 0) {
      if (engine) drv->SM_ResetSwitchMask();
      cmd(0x60);
      address(r, true);
      cmd(0xD0);
      poll(300000);
      if (engine) drv->SM_SetSwitchMask(2, 1);
    }
    return r;
  }
  void engineAddress(u32 r, bool second) {
    unsigned long words[5] = {0, 0, 0, 0, 0};
    for (int k = 0; k < 3; ++k) words[2 + k] = (r >> (8 * k) & 0xFF) * 0x01010101ul;
    drv->SM_SetNandAddr(words, second);
  }
  void fill() {
    drv->SM_SetSwitchMask(2, 1);
    for (u32 i = 0; i < kPagesCycled; ++i) {
      const u32 r = nextRow(true, true);
      engineAddress(r, false);
      drv->CopyData2BRAM(page.data(), false, kPage);
      drv->SM_DataWriteBuff8(kPage, false);
      drv->SM_ProgData_GetResult();
    }
    drv->SM_ResetSwitchMask();
  }
};

void BM_GangPortPageWrite(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    const u32 r = rig.nextRow(true);
    rig.cmd(0x80);
    rig.address(r);
    rig.drv->DataWriteBuff8(rig.page.data(), kPage);
    rig.cmd(0x10);
    benchmark::DoNotOptimize(rig.poll(750));
  }
  Report(state);
}
BENCHMARK(BM_GangPortPageWrite);

void BM_EnginePageWrite(benchmark::State& state) {
  Rig rig;
  rig.drv->SM_Clear();
  rig.drv->SM_SetSwitchMask(2, 1);
  bool second = false;
  for (auto _ : state) {
    const u32 r = rig.nextRow(true, true);
    rig.engineAddress(r, second);
    rig.drv->CopyData2BRAM(rig.page.data(), second, kPage);
    rig.drv->SM_DataWriteBuff8(kPage, second);
    benchmark::DoNotOptimize(rig.drv->SM_ProgData_GetResult());
    second = !second;
  }
  Report(state);
}
BENCHMARK(BM_EnginePageWrite);

void BM_GangPortPageCompare(benchmark::State& state) {
  Rig rig;
  rig.fill();
  for (auto _ : state) {
    const u32 r = rig.nextRow(false);
    rig.cmd(0x00);
    rig.address(r);
    rig.cmd(0x30);
    rig.poll(30);
    rig.cmd(0x00);
    bus::write16(rig.api.CompareMaskAddrGet(), 0xFF00);
    benchmark::DoNotOptimize(rig.drv->DataCompareBuff8(rig.page.data(), kPage));
  }
  Report(state);
}
BENCHMARK(BM_GangPortPageCompare);

void BM_EnginePageCompare(benchmark::State& state) {
  Rig rig;
  rig.fill();
  rig.drv->SM_Clear();
  bus::write16(rig.api.CompareMaskAddrGet(), 0xFF00);
  rig.drv->SM_SetSwitchMask(2, 1);
  bool second = false;
  for (auto _ : state) {
    const u32 r = rig.nextRow(false);
    rig.engineAddress(r, second);
    rig.drv->CopyData2BRAM(rig.page.data(), second, kPage);
    rig.drv->SM_DataCompareBuff8(kPage, second, true);
    benchmark::DoNotOptimize(rig.drv->SM_VerData_GetResult());
    second = !second;
  }
  Report(state);
}
BENCHMARK(BM_EnginePageCompare);

void BM_MemoryBlankSet(benchmark::State& state) {
  size_t model = 0, resident = 0;
  for (auto _ : state) {
    const size_t before = ResidentBytes();
    auto p = std::make_unique<fpga::Programmer>();
    model = p->storageBytes();
    resident = ResidentBytes() - before;
    benchmark::DoNotOptimize(p.get());
  }
  state.counters["model_bytes"] = double(model);
  state.counters["resident_bytes"] = double(resident);
}
BENCHMARK(BM_MemoryBlankSet)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every page of the four devices programmed through the page engine.
void BM_MemoryFullSet(benchmark::State& state) {
  size_t model = 0, resident = 0, blank = 0;
  for (auto _ : state) {
    const size_t before = ResidentBytes();
    Rig rig;
    blank = rig.programmer.storageBytes();
    rig.drv->SM_Clear();
    rig.drv->SM_SetSwitchMask(2, 1);
    for (u32 r = 0; r < Geometry::kRows; ++r) {
      rig.engineAddress(r, false);
      rig.drv->CopyData2BRAM(rig.page.data(), false, kPage);
      rig.drv->SM_DataWriteBuff8(kPage, false);
      rig.drv->SM_ProgData_GetResult();
    }
    model = rig.programmer.storageBytes();
    resident = ResidentBytes() - before;
  }
  const double programmed = 4.0 * Geometry::kRows * kPage;
  state.counters["blank_model_bytes"] = double(blank);
  state.counters["model_bytes"] = double(model);
  state.counters["per_programmed_byte"] = double(model) / programmed;
  state.counters["resident_per_programmed_byte"] = double(resident) / programmed;
}
BENCHMARK(BM_MemoryFullSet)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
