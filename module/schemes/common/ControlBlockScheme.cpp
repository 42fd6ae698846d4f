/*
 * Serves the pages of a device image together with a few control blocks kept in a reserved area
 * (RBA) at the end of the device, and replaces bad blocks from the same area. Initialize reads and
 * checks the settings and allocates the buffers. Once the base class has read the bad blocks,
 * PCBBufferGenerate picks the blocks for each socket and builds its structures. The replacements
 * are stored in the word field of the bad-block lists, which the block maps and BlockNumTranslate
 * both read. Logical blocks below m_data_blocks are image data; those from there on are control
 * slots, whose pages ControlPage composes.
 */
#include "ControlBlockScheme.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AlgImagePaging.h"
#include "LM_Phapi.h"
#include "LineParity.h"
#include "ecc.h"
#include "ose.h"

namespace {

// A map sector is a 4-byte header and 127 entries of 4 bytes: 4 + 508 = 512.
constexpr u32 kMapEntriesPerSector = 127;
constexpr u8 kMapHeader[4] = {0xFE, 0xFC, 0x01, 0x00};
constexpr u8 kChunkMark[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
constexpr u32 kChunkBytes = 16;
constexpr u32 kLargeMainBytes = 2048;
constexpr u32 kSmall16SpareMark[2] = {5, 21};
// Two texts of 252 bytes make 504, which is what a 512-byte sector has left after the 4-byte ID
// and the 4-byte size.
constexpr u32 kEpiaTextBytes = 252;
constexpr u32 kNoBlock = 0xFFFFFFFFu;

// Low byte first whatever the host's byte order; bits above 15 are dropped.
void Put16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

void Put32(u8* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<u8>(v >> (8 * k));
}

// The order must match the fields and lines arrays of InitializePartInfo, which are indexed with
// the same f.
const char* const kPartField[4] = {"ID", "Attribute", "Start", "Length"};

}  // namespace

// One sector of a 2 KB page: where its 512 bytes and its spare chunk come from.
struct ControlBlockScheme::Cell {
  // kHeaderOnly gives the first four bytes of a structure and 0xFF behind them. kImage copies
  // nothing, because AssembleLarge has already laid the image page under the cells.
  enum Src : u8 { kStruct, kHeaderOnly, kBlank, kEmptyMap, kImage };
  Src src;
  u8 kind;
  u8 sector;  // sector of the structure (block maps)
  Src chunk;  // kStruct = the chunk of the structure's buffer
};

ControlBlockScheme::ControlBlockScheme(const Layout& layout, u32 dev_blocks, u32 img_blocks,
                                       u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                                       u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                       u32 die_img_start, u32 die_end, u32 die_img_end,
                                       u32 dev_max_bytes, u32 bb_mark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api,
                  width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                  bb_mark_offset),
      m_bus_width(width),
      m_layout(layout) {
  std::memset(m_EPIAInfo, 0xFF, sizeof m_EPIAInfo);
}

// The buffers go back through the host interface, so the host must outlive this object.
ControlBlockScheme::~ControlBlockScheme() { FreeBuffers(); }

// Does not return. Callers depend on that: they carry on after a failed check without a return of
// their own.
void ControlBlockScheme::Fail(u32 code, u16 line, const char* msg) {
  m_prog_api_p->ExceptionThrow(code, line, m_layout.file, msg);
  std::abort();  // a host whose report returns breaks its contract
}

void ControlBlockScheme::Log(const char* fmt, ...) {
  // A longer message is cut to 199 characters and still terminated.
  char line[200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  m_prog_api_p->EventLogPost(line);
}

// Reports a mismatch for one socket through its bit in a mask, so dut 2 gives 0x04. The callers
// turn a false answer into failure of the whole run; a true one lets the other sockets go on.
bool ControlBlockScheme::FailDut(int dut) {
  return m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << dut), 0, 1);
}

// Writes the 24 parity-pair bits inverted, low byte first, after rotating them right so that pair
// first % 12 comes out lowest. For example first = 14 means pair 2, a rotation by 4 bits. The
// result tells whether bit 0 of the two parities p and q differs.
bool ControlBlockScheme::InvertedPairs(const u8* sector, u32 first, u8* out) {
  const line_parity::Parities par = line_parity::OfBytes(sector, kSectorBytes);
  const u32 pairs = par.Pairs() & 0xFFFFFF;
  const u32 shift = 2 * (first % 12);
  const u32 r = shift == 0 ? pairs : (pairs >> shift | pairs << (24 - shift)) & 0xFFFFFF;
  for (int k = 0; k < 3; ++k) out[k] = static_cast<u8>(~(r >> (8 * k)));
  return ((par.p ^ par.q) & 1) != 0;
}

// The line and file come from the layout, so the host attributes a report to the layout's own
// source position.
void ControlBlockScheme::ReadSetting(const char* name, u32* value, u16 line) {
  SFValueGetPrivate(name, value, line, m_layout.file);
}

// The decision needs both the word count and the bus width. An area of 512 words is one 512-byte
// sector on an 8-bit bus but two sectors on a 16-bit bus, which is why the two small forms are
// paged differently.
ControlBlockScheme::PageForm ControlBlockScheme::Form() const {
  const u32 words = m_mainarea_sz_words;
  if (words == 512 && m_dev_word_size == 1) return PageForm::kSmall8;
  if (words == 512 && m_dev_word_size == 2) return PageForm::kSmall16;
  // 2 KB main areas only: a 1024-word area of an 8-bit bus or a 2048-word
  // area of a 16-bit bus has no layout.
  if ((words == 1024 && m_dev_word_size == 2) || (words == 2048 && m_dev_word_size == 1))
    return PageForm::kLarge;
  return PageForm::kUnsupported;
}

// Returns only for a supported form. An unsupported one ends in one of two reports, with 256-word
// areas told apart from the rest.
void ControlBlockScheme::CheckForm(u16 underDevLine, u16 notDefinedLine) {
  if (Form() != PageForm::kUnsupported) return;
  if (m_mainarea_sz_words == 256) Fail(ALG_ERR_SETUP, underDevLine, "Under development.");
  ose::dbgprintf("m_page_size = %d\n", static_cast<int>(m_mainarea_sz_words));
  Fail(ALG_ERR_SETUP, notDefinedLine, "Not defined spare area.");
}

// ---- Initialize -------------------------------------------------------------

