// StdNand: the NAND algorithm object. One instance, built by AlgoCreate from
// the compiled-in device records and placed in the object pool.
//
// The host calls it through its KSAlgorithm and image-paging tables (slot
// order fixed by FlashAlg64). The algorithm's own operations are appended to
// the image-paging table from slot 8 on, in the order declared below, so that
// a derived algorithm could replace them.
//
// Socket numbering: socket index i (0-3) is mask bit i and is shown to users
// as socket 4 - i. In every bad-block table byte bit i is socket index i.
// Failing addresses are block << 12 | page.
//
// Device failures are reported per socket through MisCompare (which cuts the
// mask to bits 0-3 before it reaches the host or the fail-status table);
// fatal errors go to the host's ExceptionThrow with file "stdnand" and do not
// return. Power-up and every device operation need Initialize first.
#pragma once

#include <cstddef>

#include "AlgorithmTypes.h"
#include "BadBlockMgr.h"
#include "DeviceRecords.h"
#include "FlashAlg64.h"
#include "NANDAPI.h"
#include "types.h"

// The algorithm's own device parameters (72 bytes on the 32-bit controller).
struct StdNandParamsPins {
  u32 dev_blocks;
  u32 img_blocks;     // blocks of the image range
  u32 pages_per_blk;
  u32 blk_bad_max;    // maximum bad blocks per socket
  u32 main_words;     // main-area bus words per page
  u32 spare_words;    // spare bus words per page
  u32 ale_style;      // address style 0-7
  u32 read_timeout;   // busy polls after a read set-up
  u32 busy_timeout;   // busy polls after a reset
  u32 pin_we;
  u32 pin_oe;
  u32 pin_ale;
  u32 pin_cle;
  u32 pin_ce;
  u32 pin_se;
  const char* bbm_setting;  // scheme-selecting setting; NULL = "Bad block handling type"
  u32 sector_bias;          // added to block numbers in host sector queries
  u8 reserved44;
  u8 sm_wait_states;        // FPGA state-machine wait states
  u8 pad46[2];
};

// The first nine words of StdNandParamsPins, for the obsolete constructor.
struct StdNandParams {
  u32 dev_blocks;
  u32 img_blocks;
  u32 pages_per_blk;
  u32 blk_bad_max;
  u32 main_words;
  u32 spare_words;
  u32 ale_style;
  u32 read_timeout;
  u32 busy_timeout;
};

// The OTP area of a device; this build has none.
struct NAND_OTP_Info {
  struct Sector {
    u32 host_sector;
    u32 logical_block;
    u32 page;
    u32 column;
  };
  s32 sector_count;
  u8 entry_len;
  u8 entry_cmds[14];
  u8 flags;         // bit 0 send the read confirm, bit 1 send the program confirm
  u8 read_confirm;
  u8 prog_confirm;
  u8 reserved16[14];
  Sector* sectors;  // sector_count entries
};

// One die of a multi-die device.
struct NandDieInfo {
  u32 dev_id;
  u32 pin_ce;     // chip-enable pin of the die
  u32 first_blk;
  u32 last_blk;   // inclusive
  u8 reserved10[16];
};

// Set by Initialize when the Hyper-Flow path may not be used; never cleared.
extern bool bDisable_HF;

// Writes the data-cache lines covering [address, address + length) back to
// memory (nothing in the module needs it yet). Lines are 16 bytes on the
// cores whose version's upper half is 0x50 or 0x20, else 32; a range
// running past the top of the address space ends there.
void _FLUSH_CACHE(u32 address, u32 length);

// Mark code list for 16-bit small-page devices (code list format of the
// special bad-block marks: one code per spare word, 15 ends the list).
constexpr size_t kDefaultBBmarkCodes = 33;
extern u16 default_BBmark_16bitsmallpage[kDefaultBBmarkCodes];

class StdNand : public FlashAlg64 {
 public:
  static constexpr const char* kSourceFile = "stdnand";
  static constexpr int kSockets = 4;
  static constexpr u32 kMaxExtraIDs = 10;
  static constexpr u32 kMaxErrBitsPerPage = 16;

