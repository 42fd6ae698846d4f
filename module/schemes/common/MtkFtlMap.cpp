/*
 * Works out where one socket's logical blocks go on a device that has bad blocks. BadBlocks
 * answers counting and next-good questions from a sorted list. Fmd4MapBlocks asks them in a fixed
 * order: skip-mapped code, partitions placed one after another, then the pattern and data blocks
 * of the file system. Placer carries the growing result through these stages, and the first
 * failure text ends the work. Later stages read what earlier ones placed, so the order matters.
 */
#include "MtkFtlMap.h"

#include <algorithm>

namespace mtk_ftl {

// Sorting serves the binary searches below, and dropping duplicates keeps CountIn from counting a
// block twice, which would push Skip one block too far.
BadBlocks::BadBlocks(std::vector<u32> listed) : listed_(std::move(listed)) {
  std::sort(listed_.begin(), listed_.end());
  listed_.erase(std::unique(listed_.begin(), listed_.end()), listed_.end());
}

// The range test comes before the cast: without it 0x100000002 would be cut to 2 and could match a
// listed block.
bool BadBlocks::Listed(u64 b) const {
  return b <= 0xFFFFFFFFu && std::binary_search(listed_.begin(), listed_.end(), static_cast<u32>(b));
}

u32 BadBlocks::CountIn(u64 lo, u64 hi) const {
  if (lo > hi) return 0;
  const auto from = std::lower_bound(listed_.begin(), listed_.end(), lo, [](u32 b, u64 v) { return b < v; });
  const auto to = std::upper_bound(listed_.begin(), listed_.end(), hi, [](u64 v, u32 b) { return v < b; });
  return from < to ? static_cast<u32>(to - from) : 0;
}

// Adds the bad blocks found so far, then looks again at just the blocks that step added, until
// none of them is bad. With 2 and 3 listed, Skip(2) goes 2, 3, 4: one bad block up to 2, one more
// at 3, none at 4. The result may lie past the device, so callers compare it with the block count.
u64 BadBlocks::Skip(u64 j, u64 lo) const {
  u64 p = lo + j;
  u32 k;
  do {
    k = CountIn(lo, p);
    lo = p + 1;
    p += k;
  } while (k != 0);
  return p;
}

u64 BadBlocks::FirstGood(u64 x) const {
  while (Listed(x)) ++x;
  return x;
}

namespace {

std::string N(u64 v) { return std::to_string(v); }
std::string N(int v) { return std::to_string(v); }

// Places blocks on one socket; the first failure stops the placing.
struct Placer {
  const Fmd4Layout& layout;
  const BadBlocks& bad;
  int dut;
  SocketMap out;