void ControlBlockScheme::Initialize() {
  const Lines& ln = m_layout.lines;
  if (m_layout.bootArea) {
    InitializeBootArea();
    return;
  }
  // Caught before anything is written rather than at the first control page.
  if (m_layout.rejects2048Words && m_mainarea_sz_words == 2048)
    Fail(ALG_ERR_SETUP, ln.underDev2048, "Under development.");

  // Has to come before the other settings are used: it also sets the bad-block maximum, runs the
  // base initialization and allocates the buffers.
  ReadFirstSettings();

  ReadSetting(m_spec_func_RBA_start, &m_usRBAStartNo, ln.rbaStart);
  ReadSetting(m_spec_func_RBA_size, &m_usRBABlkAmount, ln.rbaCount2);
  Log("m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
      static_cast<int>(m_usRBABlkAmount));
  ReadSetting(m_spec_func_UBA_start, &m_usUBAStartNo, ln.ubaStart);
  Log("m_usUBAStartNo=%d", static_cast<int>(m_usUBAStartNo));
  if (m_layout.osStartName != nullptr) {
    u32 unused = 0;
    ReadSetting(m_layout.osStartName, &unused, ln.osStart);
    ReadSetting(m_layout.osCountName, &unused, ln.osCount);
  }
  if (m_layout.lpcbLocationName != nullptr) ReadLocation();
  Log("m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));
  if (m_layout.epia) ReadEpia();

  // Must precede the subtraction below, which would wrap if the image were smaller than the boot
  // region plus the RBA.
  CheckAreas();
  // With 1024 image blocks, a UBA start of 8 and 30 RBA blocks this gives 1024 - 8 - 30 = 986 data
  // blocks. The control slots then follow as logical blocks 986 and up.
  m_data_blocks = m_usUBAStartNo < m_usRBAStartNo
                      ? m_img_blocks - m_usUBAStartNo - m_usRBABlkAmount
                      : m_img_blocks - m_usUBAStartNo;
  EnableSlots();
}

// The start that both initialization paths share. It returns the RBA size so that the boot-area
// path can compare it with its own second reading.
u32 ControlBlockScheme::ReadFirstSettings() {
  const Lines& ln = m_layout.lines;
  InitializePartInfo();
  ReadSetting("Unlocked area: Start block", &m_UnlockedAreaStartBlk, ln.unlocked);
  u32 rba = 0;
  ReadSetting(m_spec_func_RBA_size, &rba, ln.rbaCount1);
  // The maximum must not wrap before the base sizes the lists with it.
  if (rba < m_layout.controlBlocks)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "RBA area smaller than the control blocks");
  // What the control blocks leave of the RBA is available for replacements: 30 blocks with 6
  // control blocks allow 24 bad ones.
  m_blk_bad_max = rba - m_layout.controlBlocks;
  BadBlockMgr::Initialize();
  AllocateBuffers();
  return rba;
}

void ControlBlockScheme::ReadLocation() {
  ReadSetting(m_layout.lpcbLocationName, &m_LPCB_Location, m_layout.lines.lpcbLocation);
  switch (m_LPCB_Location) {
    case 0:
      Log("m_LPCB_Location=0, Next block after UPCB#2");
      break;
    case 1:
      Log("m_LPCB_Location=1, Last block of device image");
      break;
    case 2:
      Log("m_LPCB_Location=2, Last block of device image (DLL handle)");
      break;
    default:
      Log("Error: m_LPCB_Location = %d is larger than 2", static_cast<int>(m_LPCB_Location));
      // An unknown location falls back to 0. Later only zero or nonzero matters: with a nonzero
      // value AssembleLarge may fetch the page of the last device block instead.
      m_LPCB_Location = 0;
  }
}

void ControlBlockScheme::ReadEpia() {
  const Lines& ln = m_layout.lines;
  ReadSetting("EPIAID", &m_EPIAID, ln.epiaId);
  ReadSetting("EPIASize", &m_EPIASize, ln.epiaSize);
  std::memset(m_EPIAInfo, 0xFF, sizeof m_EPIAInfo);
  const char* const names[2] = {"EPIAInf1", "EPIAInf2"};
  for (u32 f = 0; f < 2; ++f) {
    char* text = nullptr;
    // A missing text is no error; its field just keeps the 0xFF fill. A text of 252 bytes or more
    // fills the field without a terminator.
    if (!m_prog_api_p->SpecialFeatureStrGet(names[f], &text) || text == nullptr) continue;
    // A shorter text leaves the rest of its field 0xFF.
    std::memcpy(m_EPIAInfo + f * kEpiaTextBytes, text, strnlen(text, kEpiaTextBytes));
  }
}

// Works in 64 bits so that start plus size cannot wrap. Once all checks pass, the RBA ends exactly
// at the device end, the UBA starts below it, and the second partition starts between the two.
// CalculateReplacementBlks and BlockNumTranslate build on these bounds.
void ControlBlockScheme::CheckAreas() {
  const Lines& ln = m_layout.lines;
  const u64 dev = m_dev_blocks;
  const u64 uba = m_usUBAStartNo;
  const u64 rba = m_usRBAStartNo;
  const u64 rbaEnd = rba + m_usRBABlkAmount;
  if (m_img_blocks > dev) Fail(ALG_ERR_ALGORITHM, ln.imgDev, "Image blks exceed device blks");
  if (uba >= dev) Fail(ALG_ERR_ALGORITHM, ln.ubaDev, "UBA area exceeds device size.");
  if (rbaEnd > dev) Fail(ALG_ERR_ALGORITHM, ln.rbaDev, "RBA area exceeds device size.");
  if (rbaEnd != dev) Fail(ALG_ERR_ALGORITHM, ln.rbaEnd, "RBA area is not at the end of the device");
  if (rba <= uba && uba <= rbaEnd)
    Fail(ALG_ERR_ALGORITHM, ln.ubaInRba, "UBA start block is in RBA area.");
  if (m_UnlockedAreaStartBlk < uba)
    Fail(ALG_ERR_ALGORITHM, ln.unlockedLow, "Start of second partition is below UBA start");
  if (m_UnlockedAreaStartBlk >= rba)
    Fail(ALG_ERR_ALGORITHM, ln.unlockedInRba, "Start of second partition overlaps with RBA area");
  // The image must hold the boot region and the RBA, or K wraps.
  if (m_img_blocks < uba + m_usRBABlkAmount)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Image blks below UBA start plus RBA area");
}

void ControlBlockScheme::EnableSlots() {
  // The engine looks up the control blocks by their logical numbers.
  if (m_layout.enableSlots) {
    // These are the numbers that PageDataGet and BlockNumTranslate turn back into a slot by
    // subtracting m_data_blocks.
    for (u32 d = 0; d < m_layout.controlBlocks; ++d) {
      m_prog_api_p->SectorEnableSet(1, m_data_blocks + d, true);
      m_prog_api_p->SectorEnableSet(0, m_data_blocks + d, true);
    }
  }
  m_prog_api_p->SectorTableUpdate();
}

