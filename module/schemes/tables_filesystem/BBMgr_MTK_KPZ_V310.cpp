// "MTK KPZ/RN4/TB7 Style V310" (ID 0xE8): the device laid out from the
// image's IM-file header and tables: image block 0 is a remarked dummy block
// on each socket's highest good block (text at 0, the indicator at 512); the
// boot images from block 0 up, then in control-table order; the code images
// in control-table order (bad slots of code image 0 replaced from a pool
// behind it, a rotated image's first block on its last slot); the
// file-system regions on the blocks their block lists name, bad data blocks
// replaced from the reserve entries of their group, with the region's map
// data rebuilt. Control pages (BRLYT, CBR, list, space, mapping table) are
// patched with the socket's page numbers and positions; every built page is
// converted to 528-byte sectors (512 data bytes, 16 spare bytes) and each
// sector protected by a 4-bit BCH code over GF(2^13) (x^13 + x^4 + x^3 + x
// + 1, t = 4) of its data and spare bytes 0-7, bit 0 of each byte first, the
// parity in spare bytes 8-13 and the low half of 14. Re-programming reads
// the blocks' indicators in the scheme's own mark style.
// Settings: "MTK: Rmark pattern" (text, "REMARKED BLOCK"), "MTK: Rmark
// pattern BI" (0x1234).
#include "BBMgr_MTK_KPZ_V310.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "BinaryRemainder.h"
#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "WordLoad.h"
#include "ose.h"

namespace {

// Message bits from bit 0 of each byte: a reflected register.
const BinaryRemainder<1>& Encoder() {
  static const BinaryGaloisField field(13, 0x201B);
  static const BinaryRemainder<1> enc(BinaryGenerator(field, ExponentsUpTo(8)), true);
  return enc;
}

constexpr u32 kParityAt = 520;

}  // namespace

bool BBMgr_MTK_KPZ_V310::BCHECC_Init() { return Encoder().Degree() == kParityBits; }

u64 BBMgr_MTK_KPZ_V310::bch_encoder_hw(const unsigned char* message) {
  const BinaryRemainder<1>& enc = Encoder();
  BinaryRemainder<1>::Register r;
  enc.Feed(r, message, kMessageBytes);
  return enc.Remainder(r).w[0];
}

void BBMgr_MTK_KPZ_V310::BCHECC_Encode(const unsigned char* message, unsigned char* parity) {
  const u64 r = bch_encoder_hw(message);
  for (u32 i = 0; i < 7; ++i) parity[i] = 0;
  // r_(51 - k) continues the message's bit order: bit k mod 8 of byte k / 8.
  for (u32 k = 0; k < kParityBits; ++k)
    parity[k / 8] = static_cast<unsigned char>(parity[k / 8] | (r >> (kParityBits - 1 - k) & 1) << (k % 8));
}

void BBMgr_MTK_KPZ_V310::make_ecc_512_4bit_v31(unsigned char* sector) {
  BCHECC_Init();
  unsigned char parity[7];
  BCHECC_Encode(sector, parity);
  for (u32 i = 0; i < 6; ++i) sector[kParityAt + i] = parity[i];
  sector[kParityAt + 6] = static_cast<unsigned char>((sector[kParityAt + 6] & 0xF0) | (parity[6] & 0x0F));
  BCHECC_DeInit();
}

namespace {

const char kFile[] = "BBMgr_MTK_KPZ_V310";
constexpr u32 kHeaderBytes = 48;
constexpr u32 kRecordBytes = 16;
constexpr u32 kFlagMapping = 0x01;
constexpr u32 kFlagFs = 0x04;
constexpr u32 kFlagU = 0x10;
constexpr u32 kFlagMapFromPage1 = 0x20;
constexpr u32 kFlagRotated = 0x40;
constexpr u32 kFlagB = 0x80;
constexpr u32 kMaxGroups = 8;
constexpr u32 kIndicatorAt = 512;
constexpr u32 kUnused = 0xFFFFFFFFu;

u32 BlockOf(u32 e) { return e >> 8; }
u32 GroupOf(u32 e) { return e & 0xFF; }

}  // namespace

BBMgr_MTK_KPZ_V310::BBMgr_MTK_KPZ_V310(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                       u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                       u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                       u32 bb_mark_offset)
    : MtkFtlScheme("BBMgr_MTK_KPZ_V310", kFile, false, dev_blocks, img_blocks, pages_per_blk, blk_bad_max,
                   main_words, spare_words, api, width, die_start, die_img_start, die_end, die_img_end, dev_max_bytes,
                   bb_mark_offset) {}

BBMgr_MTK_KPZ_V310::~BBMgr_MTK_KPZ_V310() {
  ose::dbgwrite("BBMgr_MTK_KPZ_V310: dtor\n");
  for (u8*& p : {std::ref(m_work_page), std::ref(m_mark_result[0]), std::ref(m_mark_result[1])}) {
    if (p != nullptr) m_prog_api_p->Free(p);
    p = nullptr;
  }
}