  // Setting names, as the host shows them.
  struct Settings {
    static constexpr const char* kBadMax = "BB: max allowed";
    static constexpr const char* kMarkPosition = "BB: mark position";
    static constexpr const char* kMarkMask = "BB: mark mask";
    static constexpr const char* kCheckMarkInData = "Check BB Marker In DataFile";
    static constexpr const char* kErrBits = "Error bits allowed in one page";
    static constexpr const char* kForceOTPBlank = "Force OTP Blank Check";
    static constexpr const char* kHandlingType = "Bad block handling type";
    static constexpr const char* kFill00 = "Fill00 to Initial BB";
    static constexpr const char* kVerifyAfterProg = "Verify After Programming";
    static constexpr const char* kVerifyLevel = "Verify Level";
    static constexpr const char* kSkipFreePages = "Skip Free Pages";
    static constexpr const char* kSkipLastFreeSpace = "Skip Last Free Space";
    static constexpr const char* kDetection = "bad block detection";
    static constexpr const char* kSafetyIDOff = "forcely close safety ID check";
    static constexpr const char* kHardwareECC = "Hardware ECC";
    static constexpr const char* kDisableHF = "Disable Hyper-Flow";
    static constexpr const char* kExtraIDCount = "extra ID: check extra IDs";
    static constexpr const char* kExtraIDValue = "extra ID: %dth ID value";
    static constexpr const char* kFlagType = "Bad Block Flag Type";
    static constexpr const char* kSpecialFlag = "Special BB flag";
    static constexpr const char* kFillBadBlock = "Fill bad block with zero";
  };

  // Bus commands of the device.
  struct Cmd {
    static constexpr u8 kRead = 0x00;          // READ_MAIN_ARRAY
    static constexpr u8 kReadConfirm = 0x30;
    static constexpr u8 kReadSpare = 0x50;     // small-page spare-area read
    static constexpr u8 kEraseSetup = 0x60;
    static constexpr u8 kEraseConfirm = 0xD0;
    static constexpr u8 kStatus = 0x70;
    static constexpr u8 kProgram = 0x80;
    static constexpr u8 kProgramConfirm = 0x10;
    static constexpr u8 kReadID = 0x90;
    static constexpr u8 kReset = 0xFF;
  };

  // Option bits of the device record's flag words.
  struct Flags {
    static constexpr u32 k1LargePage = 0x1 | 0x10;
    static constexpr u32 k1ReadConfirmAgain = 0x10;
    static constexpr u32 k1AddrIrqMasked = 0x100;
    static constexpr u32 k1StatusPerPage = 0x1000;
    static constexpr u32 k1CePulseAfterCmd = 0x10000;
    static constexpr u32 k1CePulseBeforeIdCheck = 0x20000;
    static constexpr u32 k1ReadyBitGiven = 0x800000;
    static constexpr u32 k2ResetBeforeProgram = 0x1;
    static constexpr u32 k2ResetDieAfterId = 0x2;
    static constexpr u32 k2ResetBeforeRead = 0x4;
    static constexpr u32 k2ResetOnceAfterErase = 0x8;
    static constexpr u32 k2VerifyResetDie = 0x10;
    static constexpr u32 k2DriveFFBeforeSocketChange = 0x20;
    static constexpr u32 k2ResetBeforeMarkRead = 0x40;
    static constexpr u32 k3EraseAlongMap = 0x1;
    static constexpr u32 k3DummyIdStatus = 0x2;
    static constexpr u32 k3StandardMode = 0x4;
    static constexpr u32 k3MarkLastPage = 0x10;
    static constexpr u32 k3MarkPageBeforeLast = 0x20;
    static constexpr u32 k3MarkPage0 = 0x40;
    static constexpr u32 k3DieRelativeBlocks = 0x1000;
    static constexpr u32 k3ReadIrqMasked = 0x40000000;
    static constexpr u32 k3SupplyOrder = 0x80000000;
  };