// The variant with a boot region of kBootBlocks at the bottom. Here logical and physical numbers
// agree outside the boot region and the control slots, so no UBA offset is read or added.
void ControlBlockScheme::InitializeBootArea() {
  const Lines& ln = m_layout.lines;
  ose::dbgwrite("BBMgr_ADI_XSR::Initialize\n");
  const u32 rba = ReadFirstSettings();

  ReadSetting(m_spec_func_RBA_start, &m_usRBAStartNo, ln.rbaStart);
  ReadSetting(m_spec_func_RBA_size, &m_usRBABlkAmount, ln.rbaCount2);
  ReadSetting("BootCode SizeBlock", &m_dwBootLoaderBlks, ln.bootCode);
  Log("m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d",
      static_cast<int>(m_usRBAStartNo), static_cast<int>(m_usRBABlkAmount),
      static_cast<int>(m_dwBootLoaderBlks));
  Log("m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));

  const u64 rbaEnd = static_cast<u64>(m_usRBAStartNo) + m_usRBABlkAmount;
  if (rba != m_usRBABlkAmount)
    Fail(ALG_ERR_ALGORITHM, ln.rbaMismatch, "RBA block number does not match");
  if (m_img_blocks > m_dev_blocks)
    Fail(ALG_ERR_ALGORITHM, ln.imgDev, "Image blks exceed device blks");
  if (rbaEnd > m_dev_blocks) Fail(ALG_ERR_ALGORITHM, ln.rbaDev, "RBA area exceeds device size.");
  if (m_UnlockedAreaStartBlk < kBootBlocks)
    Fail(ALG_ERR_ALGORITHM, ln.unlockedLow, "Start of second partition is below UBA start");
  if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
    Fail(ALG_ERR_ALGORITHM, ln.unlockedInRba, "Start of second partition overlaps with RBA area");
  // At least one block of the boot region must stay free of boot code; the free blocks are what
  // bad boot blocks can be skipped into.
  if (m_dwBootLoaderBlks >= kBootBlocks)
    Fail(ALG_ERR_ALGORITHM, ln.bootCodeSize, "bootloader block size overlaps with XSR area");
  if (m_img_blocks < m_usRBABlkAmount)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Image blks below RBA area");
  m_data_blocks = m_img_blocks - m_usRBABlkAmount;
  // Pages find the control slots at K .. K + 5, translation at the RBA start:
  // they must be the same blocks.
  if (m_data_blocks != m_usRBAStartNo)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Image blks minus RBA area must end at RBA start");

  // The rest of the boot region is switched off, so no image data is addressed there.
  for (u32 b = m_dwBootLoaderBlks; b < kBootBlocks; ++b) m_prog_api_p->SectorEnableSet(1, b, false);
  for (u32 d = 0; d < m_layout.controlBlocks; ++d)
    m_prog_api_p->SectorEnableSet(1, m_usRBAStartNo + d, true);
  // RBA blocks past the control slots hold replacements. They are reached by translating the block
  // they replace and not by their own numbers, which BlockNumTranslate refuses.
  for (u64 b = static_cast<u64>(m_usRBAStartNo) + m_layout.controlBlocks; b < m_dev_blocks; ++b)
    m_prog_api_p->SectorEnableSet(1, static_cast<u32>(b), false);
  m_prog_api_p->SectorTableUpdate();
  if (m_img_blocks > m_dev_blocks)
    Fail(ALG_ERR_ALGORITHM, ln.imgDevAgain, "Image blks exceed device blks");
}

// Reads up to kMaxParts partitions of four settings each. Depending on the layout the number is a
// setting of its own or follows from the first partition that is incomplete. Setting names count
// from 1, the arrays from 0.
void ControlBlockScheme::InitializePartInfo() {
  const Lines& ln = m_layout.lines;
  const u16 lines[4] = {ln.partId, ln.partAttr, ln.partStart, ln.partLength};
  u32* const fields[4] = {m_PartID, m_PartAttribute, m_PartStart, m_PartLength};
  char name[48];
  if (m_layout.partitions == Partitions::kNone) return;

  if (m_layout.partitions == Partitions::kCounted) {
    ReadSetting("NumOfPartEntry", &m_NumOfPartEntry, ln.numPart);
    // The table and the XSRPARTI sector hold 31 entries.
    if (m_NumOfPartEntry > kMaxParts)
      Fail(ALG_ERR_ALGORITHM, __LINE__, "NumOfPartEntry exceeds 31 partitions");
    for (u32 n = 1; n <= m_NumOfPartEntry; ++n) {
      for (int f = 0; f < 4; ++f) {
        std::snprintf(name, sizeof name, "Partition %u %s", n, kPartField[f]);
        ReadSetting(name, &fields[f][n - 1], lines[f]);
      }
    }
    m_partition_num = static_cast<u8>(m_NumOfPartEntry);
    return;
  }

  // The list ends at the first missing setting; asking first leaves no error
  // report behind in the host.
  u32 count = 0;
  for (u32 n = 1; n <= kMaxParts; ++n) {
    bool complete = true;
    for (int f = 0; f < 4 && complete; ++f) {
      std::snprintf(name, sizeof name, "Partition %u %s", n, kPartField[f]);
      u32 probe = 0;
      if (!m_prog_api_p->SpecialFeatureGet(name, &probe)) {
        complete = false;
        break;
      }
      ReadSetting(name, &fields[f][n - 1], lines[f]);
    }
    // A partition with only some of its settings is not counted, although the fields read before
    // the gap stay in its slot.
    if (!complete) break;
    count = n;
  }
  m_NumOfPartEntry = count;
  if (count < kMaxParts) {
    Log("Partition info number is %d \n", static_cast<int>(count));
    if (count > 0) {
      const u32 j = count - 1;
      Log("Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
          static_cast<int>(count), m_PartID[j], m_PartAttribute[j], m_PartStart[j],
          m_PartLength[j]);
    }
  }
  // The boot-area layout takes the number read as it is and does not look at starts and lengths.
  if (m_layout.bootArea) {
    m_partition_num = static_cast<u8>(count);
    return;
  }
  // One entry is added to those with a nonzero start and length, then the sum is capped. Three
  // partitions of which one has length 0 give 1 + 2 = 3; three bounded ones give 4, cut to 3;
  // three with two unbounded give 2.
  u32 bounded = 0;
  for (u32 j = 0; j < count; ++j) {
    if (m_PartStart[j] != 0 && m_PartLength[j] != 0) ++bounded;
  }
  // Never more entries than partitions read: the others would carry values
  // no setting gave.
  const u32 num = 1 + bounded;
  m_partition_num = static_cast<u8>(num < count ? num : count);
  ose::dbgprintf("m_partition_num = %d\n", static_cast<int>(m_partition_num));
}

// ---- Buffers ----------------------------------------------------------------

u8* ControlBlockScheme::Alloc(u32 bytes) {
  // A failed request ends in Fail, so callers use the pointer unchecked. The fill with 0xFF
  // matches erased flash, and whatever is not written later stays that way.
  void* p = m_prog_api_p->Malloc(bytes);
  if (p == nullptr) Fail(ALG_ERR_ALGORITHM, __LINE__, "No Enough Memory!");
  std::memset(p, 0xFF, bytes);
  return static_cast<u8*>(p);
}

void ControlBlockScheme::AllocateBuffers() {
  // Releasing first lets initialization run again without losing the earlier buffers.
  FreeBuffers();
  m_page_size = m_page_sz_bytes;
  const u32 kinds = m_layout.epia ? 7 : 5;
  if (m_layout.workSpace) {
    // The work space is divided into seven pages per socket even when the layout builds five
    // structures. Four sockets with 2112-byte pages need 4 * 7 * 2112 = 59136 bytes.
    const u64 need = static_cast<u64>(kSockets) * 7 * m_page_size;
    void* space = nullptr;
    const u32 size = m_prog_api_p->WorkSpaceGet(&space);
    if (space == nullptr || size < need)
      Fail(ALG_ERR_WORKSPACE, __LINE__, "Work Space not large enough, check Database !!!");
    u8* at = static_cast<u8*>(space);
    std::memset(at, 0xFF, static_cast<size_t>(need));
    for (int i = 0; i < kSockets; ++i) {
      for (u32 k = 0; k < 7; ++k) {
        m_struct[i][k] = at;
        at += m_page_size;
      }
    }
  } else {
    for (int i = 0; i < kSockets; ++i) {
      for (u32 k = 0; k < kinds; ++k) m_struct[i][k] = Alloc(m_page_size);
    }
  }
  // The pages that are handed out are composed here and not in the structure buffers, which stay
  // intact for the next request. They are allocated separately even when the structures lie in the
  // host's work space.
  for (int i = 0; i < kSockets; ++i) m_pcb_page[i] = Alloc(m_page_size);
  m_blank_page = Alloc(m_page_size);
  if (m_layout.bootArea) m_empty_bmp_page = Alloc(m_page_size);
  if (m_layout.image == ImageInBlocks::kUpcbsAndLpcb) m_extra_page = Alloc(m_page_size);
  for (bool& built : m_dut_built) built = false;
}

void ControlBlockScheme::FreeBuffers() {
  // Clears the pointer after freeing, so a later call from AllocateBuffers or the destructor frees
  // nothing twice.
  auto release = [this](u8*& p) {
    if (p != nullptr) m_prog_api_p->Free(p);
    p = nullptr;
  };
  for (int i = 0; i < kSockets; ++i) {
    for (u8*& buf : m_struct[i]) {
      if (m_layout.workSpace)
        buf = nullptr;  // the host's
      else
        release(buf);
    }
    release(m_pcb_page[i]);
  }
  release(m_blank_page);
  release(m_empty_bmp_page);
  release(m_extra_page);
}

// ---- Replacement ------------------------------------------------------------

bool ControlBlockScheme::Listed(int dut, u32 block) const {
  // A socket without a list counts as having no bad blocks.
  const BadBlkTable* list = m_bad_blk_list[dut];
  if (list == nullptr) return false;
  for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k) {
    if (list[k].block == block) return true;
  }
  return false;
}