void BBMgr_MTK_KPZ_V310::ImFileError(u16 line) { Fail(line, "IM File Error.\n"); }

void BBMgr_MTK_KPZ_V310::GetImageData(u64 offset, u8* out, u32 n, bool skipSpare) {
  if (offset >= u64{m_dev_blocks} * m_blk_pages * m_page_sz_bytes || out == nullptr || n == 0) {
    ose::dbgprintf("offset %d pbuf 0x%X size %d\n", static_cast<int>(offset), 0u, static_cast<int>(n));
    Fail(__LINE__, "Invalid parameter for GetImageData.\n");
  }
  const bool pairs = m_dev_word_size == 2;
  u32 done = 0;
  u64 at = offset;
  while (done < n) {
    // One piece: the rest of the page's main area, or everything at once.
    u32 piece = n - done;
    if (skipSpare) {
      const u64 inPage = at % m_page_sz_bytes;
      if (inPage >= m_mainarea_sz_bytes) {
        at += m_page_sz_bytes - inPage;
        continue;
      }
      piece = static_cast<u32>(std::min<u64>(piece, m_mainarea_sz_bytes - inPage));
    }
    if (at + piece > 0xFFFFFFFFu) Fail(__LINE__, "Size unmatch.\n");
    void* dst = out + done;
    if (m_prog_api_p->ImageBufGet(static_cast<u32>(at), &dst, piece) != piece) Fail(__LINE__, "Size unmatch.\n");
    done += piece;
    at += piece;
  }
  // The target's view of a 16-bit device's bus words (high byte first in
  // the image); pieces start on even offsets when the offset is even.
  if (pairs)
    for (u32 i = 0; i + 1 < n; i += 2) std::swap(out[i], out[i + 1]);
}

u32 BBMgr_MTK_KPZ_V310::ImageWord(u64 offset, bool skipSpare) {
  u8 b[4];
  GetImageData(offset, b, 4, skipSpare);
  return GetLe32(b);
}

void BBMgr_MTK_KPZ_V310::Put32(u8* page, u32 offset, u32 v) const {
  // Page bytes in the image's order: on a 16-bit device each bus word high
  // byte first, the low word first.
  if (offset + 4 > m_mainarea_sz_bytes) return;
  if (m_dev_word_size == 2) {
    page[offset] = static_cast<u8>(v >> 8);
    page[offset + 1] = static_cast<u8>(v);
    page[offset + 2] = static_cast<u8>(v >> 24);
    page[offset + 3] = static_cast<u8>(v >> 16);
  } else {
    PutLe32(page + offset, v);
  }
}

u32 BBMgr_MTK_KPZ_V310::Get32(const u8* page, u32 offset) const {
  if (m_dev_word_size == 2)
    return static_cast<u32>(page[offset + 1]) | static_cast<u32>(page[offset]) << 8 |
           static_cast<u32>(page[offset + 3]) << 16 | static_cast<u32>(page[offset + 2]) << 24;
  return GetLe32(page + offset);
}

void BBMgr_MTK_KPZ_V310::Put16(u8* page, u32 offset, u32 v) {
  if (m_dev_word_size == 2) {
    page[offset] = static_cast<u8>(v >> 8);
    page[offset + 1] = static_cast<u8>(v);
  } else if (m_dev_word_size == 1) {
    page[offset] = static_cast<u8>(v);
    page[offset + 1] = static_cast<u8>(v >> 8);
  } else {
    Fail(__LINE__, "Unsupported data width.\n");
  }
}

void BBMgr_MTK_KPZ_V310::InitFSData() {
  ose::dbgwrite("BBMgr_MTK_KPZ_V310::InitFSData() Start\n");
  m_regions.clear();
  const u64 blockBytes = u64{m_blk_pages} * m_page_sz_bytes;
  const u64 mapBlockBytes = u64{m_blk_pages} * m_mainarea_sz_bytes;
  for (u32 f = 0; f < m_fsImageCnt; ++f) {
    const tImage& image = m_images[m_codeImageCnt + f];
    const u64 end = u64{image.start} + image.count;
    for (u64 first = image.start; first < end;) {
      Region r;
      r.image = f;
      r.first = static_cast<u32>(first);
      u8 h[kHeaderBytes];
      GetImageData(first * blockBytes, h, kHeaderBytes, false);
      r.mapBlkOffset = GetLe32(h);
      r.groupNum = GetLe32(h + 4);
      r.physicalBlkNum = GetLe32(h + 8);
      r.dataBlkNum = GetLe32(h + 12);
      r.rvdBlkStartAddr = GetLe32(h + 20);
      r.mappingTableSize = GetLe32(h + 28);
      r.mapBlocks = static_cast<u32>((u64{r.mappingTableSize} + mapBlockBytes - 1) / mapBlockBytes);
      const u64 regionEnd = first + r.mapBlkOffset + r.mapBlocks + r.dataBlkNum;
      // A region of no blocks would never end the walk; one past its image
      // or the device, a group past the counters, a list past the block or
      // the data entries, or counters past the map cannot be placed.
      if (regionEnd == first || regionEnd > end || regionEnd > m_dev_blocks) ImFileError(__LINE__);
      if (r.groupNum == 0 || r.groupNum > kMaxGroups || r.mapBlocks == 0) ImFileError(__LINE__);
      if (r.physicalBlkNum < r.dataBlkNum || r.rvdBlkStartAddr > r.physicalBlkNum) ImFileError(__LINE__);
      if (u64{r.physicalBlkNum} * 4 > blockBytes - kHeaderBytes) ImFileError(__LINE__);
      if (r.mappingTableSize < 16 || u64{r.dataBlkNum} * 2 > r.mappingTableSize - 16) ImFileError(__LINE__);
      r.entries.resize(r.physicalBlkNum);
      if (r.physicalBlkNum) {
        std::vector<u8> list(size_t{r.physicalBlkNum} * 4);
        GetImageData(first * blockBytes + kHeaderBytes, list.data(), static_cast<u32>(list.size()), false);
        for (u32 e = 0; e < r.physicalBlkNum; ++e) {
          r.entries[e] = GetLe32(list.data() + 4 * e);
          if (BlockOf(r.entries[e]) >= m_dev_blocks || GroupOf(r.entries[e]) >= r.groupNum) ImFileError(__LINE__);
        }
      }
      for (u64 b = r.MapStart(); b < regionEnd; ++b) m_prog_api_p->SectorEnableSet(1, static_cast<u32>(b), true);
      first = regionEnd;
      m_regions.push_back(std::move(r));
    }
  }
}

