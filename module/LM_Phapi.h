// Host services layer: the registered host API, the FPGA registers the module
// needs, board detection and FPGA wait states, socket masks and modes, the
// last failure per socket, error reports, event-log lines and the object pool.
//
// One instance, theLM_Phapi. Services that need the host or the registers
// initialise the layer on first use once a host API is registered. Before a
// host is registered, error reports go to the debug channel and return; the
// service that raised one then returns without going on (AlignedBufGet gives
// NULL, out-of-range reads read nothing) and register services return 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "AlgorithmTypes.h"
#include "FlashProgAPI.h"
#include "types.h"

enum ALG_ERROR_E : u32 {
  ALG_ERR_POOL_FULL = 31,
  ALG_ERR_ASSERT = 32,
  ALG_ERR_NOT_IMPLEMENTED = 33,
  ALG_ERR_BOARD_TYPE = 37,
  ALG_ERR_RANGE = 39,
  ALG_ERR_DEVICE = 40,
  ALG_ERR_IMAGE_SIZE = 41,
  ALG_ERR_WORKSPACE = 545,
  ALG_ERR_SETUP = 552,
  ALG_ERR_ALGORITHM = 553,
  ALG_ERR_STREAM_SEEK = 689,
};

constexpr int MAX_SOCKET_NUM = 4;

class LM_Phapi {
 public:
  struct FailStatus {
    u32 op;  // AlgorithmTypes::DEV_OP_E of the last failure, NONE = none
    u64 addr;
  };

  // Object pool: 14 live elements at most, released last in first out. The
  // pool was sized for 32-bit objects; it grows with the pointer size, and
  // elements are aligned for any object.
  static constexpr u32 kPoolElements = 14;
  static constexpr size_t kPoolGranule = alignof(std::max_align_t);
  static constexpr size_t kPoolBytes = 14336 * sizeof(void*) / 4;
  static constexpr int kMaxInitCallbacks = 10;
  static constexpr size_t kFcPrintfBytes = 1000;
  static constexpr size_t kEventLogPieceChars = 85;

  constexpr LM_Phapi() = default;

  void Initialize();
  void LMRegisterAPI(FlashProgAPI* api);

  void SetFPGAAccessWS(int ws);
  void SetNandLegacyMode(bool on);
  void EnableHWByteSwap(bool on);
  void EnableAddressShift(bool on);
  void Set32BitAddressShift(int mode);
  void SetGNGWSBit(bool on);
  void ScopePinSet(bool on);
  u16 FPGAVerGet();

  u16 ActiveDUTMaskGet();
  u16 ActiveSocketMaskGet();
  bool ActiveReadDUTGet(u16* dut);
  bool ActiveReadSocketGet(u16* socket);
  void SetGangSktMode(u16 mask);
  void SetSingleSktMode(u16 dut);
  void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq);
  uintptr_t SingleSktBaseAddrGet();
  uintptr_t GangSktBaseAddrGet();

  void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, u8 dutMask, u64 addr);
  void SocketFailStatusGet(int dut, AlgorithmTypes::DEV_OP_E& op, u64& addr);
  void SocketFailStatusClear();

  // With a registered host this does not return.
  void ExceptionThrow(u32 code, u16 line, const char* file, const char* msg);
  void InitCallbackSet(void (*fn)());

  void* AlignedBufGet(u32 size);
  void AlignedBufFree(void* p);

  u32 ClockMS();

  // Initialises on first use; false while no host is registered.
  bool Ready();

  static u8 m_initialized;
  static FlashProgAPI* m_flashapi_p;
  static const char* const SFDebugMsg;

  static void (*InitializeCallBacks[kMaxInitCallbacks])();
  static int nNumInitCB;

  alignas(std::max_align_t) static u8 PsHeapBuff[kPoolBytes];
  static u8* pPsElements[kPoolElements + 1];
  static u32 pPSCurPtrNum;

  u32 m_default_ws = 8;
  u32 m_board_type = 0;
  uintptr_t m_dut_ctl_reg = 0;   // register 6
  uintptr_t m_mode_reg = 0;      // register 5
  uintptr_t m_osc_ctl_reg = 0;   // register 8 (32)
  uintptr_t m_osc_freq_reg = 0;  // register 21 (32)
  uintptr_t m_nand_mode_reg = 0; // register 26
  uintptr_t m_version_reg = 0;   // register 12 (32)
  uintptr_t m_scope_reg = 0;
  uintptr_t m_single_skt_addr = 0;
  uintptr_t m_gang_skt_addr = 0;
  uintptr_t m_cmp_data_addr = 0;
  uintptr_t m_cmp_mask_addr = 0;
  u8 m_debug_to_log = 0;
  FailStatus m_fail_status[MAX_SOCKET_NUM] = {};

 private:
  u32 m_clock_last_us = 0;
  u32 m_clock_wrap_ms = 0;
};

extern LM_Phapi theLM_Phapi;

extern "C" {
u16 ActiveSocketMaskGet();
u16 ActiveDUTMaskGet();
void ScopePinSet(bool on);
uintptr_t SingleSktBaseAddrGet();
uintptr_t GangSktBaseAddrGet();
int SysEvtChk();
// Error report; with a registered host it does not return.
void ExcErrorMsg(u32 code, u16 line, const char* file, const char* msg);
void Post2EvtLog(const char* text);
int fc_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void AddMallocInfo(void* p, int line, const char* file);
void RemoveMallocInfo(void* p);
void DumpMallocInfo();
}
