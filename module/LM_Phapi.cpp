/*
 * Gives the algorithms one shared layer over the controller board: FPGA mode and DUT selection,
 * wait states, a small memory pool, per-DUT fail records, a millisecond clock and reporting to the
 * host. Register access depends on a registered FlashProgAPI, from which Initialize takes the
 * register addresses before it detects the board type and runs the start callbacks. The register
 * methods go through Ready, which attempts that set-up if it has not succeeded yet. The C
 * functions at the end mostly forward to theLM_Phapi; the allocation table behind the malloc
 * functions is independent of it.
 */
#include "LM_Phapi.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FpgaRegs.h"
#include "bus.h"
#include "ose.h"

namespace {

const char kFile[] = "LM_Phapi";

// Source lines the host sees in this unit's reports.
constexpr u16 kLineBoardUnknown = 240;
constexpr u16 kLineWsBoard = 291;
constexpr u16 kLineWsRange = 298;
constexpr u16 kLineWsDefault = 320;
constexpr u16 kLineSingleMode = 402;
constexpr u16 kLineGangMode = 438;
constexpr u16 kLinePoolCount = 136;
constexpr u16 kLinePoolSize = 153;
constexpr u16 kLineDutLow = 880;
constexpr u16 kLineDutHigh = 881;

constexpr u16 kMode_SingleSkt = 0x0200;
constexpr u16 kMode_GngWs = 0x0080;
constexpr u16 kMode_Osc = 0x1000;
constexpr u16 kDut_MaskShift = 12;
constexpr u16 kDut_Mask = 0xF000;
constexpr u16 kDut_SelShift = 8;
constexpr u16 kDut_Sel = 0x0300;
constexpr u16 kDut_ByteSwap = 0x0800;
constexpr u16 kNand_Legacy = 0x0010;
constexpr u16 kNand_AddrShift = 0x0002;
constexpr u16 kNand_AddrShift32 = 0x0400;
constexpr u32 kOsc_Off = 0x80000000u;
constexpr u32 kOsc_FreqMask = 0x00FF0000u;
constexpr u32 kScope_Pin = 0x0080;
constexpr u32 kClockWrapMs = 4294967;  // one wrap of the microsecond clock, in whole ms

// Read-modify-write, so the other bits of a shared register keep their values.
void setBits16(uintptr_t reg, u16 bits, bool on) {
  u16 v = bus::read16(reg);
  bus::write16(reg, on ? static_cast<u16>(v | bits) : static_cast<u16>(v & ~bits));
}

struct MallocRecord {
  uintptr_t pointer;
  u32 line;
  char file[100];  // cut at 100 characters, then not terminated
};

// Owns the records and the pointer array, but not the allocations they describe; the destructor
// frees the bookkeeping only.
struct MallocInfoTable {
  MallocRecord** records = nullptr;
  u16 count = 0;
  ~MallocInfoTable() {
    for (u16 i = 0; i < count; ++i) std::free(records[i]);
    std::free(records);
    records = nullptr;
    count = 0;
  }
};

MallocInfoTable MallocInfo;

char fc_buffer[LM_Phapi::kFcPrintfBytes];

}  // namespace

LM_Phapi theLM_Phapi;

u8 LM_Phapi::m_initialized = 0;
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
const char* const LM_Phapi::SFDebugMsg = "Debug Messages in Eventlog";
void (*LM_Phapi::InitializeCallBacks[LM_Phapi::kMaxInitCallbacks])() = {};
int LM_Phapi::nNumInitCB = 0;
alignas(std::max_align_t) u8 LM_Phapi::PsHeapBuff[LM_Phapi::kPoolBytes];
// Entry i is the start of element i, and entry pPSCurPtrNum is the first free byte. That end mark
// is why the array has one entry more than the pool has elements.
u8* LM_Phapi::pPsElements[LM_Phapi::kPoolElements + 1] = {};
u32 LM_Phapi::pPSCurPtrNum = 0;

// A failed Initialize leaves the flag at 0, so each later call tries again until the board is
// recognised.
bool LM_Phapi::Ready() {
  if (!m_initialized && m_flashapi_p) Initialize();
  return m_initialized != 0;
}

