# Scheme units in registry order (the order of the debug listing). Every .cpp
# under module/schemes/ outside common/ must stand here once: configuring
# fails otherwise.
set(_s ${CMAKE_CURRENT_SOURCE_DIR}/schemes)
set(MODULE_SCHEME_SOURCES
  ${_s}/control_block/BBMgr_GBBM2.cpp
  ${_s}/control_block/BBMgr_GBBM2_UPCB.cpp
  ${_s}/skip_partition/BBMgr_Skip_BBMark.cpp
  ${_s}/skip_partition/BBMgr_1000_Logical_Block_Skip.cpp
  ${_s}/skip_partition/BBMgr_1000_Logical_Block_Skip_2.cpp
  ${_s}/skip_partition/BBMgr_Skip_Drossel.cpp
  ${_s}/controller_ecc/BBMgr_Skip_DPS.cpp
  ${_s}/skip_partition/BBMgr_Celmo_MultiPartition.cpp
  ${_s}/skip_partition/BBMgr_Skip_RGB.cpp
  ${_s}/skip_partition/BBMgr_Skip_MLC.cpp
  ${_s}/control_block/BBMgr_GBBM22_VLKImageFormat.cpp
  ${_s}/skip_partition/BBMgr_Skip_PrivateArea.cpp
  ${_s}/controller_ecc/BBMgr_Monahans.cpp
  ${_s}/control_block/BBMgr_GBBM22_VORN.cpp
  ${_s}/controller_ecc/BBMgr_Skip_MX31.cpp
  ${_s}/skip_partition/BBMgr_Marquent_Nav_Skip.cpp
  ${_s}/skip_partition/BBMgr_Skip_MLC2.cpp
  ${_s}/skip_partition/BBMgr_Skip_MLC4.cpp
  ${_s}/skip_partition/BBMgr_Skip_MLC5.cpp
  ${_s}/skip_partition/BBMgr_ReadBack.cpp
  ${_s}/tables_filesystem/BBMgr_Datalight_v3_MVECC.cpp
  ${_s}/skip_partition/BBMgr_Vellicor_Nav_Skip.cpp
  ${_s}/skip_partition/BBMgr_Skip_MLC3.cpp
  ${_s}/controller_ecc/BBMgr_MixedStyleMPF.cpp
  ${_s}/control_block/BBMgr_GBBM2_PIA_RFS121.cpp
  ${_s}/controller_ecc/BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp
  ${_s}/skip_partition/BBMgr_JQM_SDKX4C.cpp
  ${_s}/skip_partition/BBMgr_Skip_Atmel_Largepage.cpp
  ${_s}/controller_ecc/BBMgr_Skip_MX51.cpp
  ${_s}/controller_ecc/BBMgr_Skip_iMX51_2Kpage.cpp
  ${_s}/skip_partition/BBMgr_Skip_Monahans_ECC.cpp
  ${_s}/control_block/BBMgr_ADI_XSR.cpp
  ${_s}/skip_partition/BBMgr_MTK_MTD_MP.cpp
  ${_s}/controller_ecc/BBMgr_GMPF_NFC_IMX35_BBT.cpp
  ${_s}/controller_ecc/BBMgr_BootRom.cpp
  ${_s}/controller_ecc/BBMgr_Monahans_InternalECC_V2.cpp
  ${_s}/skip_partition/BBMgr_MTK_Android_NAND_6516.cpp
  ${_s}/controller_ecc/BBMgr_ICERA_4bitECC.cpp
  ${_s}/skip_partition/BBMgr_Skip_With_ReedSolomonECC.cpp
  ${_s}/skip_partition/BBMgr_Skip_BBT.cpp
  ${_s}/controller_ecc/BBMgr_Monahans_with_BCH_ECC.cpp
)