  static constexpr u32 kLegacyPinWE = 166;
  static constexpr u32 kLegacyPinOE = 167;
  static constexpr u32 kLegacyPinALE = 165;
  static constexpr u32 kLegacyPinCLE = 164;
  static constexpr u32 kLegacyPinSE = 169;
  static constexpr u32 kPinA19 = 179;
  static constexpr u32 kAdapterK733 = 733;
  static constexpr u32 kAdapterNoA19 = 862;
  static constexpr u32 kExtraIDAddress = 0xED00;
  static constexpr u32 kNoDeviceBlock = 0xFFFFFFFF;
  // The scheme whose bad blocks get a mark on every page (MarkBadBlock).
  static constexpr u32 kMarkEveryPageScheme = 0x58;
  // m_FirstOpFlags: the next program is the first after power-up; the map
  // of blocks the engine compared while programming is from before it.
  static constexpr u8 kFirstProgram = 0x01;
  static constexpr u8 kEngineVerifiedStale = 0x02;

  // ---- construction (each form ends with CtorInit) ----
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params, bool byteMarking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, unsigned long dieStart,
          unsigned long dieImgStart, unsigned long dieEnd, unsigned long dieImgEnd, unsigned long devMaxBytes,
          bool byteMarking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
          unsigned long dieStart, unsigned long dieImgStart, unsigned long dieEnd, unsigned long dieImgEnd,
          unsigned long devMaxBytes, bool byteMarking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
          NandDieInfo* dies, unsigned long dieStart, unsigned long dieImgStart, unsigned long dieEnd,
          unsigned long dieImgEnd, unsigned long devMaxBytes, bool byteMarking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params, NAND_OTP_Info* otp,
          NandDieInfo* dies, DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E algoType,
          unsigned long long dieStart, unsigned long long dieImgStart, unsigned long long dieEnd,
          unsigned long long dieImgEnd, unsigned long long devMaxBytes, bool byteMarking);
  ~StdNand() override;
  StdNand(const StdNand&) = delete;
  StdNand& operator=(const StdNand&) = delete;

  // Each builds the object in a pool element; NULL when the pool or a
  // constructor check refused it.
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params,
                            bool byteMarking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            unsigned long dieStart, unsigned long dieImgStart, unsigned long dieEnd,
                            unsigned long dieImgEnd, unsigned long devMaxBytes, bool byteMarking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, unsigned long dieStart, unsigned long dieImgStart,
                            unsigned long dieEnd, unsigned long dieImgEnd, unsigned long devMaxBytes,
                            bool byteMarking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, unsigned long dieStart,
                            unsigned long dieImgStart, unsigned long dieEnd, unsigned long dieImgEnd,
                            unsigned long devMaxBytes, bool byteMarking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                            AlgorithmTypes::ALGO_TYPE_E algoType, unsigned long long dieStart,
                            unsigned long long dieImgStart, unsigned long long dieEnd,
                            unsigned long long dieImgEnd, unsigned long long devMaxBytes, bool byteMarking);
  static void* operator new(size_t, void* place) { return place; }
  // Gives the pool element back when a constructor check raises its report
  // through a registered host.
  static void operator delete(void* p, void* place);
  // Reached only by deleting destructors; the pool object ends through
  // KSAlgorithm::AlgorithmDestruct.
  static void operator delete(void* p) { ::operator delete(p); }

  // ---- host operations ----
  void Initialize() override;
  AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet() override;
  int PowerUp() override;
  int PowerDown() override;
  int IDCheck() override;
  int Protect() override;
  int VerifySecProt() override;
  int ReadSecProt() override;
  bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) override;
  int Erase() override;
  int BlankCheck() override;
  using FlashAlg64::Program;
  using FlashAlg64::Read;
  using FlashAlg64::Verify;
  int Program(ImagePageInfo& win) override;
  int Verify(ImagePageInfo& win) override;
  int Read(ImagePageInfo& win) override;
  using FlashAlg64::EraseBlock;

  // ---- the algorithm's own slots (8 on) ----
  virtual void SetUpPrePowerUp();                                              // 8
  virtual int SetUpPostPowerUp();                                              // 9
  virtual int ProgStatusCheck();                                               // 10
  virtual int GetProgResult(u32 logical, u32* device, u32 page);               // 11
  virtual int EraseBlock(u32 logical, u32* device, u32* physical);             // 12
  virtual int ProgramBlock_Std(ImagePageInfo& win, u32 logical, u32* device);  // 13
  virtual int ProgramBlock_SM(ImagePageInfo& win, u32 logical, u32* device);   // 14
  virtual int VerifyBlock_Std(ImagePageInfo& win, u32 logical, u32* device);   // 15
  virtual int VerifyBlock_SM(ImagePageInfo& win, u32 logical, u32* device);    // 16
  virtual int PreProgVeriBlocks();                                             // 17
  // Puts the blocks PreProgVeriBlocks took out of the host's program map
  // back; the scheme's pre-program count.
  virtual int PreProgVeriBlocksFlagRestore();                                  // 18
  virtual int BlankCheckOTP();                                                 // 19
  virtual int ProgramOTP(ImagePageInfo& win);                                  // 20
  virtual int VerifyOTP(ImagePageInfo& win);                                   // 21
  virtual int ReadOTP(ImagePageInfo& win);                                     // 22
  // Physical block (when physical is given and the block is in the scheme's
  // range: the scheme's translation; otherwise physical is kept), device
  // block as addressed on its die and die index per socket. A block at or
  // past the device's end gets device block kNoDeviceBlock. Always 1.
  virtual int BlockNumTranslate(u32 logical, u32* physical, u32* device, u32* die);
  // Reports a per-socket failure (mask cut to bits 0-3); false = stop, no
  // socket left. A zero mask never reaches the host.
  virtual bool MisCompare(AlgorithmTypes::DEV_OP_E op, u8 mask, u32 address, u16 data);
  virtual bool CheckDieExist(u32 die, const u32* dieIndexes);
  // Selects a die on the sockets whose die index is die (all when NULL);
  // false when none of them is left.
  virtual bool SwitchToDie(u32 die, const u32* dieIndexes);
  virtual int GetBBMarkPages(int block);
  virtual int GetRealBBMarkPage(int block, int i);

  // ---- initialisation helpers ----
  void InitAPIParams(NAND_API_PARMS* p);
  // The page engine's parameters (when the FPGA has one) and the pins.
  void SetUpDriver();

  // ---- addressing and bus primitives ----
  // Leaves exactly the wanted sockets on among those it controls; true when
  // at least one socket is on. SetDutsState(0xFF) undoes what it switched off.
  bool SetDutsState(u32 mask);
  // Busy wait, optional reset, command and per-socket address cycles, and
  // with repeat a second busy wait and the command again. 0 = success,
  // 1 = no socket left.
  int BlkAddSet(u8 command, bool repeat, u32 logical, u32* device, u32 page, u32 timeout, bool rowOnly);
  int BlkAddSet(u8 command, bool repeat, u32 logical, u32 page, u32 timeout, bool rowOnly);
  static u32 DeviceAddrCompute(u32 block, u32 page) { return block << 12 | page; }
  // The host's sector number of a device block, in every query and change of
  // the host's erase and program maps.
  u32 HostSector(u32 block) const { return static_cast<u32>(block + m_SectorBias); }
  // Status polls until every socket is ready; sockets still busy after count
  // polls are reported (when report). 1 only when no socket is left.
  int BusyWait(int count, AlgorithmTypes::DEV_OP_E op, u32 address, bool report);
  int ResetDie();
  int ResetDevice();
  static u16 GetSocketEnumFromWord(u16 n) { return n <= 4 ? n : 0; }
  bool IsBlockBad(u32 socketIndex, u32 block);
  void SetChipECC(u8 v) { m_ChipECC = v; }
  u8 QueryExpOnChipECCState(int block);
  void EnableDutsExcept(int n, bool* flags);
  void GetDutsValue(u16* out);
  static u32 GetNum512bPages(int bytes) { return (static_cast<u32>(bytes) + 511) / 512; }

  // One command cycle (CLE) on the gang port.
  void Command(u8 command);
  // One address cycle with the same byte on every socket.
  void AddressByte(u8 value);
  // The address cycles of one set-up: column then row (device block x pages
  // per block + page) per socket, in the address style's layout; rowOnly
  // leaves the column out.
  void AddressCycles(const u32* device, u32 page, u32 column, bool rowOnly);
  u16 GangRead();
  void CompareSet(u16 expected, u16 mask);
  void ExpectedSet(u16 expected);
  void CompareMaskSet(u16 mask);
  u16 CompareMaskGet();
  void CeLow();
  void CeHigh();
  // Software wait of n loop passes.
  static void Spin(u32 passes);

  // ---- ID check ----
  int IDCheckLoop(int count);

  // ---- power-up scan and power-down ----
  int BadBlockMemUpdate(u8* table);
  u16 SpecialBBmarkCompare(u16* codes);
  void AddNewBadBlocksToTable(u8* table);

  // ---- page writers used by the scan's zero fill ----
  void PageProgramGang(u8* data, u32 words);
  int PageProgramDut(int socketIndex, u32 logical, u32* device, u32 page, u8* data, u32 words);
  void DisableAllDutsExcept(int socketIndex, bool* switchedOff);

  // ---- erase, blank check, program, verify, read and marking (their own units) ----
  int Program_Std(ImagePageInfo& win);
  int Program_SM(ImagePageInfo& win);
  int Verify_Std(ImagePageInfo& win);
  int Verify_SM(ImagePageInfo& win);
  int EraseFullDevice();
  int EraseUsingBBM();
  int BlankCheck_Std();
  int BlankCheck_SM();
  u8 CheckDutlife(BadBlockMgr::DATA_MODE_E mode, u8** data);
  void PageProgramSet(u8** data, u32 words);
  int CheckBlockFreePages(ImagePageInfo& win, u32 logical);
  int CheckPageFree(u8* data, u32 logical, u32 page, u16 words);
  bool SkipPageAsFree(u32 logical, u32 page);
  void CheckImageBadBlkmark(u32 words, u8** data, BadBlockMgr::DATA_MODE_E mode, u32 block, u32 page,
                            u16* codes);
  void GenerateDevAddr(u32* device, u32 page, unsigned long* words);
  void WriteNewBadBlocks();
  void FillBadBlock();
  void MarkBadBlock();
  int PageVerifyGang(u32 block, u32 page, u8* data, u32 words);
  int PageVerifySet(u32 block, u32 page, u8** data, u32 words);
  // Bit errors against the budgets: with counts (the standard compares) the
  // sockets over budget; without (the engine) mask less the sockets its
  // bit-error counts excuse.
  u16 ProcessVerifyBitFail(u32 block, u32 page, u16 mask, int* counts);

  // ---- OTP area ----
  enum class OtpOp { kBlankCheck, kProgram, kVerify, kRead };
  // First bus word and size in words of a host sector, from the sector
  // table or, without one, from the sector groups; false when no entry
  // holds it (both 0).
  bool HostSectorWords(u32 sector, u64& first, u64& words) const;
  int OtpRun(OtpOp op, ImagePageInfo* win);
  bool OtpSelected(const NAND_OTP_Info::Sector& s, const ImagePageInfo* win);
  u8* OtpImage(const NAND_OTP_Info::Sector& s, ImagePageInfo& win, u32 words);
  int OtpAccess(const NAND_OTP_Info::Sector& s, const u32* device, bool program, const u8* data, u32 words,
                bool firstRead);

  // ---- Hyper-Flow path ----
  int PV_HF(ImagePageInfo& impi, AlgorithmTypes::DEV_OP_E op);
  // Positions the host's stream at the byte position and starts the page-RAM
  // accounting; units is left as it is. Always 1.
  int HF_Seek(unsigned long long position, int& loaded, int& fill, int& units, unsigned long& ram_position);
  int CreatePseudoImagePageInfo(ImagePageInfo& window, int block, int page);
  void DestroyPseudoImagePageInfo(ImagePageInfo& window);

  // ---- members, in order ----
  BadBlockMgr* m_bb_mgr_p = nullptr;
  NANDHardwareAPI* m_nand_api_p = nullptr;
  u32 m_AleStyle = 0;
  u32 m_DevBlocks = 0;
  u32 m_ImgBlocks = 0;
  u32 m_BlkBadMax = 0;
  u64 m_die_start = 0;
  u64 m_die_img_start = 0;
  u64 m_dev_max_bytes = 0;
  u64 m_die_end = 0;
  u64 m_die_img_end = 0;
  u64 m_SectorBias = 0;
  u64 m_HF_Position = ~0ull;
  NAND_OTP_Info* m_otp_info_p = nullptr;
  u32 m_BlkPages = 0;
  u32 m_MainWords = 0;
  u32 m_SpareWords = 0;
  u32 m_PageWords = 0;
  u32 m_PageBytes = 0;
  u32 m_read_timeout = 0;
  u32 m_busy_timeout = 0;
  u32 m_SmWaitStates = 0;
  u32 m_ErrBitsAllowed = 0;
  u32 m_ErrBitsAllowedCfg = 0;
  u32 m_BlockErrBitsLeft[kSockets] = {~0u, ~0u, ~0u, ~0u};
  u32 m_pinCE = PIN_CE;
  u32 m_pinWE = 0;
  u32 m_pinOE = 0;
  u32 m_pinALE = 0;
  u32 m_pinCLE = 0;
  u32 m_pinSE = 0;
  const char* m_BBSettingName = nullptr;
  u16 m_BusCompMask = 0;
  u16 m_ReadyBitMask = 0x40;
  u8 m_DataWidth = 8;
  u8 m_BadBlkmarkOffset = 0;
  u16 m_BBMarkCompMask = 0;
  u8 m_VerifyStep = 1;
  bool m_bUse8BitBadBlockMarking = false;
  bool m_bLegacyAdapter = false;
  bool m_bCheckBBMarkInData = true;
  bool m_bSchemeReady = false;
  bool m_bVerifyAfterProg = false;
  bool m_bResetBeforeProgram = false;
  bool m_bResetBeforeRead = false;
  bool m_bForceOTPBlankCheck = false;
  bool m_bReadJob = false;
  bool m_bSkipImageMarkCheck = false;
  u8* m_PrimaryBadBlockInfo_p = nullptr;
  u8* m_SecondaryBadBlockInfo_p = nullptr;
  uintptr_t m_DutDataReg[kSockets] = {};
  int m_BlocksToMarkResult = 2;
  // Kept in the object: the counts and list pointers the scheme fills at
  // power-up need no allocation that could fail before a host exists.
  int m_NewBadCnt[kSockets] = {};
  u32* m_NewBadList[kSockets] = {};
  u8* m_PageBuf = nullptr;
  int m_MarkPage = 0;
  u8* m_ScanTableCopy = nullptr;
  u32 m_DisabledDuts = 0;
  NandDieInfo* m_DieInfo_p = nullptr;
  u8 m_FirstOpFlags = 0;
  u32 m_BBHandlingType = 1;
  bool m_bFill00InitialBB = false;
  u8* m_pPageFreeStatus = nullptr;
  u16* m_pBlockLastFreeSpaceBgnPage = nullptr;
  bool m_bSkipFreePages = false;
  bool m_bSkipLastFreeSpace = false;
  u32 m_uSdelayBusyPoll = 0;
  u32 m_BBMarkStyle = 0;
  u32 m_BBDetection = 0;
  u8* m_PreProgFlags = nullptr;
  u8 m_ChipECC = 0xF0;
  bool m_bHardwareECC = false;
  bool m_bSafetyIDCheckOff = false;
  u32 m_ExtraIDCount = 0;
  u16 m_ExtraIDs[kMaxExtraIDs] = {};

 protected:
  // Error report through the host; does not return.
  [[noreturn]] void Fail(u32 code, int line, const char* msg);
  // Posts text to the host's event log as it stands.
  void Post(const char* text);
  void PostFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Optional setting: found -> *value written.
  bool Setting(const char* name, u32* value);
  u32 Dies() const;
  u32 DieFirst(u32 die) const;
  u32 DieLast(u32 die) const;
  bool LargePage() const;
  u32 AddressCyclesOfStyle() const;
  u32 ColumnCyclesOfStyle() const;
  void RequireInitialized(int line);
  // Appends "1, " ... "4, " for the sockets of the mask, socket 1 first.
  static void AppendSocketList(char* text, size_t size, u8 mask);
  bool SafetyIDCheck(u32 block, bool pulse);
  // ID command (0x90, 0x00), expected value = maker ID.
  void IDCommand();
  // The two ID bytes under the bus compare mask: the sockets whose first
  // byte differs or, when all match, whose second byte differs; expected
  // names the byte compared last.
  u16 IDBytesCompare(u16& expected);
  // Page read set-up of the scheme-chosen scan styles, with their debug
  // lines; 1 = failed.
  int PageReadSetup(u32 block, u32* device, u32 page, bool tableStyle);
  // One page of bus words from the host; on failure the earlier buffers are
  // returned and error 553 with the text is raised.
  u16* ScanBuffer(const char* missing, u16** earlier, int count);
  void ScanTable();
  void ScanPageCheck();
  // The default style over every die and block; abort = end the scan now.
  int ScanDefault(u8* table, int order, bool& abort);
  void FillMarkPagesWithZeros(u32 block, u8 bad);
  void FreeHost(void*& p);

  // ---- shared by erase, blank check, program, verify and read ----
  enum class Path { kStandard, kHyperFlow, kEngine };
  // Standard gang port when the record asks for it or there is no page
  // engine; Hyper-Flow when offered and the window is a stream; else engine.
  Path ProgramVerifyPath(ImagePageInfo& win);
  // The window's first sector + count, at most limit.
  static u32 RangeEnd(const ImagePageInfo& win, u32 limit);
  // Read range when the host's operation is a read, else program range.
  u32 VerifyRangeEnd(const ImagePageInfo& win);
  // Sockets whose device block lies on the device: a translation at or past
  // the device's end is never put on the bus.
  u8 OnDeviceSockets(const u32* device) const;
  // CheckDutlife's sockets (0xF all) that also lie on the device.
  u8 PageSockets(BadBlockMgr::DATA_MODE_E mode, u8** data, const u32* device);
  // Leaves only mask's sockets on (0xF: nothing changes); false when none of
  // them is on, and nothing stays changed.
  bool RestrictSockets(u8 mask);
  void RestoreSockets(u8 mask);
  u16 ExpectedGet();
  // Program and erase status: ready, not protected, passed.
  u16 StatusExpected() const { return static_cast<u16>(m_ReadyBitMask | 0x80); }
  u16 StatusCompareMask() const { return static_cast<u16>(~(m_ReadyBitMask | 0x81)); }
  // Compares the next words bus words through the gang port with data (all
  // 0xFFFF when data is NULL); a differing word is reported at address + its
  // index. False when a report leaves no socket.
  bool GangWordsCompare(AlgorithmTypes::DEV_OP_E op, const u8* data, u32 words, u32 address);
  // Gang-port polls until no socket differs; the last mismatch mask.
  u16 StatusPoll(int polls, u32 spinPasses, bool reissue);
  u32 BusWordBytes() const { return m_DataWidth / 8u; }
  // Bus word j of a page buffer (16-bit words high byte first).
  u16 BusWord(const u8* data, u32 j) const;
  void BusWordsFill(u16* out, const u8* data, u32 words) const;

  // The blocks l of [first, end) that the host's map (0 erase, 1 program)
  // enables, or all of them (kEveryBlock), each translated:
  // fn(l, physical, device, dies) gives the result. The walk ends at a
  // nonzero result, or with 1 at the host's stop request.
  static constexpr u32 kEveryBlock = ~0u;
  template <class Fn>
  int ForEachEnabledBlock(u32 map, u32 first, u32 end, Fn&& fn);
  // fn() on every die that holds a socket's block, until a nonzero result.
  template <class Fn>
  int ForEachDie(const u32* dies, Fn&& fn);
  // The page engine takes the bus: chip enable low, engine reset (no result
  // pending), compare mask for data; readBus settles the bus with one read
  // before.
  void EngineTakeOver(bool readBus);
  // The pass of program or verify on the chosen path, the OTP area and the
  // closing reset.
  int ProgramVerifyRun(ImagePageInfo& win, AlgorithmTypes::DEV_OP_E op);

  // Words from the single-socket read port into dst (16-bit words high
  // byte first).
  void SinglePortRead(u8* dst, u32 words);
  // The program status of every socket; a failing socket is reported at
  // address. 0 or OP_PROGRAM_FAIL when no socket is left.
  int ProgStatusReport(u32 address);

  // kBlankCheck is also the form of the scan's page reads.
  enum class ReadForm { kBlankCheck, kVerify, kVerifyUnmasked };
  static constexpr int kReadSetupAddressFailed = 1;
  static constexpr int kReadSetupBusyFailed = 2;
  // Page read set-up of blank check, verify, read and the scan: 0, or the
  // step that failed.
  int PageReadStart(u32 block, u32* device, u32 page, ReadForm form);

  // One page of a block writer or verifier: words, data and the sockets
  // that get it.
  struct PageData {
    u32 words = 0;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_GANG;
    u8* data[kSockets] = {};
    u8 sockets = 0;
  };
  // False: the page is skipped (free, or no socket gets data).
  bool ProgramPageGet(ImagePageInfo& win, u32 logical, u32 page, const u32* device, PageData& pg);
  bool VerifyPageGet(ImagePageInfo& win, u32 logical, u32 page, const u32* device, PageData& pg);
  void PageDataWrite(PageData& pg);
  void DataFileMarkCheck(u32 logical, u32 page, PageData& pg);
  u64 SectorFirstWord(u32 sector) const;

  bool FreePagesTracked(u32 logical) const;
  u32 FreeMapBytes() const;
  bool PageFree(u32 logical, u32 page) const;
  // New image data: nothing of the old image's free pages is kept.
  void FreePageScanReset();

  // Page budget and block budgets of a block; true when the spare area is
  // left out of the compare.
  bool VerifyBudgetsLoad(u32 logical, bool engine);
  u32 VerifyWords(u32 words, bool spareExcluded) const;
  // The engine's compare result of one page, reported at that page.
  int EngineVerifyCollect(u32 logical, u32 page);

  u32 EngineVerifiedBlocks() const;
  void EngineVerifiedRefresh();
  void EngineVerifiedSet(u32 logical, bool verified);
  // Every enabled block of [first, end) was compared by the engine while
  // programming it since this power-up.
  bool EngineVerifiedAll(u32 first, u32 end);

  class BlankCheckWindow;

  // ---- Hyper-Flow run ----
  struct HfRun;
  void HfFillStep(HfRun& run);
  void HfFillTo(HfRun& run, u32 pages);
  void HfNextPage(HfRun& run);
  void HfConsume(HfRun& run, ImagePageInfo& impi, u32 to);
  bool HfCollect(HfRun& run, u32 logical, u32 page, const char* what);
  int HfPerSocketPage(HfRun& run, u32 logical, u32* device, u32 page, PageData& pg, u32 words);
  void HfPageCheck(ImagePageInfo& impi, u32 logical, u32 page, const PageData& pg);
  int HfBlock(HfRun& run, ImagePageInfo& impi, u32 logical, bool& noSocketLeft);

 private:
  void CtorCommon(DEVPARMS* parms, StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                  u64 dieStart, u64 dieImgStart, u64 dieEnd, u64 dieImgEnd, u64 devMaxBytes, bool byteMarking);
  void CtorInit();
  // Builds the object in a pool element; a pool element whose constructor
  // check failed is given back (NULL).
  template <class... Args>
  static StdNand* Place(Args... args);

  // Die table of a one-die device when the constructor gave none.
  NandDieInfo m_OwnDieInfo[2] = {};
  u32 m_PreProgFlagsBytes = 0;
  // A constructor check failed before a host could take the report.
  bool m_bCtorFailed = false;

  // Operations' state.
  u32 m_FreePageScanMarker = 0;  // blocks below it are in the free-page map
  bool m_bPreProgActive = false;  // pre-programmed blocks stay out of that map
  bool m_bSmProgPending = false;  // the engine programs a page not yet collected
  bool m_bBlockEngineOnly = false;  // the last engine block had no per-socket page
  u8* m_EngineVerified = nullptr;  // bit per logical block: compared while programmed
};