// Hands out RBA blocks from both ends. Take 1024 blocks, an RBA from 994, three control blocks, a
// second partition from 500 and bad blocks 20, 600, 995 and 1023. The LPCB passes over 1023 and
// gets 1022; the UPCBs get 994 and, past 995, 996. Bad block 20 is then replaced by 1021 from the
// top, and 600 by 997 from the bottom.
int ControlBlockScheme::CalculateReplacementBlks() {
  int result = 0;
  const bool six = m_layout.controlBlocks == 6;
  const u32 lockedLow = m_layout.bootArea ? kBootBlocks : 0;
  for (int i = 0; i < kSockets; ++i) {
    m_dut_built[i] = false;
    const u32 n = m_bad_blk_listed[i];
    // A socket with more bad blocks than the RBA can replace is left unbuilt, and the others are
    // still worked out.
    if (n > m_blk_bad_max) {
      Log("Reserved block array too small, need:%d blocks on DUT%d \n", static_cast<int>(n), i + 1);
      if (!FailDut(i)) result = 1;
      continue;
    }
    // The search may run down to -1, and the one below up to m_dev_blocks. Neither result is
    // caught at once; the comparison of lastUp with lastDown rejects both.
    auto down = [&](s64 b) {
      while (b >= 0 && Listed(i, static_cast<u32>(b))) --b;
      return b;
    };
    auto up = [&](u64 b) {
      while (b < m_dev_blocks && Listed(i, static_cast<u32>(b))) ++b;
      return b;
    };
    s64 lo = down(static_cast<s64>(m_dev_blocks) - 1);
    m_first_LPCB_blk[i] = static_cast<u32>(lo);
    if (six) {
      lo = down(lo - 1);
      m_second_LPCB_blk[i] = static_cast<u32>(lo);
    }
    s64 lastDown = lo;
    s64 downAt = lo - 1;

    // The control blocks in ascending order of placement. With six, the two reserved blocks come
    // before the UPCBs; with three, the UPCBs take the first two places and the loop stops there.
    u32* const rising[4] = {six ? m_first_reserved_blk : m_first_UPCB_blk,
                            six ? m_second_reserved_blk : m_second_UPCB_blk, m_first_UPCB_blk,
                            m_second_UPCB_blk};
    u64 hi = m_usRBAStartNo;
    u64 lastUp = hi;
    for (u32 k = 0; k < (six ? 4u : 2u); ++k) {
      hi = up(hi);
      rising[k][i] = static_cast<u32>(hi);
      lastUp = hi;
      ++hi;
    }

    BadBlkTable* list = m_bad_blk_list[i];
    for (u32 k = 0; k < n; ++k) {
      const u32 b = list[k].block;
      // Bad blocks below the second partition take replacements from the top downwards, those from
      // it up to the RBA from the bottom upwards. BuildMap splits its two maps at the same limits.
      if (b >= lockedLow && b < m_UnlockedAreaStartBlk) {
        downAt = down(downAt);
        list[k].word = static_cast<u32>(downAt);
        lastDown = downAt;
        --downAt;
      } else if (b >= m_UnlockedAreaStartBlk && b < m_usRBAStartNo) {
        hi = up(hi);
        list[k].word = static_cast<u32>(hi);
        lastUp = hi;
        ++hi;
      } else if (b >= m_usRBAStartNo) {
        // A bad RBA block is not replaced, because both searches have already passed over it; its
        // word is simply its own number.
        list[k].word = b;
      } else {
        list[k].word = kNoBlock;  // boot area: skipped, not replaced
      }
    }
    // Equality counts as overflow too, since both runs would then have handed out the same block.
    if (static_cast<s64>(lastUp) >= lastDown)
      Fail(ALG_ERR_SETUP, m_layout.lines.overflow, "RBA table overflow");
    if (six)
      ose::dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", i,
                     static_cast<int>(m_first_UPCB_blk[i]), i,
                     static_cast<int>(m_first_LPCB_blk[i]));
    // Marks only that the blocks are chosen; PCBBufferGenerate takes the mark back if the maps
    // have no room.
    m_dut_built[i] = true;
  }
  return result;
}

// The slot order is shared with ControlPage. With six slots, 0 and 1 are the reserved blocks, 2
// and 3 the UPCBs, 4 and 5 the LPCBs; with three, 0 and 1 are the UPCBs and 2 the LPCB.
u32 ControlBlockScheme::ControlBlock(int dut, u32 d) const {
  if (m_layout.controlBlocks == 6) {
    const u32* const slots[6] = {m_first_reserved_blk, m_second_reserved_blk, m_first_UPCB_blk,
                                 m_second_UPCB_blk,    m_first_LPCB_blk,      m_second_LPCB_blk};
    return d < 6 ? slots[d][dut] : kNoBlock;
  }
  const u32* const slots[3] = {m_first_UPCB_blk, m_second_UPCB_blk, m_first_LPCB_blk};
  return d < 3 ? slots[d][dut] : kNoBlock;
}

// ---- Structures -------------------------------------------------------------

void ControlBlockScheme::BuildPartitionTable() {
  const u32 n = m_layout.partitions == Partitions::kCounted ? m_NumOfPartEntry : m_partition_num;
  for (u32 j = 0; j < n && j < kMaxParts; ++j) {
    m_part_table[j][0] = m_PartID[j];
    m_part_table[j][1] = m_PartAttribute[j];
    m_part_table[j][2] = m_PartStart[j];
    m_part_table[j][3] = m_PartLength[j];
    // Only partitions read until the first missing one can be converted from bytes to blocks; the
    // other kinds keep their values as given.
    if (m_layout.partitions != Partitions::kUntilMissing) continue;
    u32 format = 0;
    ReadSetting("Partition Table Format start size", &format, m_layout.lines.partFormat);
    const u64 blockBytes = static_cast<u64>(m_blk_pages) * m_mainarea_sz_bytes;
    if (format != 0 && blockBytes != 0) {
      // With 64 pages of 2048 bytes a block has 131072 bytes, so a start of 1048576 becomes block
      // 8. A remainder is dropped.
      m_part_table[j][2] = static_cast<u32>(m_PartStart[j] / blockBytes);
      m_part_table[j][3] = static_cast<u32>(m_PartLength[j] / blockBytes);
    }
  }
}

// Counts what BuildMap would enter, so its range tests must stay the same as those there. Bad
// blocks in the RBA belong to neither map.
u32 ControlBlockScheme::MapEntries(int dut, bool unlocked) const {
  const u32 lockedLow = m_layout.bootArea ? kBootBlocks : 0;
  u32 count = 0;
  for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k) {
    const u32 b = m_bad_blk_list[dut][k].block;
    if (unlocked ? (b >= m_UnlockedAreaStartBlk && b < m_usRBAStartNo)
                 : (b >= lockedLow && b < m_UnlockedAreaStartBlk))
      ++count;
  }
  return count;
}

// Fills the first 20 bytes: an 8-byte tag, the number 1, the partner block and eight zeros. The
// partner sits at offset 10, where AssembleLarge patches it for the second UPCB.
void ControlBlockScheme::BuildHeader(u8* buf, const char* text, u32 partner) {
  std::memcpy(buf, text, 8);
  Put16(buf + 8, 1);
  Put16(buf + 10, partner);
  std::memset(buf + 12, 0x00, 8);
}

