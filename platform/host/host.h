// Host firmware stand-in: the FlashProgAPI object the module receives in
// signal 3, with the behaviour the module's code relies on, configuration for
// tests and jobs, and records of everything the module asked for.
//
// The host drives the stand-in hardware only through HostHardware (below) and
// the bus; register 6 (socket states) is read and written through the bus at
// the hardware's address for it.
//
// Slot behaviour:
//  - settings: by exact name, numbers and texts kept apart; absent = false
//    with the value untouched;
//  - ExceptionThrow records the report and throws HostError;
//  - MisCompare records the report, takes the sockets of mask bits 0-3 out of
//    the job (register 6 bits cleared; SocketStateSet(1) cannot bring them
//    back) and answers whether any socket of the job is left;
//  - SectorEnableGet sees SectorEnableSet at once; SectorTableUpdate applies
//    the sets to the maps that sectorEnabled() reports; all blocks are enabled
//    until set otherwise; every SectorEnableSet is recorded in call order
//    (any op, even one with no map) and every SectorTableUpdate counted;
//    the blocks SectorEnableGet asks about are recorded (enableAsked),
//    which tells a host the blocks an operation took, and told to the
//    onEnableAsked listener in call order;
//  - WorkSpaceGet gives the work space of setWorkSpaceSize (none until set),
//    zero-filled when set;
//  - SpecialFeatureGet/SpecialFeatureStrGet record every name asked for,
//    found or not (settingsAsked);
//  - Malloc gives uncleared memory (filled with 0xA5), NULL when injected;
//  - ImageBufGet copies image bytes at a byte offset into *buffer and returns
//    the count copied (short at the end of the image or when injected);
//  - SysEvtChk answers 1 from the configured poll on;
//  - DelayUs/DelayMs advance the kernel's virtual clock; the hardware hears of
//    every delay (the kernel's own delay included) through elapsed();
//  - MassStorageCtrl runs a stream over the image, positions in 512-byte
//    units: 1 query (state, position), 3 seek (refused past the image end or
//    when injected), 2 advance (the module tells the position it reached).
//    The host feeds the FPGA's page RAM from its position: at the first query
//    and after every seek or advance the current 8 KiB half holds the 16
//    units from there (HostHardware::streamSeek).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "FlashProgAPI.h"

