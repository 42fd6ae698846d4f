// Helpers shared by the operation units of StdNand (erase, program, verify,
// read, bad-block marking).
#pragma once

#include "FlashProgAPI.h"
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
