// StdNand: the Hyper-Flow path of program and verify. The host streams the
// image from its mass storage into the FPGA's page RAM (two 8 KiB halves in
// a 0x4800-byte RAM, loaded in 512-byte units, wrapping) and the page engine
// programs or compares each page straight from there: the image never
// passes through host memory.
//
// The stream runs one page ahead of the engine; the engine's result for a
// page is collected while the next page is set up, and the two address sets
// alternate. A run whose start position differs from the previous run's (a
// new-position run, normally the program run) consumes its whole window's
// stream whatever happens, so that the host sees the stream it sent used up;
// a run at the previous position (the verify after a program) stops at the
// first failure that leaves no socket.
//
// Stream positions are bytes here and 512-byte units at the host.
#include <cstdio>
#include <cstring>

#include "FpgaRegs.h"
#include "LM_Phapi.h"
#include "stdnand.h"
#include "stdnand_ops.h"

namespace {

constexpr u32 kUnitBytes = 512;
constexpr int kHalfBytes = 8192;
constexpr int kDefaultUnits = 16;
constexpr u8 kProbeFill = 0xDE;
constexpr u32 kProbeLimit = 8;
constexpr u32 kMsQuery = 1;
constexpr u32 kMsAdvance = 2;
constexpr u32 kMsSeek = 3;

}  // namespace

// Accounting of one run: bytes loaded into the page RAM and bytes required
// so far (signed, as the fill level is compared with what was loaded), the
// units loaded, the window pages whose bytes are loaded and those that have
// gone through (to the engine or passed by), and the page-RAM position of
// the next page.
struct StdNand::HfRun {
  int loaded = 0;
  int fill = 0;
  int units = 0;
  int unitsLoaded = 0;
  unsigned long ram = 0;
  u32 filledPages = 0;
  u32 pages = 0;
  bool fresh = false;
  AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::PROGRAM;
};

int StdNand::HF_Seek(unsigned long long position, int& loaded, int& fill, int& units, unsigned long& ram_position) {
  (void)units;
  NANDHardwareAPI* hw = m_nand_api_p;
  hw->SD_MassStorageWaitDone();
  u64 state = 0, current = 0, extra = 0;
  if (!m_flash_api_p->MassStorageCtrl(kMsQuery, &state, &current, &extra) || state != 1)
    Fail(ALG_ERR_SETUP, __LINE__, nullptr);
  // The host counts in units; a position inside a unit cannot be sought.
  if (position % kUnitBytes) Fail(ALG_ERR_STREAM_SEEK, __LINE__, nullptr);
  u64 target = position / kUnitBytes;
  if (current != target) {
    fc_printf("StdNand::PV_HF: runnning Seek\n");
    state = 1;
    extra = 0;
    if (!m_flash_api_p->MassStorageCtrl(kMsSeek, &state, &target, &extra)) Fail(ALG_ERR_STREAM_SEEK, __LINE__, nullptr);
  }
  // The host has loaded the current half from the position.
  if (hw->HF_MassStorageGetCurrentBRAMBuffer()) {
    loaded = 2 * kHalfBytes;
    fill = kHalfBytes;
    ram_position = kHalfBytes;
  } else {
    loaded = kHalfBytes;
    fill = 0;
    ram_position = 0;
  }
  hw->SD_MassStorageWaitDone();
  hw->HF_MassStorageSetAddrWrapMode(true);
  hw->HF_MassStorageSetBRAMAddr(static_cast<unsigned long>(loaded));
  return 1;
}

// The bytes of the window's next page go into the page RAM.
void StdNand::HfFillStep(HfRun& run) {
  run.fill += static_cast<int>(m_PageBytes);
  ++run.filledPages;
  if (run.loaded >= run.fill) return;
  run.units = (run.fill - run.loaded + static_cast<int>(kUnitBytes) - 1) / static_cast<int>(kUnitBytes);
  if (run.units < 1) Fail(ALG_ERR_ASSERT, __LINE__, "assert failed: nNumPages_MS > 0");
  m_nand_api_p->SD_MassStorageWaitDone();
  m_nand_api_p->SD_MassStorageLoad(run.units);
  run.loaded += static_cast<int>(kUnitBytes) * run.units;
  run.unitsLoaded += run.units;
}

