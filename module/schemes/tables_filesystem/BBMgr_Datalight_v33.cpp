// Layout and settings: BBMgr_Datalight_v33.h.
#include "BBMgr_Datalight_v33.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "BadListWalk.h"
#include "Crc.h"
#include "LM_Phapi.h"
#include "WordLoad.h"
#include "ose.h"

namespace {

constexpr u8 kSignature[8] = {'d', 'B', 'B', 'M', '5', '.', '0', '0'};
constexpr u32 kHeaderBlock = 0x10000000u;
constexpr u32 kBlockBits = 0x0FFFFFFFu;
constexpr u32 kLineBytes = 256;

const Crc& Crc32() {
  static const Crc crc(Crc::kCrc32);
  return crc;
}

}  // namespace

BBMgrDatalight_v33::BBMgrDatalight_v33(u32 dev, u32 img, u32 ppb, u32 bad_max, u32 main, u32 spare,
                                       FlashProgAPI* api, u8 width, u32 ds, u32 dis, u32 de, u32 die, u32 dmax,
                                       u32 mark_offset)
    : BadBlockMgr(dev, img, ppb, bad_max, main, spare, api, width, ds, dis, de, die, dmax, mark_offset) {
  for (int s = 0; s < kSockets; ++s) {
    m_HeaderPhyBlock[s] = dev - 1;
    m_HeaderPhyBlockNext[s] = dev - 2;
  }
}

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgrDatalight_v33>(p); }

BBMgrDatalight_v33::~BBMgrDatalight_v33() {
  ose::dbgwrite("BBMgrDatalight_v33: dtor\n");
  for (int s = 0; s < kSockets; ++s) {
    delete[] m_header_buf[s];
    delete[] m_work_buf[s];
    m_header_buf[s] = m_work_buf[s] = nullptr;
  }
}

void BBMgrDatalight_v33::Fail(u32 code, u16 line, const char* msg) {
  m_prog_api_p->ExceptionThrow(code, line, UnitFile(), msg);
  std::abort();  // a host whose report returns breaks its contract
}

bool BBMgrDatalight_v33::RejectSocket(int s, const char* line) {
  m_rejected = static_cast<u8>(m_rejected | 1u << s);
  m_prog_api_p->EventLogPost(line);
  return !m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
}

