// Throughput of the codes schemes write, streamed over 64 MiB of random data
// in the chunk size each routine works on, against memcpy of the same 64 MiB
// in the same chunk size (chunk by chunk into a second 64 MiB buffer), timed
// in the same run right before each benchmark. Each benchmark reports
// bytes_per_second and "memcpy_ratio": its bytes per second over memcpy's
// for its chunk size.
//
// Aims (the project's speed rule): Hamming codes at least 0.8, BCH over
// GF(2^13) at least 0.08 and over GF(2^15) at least 0.06, Reed-Solomon at
// least 0.025, the parametrised CRC at least 0.25.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include "Crc.h"
#include "QxfBbtScheme.h"
#include "ReedSolomon.h"
#include "ecc.h"
#include "schemes/control_block/BBMgr_ADI_XSR.h"
#include "schemes/control_block/BBMgr_GBBM2_PIA_RFS121.h"
#include "schemes/controller_ecc/BBMgr_BootRom.h"
#include "schemes/controller_ecc/BBMgr_GMPF_NFC_IMX35_BBT.h"
#include "schemes/controller_ecc/BBMgr_ICERA.h"
#include "schemes/controller_ecc/BBMgr_ICERA_4bitECC.h"
#include "schemes/controller_ecc/BBMgr_MixedStyleMPF.h"
#include "schemes/controller_ecc/BBMgr_Monahans.h"
#include "schemes/controller_ecc/BBMgr_Monahans_AtmelECC.h"
#include "schemes/controller_ecc/BBMgr_Monahans_InternalECC_V2.h"
#include "schemes/controller_ecc/BBMgr_Monahans_with_BCH_ECC.h"
#include "schemes/controller_ecc/BBMgr_Skip_DPS.h"
#include "schemes/controller_ecc/BBMgr_Skip_MX31.h"
#include "schemes/controller_ecc/BBMgr_Skip_MX51.h"
#include "schemes/controller_ecc/BBMgr_Skip_iMX51_2Kpage.h"
#include "schemes/skip_partition/BBMgr_Skip_MPF_HVRS.h"
#include "schemes/skip_partition/BBMgr_Skip_Partition_Table.h"
#include "schemes/tables_filesystem/BBMgr_Carrowind_NAND.h"
#include "schemes/tables_filesystem/BBMgr_Datalight_v3.h"
#include "schemes/tables_filesystem/BBMgr_Datalight_v33_BCM5892.h"
#include "schemes/tables_filesystem/BBMgr_Datalight_v3_MVECC.h"
#include "schemes/tables_filesystem/BBMgr_Fendrick_RBA.h"
#include "schemes/tables_filesystem/BBMgr_MTK_KPZ.h"
#include "schemes/tables_filesystem/BBMgr_MTK_KPZ_V310.h"
#include "schemes/tables_filesystem/BBMgr_MTK_YLR.h"
#include "schemes/tables_filesystem/BBMgr_OrsolanRJT_Skip.h"
#include "schemes/tables_filesystem/BBMgr_SAM_PocketMory.h"
#include "schemes/tables_filesystem/BBMgr_Skip_HCC_EFFS.h"
#include "schemes/tables_filesystem/BBMgr_Tonavexia2.h"
#include "schemes/tables_filesystem/BBMgr_VarnholtTelecom.h"