void StdNand::HfFillTo(HfRun& run, u32 pages) {
  while (run.filledPages < pages) HfFillStep(run);
}

void StdNand::HfNextPage(HfRun& run) {
  run.ram = (run.ram + m_PageBytes) % fpgareg::kMsPageRamBytes;
  ++run.pages;
}

// Passes the window's pages up to page `to` through the page RAM without
// the engine: loaded and copied out, so that the stream is used up.
void StdNand::HfConsume(HfRun& run, ImagePageInfo& impi, u32 to) {
  if (run.pages >= to) return;
  const uintptr_t beg = reinterpret_cast<uintptr_t>(impi.beg_data_p);
  const uintptr_t end = reinterpret_cast<uintptr_t>(impi.end_data_p);
  // The copy lands in the window: it must hold a page.
  if (!impi.beg_data_p || end < beg || end - beg + 1 < m_PageBytes)
    Fail(ALG_ERR_ASSERT, __LINE__, "assert failed: impi.end_data_p - impi.beg_data_p + 1 >= page bytes");
  while (run.pages < to) {
    HfFillTo(run, run.pages + 1);
    m_nand_api_p->HF_CopyBRAMBuffer(reinterpret_cast<unsigned long*>(impi.beg_data_p), m_PageBytes, run.ram, true);
    HfNextPage(run);
    if (run.pages % m_BlkPages == 0 && run.loaded != run.fill)
      Fail(ALG_ERR_ASSERT, __LINE__, "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS");
  }
}

// The engine's result of the page it ran last; false when a report left no
// socket.
bool StdNand::HfCollect(HfRun& run, u32 logical, u32 page, const char* what) {
  u16 r = m_nand_api_p->SM_VerData_GetResult();
  if (r && run.op == AlgorithmTypes::VERIFY) r = ProcessVerifyBitFail(logical, page, r, nullptr);
  if (r == 0) return true;
  fc_printf("%s @ blk %d, page %d\n", what, static_cast<int>(logical), static_cast<int>(page));
  const u8 mask = static_cast<u8>(r & 0x0F);
  if (mask == 0) return true;
  return m_flash_api_p->MisCompare(run.op, mask, DeviceAddrCompute(logical, page), 0);
}

// One page of a scheme that hands each socket its own data: written or
// compared through the gang port, the engine off the bus meanwhile.
int StdNand::HfPerSocketPage(HfRun& run, u32 logical, u32* device, u32 page, PageData& pg, u32 words) {
  NANDHardwareAPI* hw = m_nand_api_p;
  int r = 0;
  hw->SM_ResetSwitchMask();
  if (run.op == AlgorithmTypes::PROGRAM) {
    if (BlkAddSet(Cmd::kProgram, false, logical, device, page, m_devparms_p->prog_timeout, false)) {
      r = OP_ADDRESS_FAIL;
    } else {
      PageProgramSet(pg.data, pg.words);
      Command(Cmd::kProgramConfirm);
      Spin(10);
      // The status compare, not only the ready bit: a failed page is reported.
      r = GetProgResult(logical, device, page);
    }
  } else if (PageReadStart(logical, device, page, ReadForm::kVerifyUnmasked)) {
    r = OP_ADDRESS_FAIL;
  } else {
    r = PageVerifySet(logical, page, pg.data, words);
  }
  CompareMaskSet(m_BusCompMask);
  hw->SM_SetSwitchMask(2, 0);
  return r;
}

// The scheme's page must come from the window as it stands in the stream;
// a page of its own making cannot be streamed.
void StdNand::HfPageCheck(ImagePageInfo& impi, u32 logical, u32 page, const PageData& pg) {
  if (pg.words != m_PageWords) Fail(ALG_ERR_ALGORITHM, __LINE__, "HF des not support  partial page yet\n");
  if (pg.mode == BadBlockMgr::DATA_GANG) {
    const u64 offset = static_cast<u64>(impi.win_offset_hi) << 32 | impi.win_offset_lo;
    const u64 at = static_cast<u64>(m_PageBytes) * (static_cast<u64>(logical) * m_BlkPages + page);
    const uintptr_t want = reinterpret_cast<uintptr_t>(impi.beg_data_p) + static_cast<uintptr_t>(at - offset);
    if (reinterpret_cast<uintptr_t>(pg.data[0]) != want) {
      fc_printf("This special BBM might can't run with HF\n");
      Fail(ALG_ERR_ALGORITHM, __LINE__, "buf_p != data_pp[0]");
    }
  } else if (pg.mode == BadBlockMgr::DATA_PER_SOCKET) {
    ImagePageInfo probe;
    CreatePseudoImagePageInfo(probe, static_cast<int>(logical), static_cast<int>(page));
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
    u8* data[kSockets] = {};
    m_bb_mgr_p->PageDataGet(logical, page, mode, data, probe);
    DestroyPseudoImagePageInfo(probe);
  } else {
    Fail(ALG_ERR_ALGORITHM, __LINE__, nullptr);
  }
}