  bool Failed() const { return !out.failure.empty(); }
  void Fail(std::string line) {
    if (!Failed()) out.failure = std::move(line);
  }
  // Maps logical block log to phys; a block past either end fails the socket.
  bool Put(u64 log, u64 phys) {
    if (phys >= layout.deviceBlocks) {
      Fail("Not enough good blocks on DUT" + N(dut) + ", block " + N(phys) + " is past the device end \n");
      return false;
    }
    if (log >= layout.deviceBlocks) {
      Fail("Logical block " + N(log) + " is past the device end on DUT" + N(dut) + " \n");
      return false;
    }
    out.map[log] = static_cast<u32>(phys);
    return true;
  }
};

}  // namespace

SocketMap Fmd4MapBlocks(const Fmd4Layout& L, const BadBlocks& bad, int dut) {
  Placer pl{L, bad, dut, {}};
  pl.out.map.assign(L.deviceBlocks, kUnmapped);
  const u32 n = static_cast<u32>(L.code.size());
  const auto start = [&](u32 k) { return static_cast<u64>(L.code[k].start); };

  // Code area: the skip-mapped blocks, then the sequential partitions.
  bool codeMapped = false;
  u64 highest = 0;
  auto track = [&](u64 log) {
    if (pl.out.map[log] == kUnmapped) return;
    codeMapped = true;
    highest = std::max<u64>(highest, pl.out.map[log]);
  };
  const u32 firstCandidate = L.format == 2 ? 2 : L.format == 1 ? 4 : n;
  u32 k0 = n;
  if (L.format == 1 || L.format == 2)
    for (u32 k = firstCandidate; k < n; ++k)
      if (L.code[k].maxBlocks) {
        k0 = k;
        break;
      }
  if (n > 0 && L.format != 0) {
    const u64 end = L.format == 3 || k0 == n ? L.fsStartL : start(k0);
    // Format 1: from partition 3 on, five good blocks further.
    const u64 shifted = L.format == 1 && n > 3 ? std::min<u64>(start(3), end) : end;
    const u64 limit = std::min<u64>(end, L.skipLimit ? L.skipLimit : L.deviceBlocks);
    for (u64 b = start(0); b < limit && !pl.Failed(); ++b) {
      // j counts from partition 0's start while Skip counts good blocks from block 0, so the first
      // code block lands on the device's first good block. Past the shift in format 1, b =
      // start(0) + 10 asks for good block 15.
      const u64 j = b - start(0) + (b >= shifted ? 5 : 0);
      if (L.unprogrammedFrom && b >= L.unprogrammedFrom) {
        const u64 p = bad.Skip(j);
        if (p < L.deviceBlocks) pl.out.map[b] = static_cast<u32>(p);
        continue;
      }
      if (pl.Put(b, bad.Skip(j))) track(b);
    }
    for (u32 k = std::max<u32>(k0, 1); k < n && !pl.Failed(); ++k) {
      const Partition& prev = L.code[k - 1];
      const Partition& part = L.code[k];
      // The block the next partition is placed after: the first one of a partition with a reserve,
      // else the last one. A reserve of 20 blocks whose first block sits at 100 makes the search
      // start at 120, however many of the 20 are used.
      const u64 prevEntry = prev.maxBlocks ? start(k - 1) : start(k - 1) + prev.size - 1;
      if (prev.size == 0 || prevEntry >= L.deviceBlocks || pl.out.map[prevEntry] == kUnmapped) {
        pl.Fail("Partition " + N(u64{k}) + " follows a partition with no block on DUT" + N(dut) + " \n");
        break;
      }
      u64 next = prev.maxBlocks ? u64{pl.out.map[start(k - 1)]} + prev.maxBlocks : u64{pl.out.map[prevEntry]} + 1;
      // A skip-mapped partition that bad blocks pushed past its reserve
      // would share its last blocks with this one.
      const u64 prevLast = start(k - 1) + prev.size - 1;
      if (prev.maxBlocks && prevLast < L.deviceBlocks && pl.out.map[prevLast] != kUnmapped &&
          pl.out.map[prevLast] >= next) {
        pl.Fail("Partition " + N(u64{k - 1}) + " exceeds its Max Blks on DUT" + N(dut) + " \n");
        break;
      }
      // The reserve is measured from the first good block, not from where the search began; the
      // next partition's start is computed from that same block through map.
      const u64 first = bad.FirstGood(next);
      for (u64 b = start(k); b < start(k) + part.size && !pl.Failed(); ++b) {
        next = bad.FirstGood(next);
        if (part.maxBlocks && next >= first + part.maxBlocks) {
          pl.Fail("Partition " + N(u64{k}) + " exceeds its Max Blks on DUT" + N(dut) + " \n");
          break;
        }
        if (pl.Put(b, next)) track(b);
        ++next;
      }
    }
  }
  if (!L.hasFs || pl.Failed()) return pl.out;
  if (codeMapped && highest >= L.fsStartP) {
    pl.Fail("FS Image start after " + N(u64{L.fsStartP}) + ", on DUT" + N(dut) + ", currently " + N(highest) + " \n");
    return pl.out;
  }
  if (L.format == 1) {
    pl.Fail("Format 3 does not use FMD4x \n");
    return pl.out;
  }

  // File-system regions: capacities, pattern blocks, data blocks.
  const u32 r = L.regions;
  pl.out.badInRegion.assign(r, 0);
  std::vector<long long> cap(r);
  long long sum = 0;
  for (u32 q = 0; q < r; ++q) {
    const u64 first = u64{L.fsStartP} + u64{kRegionBlocks} * q;
    pl.out.badInRegion[q] = bad.CountIn(first, first + kRegionBlocks - 1);
    // cap[q] is the running total of data positions through region q. With no bad blocks in region
    // 0 and 4 in region 1 the totals are 244 and 484, so position 244 is the first to go to region
    // 1.
    sum += kRegionDataBlocks - static_cast<long long>(pl.out.badInRegion[q]);
    cap[q] = sum;
  }
  const u64 d = L.table.size();
  const u64 patterns = u64{L.fsStartL} + d;
  for (u32 q = 0; q < r && !pl.Failed(); ++q) {
    const u64 first = u64{L.fsStartP} + u64{kRegionBlocks} * q;
    pl.Put(patterns + q, bad.FirstGood(first));
  }
  u64 placed = 0;
  u32 previous = 0;
  // Positions that go back to a lower region restart no count: a later
  // region's count may then start again on blocks it has handed out.
  std::vector<bool> taken(L.deviceBlocks, false);
  for (u64 i = 0; i < d && !pl.Failed(); ++i) {
    u32 q = 0;
    while (q < r && cap[q] <= static_cast<long long>(L.table[i])) ++q;
    if (q >= r) {
      pl.Fail("FS data block " + N(i) + " lies past the last FS region on DUT" + N(dut) + " \n");
      break;
    }
    if (i == 0 || q > previous) placed = 0;
    previous = q;
    ++placed;
    const u64 first = u64{L.fsStartP} + u64{kRegionBlocks} * q;
    // placed is already 1 for a region's first data block, so Skip passes over the first good
    // block, which holds the region's pattern.
    const u64 phys = bad.Skip(placed, first);
    if (phys >= first + kRegionBlocks) {
      pl.Fail("FS data block " + N(i) + " does not fit in FS region " + N(u64{q}) + " on DUT" + N(dut) + " \n");
      break;
    }
    if (phys < L.deviceBlocks && taken[phys]) {
      pl.Fail("FS data block " + N(i) + " would share block " + N(phys) + " on DUT" + N(dut) + " \n");
      break;
    }
    if (pl.Put(u64{L.fsStartL} + i, phys)) taken[phys] = true;
  }
  return pl.out;
}

}  // namespace mtk_ftl