namespace {

constexpr size_t kBytes = size_t{64} << 20;

// The input and memcpy's destination, 64-bit aligned so that chunks can be
// handed over as 16- and 32-bit words.
struct Input {
  std::unique_ptr<u64[]> data{new u64[kBytes / 8 + 1]};
  std::unique_ptr<u64[]> copy{new u64[kBytes / 8 + 1]};
  Input() {
    std::mt19937_64 rng(20);
    for (size_t i = 0; i < kBytes / 8 + 1; ++i) data[i] = rng();
    std::memset(copy.get(), 0, kBytes + 8);
  }
  u8* bytes() { return reinterpret_cast<u8*>(data.get()); }
  u8* dest() { return reinterpret_cast<u8*>(copy.get()); }
};

Input& In() {
  static Input in;
  return in;
}

// Chunks that fit whole into the 64 MiB.
size_t Chunks(size_t chunk) { return kBytes / chunk; }

template <class F>
double Seconds(F&& pass) {
  const auto t0 = std::chrono::steady_clock::now();
  pass();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void CopyPass(size_t chunk) {
  u8* src = In().bytes();
  u8* dst = In().dest();
  const size_t n = Chunks(chunk);
  for (size_t c = 0; c < n; ++c) {
    std::memcpy(dst + c * chunk, src + c * chunk, chunk);
    benchmark::ClobberMemory();
  }
}

// Best of three memcpy passes in the chunk size, taken right before each
// benchmark so that both see the machine in the same state.
double MemcpyBytesPerSecond(size_t chunk) {
  double best = 0;
  for (int pass = 0; pass < 3; ++pass) {
    const double s = Seconds([&] { CopyPass(chunk); });
    const double r = static_cast<double>(Chunks(chunk) * chunk) / s;
    if (r > best) best = r;
  }
  return best;
}

void Report(benchmark::State& state, size_t chunk, double memcpyRate) {
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(Chunks(chunk) * chunk);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["memcpy_ratio"] = benchmark::Counter(bytes / memcpyRate, benchmark::Counter::kIsRate);
}

// One iteration is one pass over the input; code(chunk pointer) per chunk.
template <class Code>
void Stream(benchmark::State& state, size_t chunk, Code code) {
  const double memcpyRate = MemcpyBytesPerSecond(chunk);
  u8* src = In().bytes();
  const size_t n = Chunks(chunk);
  for (auto _ : state) {
    for (size_t c = 0; c < n; ++c) code(src + c * chunk);
    benchmark::ClobberMemory();
  }
  Report(state, chunk, memcpyRate);
}

void BM_memcpy(benchmark::State& state) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  const double memcpyRate = MemcpyBytesPerSecond(chunk);
  for (auto _ : state) CopyPass(chunk);
  Report(state, chunk, memcpyRate);
}

u16* Words(u8* p) { return reinterpret_cast<u16*>(p); }

// Shared Hamming routines.
void BM_EccGen3(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { EccGen3(p, true); benchmark::DoNotOptimize(ecc_gen); });
}
void BM_make_ecc_512(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { make_ecc_512(p); benchmark::DoNotOptimize(ecc_gen); });
}
void BM_EccGen_S(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { u8 out[3]; EccGen_S(p, out); benchmark::DoNotOptimize(out); });
}
void BM_stream_split(benchmark::State& s) {
  Stream(s, 512, [](u8* p) {
    u8 odd[256], even[256];
    stream_split(Words(p), odd, even);
    benchmark::DoNotOptimize(odd);
    benchmark::DoNotOptimize(even);
  });
}
void BM_yaffs_ECCCalculate(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { u8 out[16]; yaffs_ECCCalculate(p, p + 256, out); benchmark::DoNotOptimize(out); });
}
void BM_EccGen_6Byte(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { u8 out[16]; EccGen_6Byte(Words(p), out); benchmark::DoNotOptimize(out); });
}

