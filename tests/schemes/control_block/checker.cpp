/*
 * Predicts the raw contents of one socket's device and compares a dump with the prediction. Check
 * first has Place decide where the control blocks, replacements and image blocks went, then builds
 * the header, map, partition and EPIA sectors from that placement. For each programmed physical
 * block it registers a function that makes the expected pages. The final walk goes through the
 * dump in physical order, calls those functions page by page and expects erased FF pages where
 * none is registered. The scheme id selects a Family row, which steers both the placement and the
 * page format.
 */
#include "checker.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

namespace cbcheck {

namespace {

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kSector = 512;

// How the code bytes of a 2 KB page's spare chunk come about. kEccOfPlaced computes them over the
// sector after the byte swap and leaves them unswapped; the two GetEcc kinds compute over the
// sector as built and let the code be swapped along with its chunk.
enum Code { kEccOfPlaced, kNoCode, kGetEcc4, kGetEcc3 };

// Here six means two LPCBs, two reserved blocks and two UPCBs; otherwise a socket has one LPCB and
// two UPCBs. bootArea means that blocks 0 to 7 follow a rule of their own and that image blocks
// are not shifted by the UBA start.
struct Family {
  bool six;
  bool fourSectorMaps;
  bool bootArea;
  bool partitionTable;
  bool epia;
  Code code;
};

Family FamilyOf(u32 id) {
  switch (id) {
    case 0x70:
    case 0x5F:
      return {true, true, false, true, true, kEccOfPlaced};
    case 0x4D:
      return {true, false, false, true, false, kGetEcc4};
    case 0xAC:
      return {true, false, true, true, false, kGetEcc3};
    default:  // 0x21, 0x1C
      return {false, false, false, false, false, kNoCode};
  }
}

Bytes Ff(size_t n) { return Bytes(n, 0xFF); }

void Le16(Bytes& b, size_t at, u32 v) {
  b[at] = u8(v);
  b[at + 1] = u8(v >> 8);
}
void Le32(Bytes& b, size_t at, u32 v) {
  for (int k = 0; k < 4; ++k) b[at + k] = u8(v >> (8 * k));
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

// Works on its own copy, so the caller's sector stays as built. The last byte of an odd-sized
// buffer would stay where it is.
Bytes PairSwapped(Bytes b) {
  for (size_t k = 0; k + 1 < b.size(); k += 2) std::swap(b[k], b[k + 1]);
  return b;
}

// The text must have at least eight characters; eight are copied and no terminator. The partner's
// block number goes low byte first to bytes 10 and 11, so 1007 (0x03EF) gives EF 03.
Bytes HeaderSector(const char* text, u32 partner) {
  Bytes s = Ff(kSector);
  std::copy(text, text + 8, s.begin());
  Le16(s, 8, 1);
  Le16(s, 10, partner);
  std::fill(s.begin() + 12, s.begin() + 20, 0x00);
  return s;
}

// A sector holds a 4-byte header and 127 entries of 4 bytes, exactly 512 bytes, so entry 127 is
// the first one of sector 1. The replacement is stored relative to the RBA start: block 1020 with
// the RBA at 1004 is written as 16. Unused entries stay FF.
Bytes MapSector(const std::vector<std::pair<u32, u32>>& entries, u32 sector, u32 rbaStart) {
  Bytes s = Ff(kSector);
  s[0] = 0xFE, s[1] = 0xFC, s[2] = 0x01, s[3] = 0x00;
  for (u32 e = 0; e < 127; ++e) {
    const size_t k = size_t(sector) * 127 + e;
    if (k >= entries.size()) break;
    Le16(s, 4 + 4 * e, entries[k].first);
    Le16(s, 6 + 4 * e, entries[k].second - rbaStart);
  }
  return s;
}

}  // namespace

// Each set bit toggles, for all 12 bits of its address, either P_j (address bit is 1) or Q_j
// (address bit is 0). A sector whose one set bit is bit 0 therefore has every Q at 1 and every P
// at 0, which gives 55 55 55, or AA AA AA inverted.
Bytes Pairs(const u8* sector, u32 first, bool invert, bool* parity) {
  u32 p = 0, q = 0, ones = 0;
  for (u32 a = 0; a < 8 * kSector; ++a) {
    if (((sector[a / 8] >> (a % 8)) & 1) == 0) continue;
    ++ones;
    for (u32 j = 0; j < 12; ++j) {
      if ((a >> j) & 1)
        p ^= 1u << j;
      else
        q ^= 1u << j;
    }
  }
  Bytes out(3, 0);
  // The pairs are packed from pair first on and wrap after 11. With first = 3, byte 0 holds pairs
  // 3 to 6, byte 1 pairs 7 to 10 and byte 2 pairs 11, 0, 1 and 2.
  for (u32 k = 0; k < 12; ++k) {
    const u32 j = (first + k) % 12;
    out[(2 * k) / 8] |= u8(((q >> j) & 1) << ((2 * k) % 8));
    out[(2 * k + 1) / 8] |= u8(((p >> j) & 1) << ((2 * k + 1) % 8));
  }
  // With the inversion an erased sector gets an erased code: all 4096 bits set toggle each P and Q
  // 2048 times, which leaves 0 and is written as FF.
  if (invert)
    for (u8& b : out) b = u8(~b);
  if (parity) *parity = ones % 2 != 0;
  return out;
}

// The order of bad matters, because replacements are handed out in that order. The list must leave
// enough good blocks in the RBA area, since the searches here have no bound of their own.
Placement Place(const Setup& s, const Device& d, u32 imageBlocks, const std::vector<u32>& bad) {
  const Family f = FamilyOf(s.id);
  auto listed = [&](s64 b) { return std::find(bad.begin(), bad.end(), u32(b)) != bad.end(); };
  Placement pl;
  s64 top = s64(d.blocks) - 1;
  while (listed(top)) --top;
  pl.lpcb1 = u32(top);
  if (f.six) {
    --top;
    while (listed(top)) --top;
    pl.lpcb2 = u32(top);
  }
  // Replacements come from both ends of the RBA area: downward from beneath the last LPCB for the
  // locked area, upward from behind the last UPCB for the unlocked one. The UPCBs must take their
  // blocks first, or a replacement would land on one of them.
  s64 down = top - 1;
  u32 up = s.rbaStart;
  std::vector<u32*> rising = f.six ? std::vector<u32*>{&pl.res1, &pl.res2, &pl.upcb1, &pl.upcb2}
                                   : std::vector<u32*>{&pl.upcb1, &pl.upcb2};
  for (u32* slot : rising) {
    while (listed(up)) ++up;
    *slot = up++;
  }
  // Without a boot area even bad blocks below the UBA start get a map entry, although no image
  // block is stored there. With one, blocks 0 to 7 are left out of the map because the boot code
  // is shifted past bad blocks instead.
  const u32 lockedFrom = f.bootArea ? 8 : 0;
  std::map<u32, u32> repl;
  // Example with 1024 blocks, unlocked start 500, RBA start 1004 and bad blocks 10, 600, 1010,
  // 1023: the LPCBs take 1022 and 1021 and the UPCBs end at 1007, so 10 goes to 1020 and 600 to
  // 1008. Blocks 1010 and 1023 lie in the RBA area itself and get no entry.
  for (u32 b : bad) {
    if (b >= lockedFrom && b < s.unlocked) {
      while (listed(down)) --down;
      pl.lockedMap.push_back({b, u32(down)});
      repl[b] = u32(down--);
    } else if (b >= s.unlocked && b < s.rbaStart) {
      while (listed(up)) ++up;
      pl.unlockedMap.push_back({b, up});
      repl[b] = up++;
    }
  }
  // With 1024 image blocks, UBA 4 and 20 RBA blocks this is 1000, or 1004 with a boot area. The
  // unsigned subtraction needs an image at least as long as the areas taken off.
  const u32 k = f.bootArea ? imageBlocks - s.rbaCount : imageBlocks - s.uba - s.rbaCount;
  pl.image.assign(k, kNone);
  for (u32 j = 0; j < k; ++j) {
    if (f.bootArea && j < 8) {
      if (j >= s.bootCode) continue;  // the rest of the boot area stays blank
      u32 good = 0;
      // Boot block j goes to the j-th good block counted from 0, and block 0 counts as good even
      // when listed. With block 2 bad, boot blocks 0, 1, 2 land on 0, 1, 3.
      for (u32 b = 0;; ++b) {
        if (b != 0 && listed(b)) continue;
        if (good++ == j) {
          pl.image[j] = b;
          break;
        }
      }
      continue;
    }
    const u32 p = f.bootArea ? j : j + s.uba;
    pl.image[j] = repl.count(p) ? repl[p] : p;
  }
  return pl;
}

std::vector<std::string> Check(const Setup& s, const Device& d, const Bytes& image,
                               u32 imageBlocks, const std::vector<u32>& bad, const Bytes& dump) {
  const Family f = FamilyOf(s.id);
  const Placement pl = Place(s, d, imageBlocks, bad);
  const u32 P = d.PageBytes();
  // On a 16-bit bus the structures are byte-swapped unless option 8 is set. Image pages are
  // expected as they are in the image and do not pass through placed.
  const bool swap = d.busBytes == 2 && !s.option8;
  // Counts words, not bytes: 512 bytes of main area on an 8-bit bus and 1024 on a 16-bit bus are
  // both small pages.
  const bool smallPage = d.mainBytes / d.busBytes == 512;
  const u32 k = u32(pl.image.size());
  auto placed = [&](const Bytes& b) { return swap ? PairSwapped(b) : b; };
  auto imagePage = [&](u32 blk, u32 pg) {
    Bytes r = Ff(P);
    const size_t at = (size_t(blk) * d.pagesPerBlock + pg) * P;
    // Bytes beyond the end of the image stay FF, so a short image is treated as if it were padded
    // with erased bytes.
    for (size_t i = 0; i < P && at + i < image.size(); ++i) r[i] = image[at + i];
    return r;
  };

  // The sectors of this socket's structures (as built, before any swap).
  const u32 lockPartner = s.id == 0x4D || !f.six ? pl.lpcb1 : pl.lpcb2;
  // The two UPCB headers name each other. The LOCKPCHD header below names the second LPCB, except
  // for 0x4D and the three-block schemes, where it names its own block.
  const Bytes ulock = HeaderSector("ULOCKPCH", pl.upcb2);
  const Bytes ulock2 = HeaderSector("ULOCKPCH", pl.upcb1);
  const Bytes lock = HeaderSector("LOCKPCHD", lockPartner);
  Bytes xsr = Ff(kSector);
  if (f.partitionTable) {
    std::vector<std::array<u32, 4>> entries = s.partitions;
    // This scheme's table keeps one entry more than there are partitions with both start and
    // length nonzero, but no more than were given. Three partitions of which one is bounded give
    // two entries.
    if (s.id == 0x4D) {
      u32 bounded = 0;
      for (const auto& e : entries) bounded += e[2] != 0 && e[3] != 0;
      entries.resize(std::min<size_t>(entries.size(), 1 + bounded));
    }
    // Byte values become whole blocks and the remainder is dropped: with 64 pages of 2048 bytes, 3
    // * 131072 + 5 becomes 3. This has to follow the count above, because a nonzero start shorter
    // than a block turns into 0 here.
    if ((s.id == 0x4D || s.id == 0xAC) && s.partitionFormat != 0) {
      for (auto& e : entries) {
        e[2] /= d.pagesPerBlock * d.mainBytes;
        e[3] /= d.pagesPerBlock * d.mainBytes;
      }
    }
    std::copy_n("XSRPARTI", 8, xsr.begin());
    Le32(xsr, 8, s.id == 0xAC ? 0x00010000 : 0x00011000);
    Le32(xsr, 12, u32(entries.size()));
    for (size_t j = 0; j < entries.size(); ++j)
      for (int c = 0; c < 4; ++c) Le32(xsr, 16 + 16 * j + 4 * c, entries[j][c]);
  }
  Bytes epia = Ff(kSector);
  Le32(epia, 0, s.epiaId);
  Le32(epia, 4, s.epiaSize);
  // The texts start at bytes 8 and 260 and are cut to 252 bytes each, which fills the sector
  // exactly. A shorter text is followed by FF, without a terminator.
  std::copy_n(s.epia1.begin(), std::min<size_t>(252, s.epia1.size()), epia.begin() + 8);
  std::copy_n(s.epia2.begin(), std::min<size_t>(252, s.epia2.size()), epia.begin() + 260);
  auto ubmp = [&](u32 sec) { return MapSector(pl.unlockedMap, sec, s.rbaStart); };
  auto lbmp = [&](u32 sec) { return MapSector(pl.lockedMap, sec, s.rbaStart); };
  Bytes headerOnly = Ff(kSector);
  headerOnly[0] = 0xFE, headerOnly[1] = 0xFC, headerOnly[2] = 0x01, headerOnly[3] = 0x00;

  // Which structure a sector is, for the spare address and the code.
  enum Kind { kUlock, kXsr, kLock, kUbmp, kLbmp, kOther };
  auto spare8 = [&](Kind kind, const Bytes& sector) {
    Bytes sp = Ff(16);
    if (kind == kXsr) return sp;
    const Bytes e = Pairs(sector.data(), 3, false);
    if (kind == kUlock || kind == kLock || kind == kUbmp) {
      // The address is that of the nominal place, the RBA start or the last block, even if bad
      // blocks moved the structure elsewhere. RBA start 1004 with 32 pages a block gives 32128,
      // written as 80 7D 00.
      const u32 a = kind == kUlock ? s.rbaStart * d.pagesPerBlock
                    : kind == kLock ? (d.blocks - 1) * d.pagesPerBlock
                                    : s.rbaStart * d.pagesPerBlock + 2;
      sp[0] = u8(a), sp[1] = u8(a >> 8), sp[2] = u8(a >> 16), sp[3] = 0xFE;
      std::copy(e.begin(), e.end(), sp.begin() + 6);
      sp[9] = sp[10] = 0x00;
    } else {
      sp[0] = 0xFE;
      std::copy(e.begin(), e.end(), sp.begin() + 3);
      sp[6] = sp[7] = 0x00;
    }
    return sp;
  };
  // A 2 KB chunk of a structure sector (sector as built, before the swap).
  auto chunk = [&](const Bytes& sector) {
    // The FE mark is at byte 5 as built, and the swap moves it to byte 4.
    Bytes c = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    Bytes code = Ff(8);
    if (f.code == kGetEcc4) {
      bool odd = false;
      const Bytes e = Pairs(sector.data(), 3, true, &odd);
      code = Cat({e, Bytes{u8(odd ? 0xA0 : 0xF0)}, Ff(4)});
    } else if (f.code == kGetEcc3) {
      code = Cat({Pairs(sector.data(), d.busBytes == 2 ? 6 : 5, true), Ff(5)});
    }
    c = placed(Cat({c, code}));
    // Done after the chunk was swapped, so that these three bytes keep their order; the other code
    // kinds were joined in before the swap.
    if (f.code == kEccOfPlaced) {
      const Bytes e = Pairs(placed(sector).data(), 3, true);
      std::copy(e.begin(), e.end(), c.begin() + 8);
    }
    return c;
  };
  // The sector and the source of its chunk are separate because header-only map sectors can carry
  // the chunk of the map next to them.
  struct Cell {
    const Bytes* sector;  // nullptr = blank
    const Bytes* chunkOf;  // the sector whose chunk goes with it; nullptr = FF
  };
  // With a base page and over = 2, the first two sectors and their two spare chunks are replaced,
  // and the remaining main and spare bytes stay as the base has them. The spare area is taken to
  // start at byte 2048.
  auto large = [&](std::array<Cell, 4> cells, const Bytes* base = nullptr, int over = 4) {
    Bytes page = base ? *base : Ff(P);
    for (int c = 0; c < over; ++c) {
      const Bytes sec = cells[c].sector ? placed(*cells[c].sector) : Ff(kSector);
      std::copy(sec.begin(), sec.end(), page.begin() + kSector * c);
      const Bytes ch = cells[c].chunkOf ? chunk(*cells[c].chunkOf) : Ff(16);
      std::copy(ch.begin(), ch.end(), page.begin() + 2048 + 16 * c);
    }
    return page;
  };

  // Expected pages of each programmed block.
  std::map<u32, std::function<Bytes(u32)>> blocks;
  for (u32 j = 0; j < k; ++j) {
    if (pl.image[j] == kNone) continue;
    // Kept in the map and called in the dump walk, so j is captured by copy while the objects of
    // Check, which live until then, are captured by reference. The helpers local to a branch below
    // are captured by copy for the same reason.
    blocks[pl.image[j]] = [&, j](u32 pg) { return imagePage(j, pg); };
  }
  const Bytes blank = Ff(P);
  auto put = [&](u32 blk, std::function<Bytes(u32)> fn) { blocks[blk] = std::move(fn); };

  if (smallPage && d.busBytes == 1) {
    auto page8 = [&](Kind kind, const Bytes& sector) { return Cat({sector, spare8(kind, sector)}); };
    if (f.six) {
      put(pl.upcb1, [&, page8](u32 pg) {
        return pg <= 1 ? page8(kUlock, ulock) : pg <= 3 ? blank : page8(kUbmp, ubmp(0));
      });
      put(pl.lpcb1, [&, page8](u32 pg) {
        return pg <= 1 ? page8(kLock, lock) : pg <= 3 ? page8(kXsr, xsr) : page8(kLbmp, lbmp(0));
      });
    } else {
      put(pl.upcb1, [&, page8](u32 pg) {
        return pg <= 1 ? page8(kUlock, ulock) : pg <= 3 ? blank : page8(kUbmp, ubmp(0));
      });
      put(pl.lpcb1, [&, page8, k](u32 pg) {
        return pg <= 1 ? page8(kLock, lock) : pg <= 3 ? imagePage(k + 2, pg) : page8(kLbmp, lbmp(0));
      });
    }
  } else if (smallPage) {
    if (f.six) {
      Bytes spare = Ff(32);
      spare[5] = spare[21] = 0xFE;
      auto twice = [&, spare](const Bytes& sector) { return placed(Cat({sector, sector, spare})); };
      put(pl.upcb1, [&, twice](u32 pg) {
        return pg == 0 ? twice(ulock) : pg == 1 ? blank : pg <= 3 ? twice(ubmp(0)) : blank;
      });
      put(pl.lpcb1, [&, twice](u32 pg) {
        return pg == 0 ? twice(lock) : pg == 1 ? twice(xsr) : pg <= 3 ? twice(lbmp(0)) : blank;
      });
    } else {
      auto buffer = [&](Kind kind, const Bytes& sector) {
        // A three-block scheme fills half of the main area. 0x1C puts the 8-bit style spare into
        // the first 16 spare bytes; the other scheme leaves the spare erased.
        const Bytes sp = s.id == 0x1C ? Cat({spare8(kind, sector), Ff(16)}) : Ff(32);
        return placed(Cat({sector, Ff(512), sp}));
      };
      put(pl.upcb1, [&, buffer](u32 pg) {
        return pg <= 1 ? buffer(kUlock, ulock) : pg <= 3 ? blank : buffer(kUbmp, ubmp(0));
      });
      put(pl.lpcb1, [&, buffer, k](u32 pg) {
        return pg <= 1 ? buffer(kLock, lock) : pg <= 3 ? imagePage(k + 2, pg) : buffer(kLbmp, lbmp(0));
      });
    }
  } else if (f.code == kEccOfPlaced) {
    // On a 16-bit bus this family has no EPIA sectors and leaves the second UPCB unwritten, so
    // that block is expected to be blank.
    const bool withEpia = d.busBytes == 1;
    const Bytes u0 = ubmp(0), u1 = ubmp(1), l0 = lbmp(0), l1 = lbmp(1);
    const Bytes ubmpPage = large({Cell{&u0, &u0}, {&u0, &u0}, {&u1, &u1}, {&u1, &u1}});
    const Bytes upcb1Page0 = withEpia ? large({Cell{&ulock, &ulock}, {&ulock, &ulock}, {&epia, &epia}, {&epia, &epia}})
                                      : large({Cell{&ulock, &ulock}, {&ulock, &ulock}, {nullptr, nullptr}, {nullptr, nullptr}});
    const Bytes lpcb1Page0 = large({Cell{&lock, &lock}, {&lock, &lock}, {&xsr, &xsr}, {&xsr, &xsr}});
    const Bytes lpcb1Page1 = large({Cell{&l0, &l0}, {&l0, &l0}, {&l1, &l1}, {&l1, &l1}});
    put(pl.upcb1, [=](u32 pg) { return pg == 0 ? upcb1Page0 : pg == 1 ? ubmpPage : blank; });
    if (withEpia) {
      const Bytes upcb2Page0 = large({Cell{&ulock2, &ulock2}, {&ulock2, &ulock2}, {&epia, &epia}, {&epia, &epia}});
      put(pl.upcb2, [=](u32 pg) { return pg == 0 ? upcb2Page0 : pg == 1 ? ubmpPage : blank; });
    }
    put(pl.lpcb1, [=](u32 pg) { return pg == 0 ? lpcb1Page0 : pg == 1 ? lpcb1Page1 : blank; });
  } else if (f.six) {
    const Bytes u0 = ubmp(0), l0 = lbmp(0);
    const Bytes* tail = f.bootArea ? &headerOnly : nullptr;
    // Boot-area scheme: the empty map with its own chunk; else header-only
    // sectors with the map's chunk.
    const Cell uTail = f.bootArea ? Cell{tail, tail} : Cell{&headerOnly, &u0};
    const Cell lTail = f.bootArea ? Cell{tail, tail} : Cell{&headerOnly, &l0};
    const Bytes upcb1Page0 = large({Cell{&ulock, &ulock}, {&ulock, &ulock}, {nullptr, nullptr}, {nullptr, nullptr}});
    const Bytes upcb1Page1 = large({Cell{&u0, &u0}, {&u0, &u0}, uTail, uTail});
    const Bytes lpcb1Page0 = large({Cell{&lock, &lock}, {&lock, &lock}, {&xsr, &xsr}, {&xsr, &xsr}});
    const Bytes lpcb1Page1 = large({Cell{&l0, &l0}, {&l0, &l0}, lTail, lTail});
    put(pl.upcb1, [=](u32 pg) { return pg == 0 ? upcb1Page0 : pg == 1 ? upcb1Page1 : blank; });
    put(pl.lpcb1, [=](u32 pg) { return pg == 0 ? lpcb1Page0 : pg == 1 ? lpcb1Page1 : blank; });
  } else {
    const Bytes u0 = ubmp(0), l0 = lbmp(0);
    const Bytes upcbPage1 = large({Cell{&u0, &u0}, {&u0, &u0}, {&headerOnly, &u0}, {&headerOnly, &u0}});
    const Bytes lpcbPage1 = large({Cell{&l0, &l0}, {&l0, &l0}, {&headerOnly, &l0}, {&headerOnly, &l0}});
    const bool fromImage = s.id == 0x1C;
    // The image block under the LPCB headers: the device's last one for locations 1 and 2 of 0x1C,
    // otherwise the one after the two UPCB images.
    const u32 lpcbImage = fromImage && (s.location == 1 || s.location == 2) ? d.blocks - 1 : k + 2;
    Bytes lpcbBase = imagePage(lpcbImage, 0);
    const Bytes lpcbPage0 = large({Cell{&lock, &lock}, {&lock, &lock}, {}, {}}, &lpcbBase, 2);
    Bytes upcb1Page0, upcb2Page0;
    if (fromImage) {
      Bytes base0 = imagePage(k, 0), base1 = imagePage(k + 1, 0);
      upcb1Page0 = large({Cell{&ulock, &ulock}, {&ulock, &ulock}, {}, {}}, &base0, 2);
      upcb2Page0 = large({Cell{&ulock2, &ulock}, {&ulock2, &ulock}, {}, {}}, &base1, 2);
      put(pl.upcb2, [=](u32 pg) { return pg == 0 ? upcb2Page0 : pg == 1 ? upcbPage1 : blank; });
    } else {
      upcb1Page0 = large({Cell{&ulock, &ulock}, {&ulock, &ulock}, {nullptr, nullptr}, {nullptr, nullptr}});
    }
    put(pl.upcb1, [=](u32 pg) { return pg == 0 ? upcb1Page0 : pg == 1 ? upcbPage1 : blank; });
    put(pl.lpcb1, [=](u32 pg) { return pg == 0 ? lpcbPage0 : pg == 1 ? lpcbPage1 : blank; });
  }

  std::vector<std::string> out;
  for (u32 blk = 0; blk < d.blocks; ++blk) {
    if (std::find(bad.begin(), bad.end(), blk) != bad.end()) continue;
    const auto it = blocks.find(blk);
    for (u32 pg = 0; pg < d.pagesPerBlock; ++pg) {
      const Bytes want = it != blocks.end() ? it->second(pg) : blank;
      const size_t at = (size_t(blk) * d.pagesPerBlock + pg) * P;
      // Reports the first differing byte of a page and moves on, and the walk stops at ten lines,
      // so one misplaced block cannot flood the result. The dump must hold all blocks, since it is
      // indexed without a size check.
      for (u32 i = 0; i < P; ++i) {
        if (dump[at + i] == want[i]) continue;
        char line[120];
        std::snprintf(line, sizeof line, "block %u page %u byte %u: 0x%02X, not 0x%02X", blk, pg, i,
                      dump[at + i], want[i]);
        out.push_back(line);
        break;
      }
      if (out.size() >= 10) return out;
    }
  }
  return out;
}

}  // namespace cbcheck
