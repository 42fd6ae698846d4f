// The MTK FTL engine's metadata pages: the super block header, the space and
// list pages with their partition records, and the partition block-map
// pages. Each routine writes its fields into a page that already holds the
// image's page (main area of mainBytes bytes); the caller rebuilds the spare.
#pragma once

#include <functional>
#include <vector>

#include "MtkFtlMap.h"
#include "types.h"

namespace mtk_ftl {

// rec(b): the block the metadata records for logical block b on the socket
// being built (kUnmapped for a block past the device).
using Rec = std::function<u32(u64)>;

// The code partitions as the space and list pages see them. format: "Feature
// set" bits 0-1. bImages false: the last code partition with attribute bit 4
// is the U-image, kept apart from the records in format 1. bImages true: the
// last code partition with bit 7 is the B-image, kept apart so, and the
// U-image is partition uImage (-1: none), dropped from the records when it is
// neither the first nor past the records' end.
struct CodeTable {
  u32 format = 2;
  std::vector<Partition> parts;  // the N code partitions
  bool bImages = false;
  int uImage = -1;
  // The list page's count as a u16 (bytes 162-163 left as they are).
  bool count16 = false;
  // The attributes of the partitions after the code partitions (format 1's
  // file-system partitions): their list entries take the tags too.
  std::vector<u32> laterAttributes;
};

// Fields need main bytes 0-271 (space) / 0-163 (list): false, with nothing
// written, when the main area is shorter.
bool MakeSpacePage(u8* page, u32 mainBytes, const CodeTable& t, const Rec& rec);
bool MakeListPage(u8* page, u32 mainBytes, const CodeTable& t, const Rec& rec);

// Main bytes 0-30: "MTK_FOTA_SUPER_BLOCK_HEADER_V01"; false for a main area
// shorter than that.
bool MakeListHeaderPage(u8* page, u32 mainBytes);

// Page p of a partition's block-map pages: the u32 at 4j records logical
// block start + 1 + p E + j (E = mainBytes / 4), for the part of the list
// start + 1 .. start + size that falls in the page; false (nothing written)
// for a page past the list.
bool MakeBlockMapPage(u8* page, u32 mainBytes, const Partition& part, u32 p, const Rec& rec);

// The boot header page's eight 64-byte records: the low 16 bits of
// physical(start0 + k) at 0x32 + 2 (k - 1) for k = 1 to 6 while start0 + k is
// below start1 (else 0); with exHeader (a 128-byte record), the u32 at 0x18
// XORed with its 32 little-endian words. false for a main area under 512.
bool MakeBootHeaderPage(u8* page, u32 mainBytes, u32 start0, u32 start1, const Rec& physical, const u8* exHeader);

// Bytes of the Ex-Header record.
constexpr u32 kExHeaderBytes = 128;

// The Ex-Header record's fields for the socket: rec(l0 + k) at 32 + 8k for
// k = 0-9 while l0 + k <= llast, and rec(llast) at 108; the other bytes stay.
void PatchExHeader(u8* record, u64 l0, u64 llast, const Rec& rec);

// The u32 at main offsets 0x40 and 0x140 of a file-system region's pattern
// page: 12 plus the region's bad blocks on the socket.
constexpr u32 kPatternBase = 12;
bool MakePatternPage(u8* page, u32 mainBytes, u32 badInRegion);

}  // namespace mtk_ftl
