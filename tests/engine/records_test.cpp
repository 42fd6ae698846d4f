// The device records of this build, AlgoCreate, the constructors' checks and
// the small host-facing members.
#include <cstring>

#include "device_record.h"
#include "engine_fixture.h"

namespace engine_test {
namespace {

// Pins down the static device tables and what the constructors make of them, so that a change to a
// record shows here before it shows in a device job. The plain tests compare the tables value by
// value; the fixture tests build an algorithm from them through AlgoCreate, the loader's handshake
// or CreateObj. Refused builds are tried both with and without a registered host, because that
// decides between an exception and a null result. The pool's element count is the shared state
// that shows whether an object was given back.
TEST(DeviceRecords, ThisBuildsValues) {
  EXPECT_EQ(sizeof(DEVPARMS), 84u);
  EXPECT_EQ(_parms.adapter, 733u);
  EXPECT_EQ(_parms.mfr_id, 0xEC);
  EXPECT_EQ(_parms.dev_id, 0xDC);
  EXPECT_EQ(_parms.data_width, 8);
  // Equals 4096 blocks of 0x21000 words, so it has to change together with num_sectors and the
  // page layout.
  EXPECT_EQ(_parms.dev_size, 0x21000000u);
  EXPECT_EQ(_parms.num_sectors, 4096u);
  EXPECT_EQ(_parms.num_pins, 48);
  EXPECT_EQ(_parms.supply1, 330);
  EXPECT_EQ(_parms.supply2, 800);
  EXPECT_EQ(_parms.supply3, 300);
  EXPECT_EQ(_parms.erase_timeout, 300000u);
  EXPECT_EQ(_parms.prog_timeout, 750u);
  // The top bit says that the low bits hold a mark offset, here 0. With a plain 0 the constructor
  // would choose a default by bus width.
  EXPECT_EQ(_parms.bbmark_cfg, 0x8000u);
  EXPECT_EQ(_parms.flags1, 1u);
  EXPECT_EQ(_parms.flags2, 0u);
  EXPECT_EQ(_parms.flags3, 0u);

  EXPECT_EQ(alg_params.dev_blocks, 4096u);
  EXPECT_EQ(alg_params.img_blocks, 4096u);
  EXPECT_EQ(alg_params.pages_per_blk, 64u);
  EXPECT_EQ(alg_params.blk_bad_max, 80u);
  EXPECT_EQ(alg_params.main_words, 2048u);
  EXPECT_EQ(alg_params.spare_words, 64u);
  EXPECT_EQ(alg_params.ale_style, 3u);
  EXPECT_EQ(alg_params.read_timeout, 30u);
  EXPECT_EQ(alg_params.busy_timeout, 500u);
  EXPECT_EQ(alg_params.pin_we, 166u);
  EXPECT_EQ(alg_params.pin_oe, 167u);
  EXPECT_EQ(alg_params.pin_ale, 165u);
  EXPECT_EQ(alg_params.pin_cle, 164u);
  EXPECT_EQ(alg_params.pin_ce, 8u);
  EXPECT_EQ(alg_params.pin_se, 169u);
  EXPECT_EQ(alg_params.bbm_setting, nullptr);
  EXPECT_EQ(alg_params.sector_bias, 0u);
  EXPECT_EQ(alg_params.sm_wait_states, 0);
}

TEST(DeviceRecords, PinTableOfTheTsop48) {
  struct Row {
    u32 number;
    u32 pin;
    u32 mode;
  };
  const Row connected[] = {{7, 15, 1},   {8, 167, 4},  {9, 65696, 1}, {12, 1, 10},  {13, 3, 11},
                           {16, 164, 1}, {17, 165, 1}, {18, 166, 4},  {19, 12, 1},  {29, 32, 4},
                           {30, 33, 4},  {31, 34, 4},  {32, 35, 4},   {36, 3, 11},  {37, 1, 10},
                           {41, 36, 4},  {42, 37, 4},  {43, 38, 4},   {44, 39, 4}};
  // Package pins count from 1 and the table from 0. The 19 pins listed above have their own
  // values; the other 29 must hold pin 31 with mode 0.
  for (u32 n = 1; n <= 48; ++n) {
    u32 pin = 31, mode = 0;
    for (const Row& r : connected)
      if (r.number == n) pin = r.pin, mode = r.mode;
    EXPECT_EQ(_pins[n - 1].pin, pin) << "pin " << n;
    EXPECT_EQ(_pins[n - 1].pin_mode, mode) << "pin " << n;
  }
}

TEST(DeviceRecords, OneSectorPerBlockInBusWords) {
  EXPECT_EQ(_sects[0].start_w, 0u);
  // Ends are inclusive. A block is 64 pages of 2048 + 64 words, which makes 135168 or 0x21000, so
  // the last word of block 0 is 0x20FFF.
  EXPECT_EQ(_sects[0].end_w, 0x20FFFu);
  EXPECT_EQ(_sects[1].start_w, 0x21000u);
  EXPECT_EQ(_sects[4095].start_w, 4095u * 0x21000u);
  // This comes to 0x20FFFFFF, one less than dev_size, so the sectors fill the device without a
  // gap.
  EXPECT_EQ(_sects[4095].end_w, 4095u * 0x21000u + 0x20FFFu);
}

// The record builder of other geometries gives this build's own record for
// this build's device, and follows a geometry's sizes for another.
TEST(DeviceRecords, BuilderKeepsThisBuildsRecordAndFollowsTheGeometry) {
  host::DeviceRecord own{nand::Geometry()};
  EXPECT_EQ(std::memcmp(&own.parms, &_parms, sizeof _parms), 0);
  EXPECT_EQ(std::memcmp(&own.params, &alg_params, sizeof alg_params), 0);
  ASSERT_EQ(own.sects.size(), size_t(kDeviceSectors));
  EXPECT_EQ(std::memcmp(own.sects.data(), _sects, sizeof _sects), 0);

  nand::Geometry small;
  small.mainBytes = 512;
  small.spareBytes = 16;
  small.pagesPerBlock = 32;
  small.busWidth = 16;
  small.blocks = 1024;
  host::DeviceRecord r(small);
  EXPECT_EQ(r.parms.data_width, 16);
  EXPECT_EQ(r.parms.dev_size, 1024u * 32 * 528);
  EXPECT_EQ(r.parms.num_sectors, 1024u);
  EXPECT_EQ(r.parms.flags1 & StdNand::Flags::k1LargePage, 0u);
  EXPECT_EQ(r.sects[1].start_w, 32u * 264);
  EXPECT_EQ(r.sects[1023].end_w, 1024u * 32 * 264 - 1);
  EXPECT_EQ(r.params.dev_blocks, 1024u);
  EXPECT_EQ(r.params.blk_bad_max, 20u);
  EXPECT_EQ(r.params.main_words, 256u);
  EXPECT_EQ(r.params.spare_words, 8u);
  EXPECT_EQ(r.params.ale_style, 1u);
  EXPECT_EQ(r.params.pin_we, alg_params.pin_we);
  EXPECT_EQ(r.parms.erase_timeout, _parms.erase_timeout);
  EXPECT_EQ(host::DeviceRecord(small, 7).params.blk_bad_max, 7u);
}

TEST_F(EngineTest, AlgoCreateBuildsThePoolObject) {
  Build();
  KSAlgorithm* ks = rig->alg;
  EXPECT_EQ(ks->m_algo_type, 0x80000005u);
  EXPECT_EQ(ks->AlgoTypeGet(), AlgorithmTypes::ALGO_PAGED);
  EXPECT_EQ(ks->APITypeGet(), PROG_API_FLASH);
  EXPECT_EQ(ks->GetDevParms(), &_parms);
  EXPECT_EQ(ks->GetDevPins(), _pins);
  EXPECT_EQ(alg().GetDevSectors(), _sects);
  EXPECT_EQ(alg().GetNumSectors(), 4096u);
  EXPECT_EQ(alg().m_PageWords, 2112u);
  // Words and bytes agree only because the bus is 8 bits wide; a 16-bit record gives 4224 bytes.
  EXPECT_EQ(alg().m_PageBytes, 2112u);
  EXPECT_EQ(alg().m_BadBlkmarkOffset, 0);
  // Set bits are left out of comparisons: an 8-bit bus has no valid upper byte, while a 16-bit bus
  // has mask 0.
  EXPECT_EQ(alg().m_BusCompMask, 0xFF00);
  EXPECT_TRUE(alg().m_bLegacyAdapter);
  EXPECT_EQ(theLM_Phapi.pPSCurPtrNum, 1u);
}

TEST_F(EngineTest, HandshakeHandsTheHostThisAlgorithm) {
  Build();
  // Gives the pool element back before the handshake builds its own object. The pointer is cleared
  // so that nothing reaches the destroyed one.
  KSAlgorithm::AlgorithmDestruct(rig->alg);
  rig->alg = nullptr;
  host::Loader loader;
  KSAlgorithm* ks = loader.handshake(api());
  ASSERT_NE(ks, nullptr);
  EXPECT_EQ(ks->AlgoTypeGet(), AlgorithmTypes::ALGO_PAGED);
  EXPECT_EQ(ks->GetDevParms(), &_parms);
  EXPECT_TRUE(loader.destroy());
  EXPECT_EQ(theLM_Phapi.pPSCurPtrNum, 0u);
}

TEST_F(EngineTest, IsSupportedAnswers) {
  Build();
  // Starts as a non-null value, so the check below proves that an unsupported query writes null to
  // the output.
  void* p = &p;
  EXPECT_FALSE(alg().IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(1), &p));
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(alg().IsSupported(AlgorithmTypes::ALG_QUERY_IMAGE_PAGING, nullptr));
  // Mass storage needs the driver, which Initialize creates.
  EXPECT_THROW(alg().IsSupported(AlgorithmTypes::ALG_QUERY_MASS_STORAGE, nullptr), host::HostError);
  EXPECT_EQ(lastErrorCode(), 552u);
  Init();
  // The driver now exists, so the query answers instead of throwing, and on the standard FPGA the
  // answer is no.
  EXPECT_FALSE(alg().IsSupported(AlgorithmTypes::ALG_QUERY_MASS_STORAGE, nullptr));
}

TEST_F(EngineTest, MassStorageOnTheHyperFlowFpgaUntilDisabled) {
  auto cfg = StandardFpga();
  // The version alone separates this setup from the standard one, where the same query gives
  // false.
  cfg.fpga.version = fpga::kind::kHyperFlow;
  Build(cfg);
  Init();
  EXPECT_TRUE(alg().IsSupported(AlgorithmTypes::ALG_QUERY_MASS_STORAGE, nullptr));
  api().setSetting("Disable Hyper-Flow", 1);
  // The setting takes effect when Initialize runs, so a second call is needed on the same object.
  alg().Initialize();
  EXPECT_TRUE(Logged("Disable HF as special feature disabled it\n"));
  EXPECT_FALSE(alg().IsSupported(AlgorithmTypes::ALG_QUERY_MASS_STORAGE, nullptr));
  // Nothing clears the gate.
  api().removeSetting("Disable Hyper-Flow");
  alg().Initialize();
  EXPECT_FALSE(alg().IsSupported(AlgorithmTypes::ALG_QUERY_MASS_STORAGE, nullptr));
}

// Constructor forms with other records: the mark defaults and the checks
// that refuse a build (NULL from CreateObj, the report on the debug channel).
struct CtorCase {
  // One row of the table below: the inputs up to obsolete, then the expected outcome. offset and
  // busMask are looked at only when built is true.
  const char* name;
  u32 adapter;
  u32 bbmarkCfg;
  u8 width;
  bool byteMarking;
  u32 pinSE;
  bool obsolete;
  bool built;
  u8 offset;
  u16 busMask;
};

class CtorForms : public EngineTest, public ::testing::WithParamInterface<CtorCase> {};

TEST_P(CtorForms, MarkDefaultsAndChecks) {
  const CtorCase& c = GetParam();
  // Static because the object keeps pointers to these records after the lambda returns, and the
  // fixture still holds that object when the test body ends. They are refilled for each row.
  static DEVPARMS parms;
  static StdNandParamsPins params;
  static StdNandParams oldParams;
  parms = _parms;
  parms.adapter = c.adapter;
  parms.bbmark_cfg = c.bbmarkCfg;
  parms.data_width = c.width;
  params = alg_params;
  params.pin_se = c.pinSE;
  // Takes the leading bytes of the newer structure, so the older one must remain its exact prefix.
  // It copies alg_params, so pinSE of the row has no effect on the obsolete form.
  std::memcpy(&oldParams, &alg_params, sizeof oldParams);
  const bool obsolete = c.obsolete;
  const bool byteMarking = c.byteMarking;
  // As at module start: no host has been handed over yet.
  Build(StandardFpga(), [obsolete, byteMarking] {
    FlashProgAPI* registered = LM_Phapi::m_flashapi_p;
    // With no host registered a refused constructor cannot throw through it, and CreateObj returns
    // null. The pointer is put back because the later steps need the host.
    LM_Phapi::m_flashapi_p = nullptr;
    StdNand* obj = obsolete ? StdNand::CreateObj(&parms, _pins, _sects, &oldParams, byteMarking)
                            : StdNand::CreateObj(&parms, _pins, _sects, &params, 0, 0, 0, 0, 0, byteMarking);
    LM_Phapi::m_flashapi_p = registered;
    return obj;
  });
  if (!c.built) {
    EXPECT_EQ(rig->alg, nullptr);
    EXPECT_EQ(theLM_Phapi.pPSCurPtrNum, 0u) << "the pool element is given back";
    return;
  }
  ASSERT_NE(rig->alg, nullptr);
  EXPECT_EQ(alg().m_BadBlkmarkOffset, c.offset);
  EXPECT_EQ(alg().m_BusCompMask, c.busMask);
  EXPECT_EQ(alg().m_PageBytes, 2112u * c.width / 8);
  if (obsolete) {
    // The older parameters carry no pins, so these numbers come from the constructor itself and
    // must match the ones in alg_params.
    EXPECT_EQ(alg().m_pinWE, 166u);
    EXPECT_EQ(alg().m_pinOE, 167u);
    EXPECT_EQ(alg().m_pinALE, 165u);
    EXPECT_EQ(alg().m_pinCLE, 164u);
    EXPECT_EQ(alg().m_pinSE, 169u);
    EXPECT_EQ(alg().m_pinCE, 8u);
  }
}

// Without the top bit in bbmark_cfg the offset is 5 on 8 bits, 2 on 16 bits with byte marking and
// 0 on 16 bits without; with it, 0x8007 gives 7. Pin 170 is refused on adapter 733 and accepted on
// 500, while the obsolete form is accepted on 733 and refused on 500.
INSTANTIATE_TEST_SUITE_P(
    Records, CtorForms,
    ::testing::Values(CtorCase{"ThisBuild", 733, 0x8000, 8, false, 169, false, true, 0, 0xFF00},
                      CtorCase{"OffsetFromRecord", 733, 0x8007, 8, false, 169, false, true, 7, 0xFF00},
                      CtorCase{"NoRecordOffset8Bit", 733, 0, 8, false, 169, false, true, 5, 0xFF00},
                      CtorCase{"NoRecordOffset16BitByteMark", 733, 0, 16, true, 169, false, true, 2, 0},
                      CtorCase{"NoRecordOffset16Bit", 733, 0, 16, false, 169, false, true, 0, 0},
                      CtorCase{"RecordOffset16Bit", 733, 0x8003, 16, false, 169, false, true, 3, 0},
                      CtorCase{"SePinNotA9OnK733", 733, 0x8000, 8, false, 170, false, false, 0, 0},
                      CtorCase{"SePinFreeOnOtherAdapter", 500, 0x8000, 8, false, 170, false, true, 0, 0xFF00},
                      CtorCase{"ObsoleteOnLegacyAdapter", 733, 0x8000, 8, false, 169, true, true, 0, 0xFF00},
                      CtorCase{"ObsoleteOnOtherAdapter", 500, 0x8000, 8, false, 169, true, false, 0, 0}),
    [](const ::testing::TestParamInfo<CtorCase>& p) { return std::string(p.param.name); });

TEST_F(EngineTest, ConstructorReportThroughARegisteredHostGivesThePoolElementBack) {
  struct Case {
    u32 adapter;
    u32 pinSE;
    bool obsolete;
    const char* message;
  } cases[] = {{733, 170, false, "m_pinSE must be A9 on adapter K733"},
               {500, 169, true, "Obsolete ctor used; please use Parameterset with Pins"}};
  for (const Case& c : cases) {
    static DEVPARMS parms;
    static StdNandParamsPins params;
    static StdNandParams oldParams;
    parms = _parms;
    parms.adapter = c.adapter;
    params = alg_params;
    params.pin_se = c.pinSE;
    std::memcpy(&oldParams, &alg_params, sizeof oldParams);
    // Sets up the host but creates no algorithm, so that CreateObj can be called directly and its
    // exception caught here.
    Build(StandardFpga(), [] { return static_cast<StdNand*>(nullptr); });
    EXPECT_THROW(c.obsolete ? StdNand::CreateObj(&parms, _pins, _sects, &oldParams, false)
                            : StdNand::CreateObj(&parms, _pins, _sects, &params, 0, 0, 0, 0, 0, false),
                 host::HostError);
    EXPECT_EQ(lastError(), c.message);
    EXPECT_EQ(lastErrorCode(), 552u);
    // The exception leaves the constructor halfway, and the element taken for the object must
    // still return to the pool.
    EXPECT_EQ(theLM_Phapi.pPSCurPtrNum, 0u);
  }
}

TEST_F(EngineTest, ProtectAndSecuritySlotsPass) {
  // PowerUp is not called, so the zeros below do not depend on powered sockets.
  Build();
  Init();
  EXPECT_EQ(alg().Protect(), 0);
  EXPECT_EQ(alg().VerifySecProt(), 0);
  EXPECT_EQ(alg().ReadSecProt(), 0);
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

TEST(FlushCache, FlushesEveryLineOfTheRangeByTheCoresLineSize) {
  struct Case {
    const char* what;
    u32 pvr, address, length;
    std::vector<uintptr_t> lines;
  } cases[] = {
      {"one byte", 0x00500000, 0x1000, 1, {0x1000}},
      {"a range inside one line", 0x00500000, 0x1004, 8, {0x1000}},
      {"two bytes across a 16-byte line end", 0x00500000, 0x100F, 2, {0x1000, 0x1010}},
      {"the same two bytes in a 32-byte line", 0x00810000, 0x100F, 2, {0x1000}},
      {"the other 16-byte core", 0x00200000, 0x2000, 0x30, {0x2000, 0x2010, 0x2020}},
      {"32-byte lines, unaligned start and end", 0x80810000, 0x301F, 0x22, {0x3000, 0x3020, 0x3040}},
      {"core told by the upper half only", 0x0050FFFF, 0x10, 0x10, {0x10}},
      {"nothing to flush", 0x00500000, 0x1000, 0, {}},
      {"ends at the top of the address space", 0x00500000, 0xFFFFFFE8, 0x100, {0xFFFFFFE0, 0xFFFFFFF0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board::Board::Config config;
    config.pvr = c.pvr;
    board::Board b(config);
    _FLUSH_CACHE(c.address, c.length);
    EXPECT_EQ(b.cacheFlushes(), c.lines);
  }
}

}  // namespace
}  // namespace engine_test
