// NANDHardwareAPI: the algorithm's driver for the programmer FPGA. It finds
// the registers through the host, recognises the FPGA kind from register 12,
// routes the NAND control pins, drives command and address strobes, moves
// page data through the gang port with per-socket compare, and runs the page
// engine and the mass-storage (Hyper-Flow) engine with their self tests.
//
// Every register and port access goes through the bus layer. Page data move
// in memory order: byte k of a buffer is bus cycle k (8-bit bus) and block
// RAM byte k, whatever the processor's byte order.
//
// Errors are reported through the host's ExceptionThrow and do not return.
// Engine results: bit i (0-3) = socket index i failed (data or program
// status differed); bits 4-7 = sockets that timed out or whose bit errors
// cannot be excused. Callers cut masks to bits 0-3 before socket tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "AlgorithmTypes.h"
#include "FlashProgAPI.h"
#include "types.h"

// Page-engine parameters, filled by the algorithm (zeroed first).
struct NAND_API_PARMS {
  u32 page_words;     // main + spare bus words of a page
  u32 addr_cycles;    // 3, 4 or 5
  u32 data_width;     // 8 or 16
  u32 wait_states;
  u8 two_byte_read;   // a page read needs the 0x30 confirm
  u32 busy_delay_us;  // delay before the engine polls busy
};

class NANDHardwareAPI {
 public:
  static NANDHardwareAPI* CreateObj();
  void DeleteObj();
  static void* operator new(size_t, void* place) { return place; }
  static void operator delete(void*, void*) {}

  NANDHardwareAPI();
  ~NANDHardwareAPI();
  NANDHardwareAPI(const NANDHardwareAPI&) = delete;
  NANDHardwareAPI& operator=(const NANDHardwareAPI&) = delete;

  // 0, or 1 when api is NULL.
  int Initialize(FlashProgAPI* api, bool legacy);
  bool SpeedUpInstalled() const { return m_speedup; }
  bool IsHFSupported() const { return m_hf_revision >= 2; }
  bool IsDUTSpecificCESupported() const { return m_speedup && m_revision >= 5; }

  void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
  void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
  void SetCLE(bool on);
  void SetALE(bool on);
  // One per-socket address cycle: bytes[i] goes to socket index i.
  void AddrWriteSet(unsigned short bytes[4]);
  void SetDataPins(unsigned short value, bool write);

  // Gang-port data: one bus cycle per byte (8-bit) or word (16-bit).
  void DataWriteBuff8(unsigned char* buf, unsigned long bytes);
  void DataWriteBuff16(unsigned short* buf, unsigned long words);
  // OR of the mismatch masks over the buffer.
  u16 DataCompareBuff8(unsigned char* buf, unsigned long bytes);
  u16 DataCompareBuff16(unsigned short* buf, unsigned long words);
  // With bit counting: bit d set when socket index d's differing bits exceed
  // allowed; first_over[d] (when given) = index of that word | count << 24.
  u16 DataCompareBuff8(unsigned char* buf, unsigned long bytes, int allowed, unsigned long* first_over);
  u16 DataCompareBuff16(unsigned short* buf, unsigned long words, int allowed, unsigned long* first_over);