void BBMgr_MTK_KPZ_V310::Initialize() {
  BadBlockMgr::Initialize();
  FreeMaps();
  for (u8*& p : {std::ref(m_work_page), std::ref(m_mark_result[0]), std::ref(m_mark_result[1])}) {
    if (p != nullptr) m_prog_api_p->Free(p);
    p = nullptr;
  }
  Alloc(m_mark_result[0], m_dev_blocks, 0);
  Alloc(m_mark_result[1], m_dev_blocks, 0);
  const u32 n = NumBlocksProgGet();
  for (u32 b = 0; b < n; ++b) m_prog_api_p->SectorEnableSet(1, b, false);

  u8 h[kHeaderBytes];
  GetImageData(0, h, kHeaderBytes, true);
  const u32 pageSize = h[0] | h[1] << 8, blockSize = h[2] | h[3] << 8;
  const u32 ioWidth = h[8], featureSet = GetLe32(h + 8) >> 8;
  const u32 fdmVer = h[12] | h[13] << 8, eccVer = h[14] | h[15] << 8, imexVer = GetLe32(h + 16);
  ose::dbgprintf("BBMgr_MTK_KPZ_V310::Initialize() pageSize %d fdmVer %d \n", static_cast<int>(pageSize),
                 static_cast<int>(fdmVer));
  if (featureSet != 0 || fdmVer != 0x0500 || eccVer != 3 || imexVer != 1) {
    ose::dbgprintf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n", featureSet, fdmVer,
                   eccVer, imexVer);
    Fail(__LINE__, "IM File is not supported");
  }
  if (blockSize != m_mainarea_sz_bytes * m_blk_pages / 1024 || pageSize != m_mainarea_sz_bytes ||
      ioWidth != m_dev_width) {
    ose::dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n", blockSize, pageSize,
                   ioWidth);
    Fail(__LINE__, "IM File is unmatch with device");
  }
  const auto table = [&](u32 offset, u32 count) {
    std::vector<tImage> out(count);
    if (count == 0) Fail(__LINE__, "Invalid parameter for GetImageData.\n");
    std::vector<u8> raw(size_t{count} * kRecordBytes);
    GetImageData(offset, raw.data(), static_cast<u32>(raw.size()), true);
    for (u32 i = 0; i < count; ++i) {
      const u8* r = raw.data() + kRecordBytes * i;
      out[i] = {GetLe32(r), GetLe32(r + 4), GetLe32(r + 8), GetLe32(r + 12)};
      // Every image on the device, with at least one block.
      if (out[i].count == 0 || u64{out[i].start} + out[i].count > m_dev_blocks) ImFileError(__LINE__);
    }
    return out;
  };
  m_bootImages = table(GetLe32(h + 32), h[44] | h[45] << 8);
  m_images = table(GetLe32(h + 36), h[46] | h[47] << 8);
  // The BRLYT page names boot image 1 as the boot area's start.
  if (m_bootImages.size() < 2) ImFileError(__LINE__);
  m_codeImageCnt = static_cast<u32>(m_images.size());
  for (u32 i = 0; i < m_images.size(); ++i)
    if (m_images[i].flags & kFlagFs) {
      m_codeImageCnt = i;
      break;
    }
  m_fsImageCnt = static_cast<u32>(m_images.size()) - m_codeImageCnt;
  ose::dbgprintf("BBMgr_MTK_KPZ_V310::Initialize() m_codeImageCnt %d m_fsImageCnt %d \n",
                 static_cast<int>(m_codeImageCnt), static_cast<int>(m_fsImageCnt));
  const u32 ctrlOffset = GetLe32(h + 40);
  const u32 ctrlSize = ImageWord(ctrlOffset, true);
  ose::dbgprintf("BBMgr_MTK_KPZ_V310::Initialize() m_ctrlInfo.size %d \n", static_cast<int>(ctrlSize));
  if (ctrlSize == 0 || ctrlSize > m_dev_blocks) ImFileError(__LINE__);
  {
    std::vector<u8> raw(size_t{ctrlSize} * 4 + 4);
    GetImageData(ctrlOffset, raw.data(), static_cast<u32>(raw.size()), true);
    m_ctrl.resize(ctrlSize);
    for (u32 i = 0; i < ctrlSize; ++i) {
      m_ctrl[i] = GetLe32(raw.data() + 4 + 4 * i);
      if (m_ctrl[i] >= m_dev_blocks) ImFileError(__LINE__);
    }
  }
  // The control pages' fields must lie in the main area.
  if (36 + 20 * u64{m_bootImages.size() - 1} > m_mainarea_sz_bytes || 272 > m_mainarea_sz_bytes ||
      44 + 16 * u64{m_codeImageCnt} > m_mainarea_sz_bytes)
    ImFileError(__LINE__);

  m_uImage = -1;
  m_bImage = false;
  if (m_codeImageCnt > 0) {
    m_bImage = (m_images[m_codeImageCnt - 1].flags & kFlagB) != 0;
    for (u32 i = 0; i + 1 < m_codeImageCnt; ++i) {
      if (m_images[i].flags & kFlagB) Fail(__LINE__, "B-Image is not the last code image");
      if (!(m_images[i].flags & kFlagU)) continue;
      if (!m_bImage) Fail(__LINE__, "U-Image is not the last code image");
      m_uImage = static_cast<int>(i);
    }
  }
  if (m_fsImageCnt > 0) InitFSData();

  for (int s = 0; s < kSockets; ++s) {
    Alloc(m_dwBlockMap[s], m_dev_blocks, 0xFF);
    Alloc(m_page_buf[s], m_page_sz_bytes, 0xFF);
    Socket& k = m_socket[s];
    k.position.assign(m_dev_blocks, kUnused);
    k.used.assign(m_dev_blocks, 0);
    k.boot.assign(m_bootImages.size(), {});
    k.code.assign(m_codeImageCnt, {});
    k.fsBytes.assign(m_dev_blocks, 0);
    k.fsMap.assign(m_regions.size(), {});
    for (size_t r = 0; r < m_regions.size(); ++r)
      k.fsMap[r].assign(size_t{m_regions[r].mapBlocks} * m_blk_pages * m_page_sz_bytes, 0xFF);
  }
  for (const tImage& i : m_bootImages)
    for (u32 b = i.start; b < i.start + i.count; ++b) m_prog_api_p->SectorEnableSet(1, b, true);
  for (u32 u = 0; u < m_codeImageCnt; ++u)
    for (u32 b = m_images[u].start; b < m_images[u].start + m_images[u].count; ++b)
      m_prog_api_p->SectorEnableSet(1, b, true);
  if (m_prog_api_p->SectorEnableGet(1, 0)) Fail(__LINE__, "DummyBlk shouldn't be programmed!");
  m_prog_api_p->SectorEnableSet(1, 0, true);
  m_prog_api_p->SectorTableUpdate();

  Alloc(m_work_page, m_page_sz_bytes, 0xFF);
  if (!m_have_text) {
    char* text = nullptr;
    const char* from = "REMARKED BLOCK";
    if (m_prog_api_p->SpecialFeatureStrGet("MTK: Rmark pattern", &text) && text != nullptr) from = text;
    // At most 14 characters and the terminator.
    std::memset(m_rmark_text, 0, sizeof m_rmark_text);
    for (size_t i = 0; i + 1 < sizeof m_rmark_text && from[i] != '\0'; ++i) m_rmark_text[i] = from[i];
    m_have_text = true;
    ose::dbgprintf("MTK: Rmark pattern: %s\n", m_rmark_text);
  }
  u32 bi = 0;
  if (m_prog_api_p->SpecialFeatureGet("MTK: Rmark pattern BI", &bi)) {
    m_bi = static_cast<u16>(bi);
    ose::dbgprintf("MTK: Rmark pattern BI: 0x%X\n", static_cast<unsigned>(m_bi));
  }
}

