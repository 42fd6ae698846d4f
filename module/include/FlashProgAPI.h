// The host firmware's programming API as the module sees it: one object, one
// virtual table; the module calls slot n with the object first. Declarations
// are in slot order. Slots the module never calls are placeholders that keep
// the order; the host's implementation gives them no meaning.
//
// Contract of the slots the module calls:
//  - SpecialFeatureGet/StrGet: settings by exact display name; false = absent,
//    *value / *text untouched. Texts stay owned by the host.
//  - ExceptionThrow: records (code, line, file, message or NULL) and never
//    returns; it unwinds through the caller's frames.
//  - MisCompare: reports a failure for the sockets in bits 0-3 of the mask
//    (bit 3 = socket 1); false = no socket left, the operation stops.
//  - SectorEnableGet sees enables set by SectorEnableSet even before
//    SectorTableUpdate applies them.
//  - Malloc returns NULL on failure.
//  - ImageBufGet copies up to length bytes of the image at a byte offset into
//    the buffer *buffer points at and returns the bytes copied.
//  - MassStorageCtrl positions are in 512-byte units; 0 = failure.
//  - Addresses (slots 13-16, 19, 52) are bus addresses for the bus layer.
#pragma once

#include <cstdint>

#include "AlgorithmTypes.h"
#include "types.h"

class ProgAPI {
 public:
  virtual void Reserved0() {}  // slot 0
  virtual void Reserved1() {}  // slot 1

 protected:
  ~ProgAPI() = default;
};

class FlashProgAPI : public ProgAPI {
 public:
  virtual void Supply1Set(u16 value, bool last) = 0;  // 2
  virtual void Supply2Set(u16 value, bool last) = 0;  // 3
  virtual void Supply3Set(u16 value, bool last) = 0;  // 4
  virtual void Reserved5() {}
  virtual void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u32 a, u32 b) = 0;  // 6
  virtual int SysEvtChk() = 0;                                              // 7
  virtual void Reserved8() {}
  virtual void Reserved9() {}
  virtual void PinModeSet(u32 pin, u32 mode, u32 level) = 0;  // 10
  virtual void DelayUs(u32 us) = 0;                           // 11
  virtual void DelayMs(u32 ms) = 0;                           // 12
  virtual uintptr_t BaseAddrGet() = 0;                        // 13
  virtual uintptr_t GangSktBaseAddrGet() = 0;                 // 14
  virtual uintptr_t CompareDataAddrGet() = 0;                 // 15
  virtual uintptr_t CompareMaskAddrGet() = 0;                 // 16
  virtual const char* InfoStringGet(u32 index) = 0;           // 17
  virtual int OptionGet(u32 index) = 0;                       // 18
  virtual uintptr_t SingleSktBaseAddrGet() = 0;               // 19
  virtual void CtrlPinsSet(u32 count, PIN_NAME_E p0, PIN_NAME_E p1, PIN_NAME_E p2,
                           PIN_NAME_E p3) = 0;  // 20
  virtual bool MisCompare(AlgorithmTypes::DEV_OP_E op, u8 dutMask, u32 address,
                          u16 data) = 0;  // 21
  virtual void Reserved22() {}
  virtual void Reserved23() {}
  virtual bool SectorEnableGet(u32 op, u32 block) = 0;               // 24
  virtual void SectorEnableSet(u32 op, u32 block, bool enable) = 0;  // 25
  virtual void BusTimingSet(u32 timing) = 0;                         // 26
  virtual void Reserved27() {}
  virtual void* Malloc(u32 bytes) = 0;                                       // 28
  virtual void Free(void* p) = 0;                                            // 29
  virtual bool SpecialFeatureGet(const char* name, u32* value) = 0;          // 30
  virtual bool SpecialFeatureStrGet(const char* name, char** text) = 0;      // 31
  virtual void EventLogPost(const char* line) = 0;                           // 32
  virtual bool PinAvailable(u32 pin) = 0;                                    // 33
  [[noreturn]] virtual void ExceptionThrow(u32 code, u16 line, const char* file,
                                           const char* message) = 0;  // 34
  virtual void SocketStateSet(u32 state, u32 socket) = 0;              // 35
  virtual void Reserved36() {}
  virtual u32* CurrentOpGet() = 0;          // 37
  virtual int SocketStateGet(u16 socket) = 0;  // 38
  virtual void Reserved39() {}
  virtual void Reserved40() {}
  virtual u32 WorkSpaceGet(void** p) = 0;                          // 41
  virtual u32 ImageBufGet(u32 offset, void** buffer, u32 length) = 0;  // 42
  virtual void Reserved43() {}
  virtual void Reserved44() {}
  virtual void Reserved45() {}
  virtual void Reserved46() {}
  virtual void Reserved47() {}
  virtual void Reserved48() {}
  virtual void Reserved49() {}
  virtual void Reserved50() {}
  virtual void Reserved51() {}
  virtual uintptr_t FPGARegAddrGet(u32 regId) = 0;  // 52
  virtual void Reserved53() {}
  virtual void Reserved54() {}
  virtual void Reserved55() {}
  virtual void Reserved56() {}
  virtual void Reserved57() {}
  virtual void Reserved58() {}
  virtual void ScanModeSet(u32 mode) = 0;     // 59
  virtual void OutputsEnable(bool on) = 0;    // 60
  virtual void Reserved61() {}
  virtual void SectorTableUpdate() = 0;       // 62
  virtual void Reserved63() {}
  virtual void Reserved64() {}
  virtual void Reserved65() {}
  virtual void Reserved66() {}
  virtual void Reserved67() {}
  virtual void Reserved68() {}
  virtual int JobTypeGet() = 0;  // 69
  virtual void Reserved70() {}
  virtual void Reserved71() {}
  virtual void Reserved72() {}
  virtual void Reserved73() {}
  virtual void Reserved74() {}
  virtual void Reserved75() {}
  virtual void Reserved76() {}
  virtual void Reserved77() {}
  virtual void Reserved78() {}
  virtual void Reserved79() {}
  virtual void Reserved80() {}
  virtual void Reserved81() {}
  virtual void Reserved82() {}
  virtual void Reserved83() {}
  virtual void Reserved84() {}
  virtual void Reserved85() {}
  virtual int MassStorageCtrl(u32 command, u64* state, u64* position, u64* extra) = 0;  // 86

 protected:
  ~FlashProgAPI() = default;
};