// Controller Hamming codes.
void BM_ECC_Monahans_6BYTE(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { u8 out[6]; ECC_Monahans_6BYTE(p, out, 1); benchmark::DoNotOptimize(out); });
}
void BM_ECC_Monahans_6BYTE_type2(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { u8 out[6]; ECC_Monahans_6BYTE(p, out, 2); benchmark::DoNotOptimize(out); });
}
void BM_ECC_Monahans_2_3BByte(benchmark::State& s) {
  Stream(s, 512, [](u8* p) {
    u8 out[6];
    BBMgr_Monahans_AtmelECC::ECC_Monahans_2_3BByte(p, out);
    benchmark::DoNotOptimize(out);
  });
}
void BM_InternalECC_V2_ECC_Monahans_6BYTE(benchmark::State& s) {
  Stream(s, 512, [](u8* p) {
    u8 out[6];
    BBMgr_Monahans_InternalECC_V2::ECC_Monahans_6BYTE(p, out, 1);
    benchmark::DoNotOptimize(out);
  });
}
void BM_Datalight_v3MVECC_ECC_Monahans_6BYTE(benchmark::State& s) {
  Stream(s, 512, [](u8* p) {
    u8 out[6];
    BBMgrDatalight_v3MVECC::ECC_Monahans_6BYTE(p, out, 1);
    benchmark::DoNotOptimize(out);
  });
}
// The FlashFX 3.0 / 4.1 code of a 512-byte sector.
void BM_DclEccGenerate(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { benchmark::DoNotOptimize(BBMgrDatalight_v3::DclEccGenerate(p, 512)); });
}
// The BCM5892 header page's sector code.
void BM_NANDCalcSwEcc(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { benchmark::DoNotOptimize(NANDCalcSwEcc(p, 512)); });
}
// The MTK FTL page codes: one sector code, or its two halves' codes.
void BM_Carrowind_ECC_Hamming_3BYTE(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { u8 out[3]; BBMgr_Carrowind_NAND::ECC_Hamming_3BYTE(p, out, 1); benchmark::DoNotOptimize(out); });
}
void BM_YLR_UpdateECCLargeBlk(benchmark::State& s) {
  Stream(s, 2048, [](u8* p) { u8 spare[64]; BBMgr_MTK_YLR::UpdateECCLargeBlk(p, spare); benchmark::DoNotOptimize(spare); });
}
void BM_Orsolan_EccGen520(benchmark::State& s) {
  Stream(s, 520, [](u8* p) { u8 out[8]; BBMgr_OrsolanRJT_Skip::EccGen520(p, out); benchmark::DoNotOptimize(out); });
}
void BM_Fendrick_GenerateECCandCRC_512(benchmark::State& s) {
  Stream(s, 512, [](u8* p) {
    u32 ecc;
    u16 crc;
    GenerateECCandCRC_512(p, &ecc, &crc);
    benchmark::DoNotOptimize(ecc);
    benchmark::DoNotOptimize(crc);
  });
}
void BM_VARNHOLT_Calculate_ECC(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { u8 out[3]; BBMgrVARNHOLT::Calculate_ECC(p, out); benchmark::DoNotOptimize(out); });
}
void BM_MTK_GetECCVal(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { u8 out[4]; BBMgr_MTK_KPZ::GetECCVal(p, out); benchmark::DoNotOptimize(out); });
}
void BM_MTK_make_ecc_256_ECC2(benchmark::State& s) {
  Stream(s, 512, [](u8* p) {
    u8 out[6];
    BBMgr_MTK_KPZ::make_ecc_256_ECC2(out, p);
    BBMgr_MTK_KPZ::make_ecc_256_ECC2(out + 3, p + 256);
    benchmark::DoNotOptimize(out);
  });
}
void BM_make_ecc_512byte(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { benchmark::DoNotOptimize(BBMgr_Skip_MX31::make_ecc_512byte(p)); });
}
void BM_make_ecc_3byte(benchmark::State& s) {
  Stream(s, 3, [](u8* p) { benchmark::DoNotOptimize(BBMgr_Skip_MX31::make_ecc_3byte(p)); });
}
void BM_make_ecc_256word(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { benchmark::DoNotOptimize(BBMgr_Skip_DPS::make_ecc_256word(Words(p))); });
}
// The ICERA 16-bit fragment code (a Hamming variant) over its 528-byte
// fragments.
void BM_mphalnand_ECCCalculate(benchmark::State& s) {
  Stream(s, 528, [](u8* p) { benchmark::DoNotOptimize(BBMgr_ICERA::mphalnand_ECCCalculate(p, 528)); });
}

// BCH over GF(2^13).
void BM_ECC_Skip_MX51_14BYTE(benchmark::State& s) {
  Stream(s, 524, [](u8* p) { u8 out[16]; BBMgr_Skip_MX51::ECC_Skip_MX51_14BYTE(p, out); benchmark::DoNotOptimize(out); });
}
void BM_ECC_Skip_iMX51_8BYTE(benchmark::State& s) {
  Stream(s, 520, [](u8* p) { u8 out[8]; BBMgr_Skip_iMX51_2Kpage::ECC_Skip_iMX51_8BYTE(p, out); benchmark::DoNotOptimize(out); });
}
void BM_CalculateParity(benchmark::State& s) {
  Stream(s, 528, [](u8* p) {
    unsigned int out[2];
    BBMgr_ICERA_4bitECC::CalculateParity(reinterpret_cast<unsigned int*>(p), 528, out);
    benchmark::DoNotOptimize(out);
  });
}