void BBMgrDatalight_v33::Initialize() {
  u32 r = m_dev_blocks * 24 / 1024;
  u32 v = 0;
  // The reserve with its two header blocks must leave a block below it.
  if (m_prog_api_p->SpecialFeatureGet(m_spec_func_max_bad, &v) && v < m_dev_blocks && v + 2 < m_dev_blocks) r = v;
  m_blk_bad_max = r;
  m_ReservedAreaBlocks = r + 2;
  ose::dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", static_cast<unsigned>(m_blk_bad_max),
                 static_cast<unsigned>(m_ReservedAreaBlocks));
  m_prog_api_p->SpecialFeatureGet(m_spec_func_serial, &m_serial_number);
  ose::dbgprintf("Serial Number = 0x%X\n", static_cast<unsigned>(m_serial_number));

  BadBlockMgr::Initialize();
  // The header's logical block I - 2 must exist.
  if (m_img_blocks < 2) Fail(ALG_ERR_ALGORITHM, __LINE__, "Image blks too few for the header block");
  m_header_len = 4 * m_ReservedAreaBlocks + kHeaderFixed;
  // Every header page must lie in the block (a longer header would be cut).
  if (m_header_len / m_mainarea_sz_bytes >= m_blk_pages)
    Fail(ALG_ERR_ALGORITHM, __LINE__, "Header exceeds the header block");
  for (int s = 0; s < kSockets; ++s) {
    if (m_header_buf[s] == nullptr) m_header_buf[s] = new (std::nothrow) u8[m_header_len + m_page_sz_bytes];
    if (m_work_buf[s] == nullptr) m_work_buf[s] = new (std::nothrow) u8[m_page_sz_bytes];
    if (m_header_buf[s] == nullptr || m_work_buf[s] == nullptr)
      Fail(ALG_ERR_ALGORITHM, __LINE__, "NO enough memory gotten\n");
    std::memset(m_header_buf[s], 0xFF, m_header_len + m_page_sz_bytes);
    std::memset(m_work_buf[s], 0xFF, m_page_sz_bytes);
  }
  char line[kLineBytes];
  const int d = static_cast<int>(m_dev_blocks), i = static_cast<int>(m_img_blocks);
  if (m_img_blocks < m_dev_blocks) {
    std::snprintf(line, sizeof line,
                  "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d blocks, "
                  "Please note the block#%dth within your data file have to be empty, otherwise this BBM CANNOT "
                  "work properly!\n",
                  i, d, i - 2);
    m_prog_api_p->EventLogPost(line);
  }
  // The whole reserved area (the two header blocks included) takes
  // replacements: none of it is programmed from the image but the header.
  const u32 first = m_dev_blocks - m_ReservedAreaBlocks;
  std::snprintf(line, sizeof line,
                "Please note the blocks from #%d to #%d of data file will be truncated as this is bad block reserved "
                "area!\n",
                static_cast<int>(first), d - 1);
  m_prog_api_p->EventLogPost(line);
  for (u32 b = m_dev_blocks; b-- > first;)
    if (b < m_img_blocks && b != m_img_blocks - 2) m_prog_api_p->SectorEnableSet(1, b, false);
  m_prog_api_p->SectorEnableSet(1, m_img_blocks - 2, true);
  m_prog_api_p->SectorTableUpdate();
  m_prog_api_p->EventLogPost("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

bool BBMgrDatalight_v33::BadBlocksReadNotify() {
  m_rejected = 0;
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  const u32 d = m_dev_blocks, r = m_blk_bad_max, lowest = d - m_ReservedAreaBlocks;
  char line[kLineBytes];
  bool none_left = false;
  for (int s = 0; s < kSockets && !none_left; ++s) {
    u32 hdr = d - 1;
    while (hdr > 0 && ListedBad(*this, s, hdr)) --hdr;
    m_HeaderPhyBlock[s] = hdr;
    if (hdr != d - 1 && hdr <= d - r) {
      std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlock at dut%d", s);
      none_left = RejectSocket(s, line);
      continue;
    }
    u32 next = hdr - 1;
    while (next > 0 && ListedBad(*this, s, next)) --next;
    m_HeaderPhyBlockNext[s] = next;
    if (next != hdr - 1 && next < d - r) {
      std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlockNext at dut%d", s);
      none_left = RejectSocket(s, line);
      continue;
    }
    BadBlkTable* list = m_bad_blk_list[s];
    u32 c = d;
    for (u32 j = 0; j < m_bad_blk_listed[s]; ++j) {
      const u32 b = list[j].block;
      if (b > d - r) {
        list[j].word = b;
        continue;
      }
      do --c;
      while (c > lowest && (c == hdr || c == next || ListedBad(*this, s, c)));
      if (c == lowest && (c == hdr || c == next || ListedBad(*this, s, c))) c = lowest - 1;
      // A replacement below the reserved area would land on an image block.
      if (c < lowest || c >= d) {
        std::snprintf(line, sizeof line, "Reserved area too small for the bad blocks at dut%d", s);
        none_left = RejectSocket(s, line);
        break;
      }
      list[j].word = c;
    }
  }
  if (none_left) return true;
  return BMPBufferGenerate();
}

bool BBMgrDatalight_v33::BMPBufferGenerate() {
  const u32 d = m_dev_blocks, n = m_ReservedAreaBlocks, l = m_header_len;
  u32 c = 1;
  while ((1u << c) < m_mainarea_sz_bytes && c < 31) ++c;
  for (int s = 0; s < kSockets; ++s) {
    if (m_rejected >> s & 1) continue;
    u8* h = m_header_buf[s];
    std::memset(h, 0xFF, l);
    std::memcpy(h, kSignature, sizeof kSignature);
    PutLe32(h + 8, m_serial_number);
    PutLe32(h + 12, 12);
    h[16] = static_cast<u8>(m_blk_pages);
    h[17] = static_cast<u8>(m_blk_pages >> 8);
    h[18] = static_cast<u8>(c);
    h[19] = 0;
    h[20] = static_cast<u8>(n);
    h[21] = static_cast<u8>(n >> 8);
    h[22] = h[23] = 0;
    PutLe32(h + 24, d - n);
    PutLe32(h + 28, n);
    PutLe32(h + 32, 1);
    const u32 hdr = m_HeaderPhyBlock[s], next = m_HeaderPhyBlockNext[s];
    h[36] = static_cast<u8>(hdr);
    h[37] = static_cast<u8>(hdr >> 8);
    h[38] = static_cast<u8>(hdr >> 16);
    std::memset(h + 39, 0, 5);
    PutLe32(h + kCrcOffset, 0);
    // Entry of block w at 44 + 4 (D - w).
    auto put = [&](u32 w, u32 value) {
      if (w < d && w >= d - n) PutLe32(h + kCrcOffset + 4 * (d - w), value);
    };
    const BadBlkTable* list = m_bad_blk_list[s];
    for (u32 j = 0; j < m_bad_blk_listed[s]; ++j) put(list[j].word, list[j].block & kBlockBits);
    put(hdr, kHeaderBlock | (hdr & kBlockBits));
    put(next, kHeaderBlock | (next & kBlockBits));
    PutLe32(h + kCrcOffset, Crc32().Compute(h, l));
    if (m_dev_word_size == 2) BBMgr_SwapEndian(h, l, nullptr, 16);
  }
  return false;
}

void BBMgrDatalight_v33::BlockNumTranslate(u32 log, u32 phys[4]) {
  if (log == m_img_blocks - 2) {
    for (int s = 0; s < kSockets; ++s) phys[s] = m_rejected >> s & 1 ? 0xFFFFFFFFu : m_HeaderPhyBlockNext[s];
    ose::dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", static_cast<int>(phys[0]),
                   static_cast<int>(phys[1]), static_cast<int>(phys[2]), static_cast<int>(phys[3]));
    return;
  }
  for (int s = 0; s < kSockets; ++s) {
    phys[s] = log;
    if (m_rejected >> s & 1) {
      phys[s] = 0xFFFFFFFFu;
      continue;
    }
    const BadBlkTable* list = m_bad_blk_list[s];
    if (list == nullptr) continue;
    for (u32 j = 0; j < m_bad_blk_listed[s]; ++j)
      if (list[j].block == log) {
        phys[s] = list[j].word;
        break;
      }
  }
}

void BBMgrDatalight_v33::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  if (!HeaderPage(blk, pg)) return;
  const u8* image = data[0];
  mode = DATA_PER_SOCKET;
  for (int s = 0; s < kSockets; ++s) {
    if (m_rejected >> s & 1) {
      data[s] = nullptr;
      continue;
    }
    std::memcpy(m_work_buf[s], image, m_page_sz_bytes);
    std::memcpy(m_work_buf[s], m_header_buf[s] + pg * m_mainarea_sz_bytes, m_mainarea_sz_bytes);
    data[s] = m_work_buf[s];
  }
}

BB_SCHEME_REGISTRATION("Datalight FlashFX Pro 3.3", "BBMgr_Datalight_v33", 0xCE, BBMgrDatalight_v33::Construct);