  void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, unsigned char mask);
  void ExtPinEnable(bool on);
  void RestoreHWDefaults();
  [[noreturn]] void ExceptionThrow(u32 code, u16 line, const char* file, const char* text);
  static u32 GetAdxRegValue(PIN_NAME_E pin);

  // ---- page engine ----
  void SM_InitNandParameters(NAND_API_PARMS* p);
  void SetFPGADefaults();
  void SM_Clear();
  void SM_SetNandAddr(unsigned long* words, bool second);
  void SM_SetInterleavedVerify(bool on);
  void SM_SetSwitchMask(int mux, int input);
  void SM_ResetSwitchMask();
  // Bus address after the last word written.
  uintptr_t CopyData2BRAM(unsigned char* src, bool second, unsigned long bytes);
  void SM_DataWriteBuff8(unsigned long word_address, bool second);
  int SM_DataCompareBuff8(unsigned long word_address, bool second, bool new_page);
  u8 SM_ProgData_GetResult();
  u8 SM_VerData_GetResult();
  // Bit-error counts (4 bits per socket index) of the compare whose result
  // SM_VerData_GetResult gave last: read before a timeout's reset clears
  // the register, like the compare result.
  u32 SM_BitErrors() const { return m_bit_errors; }

  // ---- mass-storage engine ----
  void HF_StartOp(AlgorithmTypes::DEV_OP_E op, unsigned long count, unsigned long offset, bool new_page,
                  bool set_count, bool second);
  void SD_MassStorageWaitDone();
  void HF_MassStorageSetBRAMAddr(unsigned long a);
  void SD_MassStorageLoad(int pages);
  void SD_MassStorageLoad(bool half);
  void SD_MassStorageSetNumPages(int pages);
  void HF_SetBRAM_Mux(int m);
  void HF_DataInputSel(int s);
  void HF_MassStorageSetAddrWrapMode(bool on);
  int HF_MassStorageGetCurrentBRAMBuffer();
  void HF_CopyBRAMBuffer(unsigned long* dst, unsigned long bytes, unsigned long byte_address, bool set_count);
  void HF_Reset();

  // ---- self tests ----
  void FPGARegisterTest();
  void FPGATest_BRAM();

  // Registers the engine's callers use directly.
  uintptr_t GangPortAddr() const { return m_gang_port; }
  uintptr_t SinglePortAddr() const { return m_single_port; }
  uintptr_t CompareDataAddr() const { return m_cmp_data_reg; }
  uintptr_t DataSourceRegAddr() const { return m_data_source_reg; }
  uintptr_t CompareSourceRegAddr() const { return m_compare_source_reg; }
  u16 Version() const { return m_version; }

 private:
  [[noreturn]] void Raise(u32 code, u16 line, const char* text);
  bool IsAccelerated() const { return m_version == 0xF110 || m_version == 0xF111; }
  bool IsHyperFlowFpga() const { return m_version == 0xF112; }
  uintptr_t SecondBuffer() const;
  void SetStartAddress(unsigned long word_address, bool second);
  void SetLoadCount(int pages, u32 extra);
  template <typename T>
  u16 CompareWords(const T* buf, unsigned long n);
  template <typename T>
  u16 CompareCounting(const T* buf, unsigned long n, u16 busBits, int allowed, unsigned long* first_over);
  bool WaitEngine(u32 polls, u32& ctl);
  u32 EngineFailure(u32 ctl, const char* who);
  void PulseEngineReset();

  uintptr_t m_single_port = 0;
  uintptr_t m_gang_port = 0;
  uintptr_t m_cmp_data_reg = 0;
  uintptr_t m_ctrl_reg = 0;  // register 4 (32)
  uintptr_t m_addr_reg[4] = {};
  uintptr_t m_data_reg[4] = {};
  uintptr_t m_reg7 = 0, m_reg26 = 0, m_reg21 = 0, m_reg8 = 0, m_reg9 = 0, m_reg5 = 0;
  uintptr_t m_ext_pin_reg = 0;
  uintptr_t m_FPGA_BRAM_p = 0;
  uintptr_t m_addr_ram = 0;
  uintptr_t m_FPGA_BRAM3_p = 0;
  uintptr_t m_sm_ctrl_reg = 0, m_sm_count_reg = 0, m_sm_start_addr_reg = 0;
  uintptr_t m_sm_switch_reg[3] = {};
  uintptr_t m_sm_pin_cfg_reg = 0, m_sm_comp_q_reg = 0, m_sm_biterr_reg = 0, m_sm_busywait_reg = 0;
  uintptr_t m_ms_column_reg = 0;
  uintptr_t m_ms_ctrl_reg = 0, m_ms_count_reg = 0, m_ms_count2_reg = 0, m_ms_ram_addr_reg = 0, m_ms_ram = 0;
  uintptr_t m_data_source_reg = 0, m_compare_source_reg = 0;
  u32 m_data_mask = 0;
  u32 m_second_offset = 0;  // start-address register field of the second buffer
  u32 m_second_column = 0;  // mass-storage column of the second buffer
  u32 m_pin_switch_mask = 0;
  u32 m_pin_routing = 0;
  u32 m_bit_errors = 0;
  u32 m_ale_bit = 0, m_cle_bit = 0;
  FlashProgAPI* m_api = nullptr;
  PIN_NAME_E m_pin_ce = PIN_CE, m_pin_we = PIN_CE, m_pin_oe = PIN_CE, m_pin_ale = PIN_CE, m_pin_cle = PIN_CE;
  u16 m_version = 12;
  u8 m_revision = 0;
  u8 m_hf_revision = 0;
  u8 m_data_width = 8;
  bool m_legacy = false;
  bool m_speedup = false;
};