// One block of the window: the run's result. noSocketLeft is set when a
// report left no socket.
int StdNand::HfBlock(HfRun& run, ImagePageInfo& impi, u32 logical, bool& noSocketLeft) {
  const u32 base = run.pages;
  NANDHardwareAPI* hw = m_nand_api_p;
  const int failCode = run.op == AlgorithmTypes::PROGRAM ? OP_PROGRAM_FAIL : OP_VERIFY_FAIL;
  const bool spareExcluded = run.op == AlgorithmTypes::VERIFY && VerifyBudgetsLoad(logical, true);
  u32 physical[kSockets], device[kSockets], dies[kSockets];
  BlockNumTranslate(logical, physical, device, dies);
  return ForEachDie(dies, [&] {
    int r = 0;
    GangRead();
    hw->SM_SetSwitchMask(2, 0);
    CompareMaskSet(m_BusCompMask);
    HfFillTo(run, base + 1);
    bool second = false;
    bool pending = false;
    u32 pendingPage = 0;
    for (u32 p = 0; p < m_BlkPages && r == 0; ++p) {
      if (p + 1 < m_BlkPages) HfFillTo(run, base + p + 2);
      PageData pg;
      pg.words = m_bb_mgr_p->NumWordsProgPerPageGet(logical, p);
      m_bb_mgr_p->PageDataGet(logical, p, pg.mode, pg.data, impi);
      HfPageCheck(impi, logical, p, pg);
      pg.sockets = PageSockets(pg.mode, pg.data, device);
      const u32 words = VerifyWords(pg.words, spareExcluded);
      unsigned long address[5];
      GenerateDevAddr(device, p, address);
      hw->SM_SetNandAddr(address, second);
      // Only a page the engine ran has a result to collect.
      if (pending) {
        pending = false;
        if (!HfCollect(run, logical, pendingPage, "Prog/Verify fail")) {
          if (!run.fresh) r = failCode;
          noSocketLeft = true;
        }
      }
      if (r == 0 && RestrictSockets(pg.sockets)) {
        if (pg.mode == BadBlockMgr::DATA_GANG) {
          hw->HF_StartOp(run.op, words, run.ram, true, run.fresh, second);
          pending = true;
          pendingPage = p;
        } else {
          r = HfPerSocketPage(run, logical, device, p, pg, words);
        }
        RestoreSockets(pg.sockets);
      }
      HfNextPage(run);
      second = !second;
    }
    if (pending && !HfCollect(run, logical, pendingPage, "Final Prog/Verify fail")) {
      if (!run.fresh && r == 0) r = failCode;
      noSocketLeft = true;
    }
    hw->SM_ResetSwitchMask();
    return r;
  });
}