void LM_Phapi::Initialize() {
  if (m_initialized) return;
  FlashProgAPI* api = m_flashapi_p;
  if (!api) {
    ose::dbgwrite("LM_Phapi::Initialize: no host API registered\n");
    return;
  }
  m_dut_ctl_reg = api->FPGARegAddrGet(FPGA_REG_DUT_CTRL);
  m_mode_reg = api->FPGARegAddrGet(FPGA_REG_MODE);
  m_nand_mode_reg = api->FPGARegAddrGet(FPGA_REG_NAND_MODE);
  m_version_reg = api->FPGARegAddrGet(FPGA_REG_VERSION);
  // The scope register is not asked for by ID: its address is the page of the DUT control register
  // plus a fixed offset.
  m_scope_reg = (m_dut_ctl_reg & fpgareg::kPageMask) | fpgareg::kScopeOffset;

  m_single_skt_addr = api->SingleSktBaseAddrGet();
  m_gang_skt_addr = api->GangSktBaseAddrGet();
  m_cmp_data_addr = api->CompareDataAddrGet();
  m_cmp_mask_addr = api->CompareMaskAddrGet();

  m_osc_ctl_reg = api->FPGARegAddrGet(FPGA_REG_SETUP);
  m_osc_freq_reg = api->FPGARegAddrGet(FPGA_REG_ROUTING);

  // The board type follows from which chip-select bank is mapped to the FPGA: bank 3 gives type 1,
  // otherwise bank 0 gives type 2. The wait states found in that bank's option register are kept
  // as the default for SetFPGAAccessWS(-1).
  uintptr_t immr = bus::sprRead(board::kSprImmr) & board::kImmrMask;
  if ((bus::read32(immr + board::brOffset(3)) & board::kBankMask) == board::kFpgaBank) {
    m_board_type = 1;
    m_default_ws = (bus::read32(immr + board::orOffset(3)) >> board::kOrWaitShift) & 0xF;
  } else if ((bus::read32(immr + board::brOffset(0)) & board::kBankMask) == board::kFpgaBank) {
    m_board_type = 2;
    m_default_ws = (bus::read32(immr + board::orOffset(0)) >> board::kOrWaitShift) & 0xF;
  } else {
    m_board_type = 0;
    ExceptionThrow(ALG_ERR_BOARD_TYPE, kLineBoardUnknown, kFile, "unable to determine Controller Board type");
    return;
  }

  u32 value = 0;
  if (api->SpecialFeatureGet(SFDebugMsg, &value)) m_debug_to_log = value != 0;

  SocketFailStatusClear();
  // Set before the callbacks run, so that a callback using a method that calls Ready does not
  // enter Initialize again.
  m_initialized = 1;

  for (int i = 0; i < nNumInitCB; ++i) {
    ose::dbgprintf("LM_Phapi: InitializeCallBack_%i\n", i);
    if (InitializeCallBacks[i]) InitializeCallBacks[i]();
  }
}

// A later API replaces the pointer used for reports, but the register addresses stay those of the
// first successful Initialize.
void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) {
  if (!api) return;
  m_flashapi_p = api;
  if (!m_initialized) Initialize();
}

