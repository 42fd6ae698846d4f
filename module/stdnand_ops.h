// Helpers shared by the operation units of StdNand (erase, program, verify,
// read, bad-block marking).
#pragma once

#include "FlashProgAPI.h"
#include "stdnand.h"
#include "types.h"

// A host buffer that goes back to the host when it leaves scope, also when
// an error report unwinds the operation. get() is NULL when the host had no
// memory.
class HostBuffer {
 public:
  HostBuffer(FlashProgAPI* api, u32 bytes) : api_(api) {
    if (bytes) allocate(bytes);
  }
  ~HostBuffer() { release(); }
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;

  void allocate(u32 bytes) {
    release();
    p_ = static_cast<u8*>(api_->Malloc(bytes));
  }
  u8* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  void release() {
    if (p_) api_->Free(p_);
    p_ = nullptr;
  }

  FlashProgAPI* api_;
  u8* p_ = nullptr;
};

// code when failed, else 0.
inline int FailureCode(bool failed, OP_RESULT_E code) { return failed ? static_cast<int>(code) : 0; }

template <class Fn>
int StdNand::ForEachEnabledBlock(u32 map, u32 first, u32 end, Fn&& fn) {
  int r = 0;
  for (u32 l = first; l < end && r == 0; ++l) {
    if (map != kEveryBlock && !m_flash_api_p->SectorEnableGet(map, HostSector(l))) continue;
    if (m_flash_api_p->SysEvtChk()) return OP_STOPPED;
    u32 physical[kSockets], device[kSockets], dies[kSockets];
    BlockNumTranslate(l, physical, device, dies);
    r = fn(l, physical, device, dies);
  }
  return r;
}

template <class Fn>
int StdNand::ForEachDie(const u32* dies, Fn&& fn) {
  int r = 0;
  for (u32 d = 0; d < Dies() && r == 0; ++d)
    if (CheckDieExist(d, dies) && SwitchToDie(d, dies)) r = fn();
  return r;
}