int StdNand::PV_HF(ImagePageInfo& impi, AlgorithmTypes::DEV_OP_E op) {
  NANDHardwareAPI* hw = m_nand_api_p;
  HfRun run;
  run.op = op;
  const bool program = op == AlgorithmTypes::PROGRAM;
  const char* name = program ? "Program" : "Verify ";
  const int failCode = program ? OP_PROGRAM_FAIL : OP_VERIFY_FAIL;
  const u32 first = impi.first_sector;
  const u64 windowEnd = static_cast<u64>(first) + impi.num_sectors;
  const u32 end = VerifyRangeEnd(impi);
  fc_printf("StdNand::PV_HF runs blk %d to %d\n", static_cast<int>(first), static_cast<int>(end));

  const u64 position = impi.stream_offset != ImagePageInfo::kStreamOffsetFromWindow
                           ? impi.stream_offset
                           : static_cast<u64>(impi.win_offset_hi) << 32 | impi.win_offset_lo;
  run.fresh = position != m_HF_Position;
  HF_Seek(position, run.loaded, run.fill, run.units, run.ram);

  int r = 0;
  if (ResetDevice())
    r = failCode;
  else if (m_flash_api_p->SysEvtChk())
    r = OP_STOPPED;
  fc_printf("StdNand::%s_HF() blk %d to %d\n", name, static_cast<int>(first), static_cast<int>(end) - 1);
  EngineTakeOver(false);

  bool noSocketLeft = false;
  u32 b = first;
  for (; b < end && r == 0; ++b) {
    if (m_flash_api_p->SysEvtChk()) {
      r = OP_STOPPED;
      break;
    }
    // A new-position run that lost every socket goes on only to use up the
    // stream.
    if (noSocketLeft) break;
    const u32 blockEnd = run.pages + m_BlkPages;
    // Blocks the host's map leaves out (the pre-programmed ones among them)
    // are not programmed again; their bytes pass by.
    if (!m_flash_api_p->SectorEnableGet(1, HostSector(b))) {
      HfConsume(run, impi, blockEnd);
      continue;
    }
    r = HfBlock(run, impi, b, noSocketLeft);
    if (r && run.fresh) {
      // The rest of a block cut short passes by too.
      HfConsume(run, impi, blockEnd);
      ++b;
      break;
    }
  }

  if (run.fresh && b < windowEnd) {
    fc_printf("StdNand::%s_HF() blk %d to %d - Calc CRC\n", name, static_cast<int>(b),
              static_cast<int>(windowEnd - 1));
    HfConsume(run, impi, static_cast<u32>((windowEnd - first) * m_BlkPages));
  }

  hw->SD_MassStorageWaitDone();
  hw->HF_MassStorageSetAddrWrapMode(false);
  hw->SD_MassStorageSetNumPages(kDefaultUnits);
  hw->SM_ResetSwitchMask();
  m_HF_Position = position;
  if (run.unitsLoaded) {
    u64 state = 1, reached = position / kUnitBytes + static_cast<u64>(run.unitsLoaded), extra = 0;
    m_flash_api_p->MassStorageCtrl(kMsAdvance, &state, &reached, &extra);
  }
  if (r == 0 && noSocketLeft) r = failCode;
  if (r == 0) r = ProgStatusCheck();
  if (ResetDevice()) r = failCode;
  return r;
}

int StdNand::CreatePseudoImagePageInfo(ImagePageInfo& window, int block, int page) {
  std::memset(&window, 0, sizeof window);
  window.beg_data_p = static_cast<u8*>(m_flash_api_p->Malloc(m_PageBytes));
  if (!window.beg_data_p) Fail(ALG_ERR_ASSERT, __LINE__, "assert failed: impi.beg_data_p != NULL");
  std::memset(window.beg_data_p, kProbeFill, m_PageBytes);
  window.end_data_p = window.beg_data_p + m_PageBytes - 1;
  const u64 offset = static_cast<u64>(m_PageBytes) * (static_cast<u64>(block) * m_BlkPages + static_cast<u64>(page));
  window.win_offset_lo = static_cast<u32>(offset);
  window.win_offset_hi = static_cast<u32>(offset >> 32);
  window.stream_offset = offset;
  window.first_sector = static_cast<u32>(block);
  window.num_sectors = 1;
  window.aux0 = 0;
  window.aux1 = 1;
  window.aux2 = 1;
  window.aux3 = 1;
  window.aux4 = 0;
  window.src_kind = ImagePageInfo::kSrcMemory;
  return 1;
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& window) {
  u8* buf = window.beg_data_p;
  u32 lead = 0, tail = 0;
  while (lead < m_PageBytes && buf[lead] == kProbeFill) ++lead;
  while (tail < m_PageBytes && buf[m_PageBytes - 1 - tail] == kProbeFill) ++tail;
  // The buffer goes back to the host before an error report unwinds.
  m_flash_api_p->Free(buf);
  window.beg_data_p = nullptr;
  window.end_data_p = nullptr;
  if (lead >= kProbeLimit || tail > kProbeLimit) Fail(ALG_ERR_SETUP, __LINE__, "HF not compatible with this BBM\n");
}