u32 ControlBlockScheme::BuildMap(u8* buf, int dut, bool unlocked) {
  const u32 lockedLow = m_layout.bootArea ? kBootBlocks : 0;
  // The map gets as many sectors as fit the main area, at most the layout's number. Each one
  // receives its header even if no entry reaches it, so a map without bad blocks is still marked
  // as a map.
  u32 held = m_mainarea_sz_bytes / kSectorBytes;
  if (held > m_layout.mapSectors) held = m_layout.mapSectors;
  for (u32 s = 0; s < held; ++s) std::memcpy(buf + s * kSectorBytes, kMapHeader, 4);
  u32 e = 0;
  const BadBlkTable* list = m_bad_blk_list[dut];
  for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k) {
    const u32 b = list[k].block;
    const bool in = unlocked ? (b >= m_UnlockedAreaStartBlk && b < m_usRBAStartNo)
                             : (b >= lockedLow && b < m_UnlockedAreaStartBlk);
    if (!in) continue;
    const u32 s = e / kMapEntriesPerSector;
    if (s >= held) break;
    // Entry 130 goes to sector 1 as its entry 3, at byte 4 + 4 * 3 = 16.
    u8* at = buf + s * kSectorBytes + 4 + 4 * (e % kMapEntriesPerSector);
    Put16(at, b);
    // The replacement is stored relative to the RBA start: block 1021 with an RBA from 994 is
    // entered as 27.
    Put16(at + 2, list[k].word - m_usRBAStartNo);
    ++e;
  }
  return e;
}

// Fills the spare of a 512-byte sector, whose content must be complete because the ECC is computed
// over it. The partition structure keeps a blank spare without ECC.
void ControlBlockScheme::SetSpareAreaValues(u8* sector, u8* spare, u8 kind) {
  std::memset(spare, 0xFF, 16);
  if (kind == kXsrparti) return;
  EccGen3(sector, false);
  if (kind == kUlockpch || kind == kLockpchd || kind == kUbmp) {
    const u64 rbaPage = static_cast<u64>(m_usRBAStartNo) * m_blk_pages;
    // These are nominal page numbers, the same for all sockets, whichever blocks were picked. An
    // RBA start of 994 with 32 pages per block gives 31808 = 0x7C40, stored as 0x40, 0x7C, 0x00.
    const u64 addr = kind == kUlockpch   ? rbaPage
                     : kind == kLockpchd ? static_cast<u64>(m_dev_blocks - 1) * m_blk_pages
                                         : rbaPage + 2;
    spare[0] = static_cast<u8>(addr);
    spare[1] = static_cast<u8>(addr >> 8);
    spare[2] = static_cast<u8>(addr >> 16);
    spare[3] = 0xFE;
    std::memcpy(spare + 6, ecc_gen, 3);
    spare[9] = 0x00;
    spare[10] = 0x00;
    return;
  }
  spare[0] = 0xFE;
  std::memcpy(spare + 3, ecc_gen, 3);
  spare[6] = 0x00;
  spare[7] = 0x00;
}

void ControlBlockScheme::SetSpareAreaValuesLargeDW(u8* sector, u8* spare, u8 kind) {
  const u8 last = m_layout.epia ? kEpia : kLbmp;
  // The boot area is exempt because its empty map is finished as kUlockpch2, a kind outside the
  // five that layouts without EPIA build.
  if (!m_layout.bootArea && kind > last) {
    ose::dbgprintf("special_block = %d\n", kind);
    Fail(ALG_ERR_SETUP, m_layout.lines.notSpecial, "Not a special block.");
  }
  std::memset(spare, 0xFF, kChunkBytes);
  std::memcpy(spare, kChunkMark, sizeof kChunkMark);
  // Only the first sector of the buffer is covered here. With ChunkCode::kEccAtAssembly the bytes
  // from 8 on stay 0xFF until AssembleLarge computes them for each sector.
  if (m_layout.chunk == ChunkCode::kOwnCode && m_layout.code != nullptr)
    m_layout.code(*this, sector, spare + 8);
}

// Completes a structure buffer once its sectors are written: spare first, then byte order. Content
// changed after this call would match neither the code in the spare nor, on a swapped bus, the
// byte order.
void ControlBlockScheme::FinishBuffer(u8* buf, u8 kind) {
  switch (Form()) {
    case PageForm::kSmall8:
      SetSpareAreaValues(buf, buf + kSectorBytes, kind);
      break;
    case PageForm::kSmall16: {
      u8* spare = buf + m_mainarea_sz_bytes;
      if (m_layout.oneByteSpare16) {
        SetSpareAreaValues(buf, spare, kind);
      } else if (!m_layout.blankSpare16) {
        for (u32 at : kSmall16SpareMark) spare[at] = 0xFE;
      }
      break;
    }
    case PageForm::kLarge:
      SetSpareAreaValuesLargeDW(buf, buf + kLargeMainBytes, kind);
      break;
    case PageForm::kUnsupported:
      // Does not come back, since the form is known to be unsupported here.
      CheckForm(m_layout.lines.buildUnderDev, m_layout.lines.buildNotDefined);
  }
  // The swap covers main area and spare together and comes last, because the codes above are
  // computed over the bytes in their unswapped order.
  if (m_swap) BBMgr_SwapEndian(buf, m_page_size, nullptr, 16);
}

void ControlBlockScheme::BuildDut(int i) {
  u8* const* buf = m_struct[i];
  const u32 kinds = m_layout.epia ? 7 : 5;
  // The buffers may hold an earlier build, so every one is reset to 0xFF before it is filled.
  for (u32 k = 0; k < kinds; ++k) std::memset(buf[k], 0xFF, m_page_size);

  // The first UPCB names the second as its partner; kUlockpch2 below is the same header naming the
  // first.
  BuildHeader(buf[kUlockpch], "ULOCKPCH", m_second_UPCB_blk[i]);
  FinishBuffer(buf[kUlockpch], kUlockpch);

  if (m_layout.partitions != Partitions::kNone) {
    u8* x = buf[kXsrparti];
    std::memcpy(x, "XSRPARTI", 8);
    Put32(x + 8, m_layout.xsrVersion);
    const u32 n = m_layout.partitions == Partitions::kCounted ? m_NumOfPartEntry : m_partition_num;
    Put32(x + 12, n);
    for (u32 j = 0; j < n && j < kMaxParts; ++j) {
      // Entry j starts at 16 + 16 * j, so 31 entries end at 16 + 496 = 512 and fill the sector
      // exactly.
      for (u32 f = 0; f < 4; ++f) Put32(x + 16 + 16 * j + 4 * f, m_part_table[j][f]);
    }
  }
  FinishBuffer(buf[kXsrparti], kXsrparti);

  BuildHeader(buf[kLockpchd], "LOCKPCHD",
              m_layout.lockpchdNamesOwn ? m_first_LPCB_blk[i] : m_second_LPCB_blk[i]);
  FinishBuffer(buf[kLockpchd], kLockpchd);

  BuildMap(buf[kUbmp], i, true);
  FinishBuffer(buf[kUbmp], kUbmp);
  BuildMap(buf[kLbmp], i, false);
  FinishBuffer(buf[kLbmp], kLbmp);

  if (m_layout.epia) {
    BuildHeader(buf[kUlockpch2], "ULOCKPCH", m_first_UPCB_blk[i]);
    FinishBuffer(buf[kUlockpch2], kUlockpch2);
    u8* e = buf[kEpia];
    Put32(e, m_EPIAID);
    Put32(e + 4, m_EPIASize);
    // The copied length is the sector less the 8 bytes just written, which is the size of both
    // text fields together.
    std::memcpy(e + 8, m_EPIAInfo, kSectorBytes - 8);
    FinishBuffer(e, kEpia);
  }
}

