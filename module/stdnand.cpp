// StdNand: construction, destruction, the small host-facing operations and
// Initialize.
#include "stdnand.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "FpgaRegs.h"
#include "LM_Phapi.h"
#include "board/bus.h"
#include "ose.h"

// Module-wide switch for the mass-storage path. Initialize sets it on any of several grounds, and
// IsSupported then answers the mass-storage query with false.
bool bDisable_HF = false;

// One code per spare word, closed by the end code 15. Initialize edits the list in place when a
// setting moves the mark or changes its mask, so the values here are only the starting state.
u16 default_BBmark_16bitsmallpage[kDefaultBBmarkCodes] = {2, 0, 0, 0, 0, 0, 15};

namespace {

// Socket adapters that use the FPGA's NAND legacy mode and drive every
// socket's chip enable through the FPGA control register. Only this build's
// adapter is listed: the family's other numbers are not known here, and a
// wrong entry would switch another adapter's pins into legacy routing.
constexpr u32 kLegacyAdapters[] = {StdNand::kAdapterK733};

// Decides two things: whether the constructor without pin parameters may be used at all, and the
// m_bLegacyAdapter flag that Initialize hands to the driver.
bool IsLegacyAdapter(u32 adapter) {
  for (u32 a : kLegacyAdapters)
    if (a == adapter) return true;
  return false;
}

}  // namespace

void _FLUSH_CACHE(u32 address, u32 length) {
  if (length == 0) return;
  const u32 core = bus::sprRead(board::kSprPvr) >> 16;
  const u64 line = (core == 0x50 || core == 0x20) ? 16 : 32;
  const u64 end = std::min<u64>(u64{address} + length, u64{1} << 32);
  for (u64 a = address & ~(line - 1); a < end; a += line) bus::dataCacheFlush(static_cast<uintptr_t>(a));
}

// ---- construction ------------------------------------------------------------

void StdNand::CtorCommon(DEVPARMS* parms, StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                         u64 dieStart, u64 dieImgStart, u64 dieEnd, u64 dieImgEnd, u64 devMaxBytes,
                         bool byteMarking) {
  // The scalar parameters are copied, which lets the old constructor pass a record from its own
  // stack. The otp and dies tables are kept as pointers and must outlive the object.
  m_AleStyle = params->ale_style;
  m_DevBlocks = params->dev_blocks;
  m_ImgBlocks = params->img_blocks;
  m_BlkBadMax = params->blk_bad_max;
  m_die_start = dieStart;
  m_die_img_start = dieImgStart;
  m_dev_max_bytes = devMaxBytes;
  m_die_end = dieEnd;
  m_die_img_end = dieImgEnd;
  m_SectorBias = params->sector_bias;
  m_otp_info_p = otp;
  m_BlkPages = params->pages_per_blk;
  m_MainWords = params->main_words;
  m_SpareWords = params->spare_words;
  m_read_timeout = params->read_timeout;
  m_busy_timeout = params->busy_timeout;
  m_SmWaitStates = params->sm_wait_states;
  m_pinCE = params->pin_ce;
  m_pinWE = params->pin_we;
  m_pinOE = params->pin_oe;
  m_pinALE = params->pin_ale;
  m_pinCLE = params->pin_cle;
  m_pinSE = params->pin_se;
  m_BBSettingName = params->bbm_setting;
  m_DieInfo_p = dies;
  m_DataWidth = parms->data_width;
  m_VerifyStep = 1;
  m_bUse8BitBadBlockMarking = byteMarking;
  // Only adapter K733 ties the SE pin to a fixed line. The failure flag is raised before the
  // report because the report can return when no host is registered; Place then finds the flag and
  // discards the object.
  if (parms->adapter == kAdapterK733 && m_pinSE != kLegacyPinSE) {
    m_bCtorFailed = true;
    theLM_Phapi.ExceptionThrow(ALG_ERR_SETUP, __LINE__, kSourceFile, "m_pinSE must be A9 on adapter K733");
  }
}