// Accepts 0 to 15, or -1 for the wait states read at Initialize. Only the wait field of the FPGA
// bank's option register changes, except on board type 1, where kOrPatchBit is cleared as well if
// it is set.
void LM_Phapi::SetFPGAAccessWS(int ws) {
  if (!Ready()) return;
  if (m_board_type == 0) {
    ExceptionThrow(ALG_ERR_BOARD_TYPE, kLineWsBoard, kFile, "unknown Controller Board type");
    return;
  }
  u32 value;
  if (ws == -1) {
    if (m_default_ws > 15) {
      ExceptionThrow(ALG_ERR_RANGE, kLineWsDefault, kFile, nullptr);
      return;
    }
    value = m_default_ws;
  } else {
    if (ws < 0 || ws > 15) {
      ExceptionThrow(ALG_ERR_RANGE, kLineWsRange, kFile, nullptr);
      return;
    }
    value = static_cast<u32>(ws);
  }
  uintptr_t immr = bus::sprRead(board::kSprImmr) & board::kImmrMask;
  uintptr_t orReg = immr + board::orOffset(m_board_type == 1 ? 3 : 0);
  u32 r = (bus::read32(orReg) & ~board::kOrWaitMask) | value << board::kOrWaitShift;
  if (m_board_type == 1 && (r & board::kOrPatchBit)) {
    ose::dbgwrite("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
    r &= ~board::kOrPatchBit;
  }
  bus::write32(orReg, r);
}

void LM_Phapi::SetNandLegacyMode(bool on) {
  if (Ready()) setBits16(m_nand_mode_reg, kNand_Legacy, on);
}

void LM_Phapi::EnableHWByteSwap(bool on) {
  if (Ready()) setBits16(m_dut_ctl_reg, kDut_ByteSwap, on);
}

// The meaning of the bit flips with the byte swap: with swap on, a set bit means shift on; with
// swap off, a cleared bit does. Since the swap state is read here, call EnableHWByteSwap first and
// repeat this call after changing it.
void LM_Phapi::EnableAddressShift(bool on) {
  if (!Ready()) return;
  bool swapped = (bus::read16(m_dut_ctl_reg) & kDut_ByteSwap) != 0;
  setBits16(m_nand_mode_reg, kNand_AddrShift, swapped ? on : !on);
}

// The two shift bits exclude each other. Mode 1 sets the 32-bit one, mode 0 the normal one, and
// any other value leaves both cleared.
void LM_Phapi::Set32BitAddressShift(int mode) {
  if (!Ready()) return;
  u16 v = bus::read16(m_nand_mode_reg) & static_cast<u16>(~(kNand_AddrShift32 | kNand_AddrShift));
  if (mode == 1) v |= kNand_AddrShift32;
  if (mode == 0) v |= kNand_AddrShift;
  bus::write16(m_nand_mode_reg, v);
}

void LM_Phapi::SetGNGWSBit(bool on) {
  if (Ready()) setBits16(m_mode_reg, kMode_GngWs, on);
}

void LM_Phapi::ScopePinSet(bool on) {
  if (Ready()) setBits16(m_scope_reg, kScope_Pin, on);
}

u16 LM_Phapi::FPGAVerGet() {
  if (!Ready()) return 0;
  return static_cast<u16>(bus::read32(m_version_reg) & 0xFFFF);
}

u16 LM_Phapi::ActiveDUTMaskGet() {
  if (!Ready()) return 0;
  return static_cast<u16>((bus::read16(m_dut_ctl_reg) >> kDut_MaskShift) & 0xF);
}

// Reverses the four bits, because DUT 1 is socket 4: DUT mask 0x3 (DUTs 1 and 2) becomes socket
// mask 0xC.
u16 LM_Phapi::ActiveSocketMaskGet() {
  u16 dut = ActiveDUTMaskGet();
  u16 socket = 0;
  for (int i = 0; i < MAX_SOCKET_NUM; ++i)
    if (dut & (1u << i)) socket |= static_cast<u16>(1u << (MAX_SOCKET_NUM - 1 - i));
  return socket;
}

// The return value tells whether single-socket mode is on. The DUT number, 1 to 4, is written from
// the select field in gang mode too, and is left untouched when the layer is not ready.
bool LM_Phapi::ActiveReadDUTGet(u16* dut) {
  if (!Ready()) return false;
  u16 selected = static_cast<u16>(((bus::read16(m_dut_ctl_reg) & kDut_Sel) >> kDut_SelShift) + 1);
  if (dut) *dut = selected;
  return (bus::read16(m_mode_reg) & kMode_SingleSkt) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(u16* socket) {
  u16 dut = 0;
  bool single = ActiveReadDUTGet(&dut);
  // dut is still 0 if the layer was not ready; the caller's socket is then not written.
  if (socket && dut) *socket = static_cast<u16>(5 - dut);
  return single;
}

// Bit i of the mask enables DUT i+1. A mask of 0x5 puts 0x5000 into the control register, and the
// read-select field keeps its old value.
void LM_Phapi::SetGangSktMode(u16 mask) {
  if (mask > 15) {
    ExceptionThrow(ALG_ERR_RANGE, kLineGangMode, kFile, nullptr);
    return;
  }
  if (!Ready()) return;
  setBits16(m_mode_reg, kMode_SingleSkt, false);
  u16 v = bus::read16(m_dut_ctl_reg) & static_cast<u16>(~kDut_Mask);
  bus::write16(m_dut_ctl_reg, static_cast<u16>(v | mask << kDut_MaskShift));
}

// Selects one DUT for reading and enables only that one: DUT 3 gives select 2 (0x0200) and mask
// bit 14 (0x4000), together 0x4200. With 0 both fields are cleared, so no DUT is enabled.
void LM_Phapi::SetSingleSktMode(u16 dut) {
  if (dut > 4) {
    ExceptionThrow(ALG_ERR_RANGE, kLineSingleMode, kFile, nullptr);
    return;
  }
  if (!Ready()) return;
  setBits16(m_mode_reg, kMode_SingleSkt, true);
  u16 v = bus::read16(m_dut_ctl_reg) & static_cast<u16>(~(kDut_Sel | kDut_Mask));
  if (dut >= 1) v |= static_cast<u16>((dut - 1) << kDut_SelShift | 1u << (kDut_MaskShift + dut - 1));
  bus::write16(m_dut_ctl_reg, v);
}

// Switching on releases the oscillator and sets its frequency before the mode bit is set;
// switching off goes the opposite way. The frequency field is 8 bits wide and freq is not masked,
// so it must fit.
void LM_Phapi::OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq) {
  if (!Ready()) return;
  if (on) {
    bus::write32(m_osc_ctl_reg, bus::read32(m_osc_ctl_reg) & ~kOsc_Off);
    u32 f = (bus::read32(m_osc_freq_reg) & ~kOsc_FreqMask) | static_cast<u32>(freq) << 16;
    bus::write32(m_osc_freq_reg, f);
    setBits16(m_mode_reg, kMode_Osc, true);
  } else {
    setBits16(m_mode_reg, kMode_Osc, false);
    bus::write32(m_osc_ctl_reg, bus::read32(m_osc_ctl_reg) | kOsc_Off);
  }
}

uintptr_t LM_Phapi::SingleSktBaseAddrGet() { return m_single_skt_addr; }
uintptr_t LM_Phapi::GangSktBaseAddrGet() { return m_gang_skt_addr; }

// A new failure overwrites the DUT's earlier one; DUTs outside the mask keep theirs.
void LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, u8 dutMask, u64 addr) {
  for (int i = 0; i < MAX_SOCKET_NUM; ++i)
    if (dutMask & (1u << i)) m_fail_status[i] = {op, addr};
}