void BBMgr_MTK_KPZ_V310::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int s = 0; s < kSockets; ++s) {
    const u32 m = log < m_dev_blocks && m_dwBlockMap[s] != nullptr ? m_dwBlockMap[s][log] : kUnused;
    if (m == kUnused) ose::dbgprintf("unused %d blk has called\n", static_cast<int>(log));
    phys[s] = m == kUnused ? m_dev_blocks - 1 : m;
  }
}

void BBMgr_MTK_KPZ_V310::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  for (int s = 0; s < kSockets; ++s) {
    if (m_dwBlockMap[s] != nullptr) std::fill(m_dwBlockMap[s], m_dwBlockMap[s] + m_dev_blocks, kUnused);
    if (m_page_buf[s] != nullptr) std::memset(m_page_buf[s], 0xFF, m_page_sz_bytes);
    Socket& k = m_socket[s];
    std::fill(k.position.begin(), k.position.end(), kUnused);
    std::fill(k.used.begin(), k.used.end(), 0);
    std::fill(k.fsBytes.begin(), k.fsBytes.end(), 0);
  }
}

bool BBMgr_MTK_KPZ_V310::NotEnough(int s) {
  char line[64];
  std::snprintf(line, sizeof line, "Not enough blocks on SKT %d \n", Dut(s));
  return !FailSocketWithLine(*this, s, line);
}