namespace host {

// One error report of the module (ExceptionThrow).
struct ErrorReport {
  u32 code = 0;
  u16 line = 0;
  std::string file;
  std::string message;
  bool hasMessage = false;
};

struct HostError : std::runtime_error {
  explicit HostError(const ErrorReport& r);
  ErrorReport report;
};

// One MassStorageCtrl call: command and the position passed (units).
struct StreamCall {
  u32 command;
  u64 position;
  int result;
};

struct MisCompareReport {
  AlgorithmTypes::DEV_OP_E op;
  u8 mask;
  u32 address;
  u16 data;
  size_t logLines = 0;  // event-log lines posted before this report
};

// One SectorEnableSet call of the module, in call order.
struct SectorEnableCall {
  u32 op;  // 0 erase, 1 program
  u32 block;
  bool enable;
  bool operator==(const SectorEnableCall& o) const { return op == o.op && block == o.block && enable == o.enable; }
};

// A call that drives the hardware, in call order, with the virtual time.
struct HwCall {
  enum Kind { Supply1, Supply2, Supply3, Pin, PinMode, CtrlPins, Outputs, BusTiming, ScanMode };
  Kind kind;
  u32 a = 0, b = 0, c = 0, d = 0, e = 0;  // the slot's arguments in order
  u32 atUs = 0;
};

// What the host needs of the stand-in hardware. Register addresses are bus
// addresses; 0 means the FPGA has no such register. The other hooks are told
// of the host slot's call after it was recorded; defaults ignore it.
class HostHardware {
 public:
  virtual ~HostHardware() = default;
  virtual uintptr_t regAddr(u32 id) = 0;   // slot 52
  virtual uintptr_t baseAddr() = 0;        // slot 13
  virtual uintptr_t gangPort() = 0;        // slot 14: writes all sockets; read = mismatch mask
  virtual uintptr_t compareDataAddr() = 0; // slot 15
  virtual uintptr_t compareMaskAddr() = 0; // slot 16
  virtual uintptr_t singlePort() = 0;      // slot 19: reads the selected socket
  virtual void supplySet(int /*n 1-3*/, u16 /*value, 0 = off*/, bool /*last*/) {}
  virtual void pinSet(PIN_NAME_E, PIN_LEVEL_E) {}
  virtual void pinModeSet(u32 /*pin*/, u32 /*mode*/, u32 /*level*/) {}
  virtual void ctrlPinsSet(u32 /*count*/, const PIN_NAME_E* /*four pins*/) {}
  virtual void outputsEnable(bool) {}
  virtual void busTimingSet(u32) {}
  virtual void scanModeSet(u32) {}
  // Virtual time has passed (host delays and the kernel's delay).
  virtual void elapsed(u32 /*us*/) {}
  // The host wrote new socket states into register 6 (bit i = socket index i).
  virtual void socketsChanged(u8 /*activeIndexMask*/) {}
  // The host's stream is now at this byte position (first use, seek or
  // advance): the hardware preloads its current half from there. The
  // stream's bytes are Host::imageRead.
  virtual void streamSeek(u64 /*bytePosition*/) {}
};

// Plain register storage mapped on the bus, for tests that run without the
// FPGA stand-in. Register 12 reads as a standard FPGA (version 0x000A).
//  - B (slot 13, register 4's page) = 0xFA400000, register 4 at B + 0x40, the
//    engine registers and block RAMs at their offsets from B;
//  - the other registers at 0xFA420100 + 4 * ID, the scope register at
//    0xFA42000C, the ports at 0xFA420200 (gang), 0x204 (single), 0x208
//    (expected value), 0x20C (compare mask);
//  - the mass-storage registers and page RAM at 0xFA800000-0xFA82FFFF.
class PlainHardware : public HostHardware {
 public:
  static constexpr uintptr_t kBankBase = 0xFA400000;
  static constexpr uintptr_t kRegPage = 0xFA420000;
  static constexpr u32 kStandardVersion = 0x0000000A;

  PlainHardware();
  ~PlainHardware() override;

  uintptr_t regAddr(u32 id) override;
  uintptr_t baseAddr() override { return kBankBase; }
  uintptr_t gangPort() override { return kRegPage + 0x200; }
  uintptr_t compareDataAddr() override { return kRegPage + 0x208; }
  uintptr_t compareMaskAddr() override { return kRegPage + 0x20C; }
  uintptr_t singlePort() override { return kRegPage + 0x204; }

