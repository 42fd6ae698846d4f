/*
 * Writes metadata fields into page buffers supplied by the caller, taking block numbers through
 * the rec callback or, for the boot header, through physical. RangeOf decides which partitions the
 * space and list pages record, and the two page routines apply its answer. Routines with a size
 * check make it before the first write, so a false return leaves the page as it was.
 */
#include "MtkFtlPages.h"

#include <algorithm>
#include <cstring>

#include "WordLoad.h"

namespace mtk_ftl {
namespace {

constexpr u32 kUImageBit = 0x10;
constexpr u32 kBImageBit = 0x80;
constexpr u32 kTagEnfb = 0x01;
constexpr u32 kTagResb = 0x02;
constexpr u32 kAlsoFirstEntry = 0x08;

// What the format and the kept-apart partitions make of the table: the
// first partition of the records and where the records of real partitions
// end.
struct Range {
  u32 first;
  u32 codeEnd;
  bool lastApart;  // the last code partition is kept apart from the records
  bool uApart;     // the U-image partition is dropped from the records
};

Range RangeOf(const CodeTable& t, u32 firstFormat1, u32 firstOther) {
  const u32 n = static_cast<u32>(t.parts.size());
  Range r{t.format == 1 ? firstFormat1 : firstOther, n, false, false};
  if (t.format == 1 && n > 0) {
    r.lastApart = (t.parts[n - 1].attribute & (t.bImages ? kBImageBit : kUImageBit)) != 0;
    if (r.lastApart) r.codeEnd = n - 1;
    // The sign is tested before the cast, since -1 would become a huge index. A U-image at or past
    // codeEnd needs no dropping.
    r.uApart = t.bImages && t.uImage > 0 && static_cast<u32>(t.uImage) < r.codeEnd;
  }
  return r;
}

bool InRecords(const CodeTable& t, const Range& r, u32 i) {
  return i < r.codeEnd && !(r.uApart && static_cast<int>(i) == t.uImage);
}

u64 Last(const Partition& p) { return u64{p.start} + p.size - 1; }

}  // namespace

bool MakeSpacePage(u8* page, u32 mainBytes, const CodeTable& t, const Rec& rec) {
  if (mainBytes < 272) return false;
  const u32 n = static_cast<u32>(t.parts.size());
  const Range r = RangeOf(t, 3, 2);
  u32 count = n - r.first - (r.lastApart ? 1 : 0) - (r.uApart ? 1 : 0);
  PutLe32(page + 4, count);
  for (u32 k = 0; k < 14; ++k) {
    const u32 i = r.first + k;
    // Ten 12-byte records fill bytes 8 to 127 and four more fill 144 to 191, leaving 128 to 143
    // for the pairs below. A dropped partition leaves a zeroed slot; the records after it do not
    // move up.
    u8* at = page + (k < 10 ? 8 + 12 * k : 144 + 12 * (k - 10));
    if (!InRecords(t, r, i)) {
      std::memset(at, 0, 12);
      continue;
    }
    const Partition& p = t.parts[i];
    const u32 first = rec(p.start), last = rec(Last(p));
    PutLe32(at, first);
    PutLe32(at + 4, last);
    // The third word is the end of the partition's reserve: first 100 with 20 Max Blks gives 119.
    // Without a reserve it repeats last.
    PutLe32(at + 8, p.maxBlocks ? first + p.maxBlocks - 1 : last);
  }
  u8* extra = page + 128;
  std::memset(extra, 0xFF, 16);
  auto pair = [&](u8* at, const Partition& p) {
    PutLe32(at, rec(p.start));
    PutLe32(at + 4, rec(Last(p)));
  };
  if (!t.bImages) {
    // The format is not tested here: outside format 1 the partition appears both in the records
    // and in this pair.
    if (n > 0 && (t.parts[n - 1].attribute & kUImageBit)) pair(extra, t.parts[n - 1]);
  } else {
    if (r.uApart) pair(extra, t.parts[t.uImage]);
    if (n > 0 && (t.parts[n - 1].attribute & kBImageBit)) pair(extra + 8, t.parts[n - 1]);
  }
  std::memset(page + 192, 0, 76);
  // The sum covers bytes 0 to 267, so it has to follow the writes above; a later change to any of
  // them would make it stale.
  u32 sum = 0;
  for (u32 w = 0; w < 67; ++w) sum += GetLe32(page + 4 * w);
  PutLe32(page + 268, sum);
  return true;
}

bool MakeListPage(u8* page, u32 mainBytes, const CodeTable& t, const Rec& rec) {
  if (mainBytes < 164) return false;
  const u32 n = static_cast<u32>(t.parts.size());
  Range r = RangeOf(t, 2, t.format == 3 ? 1 : 2);
  const u32 count = n - r.first - (r.lastApart ? 1 : 0) - (r.uApart ? 1 : 0);
  if (t.count16) {
    page[160] = static_cast<u8>(count);
    page[161] = static_cast<u8>(count >> 8);
  } else {
    PutLe32(page + 160, count);
  }
  for (u32 k = 0; k < 10; ++k) {
    const u32 i = r.first + k;
    u8* at = page + 16 * k;
    if (r.uApart && static_cast<int>(i) == t.uImage) continue;  // left as the image has it
    const bool real = i < r.codeEnd;
    // Format 1 leaves the block of its first entry at 0. A later partition with kAlsoFirstEntry
    // can fill it, the last such one winning.
    const bool zeroed = !real || (t.format == 1 && k == 0);
    const u32 block = zeroed ? 0 : rec(t.parts[i].start);
    PutLe32(at + 8, block);
    if (i < n + t.laterAttributes.size()) {
      const u32 a = i < n ? t.parts[i].attribute : t.laterAttributes[i - n];
      if (a & kTagEnfb)
        std::memcpy(at + 12, "ENFB", 4);
      else if (a & kTagResb)
        std::memcpy(at + 12, "RESB", 4);
      if (!zeroed && (a & kAlsoFirstEntry)) PutLe32(page + 8, block);
    }
  }
  return true;
}

bool MakeListHeaderPage(u8* page, u32 mainBytes) {
  static const char kHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
  if (mainBytes < sizeof kHeader - 1) return false;
  std::memcpy(page, kHeader, sizeof kHeader - 1);
  return true;
}

bool MakeBlockMapPage(u8* page, u32 mainBytes, const Partition& part, u32 p, const Rec& rec) {
  const u64 perPage = mainBytes / 4;
  const u64 from = u64{p} * perPage;
  if (perPage == 0 || from > part.size) return false;
  // The last page of a list is cut short. With 2048 main bytes a page holds 512 entries, so a
  // partition of size 600 gets 512 on page 0 and 88 on page 1.
  const u64 n = std::min<u64>(perPage, part.size - from);
  for (u64 j = 0; j < n; ++j) PutLe32(page + 4 * j, rec(u64{part.start} + 1 + from + j));
  return true;
}

bool MakeBootHeaderPage(u8* page, u32 mainBytes, u32 start0, u32 start1, const Rec& physical, const u8* exHeader) {
  if (mainBytes < 512) return false;
  u32 fold = 0;
  if (exHeader)
    for (u32 w = 0; w < 32; ++w) fold ^= GetLe32(exHeader + 4 * w);
  for (u32 r = 0; r < 8; ++r) {
    u8* record = page + 64 * r;
    // XORed into the image's value in place, so it must run once on a fresh copy of the page; a
    // second run would undo the first.
    if (exHeader) PutLe32(record + 0x18, GetLe32(record + 0x18) ^ fold);
    for (u32 k = 1; k <= 6; ++k) {
      const u64 b = u64{start0} + k;
      // An unmapped block shows as 0xFFFF here, while one at or past start1 shows as 0.
      const u32 v = b < start1 ? physical(b) & 0xFFFF : 0;
      record[0x32 + 2 * (k - 1)] = static_cast<u8>(v);
      record[0x33 + 2 * (k - 1)] = static_cast<u8>(v >> 8);
    }
  }
  return true;
}

void PatchExHeader(u8* record, u64 l0, u64 llast, const Rec& rec) {
  for (u32 k = 0; k < 10; ++k)
    if (l0 + k <= llast) PutLe32(record + 32 + 8 * k, rec(l0 + k));
  PutLe32(record + 108, rec(llast));
}

bool MakePatternPage(u8* page, u32 mainBytes, u32 badInRegion) {
  if (mainBytes < 0x144) return false;
  PutLe32(page + 0x40, kPatternBase + badInRegion);
  PutLe32(page + 0x140, kPatternBase + badInRegion);
  return true;
}

}  // namespace mtk_ftl