// dut counts from 0 here, unlike in SetSingleSktMode. Out of range, op and addr are not written.
void LM_Phapi::SocketFailStatusGet(int dut, AlgorithmTypes::DEV_OP_E& op, u64& addr) {
  if (dut < 0) {
    ExceptionThrow(ALG_ERR_ASSERT, kLineDutLow, kFile, "assert failed: nDUT>=0");
    return;
  }
  if (dut >= MAX_SOCKET_NUM) {
    ExceptionThrow(ALG_ERR_ASSERT, kLineDutHigh, kFile, "assert failed: nDUT<MAX_SOCKET_NUM");
    return;
  }
  op = static_cast<AlgorithmTypes::DEV_OP_E>(m_fail_status[dut].op);
  addr = m_fail_status[dut].addr;
}

void LM_Phapi::SocketFailStatusClear() {
  for (FailStatus& f : m_fail_status) f = {AlgorithmTypes::NONE, 0};
}

// The debug line is written even without a host API, so errors during early start-up still leave a
// trace.
void LM_Phapi::ExceptionThrow(u32 code, u16 line, const char* file, const char* msg) {
  if (m_flashapi_p) m_flashapi_p->ExceptionThrow(code, line, file, msg);
  if (msg)
    ose::dbgprintf("Error at %s line %d: %s\n", file, line, msg);
  else
    ose::dbgprintf("Error at %s line %d\n", file, line);
}