bool BBMgr_MTK_KPZ_V310::BadBlockOverNum(int s, const tImage& image) {
  if (image.reserve == 0) return true;
  u32 used = 0;
  for (u32 b = image.start; b < image.start + image.count; ++b) used += m_socket[s].used[b];
  return used <= image.reserve ? true : NotEnough(s);
}

bool BBMgr_MTK_KPZ_V310::MakeLastGoodBlockTable(int s) {
  Socket& k = m_socket[s];
  for (u32 b = m_dev_blocks; b-- > 0;)
    if (!k.used[b]) {
      m_dwBlockMap[s][0] = b;
      k.used[b] = 1;
      return true;
    }
  return m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
}

bool BBMgr_MTK_KPZ_V310::FreeSlot(const Socket& k, u32& c) const {
  while (c < m_ctrl.size() && k.used[m_ctrl[c]]) ++c;
  return c < m_ctrl.size();
}

bool BBMgr_MTK_KPZ_V310::MakeBootRemapTable(int s) {
  Socket& k = m_socket[s];
  u32* map = m_dwBlockMap[s];
  const u32 pages = m_blk_pages;
  const u32 ctrl = static_cast<u32>(m_ctrl.size());
  u32 c = 0;
  for (u32 j = 0; j < m_bootImages.size(); ++j) {
    const tImage& image = m_bootImages[j];
    if (!BadBlockOverNum(s, image)) return false;
    for (u32 b = image.start; b < image.start + image.count; ++b) {
      if (j == 0) {
        while (c < m_dev_blocks && k.used[c]) ++c;
        if (c >= m_dev_blocks) return NotEnough(s);
        map[b] = c;
      } else {
        if (!FreeSlot(k, c)) return NotEnough(s);
        map[b] = m_ctrl[c];
      }
      k.position[b] = c;
      ++c;
    }
    Range& r = k.boot[j];
    if (j == 0) {
      r.first = image.start * pages;
      const u32 last = map[image.start + image.count - 1];
      for (u32 i = 0; i < ctrl; ++i)
        if (m_ctrl[i] == last) {
          c = i + 1;
          break;
        }
    } else {
      r.first = k.position[image.start] * pages;
    }
    r.last = c * pages - 1;
    r.end = image.reserve ? r.first + image.reserve * pages : c * pages;
    // An image past its reserve would overlap the next one.
    if (image.reserve && r.last >= r.end) return NotEnough(s);
    c = r.end / pages;
  }
  k.bootStart = k.boot[1].first;
  k.bootEnd = k.boot.back().end;
  return true;
}

bool BBMgr_MTK_KPZ_V310::MakeCodeRemapTable(int s) {
  Socket& k = m_socket[s];
  u32* map = m_dwBlockMap[s];
  const u32 pages = m_blk_pages;
  const u32 ctrl = static_cast<u32>(m_ctrl.size());
  k.p0 = k.bootEnd / pages;
  u32 c = k.p0;
  for (u32 u = 0; u < m_codeImageCnt; ++u) {
    const tImage& image = m_images[u];
    if (!BadBlockOverNum(s, image)) return false;
    u32 pool = k.p0 + image.count;
    for (u32 b = image.start; b < image.start + image.count; ++b) {
      if (c >= ctrl) return NotEnough(s);
      if (u == 0) {
        if (k.used[m_ctrl[c]]) {
          if (!FreeSlot(k, pool)) return NotEnough(s);
          map[b] = m_ctrl[pool++];
        } else {
          map[b] = m_ctrl[c];
        }
      } else {
        if (!FreeSlot(k, c)) return NotEnough(s);
        map[b] = m_ctrl[c];
      }
      k.position[b] = c;
      ++c;
      if ((image.flags & kFlagRotated) && b > image.start) {
        std::swap(map[image.start], map[b]);
        std::swap(k.position[image.start], k.position[b]);
      }
    }
    Range& r = k.code[u];
    if (u == 0) {
      r.first = k.p0 * pages;
      c = pool;
    } else {
      r.first = k.code[u - 1].end + 1;
    }
    r.last = c * pages - 1;
    const u32 e = image.reserve ? r.first + image.reserve * pages : c * pages;
    r.end = e - 1;
    if (image.reserve && r.last >= e) return NotEnough(s);
    c = e / pages;
  }
  if (m_codeImageCnt > 0)
    k.code0Last = m_images[0].reserve == 0 ? k.code[0].end / pages : k.p0 + m_images[0].reserve - 1;
  return true;
}