 private:
  struct Storage;
  std::unique_ptr<Storage> storage_;
};

class Host final : public FlashProgAPI {
 public:
  // With plain register storage of its own.
  Host();
  explicit Host(HostHardware& hw);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ---- configuration ----
  void setSetting(const std::string& name, u32 value);
  void setText(const std::string& name, const std::string& text);
  void removeSetting(const std::string& name);
  void setImage(std::vector<u8> bytes);
  // Reads the image from the file by offset as the module asks; false when it
  // cannot be opened.
  bool setImageFile(const std::string& path);
  // The image is size bytes that read copies from an offset (up to n bytes,
  // returning the count); for images the host makes rather than holds.
  using ImageReader = std::function<size_t(u64 offset, void* dst, size_t n)>;
  void setImageSource(u64 size, ImageReader read);
  u64 imageSize() const;
  // Copies up to n image bytes at offset; returns the count.
  size_t imageRead(u64 offset, void* dst, size_t n);
  void setInfoString(u32 index, const std::string& text);  // 18 defaults to the image size
  void setOption(u32 index, int value);
  void setJobType(int type) { jobType_ = type; }
  void setCurrentOp(u32 op) { currentOp_ = op; }
  // Sockets taking part in the job (bit i = socket index i, socket 4 - i):
  // written into register 6 bits 12-15; clears the failed sockets.
  void setJobSockets(u8 indexMask);
  void setWorkSpaceSize(u32 bytes);
  void setPinAvailable(u32 pin, bool available);
  // SysEvtChk answers 1 from its n-th call on (1 = the next); 0 = never.
  void stopAfterPolls(int n);
  // The n-th Malloc from now returns NULL (1 = the next); 0 = never.
  void failMallocAt(int n);
  // The n-th ImageBufGet from now copies one byte less than it could.
  void shortImageReadAt(int n);
  // MisCompare leaves the sockets in the job.
  void keepSocketsOnMisCompare(bool keep) { keepSockets_ = keep; }
  // MisCompare answers this instead of whether a socket is left.
  void forceMisCompareAnswer(std::optional<bool> answer) { forcedAnswer_ = answer; }
  void refuseStreamSeek(bool refuse) { refuseSeek_ = refuse; }
  // The state word a stream query answers (1 = ready).
  void setStreamState(u64 state) { streamState_ = state; }
  // Called at every SysEvtChk (the module polls once per block).
  void onPoll(std::function<void()> listener) { pollListener_ = std::move(listener); }
  // Called at every SectorEnableGet (op, block) of the module.
  void onEnableAsked(std::function<void(u32, u32)> listener) { enableListener_ = std::move(listener); }

  // ---- records ----
  const std::vector<std::string>& eventLog() const { return eventLog_; }
  const std::vector<ErrorReport>& errors() const { return errors_; }
  const std::vector<MisCompareReport>& misCompares() const { return misCompares_; }
  const std::vector<HwCall>& hardwareCalls() const { return hwCalls_; }
  const std::vector<SectorEnableCall>& sectorEnableCalls() const { return sectorEnableCalls_; }
  u32 sectorTableUpdates() const { return sectorTableUpdates_; }
  u8 jobSockets() const { return jobSockets_; }
  u8 failedSockets() const { return failed_; }
  // Register 6 bits 12-15.
  u8 activeSockets() const;
  // The applied maps (op 0 erase, 1 program).
  bool sectorEnabled(u32 op, u32 block) const;
  void setSectorEnabled(u32 op, u32 block, bool enable);
  size_t liveAllocations() const { return allocations_.size(); }
  int badFrees() const { return badFrees_; }
  int polls() const { return polls_; }
  u64 streamPosition() const { return streamUnits_; }
  const std::vector<StreamCall>& streamCalls() const { return streamCalls_; }
  // Names the module asked for through SpecialFeatureGet/SpecialFeatureStrGet.
  const std::set<std::string>& settingsAsked() const { return settingsAsked_; }
  // Whether SectorEnableGet(op, block) was called since clearEnableAsked().
  bool enableAsked(u32 op, u32 block) const { return op < 2 && enableAsked_[op].count(block) != 0; }
  void clearEnableAsked() {
    enableAsked_[0].clear();
    enableAsked_[1].clear();
  }
  HostHardware& hardware() { return hw_; }