// Callbacks run once, at the end of a successful Initialize; one added after that is stored but
// not called.
void LM_Phapi::InitCallbackSet(void (*fn)()) {
  if (nNumInitCB >= kMaxInitCallbacks) {
    ose::dbgwrite("LM_Phapi::InitCallbackSet: Max exceeded\n");
    return;
  }
  InitializeCallBacks[nNumInitCB++] = fn;
}

// Hands out elements as a stack, each rounded up to whole granules, so every start stays a
// multiple of kPoolGranule from the buffer start. A size of 0 still takes one granule. Returns
// null after reporting when the element count or the bytes run out.
void* LM_Phapi::AlignedBufGet(u32 size) {
  if (pPSCurPtrNum == 0) pPsElements[0] = PsHeapBuff;
  if (pPSCurPtrNum >= kPoolElements) {
    ExceptionThrow(ALG_ERR_POOL_FULL, kLinePoolCount, kFile, "too many elements allocated");
    return nullptr;
  }
  u32 bytes = size ? size : 1;
  size_t start = static_cast<size_t>(pPsElements[pPSCurPtrNum] - PsHeapBuff);
  // Computed in 64 bits, so that a size near the 32-bit limit cannot wrap round and pass the check
  // below.
  u64 end = start + (static_cast<u64>(bytes) + kPoolGranule - 1) / kPoolGranule * kPoolGranule;
  if (end > kPoolBytes) {
    char msg[48];
    std::snprintf(msg, sizeof msg, "unable to alloc %u bytes", bytes);
    ExceptionThrow(ALG_ERR_POOL_FULL, kLinePoolSize, kFile, msg);
    return nullptr;
  }
  pPsElements[++pPSCurPtrNum] = PsHeapBuff + end;
  return PsHeapBuff + start;
}

void LM_Phapi::AlignedBufFree(void* p) {
  (void)p;  // always the newest element: callers free in reverse order
  if (pPSCurPtrNum == 0) {
    ose::dbgwrite("LM_Phapi::AlignedBufFree: no element allocated\n");
    return;
  }
  // Dropping the count makes the start of the newest element the next free byte again, which the
  // next AlignedBufGet reuses. Freeing out of order would therefore give away memory still in use.
  --pPSCurPtrNum;
}

// A reading below the previous one counts as one wrap of the 32-bit microsecond clock. After
// 4294960000, a reading of 5000 gives 5 + 4294967 = 4294972 ms. It must be called at least once
// per wrap, about 71 minutes, or a wrap goes unnoticed.
u32 LM_Phapi::ClockMS() {
  u32 now = ose::clock_us();
  if (now < m_clock_last_us) m_clock_wrap_ms += kClockWrapMs;
  m_clock_last_us = now;
  return now / 1000 + m_clock_wrap_ms;
}

// ---- C functions ------------------------------------------------------------

