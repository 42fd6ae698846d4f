// The whole scheme registry: all 107 entries in registration order (the
// order of the debug listing), with the unique ID, the display name, the
// class, the file text the unit's query answers, whether the scheme is built,
// and the settings a built scheme needs to be constructed and initialised on
// this build's device (besides "Bad block handling type").
//
// A family adds a scheme by changing its row only: kToBuild -> kBuilt and the
// minimal settings, e.g. {{"QMP Partition 1 Start", 0}, {"Some text", "abc"}}.
// Keep one row per line.
//
// Names repeat (only the ID tells such entries apart); the typos are the
// system's own. The file texts differ in form between the scheme families (a
// relative path with the extension, a file name, or a bare unit name): take
// each from its row, never from the class name.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "types.h"

namespace registry_table {

struct Setting {
  Setting(const char* n, u32 v) : name(n), value(v) {}
  // A plain number, 0 included (which would otherwise also fit the text form).
  Setting(const char* n, int v) : name(n), value(static_cast<u32>(v)) {}
  Setting(const char* n, const char* t) : name(n), text(t) {}
  const char* name;
  u32 value = 0;
  const char* text = nullptr;  // non-null: a text setting
};

enum Status : bool { kToBuild = false, kBuilt = true };

// The required partition-slot settings with every slot unused: "<prefix>N
// Start" / "End" = 0xFFFFFFFF and "Length" = 0 for N = first to first +
// count - 1; with more, any further settings.
inline std::vector<Setting> UnusedSlots(const char* prefix, u32 first, u32 count,
                                        std::vector<Setting> more = {}) {
  static std::deque<std::string> names;  // the settings point into it
  std::vector<Setting> out;
  for (u32 n = first; n < first + count; ++n) {
    for (const char* field : {" Start", " End", " Length"}) {
      names.push_back(prefix + std::to_string(n) + field);
      out.emplace_back(names.back().c_str(), std::string(field) == " Length" ? 0u : 0xFFFFFFFFu);
    }
  }
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

struct Row {
  u32 id;
  const char* name;
  const char* cls;
  const char* file;
  Status built;
  std::vector<Setting> settings;
};

// clang-format off
inline const std::vector<Row> kRows = {
    {0x00, "None", "BBMgr_None", "BBMgr_None.cpp", kBuilt, {}},
    {0x01, "Skip Bad Blocks", "BBMgr_Skip", "BBMgr_Skip.cpp", kBuilt, {}},
    {0x35, "Brevander Mode4 style", "BBMgr_MODE4", "BBMgr_MODE4", kBuilt, {}},
    {0x48, "Brevander Mode5 style", "BBMgr_MODE5", "BBMgr_MODE5", kBuilt, {}},
    {0x0B, "File System style", "BBMgrFS", "BBMgr_FS", kBuilt, {}},
    {0x21, "Samsung GBBM2", "BBMgr_GBBM2", "BBMgr_GBBM2", kBuilt, {{"Unlocked area: Start block", 100}, {"RBA area: Start block", 4056}, {"RBA area: Number of blocks", 40}, {"UBA area: Start block", u32{0}}, {"OS: Start block", u32{0}}, {"OS: Number of blocks", u32{0}}}},
    {0x1C, "Samsung GBBM2_UPCB", "BBMgr_GBBM2_UPCB", "BBMgr_GBBM2_UPCB", kBuilt, {{"Unlocked area: Start block", 100}, {"RBA area: Start block", 4056}, {"RBA area: Number of blocks", 40}, {"UBA area: Start block", u32{0}}, {"OS: Start block", u32{0}}, {"OS: Number of blocks", u32{0}}, {"LPCB location in image file", u32{0}}}},
    {0x27, "Skip CelmoOne", "BBMgr_Skip_CelmoOne", "BBMgr_Skip_CelmoOne", kBuilt, {}},
    {0x33, "Tonavexia2", "BBMgr_Tonavexia2", "BBMgr_Tonavexia2", kBuilt, {}},
    {0x3C, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark", "BBMgr_Skip_BBMark.cpp", kBuilt, {{"Bad Block Marker Offset", 2}}},
    {0x10, "Samsung Windows CE style", "BBMgr_SamMS", "BBMgr_SamMS", kBuilt, {}},
    {0x15, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip", "BBMgr_1000_Logical_Block_Skip.cpp", kBuilt, {}},
    {0x36, "1000 Logical Block Skip 2.0", "BBMgr_2_1000_LogBlock_Skip", "BBMgr_1000_Logical_Block_Skip_2.cpp", kBuilt, {}},
    {0x41, "Tonavexia2", "BBMgr_Tonavexia2_1", "BBMgr_Tonavexia2_1_27", kBuilt, {{"Tonavexia2 - language cnt", 4}}},
    {0x42, "Skip with Partition style", "BBMgr_SkipMPF", "BBMgr_Skip_Partition.cpp", kBuilt, {{"SMP Partition Number", 0u}}},
    {0x06, "Qualcomm MSM6100 style", "BBMgr_Qualcomm", "..\\BBMgr_Qualcomm.cpp", kBuilt, {}},
    {0x1A, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF", "..\\BBMgr_QualcommMPF.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0x09, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS", "..\\BBMgr_QualcommEFS.cpp", kBuilt, {}},
    {0x58, "Skip_Drossel", "BBMgr_Skip_Drossel", "BBMgr_Skip_Drossel.cpp", kBuilt, {}},
    {0x54, "Skip with DPS", "BBMgr_Skip_DPS", "BBMgr_Skip_DPS", kBuilt, {}},
    {0x5D, "Celmo MultiPartition", "BBMgr_CelmoMP", "BBMgr_Celmo_MultiPartition.cpp", kBuilt, {{"QLX: BootCode Parition MaxBB", 4}, {"QLX: Tokens Parition MaxBB", 6}, {"QLX: Tokens Parition Physical Block starts", 20}, {"QLX: OS Image Parition Physical Block starts", 100}}},
    {0x5E, "Skip with Required Good Blocks", "BBMgr_Skip_RGB", "BBMgr_Skip_RGB.cpp", kBuilt, {{"Required good block area: Start block", 100}, {"Required good block area: Number of blocks", 20}}},
    {0x74, "Generic Multiple Partition", "BBMgr_GenericMPF", "..\\BBMgr_GenericMPF.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0x72, "X-Loader Skip", "BBMgr_XLoader_Skip", "..\\BBMgr_X-Loader_Skip.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0x73, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21", "..\\BBMgr_QualcommMPF_21.cpp", kBuilt, UnusedSlots("QMP Partition ", 0, 1, {{"QMP Max Partitions", 1u}, {"QMP Data Offset", 0u}})},
    {0x62, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC", "BBMgr_Skip_MLC.cpp", kBuilt, {}},
    {0x5F, "GBBM v2.2 for VLK Image Format", "BBMgr_GBBM22_VLKImageFormat", "BBMgr_GBBM22_VLKImageFormat", kBuilt, {{"Unlocked area: Start block", 100}, {"RBA area: Start block", 4056}, {"RBA area: Number of blocks", 40}, {"UBA area: Start block", u32{0}}, {"EPIAID", u32{0}}, {"EPIASize", u32{0}}, {"NumOfPartEntry", u32{0}}}},
    {0x6B, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PRA", "BBMgr_Skip_PrivateArea.cpp", kBuilt, {{"Blocks of Private Area", 100}}},
    {0x6C, "Monahans BBM", "BBMgr_Monahans", "BBMgr_Monahans", kBuilt, {{"MON: Number of Reserved blocks", 80}}},
    {0x70, "VORN GBBM v2.2", "BBMgr_GBBM22_VORN", "BBMgr_GBBM22_VORN", kBuilt, {{"Unlocked area: Start block", 100}, {"RBA area: Start block", 4056}, {"RBA area: Number of blocks", 40}, {"UBA area: Start block", u32{0}}, {"EPIAID", u32{0}}, {"EPIASize", u32{0}}, {"NumOfPartEntry", u32{0}}}},
    {0x78, "Skip with Partition style", "BBMgr_SkipMPF_OMAP", "BBMgr_Skip_Partition_OMAP_boot.cpp", kBuilt, {{"SMP Partition Number", 0u}}},
    {0x6F, "Samsung PocketMory Filesystem", "BBMgr_SAMSUNG_Pocketmory", "BBMgr_SAM_PocketMory", kBuilt, {{"PocketMory 1 Start", u32{0}}, {"PocketMory 1 End", u32{1}}, {"PocketMory 1 Length", u32{2}}, {"PocketMory 1 Option", u32{0}}, {"PocketMory 2 Start", u32{2}}, {"PocketMory 2 End", u32{5}}, {"PocketMory 2 Length", u32{2}}, {"PocketMory 2 Option", u32{0}}, {"PocketMory 3 Start", u32{6}}, {"PocketMory 3 End", u32{9}}, {"PocketMory 3 Length", u32{2}}, {"PocketMory 3 Option", u32{0}}, {"PocketMory 4 Start", u32{10}}, {"PocketMory 4 End", u32{199}}, {"PocketMory 4 Length", u32{100}}, {"PocketMory 4 Option", u32{0}}, {"PocketMory 5 Start", u32{200}}, {"PocketMory 5 End", u32{203}}, {"PocketMory 5 Length", u32{4}}, {"PocketMory 5 Option", u32{0}}, {"PocketMory 6 Start", u32{204}}, {"PocketMory 6 End", u32{229}}, {"PocketMory 6 Length", u32{26}}, {"PocketMory 6 Option", u32{0}}, {"PocketMory 7 Start", u32{230}}, {"PocketMory 7 End", u32{4095}}, {"PocketMory 7 Length", u32{3800}}, {"PocketMory 7 Option", u32{0}}}},
    {0x4C, "Datalight FlashFX Pro 3.0", "BBMgrDatalight_v3", "BBMgr_Datalight_v3", kBuilt, {}},
    {0x69, "Marvell File System", "BBMgr_Marvell", "..\\BBMgr_Marvell.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0x63, "MTK File Trans format", "BBMgr_MTK", "BBMgr_MTK", kBuilt, [] { static std::deque<std::string> names; std::vector<Setting> v; for (u32 n = 1; n <= 16; ++n) for (const char* f : {"Start", "Size", "CodeFlag", "MFlag"}) { names.push_back("MTK Partition " + std::to_string(n) + " " + f); const std::string field(f); v.emplace_back(names.back().c_str(), field == "Start" ? (n == 1 ? 0u : 0xFFFFFFFFu) : field == "Size" || field == "CodeFlag" ? (n == 1 ? 1u : 0u) : 0u); } return v; }()},
    {0x7F, "QRN No Map style", "BBMgrQRN_No_Map", "BBMgr_QRN_No_Map", kBuilt, {}},
    {0x81, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Parition", "..\\BBMgr_NFC_ECC_Multiple_Partition.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0x86, "Skip_MX31", "BBMgr_Skip_MX31", "BBMgr_Skip_MX31", kBuilt, {}},
    {0x17, "Marquent Navigation Skip", "BBMgr_Marquent_Nav_Skip", "BBMgr_Marquent_Nav_Skip.cpp", kBuilt, {}},
    {0x38, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS", "BBMgr_Qualcomm6280EFS", kBuilt, {}},
    {0x8A, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2", "BBMgr_Skip_MLC2.cpp", kBuilt, {}},
    {0xB0, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4", "BBMgr_Skip_MLC4.cpp", kBuilt, {}},
    {0xBA, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5", "BBMgr_Skip_MLC5.cpp", kBuilt, {}},
    {0x8C, "BBM_ReadBack", "BBMgr_ReadBack", "BBMgr_ReadBack.cpp", kBuilt, {}},
    {0x8D, "TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3", "BBMgr_TI_XL_FFX3", kBuilt, {}},
    {0x8E, "FlashFX Pro 3.0 with MarvelECC", "BBMgrDatalight_v3MVECC", "BBMgr_Datalight_v3_MVECC", kBuilt, {}},
    {0x95, "Skip with Partition style", "BBMgr_SkipMPF_No_OMAP", "BBMgr_Skip_Partition_NO_OMAP_boot.cpp", kBuilt, {{"SMP Partition Number", 0u}}},
    {0x96, "Vellicor Navigation large blocks", "BBMgr_Vellicor_Nav_Skip", "BBMgr_Vellicor_Nav_Skip.cpp", kBuilt, {}},
    {0x2B, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS", "..\\BBMgr_QualcommSkipEFS.cpp", kBuilt, {}},
    {0x98, "BBM ICERA", "BBMgr_ICERA", "BBMgr_ICERA", kBuilt, {}},
    {0x88, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF", "..\\BBMgr_InfinionMPF.cpp", kBuilt, UnusedSlots("IMP Partition ", 1, 16)},
    {0x99, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC", "..\\BBMgr_SkipMPF_MLC.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0x8B, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3", "BBMgr_Skip_MLC3.cpp", kBuilt, {}},
    {0x9C, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF", "BBMgr_MixedStyleMPF", kBuilt, {}},
    {0x9D, "MTK NAND FDM 4.5", "BBMgr_MTK_FDM45", "BBMgr_MTK_FDM45", kBuilt, [] { static std::deque<std::string> names; std::vector<Setting> v; for (u32 n = 1; n <= 16; ++n) for (const char* f : {"Start", "Size", "CodeFlag", "MRFlag", "Max blocks"}) { names.push_back("MTK Partition " + std::to_string(n) + " " + f); const std::string field(f); v.emplace_back(names.back().c_str(), field == "Start" ? (n == 1 ? 0u : 0xFFFFFFFFu) : field == "Size" || field == "CodeFlag" ? (n == 1 ? 1u : 0u) : 0u); } v.emplace_back("Version", 1); v.emplace_back("Feature set", 1); return v; }()},
    {0xA0, "Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT", "BBMgr_NFC_GMPF_LinBBT", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0x4D, "Samsung GBBM2.2 For PIA File", "BBMgr_GBBM2_PIA_RFS121", "BBMgr_GBBM2_PIA_RFS121", kBuilt, {{"Unlocked area: Start block", 100}, {"RBA area: Start block", 4056}, {"RBA area: Number of blocks", 40}, {"UBA area: Start block", u32{0}}}},
    {0xA6, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS", "BBMgr_Skip_HCC_EFFS", kBuilt, {}},
    {0xAD, "Generic MPF NFC_IMX_ECC & BBT", "BBMgr_GMPF_NFC_IMX_ECC_BBT", "BBMgr_GMPF_NFC_IMX_ECC_BBT", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0xAE, "Carrowind NAND", "BBMgr_Carrowind_NAND", "BBMgr_Carrowind_NAND", kBuilt, {}},
    {0x92, "JQM File System for SDKX4C", "BBMgr_JQM_SDKX4C", "BBMgr_JQM_SDKX4C.cpp", kBuilt, {}},
    {0xB5, "Skip with Atmel BBM Largepage", "BBMgr_Skip", "BBMgr_Skip_Atmel_Largepage.cpp", kBuilt, {}},
    {0x56, "BroadCom XOR Remapping", "BBMgr_RQ410_Broadcom", "..\\BBMgr_RQ410_Broadcom.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0xB1, "Skip_MX51", "BBMgr_Skip_MX51", "BBMgr_Skip_MX51", kBuilt, {}},
    {0xC5, "Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage", kBuilt, {{"SMP Partition Number", 0u}}},
    {0xB8, "Multiple Partition Uboot", "BBMgr_MPF_Uboot", "BBMgr_MPF_Uboot", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0xB7, "Skip in Partitions with Table", "BBMgr_Skip_Partition_Table", "BBMgr_Skip_Partition_Table.cpp", kBuilt, {}},
    {0xBE, "Pentrel Multiple Partition style", "BBMgr_PentrelMPF", "..\\BBMgr_PentrelMPF.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0xC0, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC", "BBMgr_Skip_Monahans_ECC.cpp", kBuilt, {}},
    {0xC9, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC", "BBMgr_Monahans_AtmelECC", kBuilt, {{"MON: Number of Reserved blocks", 80}}},
    {0xCE, "Datalight FlashFX Pro 3.3", "BBMgrDatalight_v33", "BBMgr_Datalight_v33", kBuilt, {}},
    {0xCB, "Mixed style Multiple Partition", "BBMgr_SaltmereSkipType", "BBMgr_SaltmereSkipType.cpp", kBuilt, {}},
    {0xD0, "FlashFX Pro 3.3 with BCM5892", "BBMgrDatalight_v33_BCM5892", "BBMgr_Datalight_v33_BCM5892", kBuilt, {}},
    {0xD1, "Block 0 Only", "BBMgr_Block0OnlyType", "BBMgr_Block0Only.cpp", kBuilt, {}},
    {0xAC, "XSR with ADI solution", "BBMgr_ADI_XSR", "BBMgr_ADI_XSR", kBuilt, {{"Unlocked area: Start block", 100}, {"RBA area: Start block", 4056}, {"RBA area: Number of blocks", 40}, {"BootCode SizeBlock", 3}}},
    {0xB2, "MTK KPZ/RN4/TB7 Style", "BBMgr_MTK_KPZ", "BBMgr_MTK_KPZ", kBuilt, {{"FielSystem Start Block", 0xFFFFFFFFu}, {"Max Partitions", 1}, {"MTK Partition 0 Size", 1}}},
    {0x94, "YLR NAND Training", "BBMgr_MTK_YLR", "BBMgr_MTK_YLR", kBuilt, {{"Bad Block Table Size", 80}, {"Bit Mask Table Size", 512}}},
    {0xD2, "Datalight FlashFX Pro 4.1", "BBMgrDatalight_v41", "BBMgr_Datalight_v41", kBuilt, {}},
    {0xD4, "FlashFX Pro 4.1 with OMAP", "BBMgrDatalight_v41_OMAP", "BBMgr_Datalight_v41_OMAP", kBuilt, {}},
    {0xD5, "MTK_MTD_MP", "BBMgr_MTK_MTD_MP", "BBMgr_MTK_MTD_MP.cpp", kBuilt, {}},
    {0xD6, "MTK_MTD_MP", "BBMgr_VWD_GLOFS", "BBMgr_VWD_GLOFS", kBuilt, {}},
    {0xD7, "Skip with Partition V21 style", "BBMgr_SkipMPF_V21", "BBMgr_Skip_Partition_V21.cpp", kBuilt, {{"SMP Partition Number", 0u}}},
    {0xD9, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP", "..\\BBMgr_Skip_MPF_OMAP.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0xA9, "QRN No Map Config style", "BBMgrQRN_No_Map_Config", "BBMgr_QRN_No_Map_Config", kBuilt, {}},
    {0xDC, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT", "BBMgr_GMPF_NFC_IMX35_BBT", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0xDB, "QMP with Special BB Mark", "BBMgr_QMP_spBBM", "..\\BBMgr_QMPwithSpecialBBM.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0xB6, "Zentaro Q740 0.4", "BBMgr_XKT_Q740_04", "..\\BBMgr_XKT_Q740_04.cpp", kBuilt, UnusedSlots("QMP Partition ", 0, 1, {{"QMP Max Partitions", 1u}, {"QMP Data Offset", 0u}})},
    {0xDE, "Fendrick RBA style", "BBMgrFendrickRBA", "BBMgr_Fendrick_RBA", kBuilt, {{"Fdk: Manufactory ID", 0xEC}, {"Fdk: Device ID", 0xDC}, {"Fdk: Number of Reserved blocks", 80}}},
    {0xDD, "Pentrel Multiple Partition V2 style", "BBMgr_PentrelMPF_V2", "..\\BBMgr_PentrelMPF_V2.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0xE1, "Boot Rom", "BBMgr_BootRom", "BBMgr_BootRom", kBuilt, {{"RBA area: Number of blocks", 80}}},
    {0xE3, "Skip_QXF_BBT", "BBMgr_QXF_BBT", "BBMgr_Skip_QXF_BBT", kBuilt, {}},
    {0xE6, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC", "BBMgr_Monahans_InternalECC", kBuilt, {{"MON: Number of Reserved blocks", 80}}},
    {0xE9, "Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2", "BBMgr_Monahans_InternalECC_V2", kBuilt, {{"MON: Number of Reserved blocks", 80}}},
    {0xB9, "MTK KPZ/RN4/TB7 Style V306", "BBMgr_MTK_KPZ_V306", "BBMgr_MTK_KPZ_V306", kBuilt, {{"FielSystem Start Block", 0xFFFFFFFFu}, {"Max Partitions", 1}, {"MTK Partition 0 Size", 1}}},
    {0xE8, "MTK KPZ/RN4/TB7 Style V310", "BBMgr_MTK_KPZ_V310", "BBMgr_MTK_KPZ_V310", kBuilt, {}},
    {0xEC, "Monahans_FX41_MIX", "BBMgr_Monahans_FX41_MIX", "BBMgr_Monahans_FX41_MIX", kBuilt, {{"MON: Number of Reserved blocks", 5}}},
    {0xED, "Skip MPF HVRS", "BBMgr_MPF_HVSR", "..\\BBMgr_Skip_MPF_HVRS.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16, {{"QMP Partition 1 Attribute", 0}, {"QMP Partition 2 Attribute", 0}, {"QMP Partition 3 Attribute", 0}, {"QMP Partition 4 Attribute", 0}, {"QMP Partition 5 Attribute", 0}, {"QMP Partition 6 Attribute", 0}, {"QMP Partition 7 Attribute", 0}, {"QMP Partition 8 Attribute", 0}, {"QMP Partition 9 Attribute", 0}, {"QMP Partition 10 Attribute", 0}, {"QMP Partition 11 Attribute", 0}, {"QMP Partition 12 Attribute", 0}, {"QMP Partition 13 Attribute", 0}, {"QMP Partition 14 Attribute", 0}, {"QMP Partition 15 Attribute", 0}, {"QMP Partition 16 Attribute", 0}})},
    {0xE7, "QMP with BRCM ECC", "BBMgr_QMP_BRCM_ECC", "..\\BBMgr_QMPBRCMECC.cpp", kBuilt, UnusedSlots("QMP Partition ", 1, 16)},
    {0xEE, "MTK Android Nand Writer 6516", "BBMgr_MTK6516", "BBMgr_MTK_Android_NAND_6516.cpp", kBuilt, {}},
    {0xF0, "BBM ICERA 4bit ECC", "BBMgr_ICERA_4bitECC", "BBMgr_ICERA_4bitECC", kBuilt, {}},
    {0xF2, "Skip With ReedSolomonECC", "BBMgr_Skip_With_ReedSolomonECC", "BBMgr_Skip_With_ReedSolomonECC.cpp", kBuilt, {}},
    {0xF3, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF", "..\\BBMgr_MBBS_MPF.cpp", kBuilt, {}},
    {0x76, "Orsolan Bad Block Management", "BBMgr_OrsolanRJT_Skip", "BBMgr_OrsolanRJT_Skip", kBuilt, {}},
    {0xF4, "Skip_QXF_BBT_MPF", "BBMgr_QXF_BBT_MPF", "BBMgr_Skip_QXF_BBT_MPF", kBuilt, UnusedSlots("QMP Partition ", 1, 16, {{"QMP Partition 1 Attribute", u32{0}}, {"QMP Partition 2 Attribute", u32{0}}, {"QMP Partition 3 Attribute", u32{0}}, {"QMP Partition 4 Attribute", u32{0}}, {"QMP Partition 5 Attribute", u32{0}}, {"QMP Partition 6 Attribute", u32{0}}, {"QMP Partition 7 Attribute", u32{0}}, {"QMP Partition 8 Attribute", u32{0}}, {"QMP Partition 9 Attribute", u32{0}}, {"QMP Partition 10 Attribute", u32{0}}, {"QMP Partition 11 Attribute", u32{0}}, {"QMP Partition 12 Attribute", u32{0}}, {"QMP Partition 13 Attribute", u32{0}}, {"QMP Partition 14 Attribute", u32{0}}, {"QMP Partition 15 Attribute", u32{0}}, {"QMP Partition 16 Attribute", u32{0}}})},
    {0xDA, "VARNHOLT", "BBMgrVARNHOLT", "BBMgr_VarnholtTelecom", kBuilt, {}},
    {0xF7, "Skip BBT", "BBMgr_Skip_BBT", "BBMgr_Skip_BBT.cpp", kBuilt, {}},
    {0xF8, "Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC", "BBMgr_Monahans_with_BCH_ECC", kBuilt, {{"MON: Number of Reserved blocks", 80}}},
};
// clang-format on

}  // namespace registry_table