// The MTK V310 sectors' 4-bit BCH over GF(2^13): a 528-byte sector's 520
// covered bytes.
void BM_MTK_V310_make_ecc_512_4bit_v31(benchmark::State& s) {
  Stream(s, 528, [](u8* p) {
    u8 out[7];
    BBMgr_MTK_KPZ_V310::BCHECC_Encode(p, out);
    benchmark::DoNotOptimize(out);
  });
}

// The paired table scheme's sector code: a sector and its 3 free spare bytes.
void BM_Ecc_13B_BCH(benchmark::State& s) {
  // A 4096 + 128-byte page of 128 pages; the code needs no host.
  static BBMgr_Skip_Partition_Table table(4096, 4096, 128, 80, 4096, 128, nullptr, 8, 0, 0, 0, 0, 0, 0);
  Stream(s, 515, [](u8* p) { u8 out[13]; table.Ecc_13B_BCH(p, out, 515); benchmark::DoNotOptimize(out); });
}

// The HVRS list pages' sector code, and the four sectors of a main area into
// their spare bytes.
void BM_Compute512_ECC_TYPE_18(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { u8 out[13]; Compute512_ECC_TYPE_18(p, out); benchmark::DoNotOptimize(out); });
}
BBMgr_MPF_HVSR& Hvrs() {
  // This build's device; the codes need no host.
  static BBMgr_MPF_HVSR scheme(4096, 4096, 64, 80, 2048, 64, nullptr, 8, 0, 0, 0, 0, 0, 0);
  return scheme;
}
void BM_HVRS_CalcECC(benchmark::State& s) {
  Stream(s, 2048, [](u8* p) { u8 spare[64]; Hvrs().CalcECC(p, spare); benchmark::DoNotOptimize(spare); });
}

// BCH over GF(2^15).
void BM_CalBootRomEcc(benchmark::State& s) {
  Stream(s, 2080, [](u8* p) { u8 out[30]; CalBootRomEcc(p, out); benchmark::DoNotOptimize(out); });
}
void BM_CalBootRomEcc0(benchmark::State& s) {
  Stream(s, 2080, [](u8* p) { u8 out[30]; CalBootRomEcc0(p, out); benchmark::DoNotOptimize(out); });
}

// Reed-Solomon.
void BM_calc_ecc(benchmark::State& s) {
  Stream(s, 519, [](u8* p) { u8 spare[16]; calc_ecc(p, spare); benchmark::DoNotOptimize(spare); });
}
void BM_ComputeNFC_ECC_IMX35(benchmark::State& s) {
  Stream(s, 520, [](u8* p) { u8 out[9]; BBMgr_GMPF_NFC_IMX35_BBT::ComputeNFC_ECC_IMX35(p, out, 0); benchmark::DoNotOptimize(out); });
}
void BM_MixedStyleMPF_ChunkParity(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { u8 out[10]; BBMgr_MixedStyleMPF::ChunkParity(p, out); benchmark::DoNotOptimize(out); });
}

// Chunk codes of the control-block structure pages.
void BM_GBBM2_PIA_RFS121_GetECC(benchmark::State& s) {
  Stream(s, 512, [](u8* p) { u8 out[4]; BBMgr_GBBM2_PIA_RFS121::GetECC(p, out); benchmark::DoNotOptimize(out); });
}
void BM_ADI_XSR_GetECC(benchmark::State& s) {
  // The code depends only on the bus width; the scheme needs no host for it.
  const u8 width = static_cast<u8>(s.range(0));
  const BBMgr_ADI_XSR scheme(64, 64, 64, 2, width == 8 ? 2048 : 1024, width == 8 ? 64 : 32, nullptr, width, 0,
                             0, 0, 0, 0, 0);
  Stream(s, 512, [&scheme](u8* p) { u8 out[3]; scheme.GetECC(p, out); benchmark::DoNotOptimize(out); });
}