extern "C" {

u16 ActiveSocketMaskGet() { return theLM_Phapi.ActiveSocketMaskGet(); }
u16 ActiveDUTMaskGet() { return theLM_Phapi.ActiveDUTMaskGet(); }
void ScopePinSet(bool on) { theLM_Phapi.ScopePinSet(on); }

uintptr_t SingleSktBaseAddrGet() {
  theLM_Phapi.Ready();
  return theLM_Phapi.SingleSktBaseAddrGet();
}

uintptr_t GangSktBaseAddrGet() {
  theLM_Phapi.Ready();
  return theLM_Phapi.GangSktBaseAddrGet();
}

int SysEvtChk() {
  if (!theLM_Phapi.Ready()) return 0;
  return LM_Phapi::m_flashapi_p->SysEvtChk();
}

void ExcErrorMsg(u32 code, u16 line, const char* file, const char* msg) {
  theLM_Phapi.Ready();
  theLM_Phapi.ExceptionThrow(code, line, file, msg);
}

// Posts the text line by line, and long lines in pieces. Without a ready layer the whole text goes
// to the debug channel instead. The work is done on a heap copy because line breaks are
// overwritten with terminators.
void Post2EvtLog(const char* text) {
  if (!text) return;
  if (!theLM_Phapi.Ready()) {
    ose::dbgwrite(text);
    return;
  }
  size_t len = std::strlen(text);
  char* copy = static_cast<char*>(ose::heap_alloc(len + 1));
  if (!copy) {
    ose::dbgwrite("Post2EvtLog: out of memory\n");
    return;
  }
  std::memcpy(copy, text, len + 1);

  char piece[LM_Phapi::kEventLogPieceChars + 1];
  char* lineStart = copy;
  char* textEnd = copy + len;
  while (lineStart < textEnd) {
    char* brk = std::strchr(lineStart, '\n');
    if (!brk) brk = std::strchr(lineStart, '\r');
    char* next = textEnd;
    if (brk) {
      // The whole run of break characters is cleared, so consecutive newlines do not post empty
      // entries.
      next = brk;
      while (next < textEnd && (*next == '\n' || *next == '\r')) *next++ = '\0';
    }
    // A line one character longer than kEventLogPieceChars is posted as two pieces, the second
    // holding a single character.
    for (const char* p = lineStart; *p;) {
      size_t n = std::strlen(p);
      if (n > LM_Phapi::kEventLogPieceChars) n = LM_Phapi::kEventLogPieceChars;
      std::memcpy(piece, p, n);
      piece[n] = '\0';
      LM_Phapi::m_flashapi_p->EventLogPost(piece);
      p += n;
    }
    lineStart = next;
  }
  ose::heap_free(copy);
}

// Output longer than fc_buffer is cut, yet the return value is the full formatted length, as with
// vsnprintf. The buffer is shared by all calls.
int fc_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(fc_buffer, sizeof fc_buffer, fmt, ap);
  va_end(ap);
  if (n < 0) {
    fc_buffer[0] = '\0';
    n = 0;
  }
  if (theLM_Phapi.Ready() && theLM_Phapi.m_debug_to_log)
    Post2EvtLog(fc_buffer);
  else
    ose::dbgwrite(fc_buffer);
  return n;
}

void AddMallocInfo(void* p, int line, const char* file) {
  auto* rec = static_cast<MallocRecord*>(std::calloc(1, sizeof(MallocRecord)));
  auto** grown = static_cast<MallocRecord**>(std::realloc(MallocInfo.records, (MallocInfo.count + 1u) * sizeof(MallocRecord*)));
  if (!rec || !grown || MallocInfo.count == UINT16_MAX) {
    std::free(rec);
    // A successful realloc has already released the old array, so the new one must be kept even
    // though no record is added. If realloc itself failed, the old array remains valid.
    if (grown) MallocInfo.records = grown;
    ose::dbgwrite("AddMallocInfo: out of memory\n");
    return;
  }
  MallocInfo.records = grown;
  rec->pointer = reinterpret_cast<uintptr_t>(p);
  rec->line = static_cast<u32>(line);
  // The record came zeroed from calloc, so a name shorter than 100 characters ends in a NUL
  // without one being copied.
  if (file) std::memcpy(rec->file, file, std::min(std::strlen(file), sizeof rec->file));
  MallocInfo.records[MallocInfo.count++] = rec;
}

// Removes the first record with this pointer and closes the gap, keeping the order of the rest. An
// unknown pointer changes nothing.
void RemoveMallocInfo(void* p) {
  for (u16 i = 0; i < MallocInfo.count; ++i) {
    if (MallocInfo.records[i]->pointer != reinterpret_cast<uintptr_t>(p)) continue;
    std::free(MallocInfo.records[i]);
    for (u16 j = i; j + 1 < MallocInfo.count; ++j) MallocInfo.records[j] = MallocInfo.records[j + 1];
    --MallocInfo.count;
    return;
  }
}

void DumpMallocInfo() {
  ose::dbgwrite("DumpMallocInfo:\n");
  for (u16 i = 0; i < MallocInfo.count; ++i) {
    const MallocRecord& r = *MallocInfo.records[i];
    // The precision limits the read to the field, since a name of 100 characters or more has no
    // terminator there.
    ose::dbgprintf("MALLOC: p=0x%lX, %.100s line %d\n", static_cast<unsigned long>(r.pointer), r.file,
                   static_cast<int>(r.line));
  }
}

}  // extern "C"
