// "Multiple Parition Skip for MLC" (ID 0x99): the Qualcomm partition scheme
// that leaves blank pages unwritten. Settings "QMP Partition N Start", "...
// End", "... Length" (N 1-16, required), and "Special BB Mark Valid", "Bad
// Block Marker Offset", "Bad Block Mark Masks". On the device: per socket,
// each slot's image blocks on the slot's good blocks from Start on, except
// that a page whose image bytes (main and spare) are all 0xFF is not
// programmed on any socket and stays erased. Mark list of 64 entries from
// the mark settings, always used.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "PartitionSlotScheme.h"
#include "ose.h"

namespace {
const char kFile[] = "..\\BBMgr_SkipMPF_MLC.cpp";
constexpr u32 kOpProgram = 3;  // the host's current operation while programming
}

class BBMgr_SkipMPF_MLC : public PartitionSchemeOf<BBMgr_SkipMPF_MLC> {
 public:
  using PartitionSchemeOf::PartitionSchemeOf;
  static SchemeLayout Layout() {
    return SixteenSlots(kFile, PartitionEngine::EXCL_GAP_RULE, PartitionEngine::WORD_DUT, MARK_SETTINGS_64);
  }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override {
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    const u32* op = m_prog_api_p->CurrentOpGet();
    if (op == nullptr || *op != kOpProgram || std::memcmp(data[0], m_blank_page, m_page_sz_bytes) != 0) return;
    for (int i = 0; i < kSockets; ++i) data[i] = nullptr;
    char line[64];
    std::snprintf(line, sizeof line, "Page Skip on Blk = %d, Page = %d\n", static_cast<int>(blk),
                  static_cast<int>(pg));
    ose::dbgwrite(line);
  }
  ~BBMgr_SkipMPF_MLC() override {
    ose::dbgwrite("BBMgr_SkipMPF_MLC: dtor\n");
    ose::heap_free(m_blank_page);
  }

 private:
  u8* BlankPage() {
    u8* page = static_cast<u8*>(ose::heap_alloc(m_page_sz_bytes));
    if (page == nullptr) m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, "No Enough Memory!");
    std::memset(page, 0xFF, m_page_sz_bytes);
    return page;
  }

  u8* m_blank_page = BlankPage();
};

BB_SCHEME_REGISTRATION("Multiple Parition Skip for MLC", kFile, 0x99, BBMgr_SkipMPF_MLC::Construct);