// Rebuilds everything that depends on the bad blocks. The order matters: the replacements must be
// known before the maps and headers are written, and m_swap must be set before the first
// FinishBuffer. A nonzero result means the run cannot go on.
int ControlBlockScheme::PCBBufferGenerate() {
  if (m_layout.partitions != Partitions::kNone) BuildPartitionTable();
  const int calc = CalculateReplacementBlks();
  if (calc != 0) return calc;

  m_swap = m_dev_word_size == 2 && m_prog_api_p->OptionGet(8) == 0;
  if (m_layout.bootArea) {
    std::memset(m_empty_bmp_page, 0xFF, m_page_size);
    std::memcpy(m_empty_bmp_page, kMapHeader, 4);
    FinishBuffer(m_empty_bmp_page, kUlockpch2);
  }
  // Entries a map can hold on the device: its sectors that reach a page.
  const bool small = Form() == PageForm::kSmall8 || Form() == PageForm::kSmall16;
  // The limit applies to all listed bad blocks of a socket, not to one map. With one map sector
  // 127 pass and 128 are refused; with two, 254 pass and 255 are refused.
  const u32 limit = m_layout.mapSectors == 1 ? kMapEntriesPerSector + 1 : 2 * kMapEntriesPerSector + 1;
  int result = 0;
  for (int i = 0; i < kSockets; ++i) {
    if (!m_dut_built[i]) continue;
    const u32 n = m_bad_blk_listed[i];
    // 512-word pages carry one sector of each map.
    const bool tooMany = n >= limit || (small && (MapEntries(i, true) > kMapEntriesPerSector ||
                                                  MapEntries(i, false) > kMapEntriesPerSector));
    if (tooMany) {
      // The maps, the partition structure and the EPIA sector go back to blank, so nothing from an
      // earlier build remains in them.
      for (u8 k : {kXsrparti, kUbmp, kLbmp}) std::memset(m_struct[i][k], 0xFF, m_page_size);
      if (m_layout.epia) std::memset(m_struct[i][kEpia], 0xFF, m_page_size);
      m_dut_built[i] = false;
      Log("Map table is too small for %d blocks on DUT%d \n", static_cast<int>(n), i + 1);
      if (!FailDut(i)) result = 1;
      continue;
    }
    BuildDut(i);
  }
  return result;
}

// True means failure, as it does from the base class. The base call comes first because everything
// after it works on the lists it read.
bool ControlBlockScheme::BadBlocksReadNotify() {
  if (m_layout.bootArea) {
    ose::dbgwrite("BBMgr_ADI_XSR::Initialize\n");
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool noneLeft = false;
    for (int i = 0; i < kSockets; ++i) {
      const u32 n = m_bad_blk_listed[i];
      // This number is for the messages only; FailDut still takes the index i.
      const int skt = static_cast<int>(SocketNumChange(static_cast<u32>(i) + 1));
      if (n > m_blk_bad_max) {
        Log("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", static_cast<int>(n),
            skt, static_cast<int>(m_blk_bad_max));
        if (!FailDut(i)) noneLeft = true;
        continue;
      }
      u32 boot = 0;
      for (u32 k = 0; k < n; ++k) boot += m_bad_blk_list[i][k].block < kBootBlocks ? 1 : 0;
      // Each bad block in the boot region can push the boot code up by one block, so there may be
      // no more of them than the region has blocks beyond the code.
      if (boot > kBootBlocks - m_dwBootLoaderBlks) {
        Log("There are too many bad blocks in BootLoader Area on the device need:%d blocks of "
            "padding on DUT%d \n",
            static_cast<int>(boot), skt);
        if (!FailDut(i)) noneLeft = true;
      }
    }
    // Returns only after the loop, so that every socket over a limit has been reported.
    if (noneLeft) return true;
    return PCBBufferGenerate() != 0;
  }
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  return PCBBufferGenerate() != 0;
}

// The structures come from settings and bad-block lists, and image pages are fetched on each
// request, so a new image leaves nothing to refresh here.
void ControlBlockScheme::NewImageDataNotify() {}

// ---- Translation and pages --------------------------------------------------

u32 ControlBlockScheme::NumBlocksProgGet() { return m_data_blocks + m_layout.controlBlocks; }

u32 ControlBlockScheme::NumBlocksReadGet() {
  return m_layout.readsControlSlots ? m_data_blocks + m_layout.controlBlocks : m_data_blocks;
}

u32 ControlBlockScheme::NumWordsProgPerPageGet(u32 blk, u32) {
  // Control blocks are programmed with their spare even when the data blocks are not, because the
  // marks and codes of the structures are kept there.
  return m_mainarea_sz_words + (m_prog_spare != 0 || blk >= m_data_blocks ? m_spare_sz_words : 0);
}

u32 ControlBlockScheme::NumWordsReadPerPageGet(u32, u32) {
  return m_mainarea_sz_words + (m_prog_spare == 1 ? m_spare_sz_words : 0);
}

void ControlBlockScheme::BlockNumTranslate(u32 log, u32 phys[4]) {
  const Lines& ln = m_layout.lines;
  // A number equal to the count still passes here and is stopped by the slot check below.
  if (log > NumBlocksProgGet()) Fail(ALG_ERR_DEVICE, ln.transRange, nullptr);
  if (m_layout.bootArea) {
    if (log < kBootBlocks) {
      // Boot code is skip-mapped over the socket's bad blocks.
      for (int i = 0; i < kSockets; ++i) {
        // The same counting walk as GoodBlockUp, except that block 0 is never passed over. With
        // bad blocks 0 and 2, logical 1 stays at 1 and logical 2 moves to 3.
        u64 p = log;
        u64 lo = 0;
        for (;;) {
          u32 c = 0;
          for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
            const u32 b = m_bad_blk_list[i][k].block;
            if (b != 0 && b >= lo && b <= p) ++c;
          }
          if (c == 0) break;
          lo = p + 1;
          p += c;
        }
        phys[i] = p > 0xFFFFFFFFu ? kNoBlock : static_cast<u32>(p);
      }
      return;
    }
    if (log >= m_usRBAStartNo && log <= m_dev_blocks) {
      // The slot may lie in a different physical block on each socket, so the result comes from
      // the blocks picked for it.
      const u32 d = log - m_usRBAStartNo;
      if (d >= m_layout.controlBlocks) Fail(ALG_ERR_DEVICE, ln.transSlot, nullptr);
      for (int i = 0; i < kSockets; ++i) phys[i] = ControlBlock(i, d);
      return;
    }
    if (log >= m_dev_blocks)
      Fail(ALG_ERR_ALGORITHM, ln.effective, "effective block number exceeds device size");
    for (int i = 0; i < kSockets; ++i) {
      // The number stands for itself unless this socket lists it as bad; then the replacement
      // stored in word is used.
      phys[i] = log;
      for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
        if (m_bad_blk_list[i][k].block == log) {
          phys[i] = m_bad_blk_list[i][k].word;
          break;
        }
      }
    }
    return;
  }

  if (log >= m_data_blocks) {
    const u32 d = log - m_data_blocks;
    if (d >= m_layout.controlBlocks) Fail(ALG_ERR_DEVICE, ln.transSlot, nullptr);
    for (int i = 0; i < kSockets; ++i) phys[i] = ControlBlock(i, d);
    return;
  }
  // Image block 12 with a UBA start of 8 is device block 20. A socket that lists 20 as bad with
  // the word 1021 is sent to 1021, while the others stay at 20.
  u64 p = static_cast<u64>(log) + m_usUBAStartNo;
  if (m_usUBAStartNo <= m_usRBAStartNo && m_usRBAStartNo <= p) p += m_usRBABlkAmount;
  if (p >= m_dev_blocks)
    Fail(ALG_ERR_ALGORITHM, ln.effective, "effective block number exceeds device size");
  for (int i = 0; i < kSockets; ++i) {
    phys[i] = static_cast<u32>(p);
    for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
      if (m_bad_blk_list[i][k].block == p) {
        phys[i] = m_bad_blk_list[i][k].word;
        break;
      }
    }
  }
}