bool BBMgr_MTK_KPZ_V310::MakeFSRemapTable(int s) {
  ose::dbgprintf("BBMgr_MTK_KPZ_V310::MakeFSRemapTable() dut %d Start...\n", s);
  Socket& k = m_socket[s];
  u32* map = m_dwBlockMap[s];
  const u64 blockBytes = u64{m_blk_pages} * m_page_sz_bytes;
  const u32 main = m_mainarea_sz_bytes;
  for (size_t ri = 0; ri < m_regions.size(); ++ri) {
    const Region& r = m_regions[ri];
    std::vector<u8>& buf = k.fsMap[ri];
    GetImageData(u64{r.MapStart()} * blockBytes, buf.data(), static_cast<u32>(buf.size()), false);
    // Back to the image's byte order: the buffer's pages are handed out as
    // image pages.
    if (m_dev_word_size == 2)
      for (size_t i = 0; i + 1 < buf.size(); i += 2) std::swap(buf[i], buf[i + 1]);
    const auto at = [&](u64 x) { return static_cast<size_t>(x / main * m_page_sz_bytes + x % main); };
    u32 rvd[kMaxGroups];
    std::fill(rvd, rvd + kMaxGroups, r.rvdBlkStartAddr);
    bool written = false;
    for (u32 d = 0; d < r.dataBlkNum; ++d) {
      const u32 b = BlockOf(r.entries[d]), g = GroupOf(r.entries[d]);
      if (!k.used[b]) {
        map[r.DataStart() + d] = b;
        continue;
      }
      while (rvd[g] < r.physicalBlkNum &&
             (GroupOf(r.entries[rvd[g]]) != g || k.used[BlockOf(r.entries[rvd[g]])]))
        ++rvd[g];
      if (rvd[g] >= r.physicalBlkNum) return NotEnough(s);
      map[r.DataStart() + d] = BlockOf(r.entries[rvd[g]]);
      const u32 row = rvd[g] / r.groupNum;
      Put16(buf.data() + at(u64{d} * 2), 0, row);
      Put16(buf.data() + at(u64{r.mappingTableSize} - 16 + 2 * g), 0, row + 1);
      ++rvd[g];
      written = true;
    }
    if (written) {
      const u64 perBlock = u64{m_blk_pages} * main;
      for (u32 j = 0; j < r.mapBlocks; ++j) {
        const u64 left = r.mappingTableSize - std::min<u64>(r.mappingTableSize, j * perBlock);
        k.fsBytes[r.MapStart() + j] = static_cast<u32>(std::min(perBlock, left));
      }
    }
    // The map blocks from the top of the list, group 0, never below the
    // next reserve entry of group 0.
    long long e = static_cast<long long>(r.physicalBlkNum) - 1;
    for (u32 j = 0; j < r.mapBlocks; ++j) {
      while (e >= static_cast<long long>(rvd[0]) &&
             (GroupOf(r.entries[static_cast<size_t>(e)]) != 0 || k.used[BlockOf(r.entries[static_cast<size_t>(e)])]))
        --e;
      if (e < static_cast<long long>(rvd[0])) return NotEnough(s);
      map[r.MapStart() + j] = BlockOf(r.entries[static_cast<size_t>(e--)]);
    }
  }
  return true;
}

bool BBMgr_MTK_KPZ_V310::BadBlocksReadNotify() {
  if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
  for (int s = 0; s < kSockets; ++s) {
    Socket& k = m_socket[s];
    for (u32 b : Listed(s))
      if (b < m_dev_blocks) k.used[b] = 1;
    if (!MakeLastGoodBlockTable(s) || !MakeBootRemapTable(s) || !MakeCodeRemapTable(s) || !MakeFSRemapTable(s))
      return true;
  }
  return false;
}

void BBMgr_MTK_KPZ_V310::ConvertFormat(u8* dst, const u8* src) const {
  const u32 sectors = m_page_sz_bytes / kSectorBytes;
  std::memcpy(dst, src, m_page_sz_bytes);
  for (u32 s = 0; s < sectors; ++s) {
    std::memcpy(dst + kSectorBytes * s, src + 512 * s, 512);
    std::memcpy(dst + kSectorBytes * s + 512, src + m_mainarea_sz_bytes + 16 * s, 16);
  }
}

void BBMgr_MTK_KPZ_V310::MakeBRLYTPage(u8* page, int s) const {
  const Socket& k = m_socket[s];
  Put32(page, 12, k.bootStart);
  Put32(page, 16, k.bootEnd);
  for (u32 j = 1; j < k.boot.size(); ++j) {
    Put32(page, 28 + 20 * (j - 1), k.boot[j].first);
    Put32(page, 32 + 20 * (j - 1), k.boot[j].end);
  }
}

void BBMgr_MTK_KPZ_V310::MakeCBRPage(u8* page, int s) const { Put32(page, 64, m_socket[s].p0); }

