#include <gtest/gtest.h>
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "BBMgr_None.h"
#include "BBMgr_Skip.h"
#include "bb_fixture.h"

namespace {

using bbtest::Params;

struct SchemeEntry {
  u32 id;
  const char* name;
  const char* cls;
};

// The schemes of the system in registration order. Only the built ones are
// registered; they must appear here, in this order.
const SchemeEntry kSchemeList[] = {
    {0x00, "None", "BBMgr_None"},
    {0x01, "Skip Bad Blocks", "BBMgr_Skip"},
    {0x35, "Brevander Mode4 style", "BBMgr_MODE4"},
    {0x48, "Brevander Mode5 style", "BBMgr_MODE5"},
    {0x0B, "File System style", "BBMgrFS"},
    {0x21, "Samsung GBBM2", "BBMgr_GBBM2"},
    {0x1C, "Samsung GBBM2_UPCB", "BBMgr_GBBM2_UPCB"},
    {0x27, "Skip CelmoOne", "BBMgr_Skip_CelmoOne"},
    {0x33, "Tonavexia2", "BBMgr_Tonavexia2"},
    {0x3C, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark"},
    {0x10, "Samsung Windows CE style", "BBMgr_SamMS"},
    {0x15, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip"},
    {0x36, "1000 Logical Block Skip 2.0", "BBMgr_2_1000_LogBlock_Skip"},
    {0x41, "Tonavexia2", "BBMgr_Tonavexia2_1"},
    {0x42, "Skip with Partition style", "BBMgr_SkipMPF"},
    {0x06, "Qualcomm MSM6100 style", "BBMgr_Qualcomm"},
    {0x1A, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF"},
    {0x09, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS"},
    {0x58, "Skip_Drossel", "BBMgr_Skip_Drossel"},
    {0x54, "Skip with DPS", "BBMgr_Skip_DPS"},
    {0x5D, "Celmo MultiPartition", "BBMgr_CelmoMP"},
    {0x5E, "Skip with Required Good Blocks", "BBMgr_Skip_RGB"},
    {0x74, "Generic Multiple Partition", "BBMgr_GenericMPF"},
    {0x72, "X-Loader Skip", "BBMgr_XLoader_Skip"},
    {0x73, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21"},
    {0x62, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC"},
    {0x5F, "GBBM v2.2 for VLK Image Format", "BBMgr_GBBM22_VLKImageFormat"},
    {0x6B, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PRA"},
    {0x6C, "Monahans BBM", "BBMgr_Monahans"},
    {0x70, "VORN GBBM v2.2", "BBMgr_GBBM22_VORN"},
    {0x78, "Skip with Partition style", "BBMgr_SkipMPF_OMAP"},
    {0x6F, "Samsung PocketMory Filesystem", "BBMgr_SAMSUNG_Pocketmory"},
    {0x4C, "Datalight FlashFX Pro 3.0", "BBMgrDatalight_v3"},
    {0x69, "Marvell File System", "BBMgr_Marvell"},
    {0x63, "MTK File Trans format", "BBMgr_MTK"},
    {0x7F, "QRN No Map style", "BBMgrQRN_No_Map"},
    {0x81, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Parition"},
    {0x86, "Skip_MX31", "BBMgr_Skip_MX31"},
    {0x17, "Marquent Navigation Skip", "BBMgr_Marquent_Nav_Skip"},
    {0x38, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS"},
    {0x8A, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2"},
    {0xB0, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4"},
    {0xBA, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5"},
    {0x8C, "BBM_ReadBack", "BBMgr_ReadBack"},
    {0x8D, "TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3"},
    {0x8E, "FlashFX Pro 3.0 with MarvelECC", "BBMgrDatalight_v3MVECC"},
    {0x95, "Skip with Partition style", "BBMgr_SkipMPF_No_OMAP"},
    {0x96, "Vellicor Navigation large blocks", "BBMgr_Vellicor_Nav_Skip"},
    {0x2B, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS"},
    {0x98, "BBM ICERA", "BBMgr_ICERA"},
    {0x88, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF"},
    {0x99, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC"},
    {0x8B, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3"},
    {0x9C, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF"},
    {0x9D, "MTK NAND FDM 4.5", "BBMgr_MTK_FDM45"},
    {0xA0, "Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT"},
    {0x4D, "Samsung GBBM2.2 For PIA File", "BBMgr_GBBM2_PIA_RFS121"},
    {0xA6, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS"},
    {0xAD, "Generic MPF NFC_IMX_ECC & BBT", "BBMgr_GMPF_NFC_IMX_ECC_BBT"},
    {0xAE, "Carrowind NAND", "BBMgr_Carrowind_NAND"},
    {0x92, "JQM File System for SDKX4C", "BBMgr_JQM_SDKX4C"},
    {0xB5, "Skip with Atmel BBM Largepage", "BBMgr_Skip"},
    {0x56, "BroadCom XOR Remapping", "BBMgr_RQ410_Broadcom"},
    {0xB1, "Skip_MX51", "BBMgr_Skip_MX51"},
    {0xC5, "Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage"},
    {0xB8, "Multiple Partition Uboot", "BBMgr_MPF_Uboot"},
    {0xB7, "Skip in Partitions with Table", "BBMgr_Skip_Partition_Table"},
    {0xBE, "Pentrel Multiple Partition style", "BBMgr_PentrelMPF"},
    {0xC0, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC"},
    {0xC9, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC"},
    {0xCE, "Datalight FlashFX Pro 3.3", "BBMgrDatalight_v33"},
    {0xCB, "Mixed style Multiple Partition", "BBMgr_SaltmereSkipType"},
    {0xD0, "FlashFX Pro 3.3 with BCM5892", "BBMgrDatalight_v33_BCM5892"},
    {0xD1, "Block 0 Only", "BBMgr_Block0OnlyType"},
    {0xAC, "XSR with ADI solution", "BBMgr_ADI_XSR"},
    {0xB2, "MTK KPZ/RN4/TB7 Style", "BBMgr_MTK_KPZ"},
    {0x94, "YLR NAND Training", "BBMgr_MTK_YLR"},
    {0xD2, "Datalight FlashFX Pro 4.1", "BBMgrDatalight_v41"},
    {0xD4, "FlashFX Pro 4.1 with OMAP", "BBMgrDatalight_v41_OMAP"},
    {0xD5, "MTK_MTD_MP", "BBMgr_MTK_MTD_MP"},
    {0xD6, "MTK_MTD_MP", "BBMgr_VWD_GLOFS"},
    {0xD7, "Skip with Partition V21 style", "BBMgr_SkipMPF_V21"},
    {0xD9, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP"},
    {0xA9, "QRN No Map Config style", "BBMgrQRN_No_Map_Config"},
    {0xDC, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT"},
    {0xDB, "QMP with Special BB Mark", "BBMgr_QMP_spBBM"},
    {0xB6, "Zentaro Q740 0.4", "BBMgr_XKT_Q740_04"},
    {0xDE, "Fendrick RBA style", "BBMgrFendrickRBA"},
    {0xDD, "Pentrel Multiple Partition V2 style", "BBMgr_PentrelMPF_V2"},
    {0xE1, "Boot Rom", "BBMgr_BootRom"},
    {0xE3, "Skip_QXF_BBT", "BBMgr_QXF_BBT"},
    {0xE6, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC"},
    {0xE9, "Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2"},
    {0xB9, "MTK KPZ/RN4/TB7 Style V306", "BBMgr_MTK_KPZ_V306"},
    {0xE8, "MTK KPZ/RN4/TB7 Style V310", "BBMgr_MTK_KPZ_V310"},
    {0xEC, "Monahans_FX41_MIX", "BBMgr_Monahans_FX41_MIX"},
    {0xED, "Skip MPF HVRS", "BBMgr_MPF_HVSR"},
    {0xE7, "QMP with BRCM ECC", "BBMgr_QMP_BRCM_ECC"},
    {0xEE, "MTK Android Nand Writer 6516", "BBMgr_MTK6516"},
    {0xF0, "BBM ICERA 4bit ECC", "BBMgr_ICERA_4bitECC"},
    {0xF2, "Skip With ReedSolomonECC", "BBMgr_Skip_With_ReedSolomonECC"},
    {0xF3, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF"},
    {0x76, "Orsolan Bad Block Management", "BBMgr_OrsolanRJT_Skip"},
    {0xF4, "Skip_QXF_BBT_MPF", "BBMgr_QXF_BBT_MPF"},
    {0xDA, "VARNHOLT", "BBMgrVARNHOLT"},
    {0xF7, "Skip BBT", "BBMgr_Skip_BBT"},
    {0xF8, "Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC"},
};

// Settings a scheme's constructor needs to be built by the listing test.
const std::vector<std::pair<const char*, u32>> kConstructSettings = {};

std::string Demangled(const std::type_info& t) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status),
                                               std::free);
  return status == 0 ? name.get() : t.name();
}

u32 IdOf(BadBlockMgr::BBSchemeQuery q) {
  void* out = nullptr;
  EXPECT_TRUE(q(BadBlockMgr::BBQ_UNIQUE_ID, &out));
  return static_cast<u32>(reinterpret_cast<uintptr_t>(out));
}

std::string TextOf(BadBlockMgr::BBSchemeQuery q, BadBlockMgr::BB_SUPPORT_QUERY_E kind) {
  void* out = nullptr;
  EXPECT_TRUE(q(kind, &out));
  return out ? static_cast<const char*>(out) : "";
}

struct RegistryTest : bbtest::Fixture {
  RegistryTest() : saved_count(BadBlockMgr::iNumBBQEntries) {}
  ~RegistryTest() override {
    for (int i = saved_count; i < BadBlockMgr::kMaxSchemes; ++i) BadBlockMgr::BBQ_Ptrs[i] = nullptr;
    BadBlockMgr::iNumBBQEntries = saved_count;
  }
  BadBlockMgr* Build(BadBlockMgr::BB_SCHEME_PARAMS& p, const char* setting = nullptr) {
    return BadBlockMgr::Construct(&p, setting);
  }
  const int saved_count;
};

TEST_F(RegistryTest, RegisteredSchemesFollowTheSchemeList) {
  const int n = BadBlockMgr::iNumBBQEntries;
  ASSERT_GE(n, 3);
  for (const auto& s : kConstructSettings) api.setSetting(s.first, s.second);
  size_t next = 0;
  std::set<u32> ids;
  for (int i = 0; i < n; ++i) {
    BadBlockMgr::BBSchemeQuery q = BadBlockMgr::BBQ_Ptrs[i];
    ASSERT_NE(q, nullptr);
    const u32 id = IdOf(q);
    SCOPED_TRACE("registry entry " + std::to_string(i) + ", ID " + std::to_string(id));
    EXPECT_TRUE(ids.insert(id).second) << "ID registered twice";
    size_t at = next;
    while (at < std::size(kSchemeList) && kSchemeList[at].id != id) ++at;
    ASSERT_LT(at, std::size(kSchemeList)) << "not in the list, or out of order";
    next = at + 1;
    const SchemeEntry& want = kSchemeList[at];
    EXPECT_EQ(TextOf(q, BadBlockMgr::BBQ_NAME), want.name);
    EXPECT_FALSE(TextOf(q, BadBlockMgr::BBQ_FILE_NAME).empty());
    void* out = reinterpret_cast<void*>(1);
    EXPECT_FALSE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &out));
    EXPECT_EQ(out, reinterpret_cast<void*>(1));

    auto p = Params(&api);
    BadBlockMgr* obj = nullptr;
    try {
      ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &obj));
    } catch (const host::HostError& e) {
      FAIL() << "construction raised " << e.report.code << " " << e.report.message
             << "; add the settings it needs to kConstructSettings";
    }
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(Demangled(typeid(*obj)), want.cls);
    obj->DeleteObj();
  }
  EXPECT_EQ(PoolLive(), 0u);
}

TEST_F(RegistryTest, ConstructBuildsTheSchemeOfTheSetting) {
  struct Case {
    const char* what;
    const char* setting;  // NULL = the default name
    std::optional<u32> value;
    const char* cls;      // NULL = an error
    const char* text;     // the log line or the error message
  } cases[] = {
      {"None", nullptr, 0x00, "BBMgr_None", "Bad blocking scheme = None"},
      {"Skip", nullptr, 0x01, "BBMgr_Skip", "Bad blocking scheme = Skip Bad Blocks"},
      {"0xB5", nullptr, 0xB5, "BBMgr_Skip", "Bad blocking scheme = Skip with Atmel BBM Largepage"},
      {"unknown ID", nullptr, 0x02, nullptr, "Unsupported Bad block handling type ID=0x 2"},
      {"wide unknown ID", nullptr, 0x1234ABCD, nullptr,
       "Unsupported Bad block handling type ID=0x1234ABCD"},
      {"setting absent", nullptr, {}, nullptr, "Missing parameter: Bad block handling type"},
      {"caller's setting", "Second scheme", 0x01, "BBMgr_Skip", "Bad blocking scheme = Skip Bad Blocks"},
      {"caller's setting absent", "Second scheme", {}, nullptr, "Missing parameter: Second scheme"},
      {"caller's setting, unknown ID", "Second scheme", 0xFE, nullptr,
       "Unsupported Second scheme ID=0xFE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.setting ? c.setting : "Bad block handling type";
    // The other name holds an ID that must not be taken.
    api.setSetting(c.setting ? "Bad block handling type" : "Second scheme", 0x02);
    if (c.value)
      api.setSetting(name, *c.value);
    else
      api.removeSetting(name);
    auto p = Params(&api);
    const size_t logged = api.eventLog().size();
    if (c.cls != nullptr) {
      BadBlockMgr* obj = Build(p, c.setting);
      ASSERT_NE(obj, nullptr);
      EXPECT_EQ(Demangled(typeid(*obj)), c.cls);
      ASSERT_EQ(api.eventLog().size(), logged + 1);
      EXPECT_EQ(api.eventLog().back(), c.text);
      EXPECT_EQ(obj->m_dev_blocks, 4096u);
      EXPECT_EQ(obj->m_prog_api_p, &api);
      EXPECT_EQ(PoolLive(), 1u);
      obj->DeleteObj();
    } else {
      const auto e = ErrorOf([&] { Build(p, c.setting); });
      EXPECT_EQ(e.code, 553u);
      EXPECT_EQ(e.file, "BadBlockMgr");
      EXPECT_EQ(e.message, c.text);
      EXPECT_EQ(api.eventLog().size(), logged);
    }
    EXPECT_EQ(PoolLive(), 0u);
  }
}

TEST_F(RegistryTest, MessagesStayInTheirBuffers) {
  const std::string name(120, 's');
  auto p = Params(&api);
  const auto missing = ErrorOf([&] { Build(p, name.c_str()); });
  EXPECT_EQ(missing.message, "Missing parameter: " + name.substr(0, 80));
  api.setSetting(name, 0x02);
  const auto unsupported = ErrorOf([&] { Build(p, name.c_str()); });
  EXPECT_EQ(unsupported.message, ("Unsupported " + name + " ID=0x 2").substr(0, 99));
}

TEST_F(RegistryTest, ConstructorErrorReleasesItsPoolElement) {
  api.setSetting("Bad block handling type", 0x00);
  api.setSetting("Bad Block Marker Offset", 1);
  auto p = Params(&api);
  p.main_words = 1024;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto e = ErrorOf([&] { Build(p); });
    ASSERT_EQ(e.code, 553u) << "attempt " << attempt;
    EXPECT_EQ(e.message, "Invalid setting for \"BB Marker Offset\"");
    EXPECT_EQ(e.file, "BBMgr_None");
    EXPECT_EQ(PoolLive(), 0u);
  }
}

bool NoAnswer(BadBlockMgr::BB_SUPPORT_QUERY_E, void**) { return false; }

bool NoFactory(BadBlockMgr::BB_SUPPORT_QUERY_E kind, void** out) {
  return BadBlockMgr::SchemeQueryAnswer(kind, out, "No factory", 0x77, "NoFactory.cpp", nullptr);
}

bool NoName(BadBlockMgr::BB_SUPPORT_QUERY_E kind, void** out) {
  return BadBlockMgr::SchemeQueryAnswer(kind, out, nullptr, 0x78, "NoName.cpp",
                                        BBMgr_None::Construct);
}

TEST_F(RegistryTest, QueriesThatFailStopTheFactory) {
  ASSERT_GT(BadBlockMgr::AddBBScheme(NoFactory), 0);
  ASSERT_GT(BadBlockMgr::AddBBScheme(NoName), 0);
  auto p = Params(&api);
  api.setSetting("Bad block handling type", 0x77);
  EXPECT_EQ(ErrorOf([&] { Build(p); }).message, "Error constructing BadBlocking Scheme");
  EXPECT_EQ(api.eventLog().back(), "Bad blocking scheme = No factory");
  api.setSetting("Bad block handling type", 0x78);
  EXPECT_EQ(ErrorOf([&] { Build(p); }).message, "Error querying BadBlocking Scheme");
  EXPECT_EQ(PoolLive(), 0u);

  BadBlockMgr* untouched = reinterpret_cast<BadBlockMgr*>(&p);
  EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(NoAnswer, &p, &untouched));
  EXPECT_EQ(untouched, reinterpret_cast<BadBlockMgr*>(&p));
  EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(NoFactory, &p, &untouched));
  const char* name = "x";
  EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(NoAnswer, &name));
  EXPECT_EQ(name, nullptr);
  name = "x";
  EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(NoName, &name));
  EXPECT_TRUE(BadBlockMgr::BBSchemeGetName(NoFactory, &name));
  EXPECT_STREQ(name, "No factory");
}

TEST_F(RegistryTest, CallBackFindsTheFirstSchemeWithTheId) {
  BadBlockMgr::BBSchemeQuery q = NoAnswer;
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0xB5, &q));
  EXPECT_EQ(TextOf(q, BadBlockMgr::BBQ_NAME), "Skip with Atmel BBM Largepage");
  EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(0x02, &q));
  EXPECT_EQ(q, nullptr);
}

TEST_F(RegistryTest, RegistryHolds256Queries) {
  ose::debug_take();
  int last = 0;
  while (BadBlockMgr::iNumBBQEntries < BadBlockMgr::kMaxSchemes)
    last = BadBlockMgr::AddBBScheme(NoAnswer);
  EXPECT_EQ(last, 256);
  EXPECT_EQ(BadBlockMgr::AddBBScheme(NoFactory), -1);
  EXPECT_EQ(BadBlockMgr::iNumBBQEntries, 256);
  EXPECT_EQ(BadBlockMgr::BBQ_Ptrs[255], NoAnswer);
  EXPECT_EQ(ose::debug_take(), "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
}

TEST_F(RegistryTest, ListingGoesToTheDebugChannel) {
  ose::debug_take();
  EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), saved_count);
  const std::string few = ose::debug_take();
  EXPECT_EQ(few.rfind("Registered Bad Blocking schemes are:\n", 0), 0u);
  EXPECT_NE(few.find("    None                          \tID=0x 0  FileName=BBMgr_None.cpp      \n"),
            std::string::npos);
  EXPECT_NE(few.find("    Skip with Atmel BBM Largepage \tID=0xB5  FileName="), std::string::npos);

  while (BadBlockMgr::iNumBBQEntries < 200) BadBlockMgr::AddBBScheme(NoAnswer);
  EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), 200);
  const std::string many = ose::debug_take();
  size_t errors = 0;
  for (size_t at = many.find("Error querying BadBlocking Scheme\n"); at != std::string::npos;
       at = many.find("Error querying BadBlocking Scheme\n", at + 1))
    ++errors;
  EXPECT_EQ(errors, static_cast<size_t>(200 - saved_count));

  BadBlockMgr::BBQ_Ptrs[150] = nullptr;
  const auto e = ErrorOf([] { BadBlockMgr::GetAllBBSchemes(); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_EQ(e.message, "assert failed: fpQuery!=NULL");
}

}  // namespace