// The parametrised CRC over a 2048-byte main area (the list page's CRC-32/
// MPEG-2) and a reflected set (CRC-32, as the FlashFX 3.3 header's).
void BM_Crc32Mpeg2(benchmark::State& s) {
  static const Crc crc(Crc::kCrc32Mpeg2);
  Stream(s, 2048, [](u8* p) { benchmark::DoNotOptimize(crc.Compute(p, 2048)); });
}
void BM_Crc32(benchmark::State& s) {
  static const Crc crc(Crc::kCrc32);
  Stream(s, 2048, [](u8* p) { benchmark::DoNotOptimize(crc.Compute(p, 2048)); });
}
// The QXF table pages' eight line-parity words over a 2048-byte main area.
void BM_NAND_m_Ecc1Calculate(benchmark::State& s) {
  Stream(s, 2048, [](u8* p) {
    u16 words[8];
    QxfBbtScheme::NAND_m_Ecc1Calculate(p, words, 2048);
    benchmark::DoNotOptimize(words);
  });
}
// The PocketMory spare parity (BCH, 53 bits over GF(2^13)) per 512-byte sector.
void BM_PocketMory_enc_reg(benchmark::State& s) {
  Stream(s, 512, [](u8* p) {
    u8 out[7];
    BBMgr_SAMSUNG_Pocketmory::enc_reg(512, p, out);
    benchmark::DoNotOptimize(out);
  });
}
// The HVRS pages' CRC-16 over a main area.
void BM_HVRS_CalcCRC(benchmark::State& s) {
  Stream(s, 2048, [](u8* p) { benchmark::DoNotOptimize(Hvrs().CalcCRC(p, 2048)); });
}

// The HCC EFFS list page: its CRC over bytes 8-2047 and its check word over
// the 2048-byte main area.
void BM_HCC_Page63_CRC32(benchmark::State& s) {
  Stream(s, 2048, [](u8* p) {
    u8 out[4];
    BBMgr_Skip_HCC_EFFS::CalculateECC_Page63_CRC32(out, p + 8, 2040);
    benchmark::DoNotOptimize(out);
  });
}
void BM_HCC_SpareArea_CheckWord(benchmark::State& s) {
  Stream(s, 2048, [](u8* p) {
    u8 out[4];
    BBMgr_Skip_HCC_EFFS::CalculateECC_SpareArea(out, p, 2048);
    benchmark::DoNotOptimize(out);
  });
}

// The Tonavexia2 management page's ECC word, over its 128-byte halves.
void BM_Tonavexia2_tools_calculate_ecc(benchmark::State& s) {
  Stream(s, 128, [](u8* p) { benchmark::DoNotOptimize(BBMgr_Tonavexia2::tools_calculate_ecc(p, 128)); });
}

}  // namespace

BENCHMARK(BM_memcpy)->Arg(3)->Arg(128)->Arg(512)->Arg(515)->Arg(519)->Arg(520)->Arg(524)->Arg(528)->Arg(2048)->Arg(2080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EccGen3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_make_ecc_512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EccGen_S)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stream_split)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_yaffs_ECCCalculate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EccGen_6Byte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECC_Monahans_6BYTE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECC_Monahans_6BYTE_type2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECC_Monahans_2_3BByte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternalECC_V2_ECC_Monahans_6BYTE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Datalight_v3MVECC_ECC_Monahans_6BYTE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DclEccGenerate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NANDCalcSwEcc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MTK_GetECCVal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Carrowind_ECC_Hamming_3BYTE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fendrick_GenerateECCandCRC_512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VARNHOLT_Calculate_ECC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YLR_UpdateECCLargeBlk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Orsolan_EccGen520)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MTK_make_ecc_256_ECC2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MTK_V310_make_ecc_512_4bit_v31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_make_ecc_512byte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_make_ecc_3byte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_make_ecc_256word)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mphalnand_ECCCalculate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECC_Skip_MX51_14BYTE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECC_Skip_iMX51_8BYTE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculateParity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ecc_13B_BCH)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compute512_ECC_TYPE_18)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HVRS_CalcECC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalBootRomEcc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalBootRomEcc0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_calc_ecc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeNFC_ECC_IMX35)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedStyleMPF_ChunkParity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GBBM2_PIA_RFS121_GetECC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ADI_XSR_GetECC)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NAND_m_Ecc1Calculate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PocketMory_enc_reg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Mpeg2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HVRS_CalcCRC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HCC_Page63_CRC32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HCC_SpareArea_CheckWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tonavexia2_tools_calculate_ecc)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