void BBMgr_MTK_KPZ_V310::MakeListPage(u8* page, int s) const {
  const Socket& k = m_socket[s];
  Put32(page, 20, k.p0 - 1);
  Put32(page, 24, k.p0);
  Put32(page, 28, k.code0Last);
  const u32 n = m_codeImageCnt - (m_bImage ? 1 : 0);
  for (u32 u = 1; u < n; ++u) {
    if (IsU(u)) continue;
    Put32(page, 36 + 16 * u, k.code[u].first);
    Put32(page, 40 + 16 * u, k.code[u].end);
  }
}

void BBMgr_MTK_KPZ_V310::MakeSpacePage(u8* page, int s) const {
  const Socket& k = m_socket[s];
  for (u32 w = 32; w < 36; ++w) Put32(page, 4 * w, 0xFFFFFFFF);
  if (m_uImage >= 0) {
    Put32(page, 4 * 32, PageBlocks(k.code[m_uImage].first));
    Put32(page, 4 * 33, PageBlocks(k.code[m_uImage].last));
  }
  if (m_bImage) {
    Put32(page, 4 * 34, PageBlocks(k.code[m_codeImageCnt - 1].first));
    Put32(page, 4 * 35, PageBlocks(k.code[m_codeImageCnt - 1].last));
  }
  for (u32 i = 0; i < 20; ++i) {
    const u32 u = i + 1;
    if (u >= m_codeImageCnt || IsU(u) || IsB(u)) continue;
    const u32 w = i < 10 ? 2 + 3 * i : 6 + 3 * i;
    const u32 first = PageBlocks(k.code[u].first), last = PageBlocks(k.code[u].last);
    Put32(page, 4 * w, first);
    Put32(page, 4 * (w + 1), last);
    Put32(page, 4 * (w + 2), m_images[u].reserve ? first + m_images[u].reserve - 1 : last);
  }
  u32 sum = 0;
  for (u32 w = 0; w < 67; ++w) sum += Get32(page, 4 * w);
  Put32(page, 4 * 67, sum);
}

bool BBMgr_MTK_KPZ_V310::MakeMappingTablePage(u8* page, int s, u32 u, u32 pg) const {
  const tImage& image = m_images[u];
  if ((image.flags & kFlagMapFromPage1) && pg == 0) return false;
  const u64 q = (image.flags & kFlagMapFromPage1) ? pg - 1 : pg;
  const u64 per = m_mainarea_sz_bytes / 4;
  if (q * per >= image.count) return false;
  const u64 to = std::min<u64>((q + 1) * per, image.count);
  for (u64 e = q * per; e < to; ++e) {
    const u64 b = u64{image.start} + 1 + e;
    Put32(page, static_cast<u32>(4 * (e - q * per)), b < m_dev_blocks ? m_socket[s].position[b] : 0xFFFFFFFF);
  }
  return true;
}

void BBMgr_MTK_KPZ_V310::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  const u8* image = data[0];
  bool built = false;
  for (int s = 0; s < kSockets; ++s) {
    u8* cand = m_work_page;
    std::memcpy(cand, image, m_page_sz_bytes);
    if (!m_bootImages.empty() && blk == m_bootImages[0].start && pg == 1) {
      MakeBRLYTPage(cand, s);
      built = true;
    } else if (m_codeImageCnt > 0 && blk == m_images[0].start) {
      built = pg == 0 || pg == 2 || pg == 3;
      if (pg == 0) MakeCBRPage(cand, s);
      if (pg == 2) MakeListPage(cand, s);
      if (pg == 3) MakeSpacePage(cand, s);
    }
    for (u32 u = 1; u < m_codeImageCnt; ++u)
      if ((m_images[u].flags & (kFlagMapping | kFlagRotated)) && blk == m_images[u].start)
        built = MakeMappingTablePage(cand, s, u, pg);
    const u32 bytes = blk < m_dev_blocks ? m_socket[s].fsBytes[blk] : 0;
    if (bytes && pg < (bytes + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes) {
      if (pg == 0 || m_fs_region_block != blk) {
        m_fs_region_at = -1;
        m_fs_region_block = blk;
        for (size_t r = 0; r < m_regions.size(); ++r)
          if (blk >= m_regions[r].MapStart() && blk < m_regions[r].DataStart()) m_fs_region_at = static_cast<int>(r);
        ose::dbgprintf("PageDataGet disk %d region %d\n",
                       m_fs_region_at < 0 ? -1 : static_cast<int>(m_regions[m_fs_region_at].image), m_fs_region_at);
      }
      if (m_fs_region_at < 0) Fail(__LINE__, "Algo logic error!.\n");
      const Region& r = m_regions[m_fs_region_at];
      const std::vector<u8>& buf = m_socket[s].fsMap[m_fs_region_at];
      std::memcpy(cand, buf.data() + (size_t{blk - r.MapStart()} * m_blk_pages + pg) * m_page_sz_bytes,
                  m_page_sz_bytes);
      built = true;
    }
    if (built) {
      u8* out = m_page_buf[s];
      ConvertFormat(out, cand);
      if (m_dev_word_size == 2)
        for (u32 i = 0; i + 1 < m_page_sz_bytes; i += 2) std::swap(out[i], out[i + 1]);
      for (u32 k = 0; k + kSectorBytes <= m_page_sz_bytes; k += kSectorBytes) make_ecc_512_4bit_v31(out + k);
      if (m_dev_word_size == 2)
        for (u32 i = 0; i + 1 < m_page_sz_bytes; i += 2) std::swap(out[i], out[i + 1]);
      data[s] = out;
      mode = DATA_PER_SOCKET;
    } else {
      if (s == 0) ConvertFormat(m_page_buf[0], cand);
      data[s] = m_page_buf[0];
      mode = DATA_GANG;
    }
  }
  if (blk == 0) {
    u8* page = data[0];
    std::memset(page, 0xFF, m_page_sz_bytes);
    if (pg == 0) {
      const size_t len = std::strlen(m_rmark_text);
      std::memcpy(page, m_rmark_text, len);
      if (m_dev_word_size == 2) {
        for (size_t i = 0; i + 1 < len + 1; i += 2) std::swap(page[i], page[i + 1]);
        page[kIndicatorAt] = static_cast<u8>(m_bi >> 8);
        page[kIndicatorAt + 1] = static_cast<u8>(m_bi);
      } else {
        page[kIndicatorAt] = static_cast<u8>(m_bi);
        page[kIndicatorAt + 1] = static_cast<u8>(m_bi >> 8);
      }
    }
    for (int s = 0; s < kSockets; ++s) data[s] = page;
    mode = DATA_GANG;
  }
}