u8* ControlBlockScheme::ImagePage(u32 blk, u32 pg, ImagePageInfo& win) {
  DATA_MODE_E mode;
  u8* pages[4];
  // The qualified name is essential. The callers ask for logical blocks in the control slots, and
  // this class's own PageDataGet would lead back into ControlPage. The mode set by the base is
  // dropped, as the callers choose their own.
  BadBlockMgr::PageDataGet(blk, pg, mode, pages, win);
  return pages[0];
}

u8* ControlBlockScheme::ExtraPage(u32 blk, u32 pg, ImagePageInfo& win, bool read) {
  const u64 bytes = m_page_sz_bytes;
  // The offset counts whole pages with their spare. Block 1023 with 64 pages of 2112 bytes starts
  // at 138276864. The check below also requires the image to reach that far.
  const u64 o = (static_cast<u64>(blk) * m_blk_pages + pg) * bytes;
  if (pg > m_blk_pages || o >= static_cast<u64>(m_img_blocks) * m_blk_pages * bytes)
    Fail(ALG_ERR_DEVICE, m_layout.lines.extraRange, nullptr);
  // As the base places windows: by the low word of the offset.
  const u64 in = static_cast<u32>(o - win.win_offset_lo);
  const uintptr_t beg = reinterpret_cast<uintptr_t>(win.beg_data_p);
  const uintptr_t end = reinterpret_cast<uintptr_t>(win.end_data_p);
  if (win.beg_data_p != nullptr && end >= beg) {
    // end_data_p points at the last byte and not past it, hence the added 1.
    const u64 windowBytes = static_cast<u64>(end - beg) + 1;
    // The whole page has to lie in the window. Testing in against windowBytes first keeps the
    // subtraction from wrapping.
    if (in <= windowBytes && bytes <= windowBytes - in) return win.beg_data_p + in;
  }
  // Outside the window: the host copies the page into a buffer of ours.
  if (read || o > 0xFFFFFFFFu) Fail(ALG_ERR_DEVICE, m_layout.lines.extraFetch, nullptr);
  std::memset(m_extra_page, 0xFF, m_page_size);
  void* dst = m_extra_page;
  // An answer of 0 means the host has no such page. The offset is passed in 32 bits, which is why
  // larger ones were turned away above.
  if (m_prog_api_p->ImageBufGet(static_cast<u32>(o), &dst, m_page_size) == 0)
    Fail(ALG_ERR_DEVICE, m_layout.lines.extraFetch, nullptr);
  return m_extra_page;
}

void ControlBlockScheme::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                     ImagePageInfo& win) {
  const Lines& ln = m_layout.lines;
  if (blk > NumBlocksProgGet() || pg > m_blk_pages) Fail(ALG_ERR_DEVICE, ln.pageRange, nullptr);
  // A repeated build reads the block fields and rewrites only the word fields, so the same lists
  // give the same replacements again.
  if (m_layout.rebuildAtFirstPage && blk == 0 && pg == 0) PCBBufferGenerate();
  if (blk < m_data_blocks) {
    BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
    return;
  }
  const u32 d = blk - m_data_blocks;
  if (d >= m_layout.controlBlocks) Fail(ALG_ERR_DEVICE, ln.pageSlot, nullptr);
  if (blk == 511) ose::dbgprintf("block_num = 511, blk_num = %d\n", static_cast<int>(d));
  ControlPage(d, pg, mode, data, win);
}

// Chooses what a page of slot d shows. The 2 KB form goes to AssembleLarge; the small forms pick a
// structure buffer, an image page or the blank page directly by page number.
void ControlBlockScheme::ControlPage(u32 d, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                     ImagePageInfo& win) {
  const PageForm form = Form();
  if (form == PageForm::kUnsupported) CheckForm(m_layout.lines.pageUnderDev, m_layout.lines.pageNotDefined);
  auto gangBlank = [&] {
    mode = DATA_GANG;
    for (int i = 0; i < kSockets; ++i) data[i] = m_blank_page;
  };
  // The same blank page as gangBlank but in per-socket mode, so only the mode seen by the engine
  // differs.
  auto socketBlank = [&] {
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < kSockets; ++i) data[i] = m_blank_page;
  };
  auto buffers = [&](u8 kind) {
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < kSockets; ++i) data[i] = m_struct[i][kind];
  };
  // 512-word pages of a 16-bit bus: the sector twice, then the spare.
  auto doubled = [&](u8 kind) {
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < kSockets; ++i) {
      u8* page = m_pcb_page[i];
      const u8* buf = m_struct[i][kind];
      // The structure occupies only the first sector of its buffer. The copy is made in
      // m_pcb_page, so the buffer itself stays unchanged.
      std::memcpy(page, buf, kSectorBytes);
      std::memcpy(page + kSectorBytes, buf, kSectorBytes);
      std::memcpy(page + 2 * kSectorBytes, buf + 2 * kSectorBytes, m_page_size - 2 * kSectorBytes);
      data[i] = page;
    }
  };

  if (form == PageForm::kLarge) {
    AssembleLarge(d, pg, mode, data, win);
    return;
  }

  if (m_layout.controlBlocks == 3) {
    // The structure buffer is the page on both bus widths.
    if (d == 0) {
      if (pg <= 1)
        buffers(kUlockpch);
      else if (pg <= 3)
        socketBlank();
      else
        buffers(kUbmp);
    } else if (d == 2) {
      if (pg <= 1) {
        buffers(kLockpchd);
      } else if (pg <= 3) {
        // These two pages belong to the image, which holds them at the same page numbers of
        // logical block m_data_blocks + 2. The content is common to all sockets, hence the gang
        // mode.
        u8* image = ImagePage(m_data_blocks + 2, pg, win);
        mode = DATA_GANG;
        for (int i = 0; i < kSockets; ++i) data[i] = image;
      } else {
        buffers(kLbmp);
      }
    } else {
      socketBlank();
    }
    return;
  }

  if (d < 2) {
    gangBlank();
    return;
  }
  const bool upcb = d == 2;
  const bool lpcb = d == 4;
  if (!upcb && !lpcb) {
    socketBlank();
    return;
  }
  if (form == PageForm::kSmall8) {
    // Each structure takes two pages here: the header on 0 and 1, the partition table of the LPCB
    // on 2 and 3, the map from 4 on.
    if (pg <= 1)
      buffers(upcb ? kUlockpch : kLockpchd);
    else if (pg <= 3)
      upcb ? socketBlank() : buffers(kXsrparti);
    else
      buffers(upcb ? kUbmp : kLbmp);
    return;
  }
  // A 16-bit page already carries its sector twice, so page 0 stands for pages 0 and 1 of the
  // 8-bit bus and page 1 for 2 and 3. The map follows on pages 2 and 3 only.
  if (pg == 0)
    doubled(upcb ? kUlockpch : kLockpchd);
  else if (pg == 1)
    upcb ? socketBlank() : doubled(kXsrparti);
  else if (pg <= 3)
    doubled(upcb ? kUbmp : kLbmp);
  else
    gangBlank();
}