// Older parameter form without pins: it widens the short record to the full one and fills in the
// fixed legacy pins. Fields the short record lacks, such as the wait states, the sector bias and
// the setting name, stay zero, and so do the die bounds.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params, bool byteMarking)
    : FlashAlg64(parms, pins, sects, nullptr, nullptr, AlgorithmTypes::ALGO_PAGED) {
  StdNandParamsPins full = {};
  full.dev_blocks = params->dev_blocks;
  full.img_blocks = params->img_blocks;
  full.pages_per_blk = params->pages_per_blk;
  full.blk_bad_max = params->blk_bad_max;
  full.main_words = params->main_words;
  full.spare_words = params->spare_words;
  full.ale_style = params->ale_style;
  full.read_timeout = params->read_timeout;
  full.busy_timeout = params->busy_timeout;
  full.pin_ce = PIN_CE;
  if (IsLegacyAdapter(parms->adapter)) {
    full.pin_we = kLegacyPinWE;
    full.pin_oe = kLegacyPinOE;
    full.pin_ale = kLegacyPinALE;
    full.pin_cle = kLegacyPinCLE;
    full.pin_se = kLegacyPinSE;
  } else {
    // When the report returns, construction still runs to its end, so that the destructor called
    // by Place finds buffer pointers that CtorInit has cleared.
    m_bCtorFailed = true;
    theLM_Phapi.ExceptionThrow(ALG_ERR_SETUP, __LINE__, kSourceFile,
                               "Obsolete ctor used; please use Parameterset with Pins");
  }
  CtorCommon(parms, &full, nullptr, nullptr, 0, 0, 0, 0, 0, byteMarking);
  CtorInit();
}

// Passes on neither OTP information nor a die table.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                 unsigned long dieStart, unsigned long dieImgStart, unsigned long dieEnd, unsigned long dieImgEnd,
                 unsigned long devMaxBytes, bool byteMarking)
    : StdNand(parms, pins, sects, params, nullptr, nullptr, dieStart, dieImgStart, dieEnd, dieImgEnd, devMaxBytes,
              byteMarking) {}

// Passes no die table; Initialize then makes a one-entry table itself, and stops with an error if
// the device record names more than one die.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
                 unsigned long dieStart, unsigned long dieImgStart, unsigned long dieEnd, unsigned long dieImgEnd,
                 unsigned long devMaxBytes, bool byteMarking)
    : StdNand(parms, pins, sects, params, otp, nullptr, dieStart, dieImgStart, dieEnd, dieImgEnd, devMaxBytes,
              byteMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
                 NandDieInfo* dies, unsigned long dieStart, unsigned long dieImgStart, unsigned long dieEnd,
                 unsigned long dieImgEnd, unsigned long devMaxBytes, bool byteMarking)
    : FlashAlg64(parms, pins, sects, nullptr, nullptr, AlgorithmTypes::ALGO_PAGED) {
  CtorCommon(parms, params, otp, dies, dieStart, dieImgStart, dieEnd, dieImgEnd, devMaxBytes, byteMarking);
  CtorInit();
}

// The form for devices described by sector groups: the plain sector table is null, and the
// algorithm type comes from the caller instead of being ALGO_PAGED.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E algoType,
                 unsigned long long dieStart, unsigned long long dieImgStart, unsigned long long dieEnd,
                 unsigned long long dieImgEnd, unsigned long long devMaxBytes, bool byteMarking)
    : FlashAlg64(parms, pins, nullptr, groups, parms64, algoType) {
  CtorCommon(parms, params, otp, dies, dieStart, dieImgStart, dieEnd, dieImgEnd, devMaxBytes, byteMarking);
  CtorInit();
}

// Second half of construction. It must follow CtorCommon, because the mark offset, the bus mask
// and the page sizes are worked out from fields copied there.
void StdNand::CtorInit() {
  // Tells AlgorithmDestruct that the storage came from the pool. AlgoTypeGet strips the bit again,
  // so the host sees the bare type.
  m_algo_type |= AlgorithmTypes::ALGO_IN_POOL;
  m_BBHandlingType = 0;
  m_bFill00InitialBB = false;
  m_pPageFreeStatus = nullptr;
  m_pBlockLastFreeSpaceBgnPage = nullptr;
  m_BBMarkStyle = 0;
  m_BBDetection = 0;
  m_PreProgFlags = nullptr;
  m_bSafetyIDCheckOff = false;
  m_uSdelayBusyPoll = 0;
  m_ExtraIDCount = 0;
  m_ScanTableCopy = nullptr;
  m_bReadJob = false;
  m_PrimaryBadBlockInfo_p = nullptr;
  m_SecondaryBadBlockInfo_p = nullptr;
  m_ErrBitsAllowed = 0;
  m_ErrBitsAllowedCfg = 0;
  m_ChipECC = 0xF0;

  DEVPARMS* parms = m_devparms_p;
  // Bit 15 says that the record gives the mark offset itself, in the low byte: 0x8005 means offset
  // 5. Without that bit the offset follows from the bus width and the marking style. The mask is
  // 0xFF00 on an 8-bit bus, whose upper byte carries no data, and 0 on a 16-bit bus.
  if (parms->bbmark_cfg & 0x8000) {
    m_BadBlkmarkOffset = static_cast<u8>(parms->bbmark_cfg & 0xFF);
    m_BusCompMask = m_DataWidth == 8 ? 0xFF00 : 0;
  } else if (m_DataWidth == 8) {
    m_BadBlkmarkOffset = 5;
    m_BusCompMask = 0xFF00;
  } else if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) {
    m_BadBlkmarkOffset = 2;
    m_BusCompMask = 0;
  } else {
    m_BadBlkmarkOffset = 0;
    m_BusCompMask = 0;
  }
  m_bResetBeforeProgram = (parms->flags2 & Flags::k2ResetBeforeProgram) != 0;
  m_bResetBeforeRead = (parms->flags2 & Flags::k2ResetBeforeRead) != 0;
  // Kept as a flag because Initialize passes it to the driver each time it runs.
  m_bLegacyAdapter = IsLegacyAdapter(parms->adapter);
  for (int i = 0; i < kSockets; ++i) {
    m_NewBadCnt[i] = 0;
    m_NewBadList[i] = nullptr;
  }
  // Sizes count bus words, so the byte size depends on the width: 1024 + 32 words on a 16-bit bus
  // are 1056 words or 2112 bytes, and 2048 + 64 words on an 8-bit bus are also 2112 bytes.
  m_PageWords = m_MainWords + m_SpareWords;
  m_PageBytes = m_PageWords * (m_DataWidth / 8);
}