int BBMgr_MTK_KPZ_V310::BB_MarkQueryPage(int i, int, int& pg, u16* data, u16* mask) {
  pg = 0;
  const u16 v = i == 0 ? 0xFFFF : m_bi;
  for (u32 w = 0; w < m_page_sz_words; ++w) {
    data[w] = 0xFFFF;
    mask[w] = 0xFFFF;
  }
  if (m_dev_word_size == 1) {
    data[kIndicatorAt] = static_cast<u16>(v & 0xFF);
    data[kIndicatorAt + 1] = static_cast<u16>(v >> 8);
    mask[kIndicatorAt] = mask[kIndicatorAt + 1] = 0xFF00;
  } else if (m_dev_word_size == 2) {
    data[kIndicatorAt / 2] = v;
    mask[kIndicatorAt / 2] = 0;
  } else {
    Fail(__LINE__, "Unsupported data width");
  }
  return 1;
}

u16 BBMgr_MTK_KPZ_V310::BB_MarkAnalyzePageResult(int i, int blk, u16* res) {
  if (blk < 0 || static_cast<u32>(blk) >= m_dev_blocks) Fail(__LINE__, "Parament Error");
  u16 r;
  if (m_dev_word_size == 2)
    r = res[kIndicatorAt / 2];
  else if (m_dev_word_size == 1)
    r = static_cast<u16>(res[kIndicatorAt] & res[kIndicatorAt + 1]);
  else
    Fail(__LINE__, "Unsupported data width");
  m_mark_result[i == 0 ? 0 : 1][blk] = static_cast<u8>(r);
  return r;
}

int BBMgr_MTK_KPZ_V310::BB_GetBadBlockInfo(u8* table) {
  bool failed = false;
  for (int s = 0; s < kSockets && !failed; ++s) {
    if (m_prog_api_p->SocketStateGet(static_cast<u16>(Dut(s))) != 1) {
      ose::dbgprintf("Socket %d is not active !\n", Dut(s));
      continue;
    }
    const u8 bit = static_cast<u8>(1u << s);
    bool done = false;
    for (u32 b = m_dev_blocks; b-- > 0 && !done;) {
      const bool notErased = m_mark_result[0][b] & bit, notRemarked = m_mark_result[1][b] & bit;
      if (notErased && notRemarked) continue;
      if (notErased) {
        m_mark_result[0][b] = static_cast<u8>(m_mark_result[0][b] & ~bit);  // the previous dummy block
      } else {
        failed = true;  // the highest qualifying block is erased
      }
      done = true;
    }
    if (!done) {
      char line[96];
      std::snprintf(line, sizeof line, "BBMgr_MTK_KPZ_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %d\n",
                    Dut(s));
      m_prog_api_p->EventLogPost(line);
      failed = true;
    }
  }
  if (failed) return 0;
  std::memcpy(table, m_mark_result[0], m_dev_blocks);
  return 1;
}

BadBlockMgr* BBMgr_MTK_KPZ_V310_Construct(BadBlockMgr::BB_SCHEME_PARAMS* p) {
  return BadBlockMgr::ConstructInPool<BBMgr_MTK_KPZ_V310>(p);
}

BB_SCHEME_REGISTRATION("MTK KPZ/RN4/TB7 Style V310", "BBMgr_MTK_KPZ_V310", 0xE8, BBMgr_MTK_KPZ_V310_Construct);