// Works in two steps. First slot and page select a source for each of the four sectors, the same
// for all sockets; then the page is put together for each socket from its own buffers.
void ControlBlockScheme::AssembleLarge(u32 d, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                       ImagePageInfo& win) {
  using C = Cell;
  const C blank{C::kBlank, 0, 0, C::kBlank};
  auto st = [](u8 kind, u8 sector = 0) { return C{C::kStruct, kind, sector, C::kStruct}; };
  auto header = [](u8 kind) { return C{C::kHeaderOnly, kind, 0, C::kStruct}; };
  const C empty{C::kEmptyMap, 0, 0, C::kEmptyMap};
  const C image{C::kImage, 0, 0, C::kImage};

  C cells[4] = {blank, blank, blank, blank};
  bool any = false;
  u32 imageBlock = kNoBlock;  // logical block of the image page, or dev - 1 through ExtraPage
  bool extra = false;
  bool partnerPatch = false;
  auto set = [&](C a, C b, C c, C e) {
    cells[0] = a;
    cells[1] = b;
    cells[2] = c;
    cells[3] = e;
    any = true;
  };

  const bool six = m_layout.controlBlocks == 6;
  const bool gangRest = m_layout.image == ImageInBlocks::kUpcbsAndLpcb;
  if (six) {
    if (d < 2) {
      mode = DATA_GANG;
      for (int i = 0; i < kSockets; ++i) data[i] = m_blank_page;
      return;
    }
    // The EPIA sector and the filled second UPCB appear only on 2048-word pages; on 1024-word
    // pages those places stay blank.
    const bool withEpia = m_layout.epia && m_mainarea_sz_words == 2048;
    if (m_layout.chunk == ChunkCode::kEccAtAssembly) {
      if (d == 2 && pg == 0)
        withEpia ? set(st(kUlockpch), st(kUlockpch), st(kEpia), st(kEpia))
                 : set(st(kUlockpch), st(kUlockpch), blank, blank);
      else if ((d == 2 || (d == 3 && withEpia)) && pg == 1)
        set(st(kUbmp, 0), st(kUbmp, 0), st(kUbmp, 1), st(kUbmp, 1));
      else if (d == 3 && withEpia && pg == 0)
        set(st(kUlockpch2), st(kUlockpch2), st(kEpia), st(kEpia));
      else if (d == 4 && pg == 0)
        set(st(kLockpchd), st(kLockpchd), st(kXsrparti), st(kXsrparti));
      else if (d == 4 && pg == 1)
        set(st(kLbmp, 0), st(kLbmp, 0), st(kLbmp, 1), st(kLbmp, 1));
    } else {
      // The map sits in sectors 0 and 1. Sectors 2 and 3 get a complete empty map in the boot-area
      // layout, otherwise only the four header bytes of the socket's map.
      const C tailU = m_layout.bootArea ? empty : header(kUbmp);
      const C tailL = m_layout.bootArea ? empty : header(kLbmp);
      if (d == 2 && pg == 0)
        set(st(kUlockpch), st(kUlockpch), blank, blank);
      else if (d == 2 && pg == 1)
        set(st(kUbmp), st(kUbmp), tailU, tailU);
      else if (d == 4 && pg == 0)
        set(st(kLockpchd), st(kLockpchd), st(kXsrparti), st(kXsrparti));
      else if (d == 4 && pg == 1)
        set(st(kLbmp), st(kLbmp), tailL, tailL);
    }
  } else {
    const bool fromImage = m_layout.image == ImageInBlocks::kUpcbsAndLpcb;
    if (d <= 1 && pg == 0) {
      if (fromImage) {
        set(st(kUlockpch), st(kUlockpch), image, image);
        // Sectors 2 and 3 come from the image block of the same slot. The second UPCB reuses the
        // structure of the first, so its partner number has to be patched afterwards.
        imageBlock = m_data_blocks + d;
        partnerPatch = d == 1;
      } else if (d == 0) {
        set(st(kUlockpch), st(kUlockpch), blank, blank);
      }
    } else if (pg == 1 && (d == 0 || (d == 1 && fromImage))) {
      set(st(kUbmp), st(kUbmp), header(kUbmp), header(kUbmp));
    } else if (d == 2 && pg == 0) {
      set(st(kLockpchd), st(kLockpchd), image, image);
      // The image holds the LPCB page in the third slot by default; with a nonzero location it is
      // taken from the last block of the device instead.
      imageBlock = m_data_blocks + 2;
      extra = fromImage && m_LPCB_Location != 0;
    } else if (d == 2 && pg == 1) {
      set(st(kLbmp), st(kLbmp), header(kLbmp), header(kLbmp));
    }
  }

  // Pages without a structure are blank. The layout that takes all its control blocks from the
  // image marks them as gang data, the others as per-socket data.
  if (!any) {
    mode = gangRest ? DATA_GANG : DATA_PER_SOCKET;
    for (int i = 0; i < kSockets; ++i) data[i] = m_blank_page;
    return;
  }

  // Fetched once before the loop, because the image part is the same for every socket.
  u8* imagePage = nullptr;
  if (imageBlock != kNoBlock)
    imagePage = extra ? ExtraPage(m_dev_blocks - 1, 0, win) : ImagePage(imageBlock, 0, win);

  mode = DATA_PER_SOCKET;
  for (int i = 0; i < kSockets; ++i) {
    u8* page = m_pcb_page[i];
    // The image page goes in first and whole; the cells then overwrite their sectors and chunks,
    // and kImage cells keep what lies here.
    if (imagePage != nullptr) std::memcpy(page, imagePage, m_page_size);
    for (u32 k = 0; k < 4; ++k) {
      const C& c = cells[k];
      u8* sector = page + k * kSectorBytes;
      u8* chunk = page + kLargeMainBytes + k * kChunkBytes;
      const u8* buf = m_struct[i][c.kind];
      switch (c.src) {
        case C::kStruct:
          std::memcpy(sector, buf + c.sector * kSectorBytes, kSectorBytes);
          break;
        case C::kHeaderOnly:
          std::memset(sector, 0xFF, kSectorBytes);
          std::memcpy(sector, buf, 4);
          break;
        case C::kBlank:
          std::memset(sector, 0xFF, kSectorBytes);
          break;
        case C::kEmptyMap:
          std::memcpy(sector, m_empty_bmp_page, kSectorBytes);
          break;
        case C::kImage:
          break;
      }
      switch (c.chunk) {
        case C::kStruct:
          // The buffer has a single finished chunk, made for its first sector; repeated copies of
          // that sector share it.
          std::memcpy(chunk, buf + kLargeMainBytes, kChunkBytes);
          break;
        case C::kEmptyMap:
          std::memcpy(chunk, m_empty_bmp_page + kLargeMainBytes, kChunkBytes);
          break;
        case C::kBlank:
          std::memset(chunk, 0xFF, kChunkBytes);
          break;
        default:
          break;
      }
      // The buffer's chunk has no ECC in this mode. Computing it from the copied sector gives the
      // second map sector a code of its own.
      if (m_layout.chunk == ChunkCode::kEccAtAssembly && c.src == C::kStruct) {
        EccGen3(sector, true);
        std::memcpy(chunk + 8, ecc_gen, 3);
      }
    }
    if (partnerPatch) {
      // The second UPCB names the first in both header copies.
      const u32 partner = m_first_UPCB_blk[i];
      for (u32 k = 0; k < 2; ++k) {
        u8* at = page + k * kSectorBytes + 10;
        // In a swapped page the two bytes of a pair have changed places. Partner 994 = 0x03E2 is
        // written as E2 03 in normal order and as 03 E2 when swapped.
        at[m_swap ? 1 : 0] = static_cast<u8>(partner);
        at[m_swap ? 0 : 1] = static_cast<u8>(partner >> 8);
      }
    }
    // There is one page buffer per socket, so the next assembled control page overwrites this one;
    // the caller must be done with it by then.
    data[i] = page;
  }
}