  // ---- FlashProgAPI ----
  void Supply1Set(u16 value, bool last) override;
  void Supply2Set(u16 value, bool last) override;
  void Supply3Set(u16 value, bool last) override;
  void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u32 a, u32 b) override;
  int SysEvtChk() override;
  void PinModeSet(u32 pin, u32 mode, u32 level) override;
  void DelayUs(u32 us) override;
  void DelayMs(u32 ms) override;
  uintptr_t BaseAddrGet() override;
  uintptr_t GangSktBaseAddrGet() override;
  uintptr_t CompareDataAddrGet() override;
  uintptr_t CompareMaskAddrGet() override;
  const char* InfoStringGet(u32 index) override;
  int OptionGet(u32 index) override;
  uintptr_t SingleSktBaseAddrGet() override;
  void CtrlPinsSet(u32 count, PIN_NAME_E p0, PIN_NAME_E p1, PIN_NAME_E p2, PIN_NAME_E p3) override;
  bool MisCompare(AlgorithmTypes::DEV_OP_E op, u8 dutMask, u32 address, u16 data) override;
  bool SectorEnableGet(u32 op, u32 block) override;
  void SectorEnableSet(u32 op, u32 block, bool enable) override;
  void BusTimingSet(u32 timing) override;
  void* Malloc(u32 bytes) override;
  void Free(void* p) override;
  bool SpecialFeatureGet(const char* name, u32* value) override;
  bool SpecialFeatureStrGet(const char* name, char** text) override;
  void EventLogPost(const char* line) override;
  bool PinAvailable(u32 pin) override;
  [[noreturn]] void ExceptionThrow(u32 code, u16 line, const char* file, const char* message) override;
  void SocketStateSet(u32 state, u32 socket) override;
  u32* CurrentOpGet() override;
  int SocketStateGet(u16 socket) override;
  u32 WorkSpaceGet(void** p) override;
  u32 ImageBufGet(u32 offset, void** buffer, u32 length) override;
  uintptr_t FPGARegAddrGet(u32 regId) override;
  void ScanModeSet(u32 mode) override;
  void OutputsEnable(bool on) override;
  void SectorTableUpdate() override;
  int JobTypeGet() override;
  int MassStorageCtrl(u32 command, u64* state, u64* position, u64* extra) override;

  static constexpr u32 kSocketOn = 1;
  static constexpr u32 kSocketOff = 4;
  static constexpr u32 kStreamUnitBytes = 512;

 private:
  void attach();
  void record(HwCall::Kind kind, u32 a = 0, u32 b = 0, u32 c = 0, u32 d = 0, u32 e = 0);
  u16 dutCtrl() const;
  void setDutCtrlMask(u8 indexMask);

  std::unique_ptr<PlainHardware> ownHw_;
  HostHardware& hw_;

  std::map<std::string, u32> settings_;
  std::map<std::string, std::string> texts_;
  std::map<u32, std::string> infoStrings_;
  std::string infoScratch_;
  std::map<u32, int> options_;
  std::vector<u8> image_;
  std::string imagePath_;
  FILE* imageFile_ = nullptr;
  u64 imageFileSize_ = 0;
  ImageReader imageReader_;
  u64 imageReaderSize_ = 0;

  int jobType_ = 1;
  u32 currentOp_ = 3;
  u8 jobSockets_ = 0xF;
  u8 failed_ = 0;
  bool keepSockets_ = false;
  std::optional<bool> forcedAnswer_;

  std::unordered_map<u32, bool> pending_[2];
  std::vector<SectorEnableCall> sectorEnableCalls_;
  u32 sectorTableUpdates_ = 0;
  std::unordered_set<u32> disabled_[2];
  std::unordered_set<u32> enableAsked_[2];
  std::set<std::string> settingsAsked_;

  std::unordered_set<void*> allocations_;
  int badFrees_ = 0;
  int mallocFailIn_ = 0;
  int shortReadIn_ = 0;

  std::vector<u8> workSpace_;
  std::unordered_set<u32> unavailablePins_;
  int stopAfter_ = 0;
  int polls_ = 0;
  u64 streamUnits_ = 0;
  u64 streamState_ = 1;
  bool streamPrimed_ = false;
  bool refuseSeek_ = false;
  std::vector<StreamCall> streamCalls_;

  std::vector<std::string> eventLog_;
  std::function<void()> pollListener_;
  std::function<void(u32, u32)> enableListener_;
  std::vector<ErrorReport> errors_;
  std::vector<MisCompareReport> misCompares_;
  std::vector<HwCall> hwCalls_;
};

}  // namespace host