// The language calls this form when a constructor started by the placement new in Place throws, as
// an error report can make it do. The destructor does not run in that case.
void StdNand::operator delete(void*, void*) { theLM_Phapi.AlignedBufFree(nullptr); }

// Common path of the CreateObj overloads: take pool storage, construct in it, and give it back if
// construction failed. The argument list selects the constructor. The result is null when the pool
// has no room or a constructor raised m_bCtorFailed.
template <class... Args>
StdNand* StdNand::Place(Args... args) {
  void* place = theLM_Phapi.AlignedBufGet(sizeof(StdNand));
  if (!place) return nullptr;
  StdNand* obj = new (place) StdNand(args...);
  if (obj->m_bCtorFailed) {
    // The object was built in place, so it is destroyed by hand first and its storage is returned
    // afterwards.
    obj->~StdNand();
    theLM_Phapi.AlignedBufFree(obj);
    return nullptr;
  }
  return obj;
}

// This and the other overloads hand their arguments on unchanged, so each one reaches the
// constructor with the same parameter list and shares the null result of Place on failure.
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params,
                            bool byteMarking) {
  return Place(parms, pins, sects, params, byteMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            unsigned long dieStart, unsigned long dieImgStart, unsigned long dieEnd,
                            unsigned long dieImgEnd, unsigned long devMaxBytes, bool byteMarking) {
  return Place(parms, pins, sects, params, dieStart, dieImgStart, dieEnd, dieImgEnd, devMaxBytes, byteMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, unsigned long dieStart, unsigned long dieImgStart,
                            unsigned long dieEnd, unsigned long dieImgEnd, unsigned long devMaxBytes,
                            bool byteMarking) {
  return Place(parms, pins, sects, params, otp, dieStart, dieImgStart, dieEnd, dieImgEnd, devMaxBytes, byteMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, unsigned long dieStart,
                            unsigned long dieImgStart, unsigned long dieEnd, unsigned long dieImgEnd,
                            unsigned long devMaxBytes, bool byteMarking) {
  return Place(parms, pins, sects, params, otp, dies, dieStart, dieImgStart, dieEnd, dieImgEnd, devMaxBytes,
               byteMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                            AlgorithmTypes::ALGO_TYPE_E algoType, unsigned long long dieStart,
                            unsigned long long dieImgStart, unsigned long long dieEnd,
                            unsigned long long dieImgEnd, unsigned long long devMaxBytes, bool byteMarking) {
  // Since CtorInit marks the object as pool storage, algoType should be 5, 8 or 9, the types
  // AlgorithmDestruct gives back to the pool.
  return Place(parms, pins, groups, params, otp, dies, parms64, algoType, dieStart, dieImgStart, dieEnd, dieImgEnd,
               devMaxBytes, byteMarking);
}

void StdNand::FreeHost(void*& p) {
  // Takes the pointer by reference and clears it, so a second call for the same field does
  // nothing. The memory came from the host's Malloc and can only go back through the host API.
  if (p && m_flash_api_p) m_flash_api_p->Free(p);
  p = nullptr;
}

// Releases what Initialize obtained. The driver and the bad-block manager remove themselves
// through DeleteObj, host buffers go through FreeHost, and the scan table copy comes from new[]
// and so needs delete[]. The OTP and die tables are not owned, so they are not freed.
StdNand::~StdNand() {
  if (m_nand_api_p) {
    m_nand_api_p->DeleteObj();
    m_nand_api_p = nullptr;
  }
  if (m_bb_mgr_p) {
    m_bb_mgr_p->DeleteObj();
    m_bb_mgr_p = nullptr;
  }
  FreeHost(reinterpret_cast<void*&>(m_PrimaryBadBlockInfo_p));
  FreeHost(reinterpret_cast<void*&>(m_SecondaryBadBlockInfo_p));
  FreeHost(reinterpret_cast<void*&>(m_PageBuf));
  FreeHost(reinterpret_cast<void*&>(m_pPageFreeStatus));
  FreeHost(reinterpret_cast<void*&>(m_pBlockLastFreeSpaceBgnPage));
  FreeHost(reinterpret_cast<void*&>(m_PreProgFlags));
  FreeHost(reinterpret_cast<void*&>(m_EngineVerified));
  delete[] m_ScanTableCopy;
  m_ScanTableCopy = nullptr;
  m_otp_info_p = nullptr;
}

// ---- small host-facing operations ------------------------------------------------

AlgorithmTypes::ALGO_TYPE_E StdNand::AlgoTypeGet() {
  // Drops the pool bit: a stored 0x80000005 is reported as 5. Code that needs the bit has to read
  // m_algo_type directly.
  return static_cast<AlgorithmTypes::ALGO_TYPE_E>(m_algo_type & 0xFFFF);
}

// Answers by the return value alone; *out is set to null for every query. Image paging is always
// supported, and unknown queries give false.
bool StdNand::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
  if (out) *out = nullptr;
  if (query == AlgorithmTypes::ALG_QUERY_IMAGE_PAGING) return true;
  if (query == AlgorithmTypes::ALG_QUERY_MASS_STORAGE) {
    // The mass-storage answer depends on the driver, which Initialize creates, so asking earlier
    // is reported as a set-up error.
    if (!m_nand_api_p) Fail(ALG_ERR_SETUP, __LINE__, nullptr);
    return m_nand_api_p->IsHFSupported() && !bDisable_HF;
  }
  return false;
}

// Issues no protect command of its own: it selects die 0 again and returns 0. VerifySecProt and
// ReadSecProt do the same.
int StdNand::Protect() {
  fc_printf("StdNand::Protect()\n");
  SwitchToDie(0, nullptr);
  return 0;
}

int StdNand::VerifySecProt() {
  SwitchToDie(0, nullptr);
  return 0;
}

int StdNand::ReadSecProt() {
  SwitchToDie(0, nullptr);
  return 0;
}

// ---- shared helpers -----------------------------------------------------------------

void StdNand::Fail(u32 code, int line, const char* msg) {
  // The host's report never returns, so the lines below run only while m_flash_api_p is null.
  if (m_flash_api_p) m_flash_api_p->ExceptionThrow(code, static_cast<u16>(line), kSourceFile, msg);
  // Operations run only after the host handed over its API; without one the
  // report can only go to the debug channel, and nothing can go on.
  theLM_Phapi.ExceptionThrow(code, static_cast<u16>(line), kSourceFile, msg);
  // The debug report may return. Aborting here keeps the promise callers depend on, that nothing
  // after a Fail call runs; Initialize, for instance, uses its buffers straight after the null
  // check.
  std::abort();
}

// Guard for operations that need the driver and a ready scheme. The caller passes its own line
// number, so the report points at the operation and not at this helper.
void StdNand::RequireInitialized(int line) {
  if (!m_bSchemeReady || !m_nand_api_p || !m_bb_mgr_p) Fail(ALG_ERR_ALGORITHM, line, "Initialization failed");
}

// Needs the host API; there is no null check, so it may be called only after the hand-over.
void StdNand::Post(const char* text) { m_flash_api_p->EventLogPost(text); }

void StdNand::PostFormat(const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  // Longer text is cut to 255 characters and stays terminated.
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  Post(text);
}

// False means the setting is absent and *value is unchanged. Callers that reuse one variable must
// therefore test the result before the value, or they would act on the previous setting.
bool StdNand::Setting(const char* name, u32* value) { return m_flash_api_p->SpecialFeatureGet(name, value); }

// Bits 8-11 of flags3 hold the die count less one, so 0x300 means four dies and the range is 1 to
// 16.
u32 StdNand::Dies() const { return ((m_devparms_p->flags3 >> 8) & 0xF) + 1; }
// The index must be below Dies(), and the table must be present, which Initialize ensures for
// single-die devices.
u32 StdNand::DieFirst(u32 die) const { return m_DieInfo_p[die].first_blk; }
u32 StdNand::DieLast(u32 die) const { return m_DieInfo_p[die].last_blk; }
bool StdNand::LargePage() const { return (m_devparms_p->flags1 & Flags::k1LargePage) != 0; }

// Total address cycles per style; ColumnCyclesOfStyle gives the column part and the rest address
// the row. Style 1 has 4 cycles with 1 for the column, leaving 3, while style 2 has 4 with 2 for
// the column, leaving 2. A style above 7 gives 0, which InitAPIParams rejects beforehand.
u32 StdNand::AddressCyclesOfStyle() const {
  switch (m_AleStyle) {
    case 0:
      return 3;
    case 1:
    case 2:
    case 4:
      return 4;
    case 3:
    case 5:
    case 6:
    case 7:
      return 5;
    default:
      return 0;
  }
}

u32 StdNand::ColumnCyclesOfStyle() const { return m_AleStyle <= 1 ? 1 : 2; }

// ---- initialisation --------------------------------------------------------------------

void StdNand::InitAPIParams(NAND_API_PARMS* p) {
  // Clears the whole block first, so any field not assigned below reaches the driver as zero.
  std::memset(p, 0, sizeof *p);
  p->page_words = m_MainWords + m_SpareWords;
  if (m_AleStyle > 7) Fail(ALG_ERR_SETUP, __LINE__, "m_AleStyle invalid");
  p->addr_cycles = AddressCyclesOfStyle();
  p->data_width = m_DataWidth;
  p->wait_states = m_SmWaitStates;
  p->two_byte_read = LargePage() ? 1 : 0;
  // Holds a useful value only after Initialize has decoded the delay code, which is why
  // SetUpDriver is called after that step.
  p->busy_delay_us = m_uSdelayBusyPoll;
}

void StdNand::SetUpDriver() {
  // Only a driver with the speed-up installed receives the parameter block; the pins are assigned
  // in both cases.
  if (m_nand_api_p->SpeedUpInstalled()) {
    NAND_API_PARMS p;
    InitAPIParams(&p);
    m_nand_api_p->SetFPGADefaults();
    m_nand_api_p->SM_InitNandParameters(&p);
  }
  m_nand_api_p->InitPins(static_cast<PIN_NAME_E>(m_pinCE), static_cast<PIN_NAME_E>(m_pinWE),
                         static_cast<PIN_NAME_E>(m_pinOE), static_cast<PIN_NAME_E>(m_pinALE),
                         static_cast<PIN_NAME_E>(m_pinCLE));
}

void StdNand::Initialize() {
  fc_printf("*******StdNand was built at %s*******************\n", __TIME__);
  if (!m_flash_api_p) return;
  FlashProgAPI* api = m_flash_api_p;
  DEVPARMS* parms = m_devparms_p;
  const bool smallPage16 = m_DataWidth == 16 && m_MainWords < 0x400;
  u32 v = 0;

  if (!m_PrimaryBadBlockInfo_p) {
    m_PrimaryBadBlockInfo_p = static_cast<u8*>(api->Malloc(m_DevBlocks));
    if (!m_PrimaryBadBlockInfo_p) Fail(ALG_ERR_ALGORITHM, __LINE__, "No enough memory m_PrimaryBadBlockInfo_p");
  }
  if (!m_SecondaryBadBlockInfo_p) {
    m_SecondaryBadBlockInfo_p = static_cast<u8*>(api->Malloc(m_DevBlocks));
    if (!m_SecondaryBadBlockInfo_p)
      Fail(ALG_ERR_ALGORITHM, __LINE__, "No enough memory m_SecondaryBadBlockInfo_p");
  }

  KSAlgorithm::Initialize();

  if (!m_nand_api_p) m_nand_api_p = NANDHardwareAPI::CreateObj();
  if (!m_nand_api_p) Fail(ALG_ERR_POOL_FULL, __LINE__, "unable to create the NAND driver");
  if (m_nand_api_p->Initialize(api, m_bLegacyAdapter) != 0) Fail(ALG_ERR_SETUP, __LINE__, "NandAPI initialize failed");

  if (Setting(Settings::kBadMax, &v) && v < m_DevBlocks) m_BlkBadMax = v;

  if (Setting(Settings::kMarkPosition, &v) && v < m_SpareWords) {
    m_BadBlkmarkOffset = static_cast<u8>(v);
    // The list holds one code per spare word up to its end code; a position
    // past it cannot be described and keeps the list as it is.
    if (smallPage16 && v < kDefaultBBmarkCodes - 1) {
      for (size_t i = 0; i < kDefaultBBmarkCodes - 1; ++i) default_BBmark_16bitsmallpage[i] = 0;
      default_BBmark_16bitsmallpage[kDefaultBBmarkCodes - 1] = 15;
      default_BBmark_16bitsmallpage[v] = 2;
    }
  }

  m_BBMarkCompMask = m_BusCompMask;
  if (Setting(Settings::kMarkMask, &v) && v != 0xFFFF && m_DataWidth > 8 && !m_bUse8BitBadBlockMarking) {
    m_BBMarkCompMask = static_cast<u16>(v);
    if (smallPage16) {
      const u16 mask = m_BBMarkCompMask;
      for (size_t i = 0; i < kDefaultBBmarkCodes - 1; ++i) {
        u16& c = default_BBmark_16bitsmallpage[i];
        const bool erasedTest = c == 2 || c == 4 || c == 6;
        const bool markTest = c == 1 || c == 3 || c == 5;
        if (!erasedTest && !markTest) continue;
        if (mask == 0)
          c = erasedTest ? 2 : 1;
        else if (mask == 0xFF00)
          c = erasedTest ? 4 : 3;
        else if (mask == 0x00FF)
          c = erasedTest ? 6 : 5;
      }
    }
  }
  fc_printf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n", static_cast<int>(m_BlkBadMax),
            m_BadBlkmarkOffset, m_BBMarkCompMask);

  const u32 delayCode = (parms->flags2 >> 8) & 0xF;
  m_uSdelayBusyPoll = delayCode == 0 ? 0 : 50 * ((1u << delayCode) - 1);
  fc_printf("m_uSdelayBusyPoll = #%d(uS)\n", static_cast<int>(m_uSdelayBusyPoll));

  SetUpDriver();

  BadBlockMgr::GetAllBBSchemes();

  if (!m_bb_mgr_p) {
    BadBlockMgr::BB_SCHEME_PARAMS params = {};
    params.dev_blocks = m_DevBlocks;
    params.img_blocks = m_ImgBlocks;
    params.pages_per_blk = m_BlkPages;
    params.blk_bad_max = m_BlkBadMax;
    params.main_words = m_MainWords;
    params.spare_words = m_SpareWords;
    params.api_p = api;
    params.data_width = parms->data_width;
    params.die_start = static_cast<u32>(m_die_start);
    params.die_img_start = static_cast<u32>(m_die_img_start);
    params.die_end = static_cast<u32>(m_die_end);
    params.die_img_end = static_cast<u32>(m_die_img_end);
    params.dev_max_bytes = static_cast<u32>(m_dev_max_bytes);
    m_bb_mgr_p = BadBlockMgr::Construct(&params, m_BBSettingName);
    if (m_bb_mgr_p) {
      const u32 off = m_bb_mgr_p->GetBadBlockMarkOffset();
      if (off) m_BadBlkmarkOffset = static_cast<u8>(off);
      m_bb_mgr_p->Initialize();
      m_bb_mgr_p->NewImageDataNotify();
      m_bSchemeReady = true;
    }
  }
  if (!m_bSchemeReady) Fail(ALG_ERR_ALGORITHM, __LINE__, "Initialization failed");

  api->InfoStringGet(19);

  m_bCheckBBMarkInData = true;
  if (Setting(Settings::kCheckMarkInData, &v) && v == 0) m_bCheckBBMarkInData = false;

  m_ErrBitsAllowed = m_ErrBitsAllowedCfg = 0;
  if (Setting(Settings::kErrBits, &v)) {
    m_ErrBitsAllowed = m_ErrBitsAllowedCfg = v;
    PostFormat("Error bits allowed in one page=%d", static_cast<int>(v));
  }
  if (m_ErrBitsAllowed > kMaxErrBitsPerPage)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Error bits allowed in one page exceeds maximum of 16");

  m_bForceOTPBlankCheck = false;
  if (Setting(Settings::kForceOTPBlank, &v)) {
    m_bForceOTPBlankCheck = v != 0;
    if (m_bForceOTPBlankCheck) fc_printf("Force OTP Blank Check Enabled \n");
  }

  m_BBHandlingType = 1;
  if (Setting(Settings::kHandlingType, &v)) {
    m_BBHandlingType = v;
    if (v == 0) fc_printf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");
  }

  m_bFill00InitialBB = false;
  if (Setting(Settings::kFill00, &v) && v != 0) {
    if (api->JobTypeGet() != 1) {
      char msg[100];
      std::snprintf(msg, sizeof msg, "\"%s\" can only be used in Program Job", Settings::kFill00);
      Fail(ALG_ERR_ALGORITHM, __LINE__, msg);
    }
    m_bFill00InitialBB = true;
    fc_printf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
  }

  for (int i = 0; i < kSockets; ++i) m_DutDataReg[i] = api->FPGARegAddrGet(FPGA_REG_DUT_DATA0 + i);

  m_ReadyBitMask = 0x40;
  if (parms->flags1 & Flags::k1ReadyBitGiven) {
    m_ReadyBitMask = static_cast<u16>(1u << ((parms->flags1 >> 20) & 7));
    fc_printf("Ready Bit status is 0x%X\n", m_ReadyBitMask);
  }

  char msg[100];
  if (Setting(Settings::kVerifyAfterProg, &v)) {
    PostFormat("%s=%d", Settings::kVerifyAfterProg, static_cast<int>(v));
    if (v > 1) {
      std::snprintf(msg, sizeof msg, "Unexpected setting for %s", Settings::kVerifyAfterProg);
      Fail(ALG_ERR_ALGORITHM, __LINE__, msg);
    }
    m_bVerifyAfterProg = v == 1;
  }

  m_VerifyStep = 1;
  if (Setting(Settings::kVerifyLevel, &v)) {
    PostFormat("%s=%d", Settings::kVerifyLevel, static_cast<int>(v));
    switch (v) {
      case 10:
        m_VerifyStep = 10;
        break;
      case 25:
        m_VerifyStep = 4;
        break;
      case 50:
        m_VerifyStep = 2;
        break;
      case 100:
        m_VerifyStep = 1;
        break;
      default:
        std::snprintf(msg, sizeof msg, "Unexpected setting for %s", Settings::kVerifyLevel);
        Fail(ALG_ERR_ALGORITHM, __LINE__, msg);
    }
  }

  FreeHost(reinterpret_cast<void*&>(m_PageBuf));
  m_PageBuf = static_cast<u8*>(api->Malloc(m_PageBytes));
  if (!m_PageBuf) Fail(ALG_ERR_ALGORITHM, __LINE__, "No enough memory m_PageBuf");
  std::memset(m_PageBuf, 0xFF, m_PageBytes);

  m_bSkipFreePages = Setting(Settings::kSkipFreePages, &v) && v != 0;
  m_bSkipLastFreeSpace = Setting(Settings::kSkipLastFreeSpace, &v) && v != 0;
  if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
    if (m_bSkipFreePages) fc_printf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
    if (m_bSkipLastFreeSpace)
      fc_printf(
          "Within a block, The last Free spaces which all pages are filled with all 0xFF will skip programming\n");
    const u32 bitmapBytes = m_ImgBlocks * m_BlkPages / 8;
    if (!m_pPageFreeStatus) {
      m_pPageFreeStatus = static_cast<u8*>(api->Malloc(bitmapBytes));
      if (!m_pPageFreeStatus) Fail(ALG_ERR_ALGORITHM, __LINE__, "No enough space for m_pPageFreeStatus");
    }
    if (!m_pBlockLastFreeSpaceBgnPage) {
      m_pBlockLastFreeSpaceBgnPage = static_cast<u16*>(api->Malloc(m_ImgBlocks * 2));
      if (!m_pBlockLastFreeSpaceBgnPage)
        Fail(ALG_ERR_ALGORITHM, __LINE__, "No enough space for m_pBlockLastFreeSpaceBgnPage");
    }
    // A new job may bring a new image: the map and its scan start over.
    FreePageScanReset();
  }

  m_BBMarkStyle = m_BBDetection = 0;
  if (Setting(Settings::kDetection, &v) && v != 0) {
    m_BBDetection = v;
    m_BBMarkStyle = static_cast<u32>(m_bb_mgr_p->BB_QueryStyle());
    Post("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
    Post("Please NOT put on programmed chips and blank chips together!\n");
    switch (m_BBMarkStyle) {
      case BadBlockMgr::BBMARK_DEFAULT:
        Post("BBM Use BBMARK_DEFAULT BB mark style\n");
        break;
      case BadBlockMgr::BBMARK_PAGECHECK:
        Post("BBM Use BBMARK_PAGECHECK BB mark style\n");
        break;
      case BadBlockMgr::BBMARK_TABLE:
        Post("BBM Use BBMARK_TABLE BB mark style\n");
        break;
      default:
        Fail(ALG_ERR_ALGORITHM, __LINE__, "Error: Unknown BB MARK STYLE");
    }
  }

  if (!m_DieInfo_p) {
    if (Dies() > 1) Fail(ALG_ERR_ALGORITHM, __LINE__, "Error: No die info while die numbers > 1");
    m_DieInfo_p = m_OwnDieInfo;
    m_OwnDieInfo[0] = {};
    m_OwnDieInfo[0].dev_id = parms->dev_id;
    m_OwnDieInfo[0].pin_ce = m_pinCE;
    m_OwnDieInfo[0].first_blk = 0;
    m_OwnDieInfo[0].last_blk = m_DevBlocks - 1;
  }

  fc_printf("bad block detection is #%d\n", static_cast<int>(m_BBDetection));
  fc_printf("StdNand::Initialize DieNumber = #%d\n", static_cast<int>(Dies()));
  if (parms->flags3 & Flags::k3DieRelativeBlocks) fc_printf("SUBTRACT_STARTBLK for die block translate = true\n");
  if (parms->flags3 & Flags::k3StandardMode) fc_printf("Force ZQII to use std mode\n");
  if (m_PageBytes % 4) fc_printf("Warnning, pagesize = #%dB not 4bytes aligned!\n", static_cast<int>(m_PageBytes));
  if (m_bb_mgr_p->BBMDisturbBlankCheck())
    fc_printf(
        "BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die supportted!\n");

  const u32 preProg = m_bb_mgr_p->GetNumBlocksPreProg();
  if (preProg > 0) {
    FreeHost(reinterpret_cast<void*&>(m_PreProgFlags));
    m_PreProgFlagsBytes = 0;
    m_PreProgFlags = static_cast<u8*>(api->Malloc(preProg + 5));
    if (!m_PreProgFlags) Fail(ALG_ERR_ALGORITHM, __LINE__, "No enough memory m_PreProgFlags");
    m_PreProgFlagsBytes = preProg + 5;
    std::memset(m_PreProgFlags, 0, m_PreProgFlagsBytes);
    fc_printf("#%d blocks needs to be pre-programmed!\n", static_cast<int>(preProg));
  }

  Post("While an addressed error report, The address is formatted as:\n");
  Post("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

  m_bSafetyIDCheckOff = false;
  if (Setting(Settings::kSafetyIDOff, &v) && v != 0) {
    m_bSafetyIDCheckOff = true;
    Post("safety ID check(what is designed to make sure the chip is properly working while detect BB) had been "
         "forcely closed, NOT recommend!\n");
  }

  m_bHardwareECC = Setting(Settings::kHardwareECC, &v) && v == 1;

  if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
    Post("Disable HF as Skip Free Pages enabled.\n");
    bDisable_HF = true;
  }
  const u32 progBlocks = m_bb_mgr_p->NumBlocksProgGet();
  for (u32 b = 0; b < progBlocks; ++b) {
    if (api->SectorEnableGet(1, HostSector(b)) && QueryExpOnChipECCState(static_cast<int>(b))) {
      Post("Disable HF as On-Chip ECC enabled.\n");
      bDisable_HF = true;
      break;
    }
  }
  if (Dies() > 1) {
    Post("Disable HF as Multi-Dies not supported yet\n");
    bDisable_HF = true;
  }
  if (Setting(Settings::kDisableHF, &v) && v != 0) {
    Post("Disable HF as special feature disabled it\n");
    bDisable_HF = true;
  }
  if (!bDisable_HF) {
    Post("WARNNING: Hyper-Flow can't fully support checking BB mark within data file\n");
    Post("Hyper-Flow can be disabled via speical feature [Disable Hyper-Flow]\n");
  }

  m_ExtraIDCount = 0;
  if (Setting(Settings::kExtraIDCount, &v)) {
    if (v >= 1 && v <= kMaxExtraIDs) m_ExtraIDCount = v;
    char text[200];
    int len = std::snprintf(text, sizeof text, "check #%d extra IDs: ", static_cast<int>(m_ExtraIDCount));
    for (u32 i = 0; i < m_ExtraIDCount; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, Settings::kExtraIDValue, static_cast<int>(i + 1));
      m_ExtraIDs[i] = 0xFFFF;
      u32 id = 0;
      if (Setting(name, &id)) m_ExtraIDs[i] = static_cast<u16>(id);
      if (len >= 0 && static_cast<size_t>(len) < sizeof text)
        len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "_0x%X", m_ExtraIDs[i]);
    }
    if (m_ExtraIDCount > 0) Post(text);
  }
}
