# Scheme units in registry order (the order of the debug listing). Every .cpp
# under module/schemes/ outside common/ must stand here once: configuring
# fails otherwise.
set(_s ${CMAKE_CURRENT_SOURCE_DIR}/schemes)
set(MODULE_SCHEME_SOURCES
  ${_s}/controller_ecc/BBMgr_MixedStyleMPF.cpp
  ${_s}/skip_partition/BBMgr_Skip_Atmel_Largepage.cpp
  ${_s}/controller_ecc/BBMgr_Skip_MX51.cpp
  ${_s}/controller_ecc/BBMgr_Skip_iMX51_2Kpage.cpp
  ${_s}/controller_ecc/BBMgr_GMPF_NFC_IMX35_BBT.cpp
  ${_s}/controller_ecc/BBMgr_ICERA_4bitECC.cpp
)
