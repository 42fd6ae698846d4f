// "BroadCom XOR Remapping" (ID 0x56). Settings: "QMP Partition N Start",
// "... End", "... Length" for N = 1 to 16, all required (Start 0xFFFFFFFF =
// slot unused), in window numbers. Needs a device of 128, 256 or 512 MiB of
// main area.
//
// The image's logical blocks are numbered in the window a Broadcom processor
// sees: with W = 0x1FC00000, B = main-area bytes of a block, T = B x blocks
// and O = 0x18000000 (T <= 128 MiB), 0x10000000 (T <= 256 MiB) or 0,
//   window number of device block b:  ((b B) XOR W - O) / B
//   device block of window number c:  ((c B + O) XOR W) / B
// (for 128 KiB blocks: c = b XOR 0x3E0, 0x7E0 or 0xFE0 for 128, 256 and 512
// MiB). On the device, per socket: slot N's image blocks Start to Start +
// Length - 1 take the successive window numbers from Start that are not
// window numbers of the socket's bad blocks, each written on the device block
// of its number; nothing else is written. The program map loses, by window
// number, every block outside the slots' data (gap rule, descending, 16
// commits). Shortage line "... on DUT%d "; no special mark.
#include <algorithm>
#include <cstdlib>

#include "LM_Phapi.h"
#include "PartitionSlotScheme.h"
#include "ose.h"

namespace {

struct Window {
  static constexpr u32 kXor = 0x1FC00000u;
  static constexpr u64 k128MiB = 0x08000000u;
  static constexpr u64 k256MiB = 0x10000000u;
  static constexpr u64 k512MiB = 0x20000000u;
  static constexpr u32 kOffset128 = 0x18000000u;
  static constexpr u32 kOffset256 = 0x10000000u;
};

}  // namespace

class BBMgr_RQ410_Broadcom : public PartitionSchemeOf<BBMgr_RQ410_Broadcom> {
 public:
  static constexpr const char* kFile = "..\\BBMgr_RQ410_Broadcom.cpp";

  using PartitionSchemeOf::PartitionSchemeOf;
  static SchemeLayout Layout() {
    return SixteenSlots(kFile, PartitionEngine::EXCL_GAP_RULE, PartitionEngine::WORD_DUT, MARK_GENERIC);
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    // Other sizes put the window's blocks past the device (64 MiB maps window
    // 0 to block 992 of 512) or beyond the window's reach.
    const u64 total = BlockBytes() * m_dev_blocks;
    if (total != Window::k128MiB && total != Window::k256MiB && total != Window::k512MiB)
      Fail(__LINE__, "Device size not supported by the XOR window: 128, 256 or 512 MiB of main area needed.");
    m_parts.ReadSettings();
    m_dwStartOffset = StartOffset();
    ose::dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", static_cast<int>(m_dev_blocks), m_dwStartOffset);
    m_parts.CutAndAllocate();
    const u64 bytes = (static_cast<u64>(m_blk_bad_max) + 1) * sizeof(u32);
    for (u32*& list : m_window_bad_list) {
      if (list != nullptr) continue;
      list = bytes <= 0xFFFFFFFFu ? static_cast<u32*>(m_prog_api_p->Malloc(static_cast<u32>(bytes))) : nullptr;
      if (list == nullptr) Fail(__LINE__, "No Enough Memory!");
    }
  }

  bool BadBlocksReadNotify() override {
    const bool r = BadBlockMgr::BadBlocksReadNotify();
    if (r || m_window_bad_list[0] == nullptr) return r;
    m_dwStartOffset = StartOffset();
    u32 counts[kSockets] = {};
    for (int d = 0; d < kSockets; ++d) {
      const BadBlkTable* listed = m_bad_blk_list[d];
      counts[d] = listed == nullptr ? 0 : std::min(m_bad_blk_listed[d], m_blk_bad_max + 1);
      for (u32 k = 0; k < counts[d]; ++k) m_window_bad_list[d][k] = WindowOf(listed[k].block);
      std::sort(m_window_bad_list[d], m_window_bad_list[d] + counts[d]);
    }
    m_parts.MapBlocksNumbered(m_window_bad_list, counts, &DeviceOf, this);
    return r;
  }

  int HasSpecialBBmark() override { return BadBlockMgr::HasSpecialBBmark(); }
  u16* GetSpecialBBmark() override { return BadBlockMgr::GetSpecialBBmark(); }

  ~BBMgr_RQ410_Broadcom() override {
    for (u32*& list : m_window_bad_list) {
      if (list != nullptr) m_prog_api_p->Free(list);
      list = nullptr;
    }
    ose::dbgwrite("BBMgr_RQ410_Broadcom: dtor\n");
  }

  u32* m_window_bad_list[kSockets] = {};
  u32 m_dwStartOffset = 0;

 private:
  [[noreturn]] void Fail(u16 line, const char* text) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, line, kFile, text);
    std::abort();  // a host whose report returns breaks its contract
  }

  u64 BlockBytes() const { return static_cast<u64>(m_mainarea_sz_bytes) * m_blk_pages; }

  u32 StartOffset() const {
    const u64 total = BlockBytes() * m_dev_blocks;
    if (total <= Window::k128MiB) return Window::kOffset128;
    if (total <= Window::k256MiB) return Window::kOffset256;
    return 0;
  }

  // Initialize admitted the device: the products fit 32 bits.
  u32 WindowOf(u32 b) const {
    const u32 bytes = static_cast<u32>(BlockBytes());
    return ((b * bytes ^ Window::kXor) - m_dwStartOffset) / bytes;
  }
  static u32 DeviceOf(const void* self, u32 c) {
    const auto* s = static_cast<const BBMgr_RQ410_Broadcom*>(self);
    const u32 bytes = static_cast<u32>(s->BlockBytes());
    return ((c * bytes + s->m_dwStartOffset) ^ Window::kXor) / bytes;
  }
};

BB_SCHEME_REGISTRATION("BroadCom XOR Remapping", BBMgr_RQ410_Broadcom::kFile, 0x56, BBMgr_RQ410_Broadcom::Construct);
