// "Skip in Partitions with Table" (ID 0xB7). Settings (blocks, optional):
// "SPWT:Table Partition Start Block" T (64), "SPWT:Table Partition Block
// Number" N (3776), "SPWT:Data Partition Start Block" D (112), "SPWT:Free
// Block Numer" F (208). Pages need 4096 main bytes and 16 spare bytes per
// 512-byte sector.
//
// Placement, per socket, in pairs (a physical pair holding a listed bad
// block is passed over whole): logical 0..T-1 from block 0 (not programmed),
// logical T..dev-F-1 from block T (programmed up to the image's end), then
// the free area's pairs, recorded in the table only.
//
// The image's logical blocks T..T+7 hold the table. Each of their pages has
// the index i = ((blk - T) / 2) * pages-per-block / 2 + page / 2 (blocks T+2p
// and T+2p+1 carry the same fields); pages with i >= 236 are the image's.
// Fields are 4 bytes: the value's low 16 bits little-endian, then 00 00
// (main-area offsets; map[x] = the socket's physical block of logical x):
//   even page  12 + 4k, k < 24     map[64 + 2k]
//              1208 + 4k, k < 8    map[D + 16i + 2k]
//              1804                map[blk & ~1]
//              2256 (i = 235)      P, the free pairs below the device end (<= 256)
//              2260 + 4j (i = 235) map[dev - F + 2j], j < P
//              3284, 3288          G = dev - T - B, B = 2 x bad aligned pairs from T
//   odd page   16 + 4k, k < 8      map[D + 16i + 2k]
// Patched sectors get a new 13-byte BCH at spare bytes main + 16s + 3..15
// (spare bytes 0-2 stay the image's and are part of the message): even pages
// sectors 0, 2, 3 and 6 (every sector when i = 235), odd pages sector 0.
// BCH over GF(2^13), x^13 + x^4 + x^3 + x + 1, t = 8: message = the 512
// sector bytes with each byte pair swapped, then spare bytes 2, 1, 0; each
// message byte enters bit 0 first, the first bit as the highest power; ECC
// byte q bit n = coefficient of x^(8q + n) of m(x) x^104 mod g(x).
#include "BBMgr_Skip_Partition_Table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BinaryRemainder.h"
#include "LM_Phapi.h"
#include "SkipPartition.h"
#include "WordLoad.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Skip_Partition_Table";
constexpr u32 kUnmapped = 0xFFFFFFFFu;

// Layout of a table page.
struct TableLayout {
  static constexpr u32 kTableBlocks = 8;
  static constexpr u32 kIndices = 236;  // indices with data-block entries
  static constexpr u32 kLastIndex = 235;
  static constexpr u32 kFixedFirst = 64;  // logical blocks 64..111, whatever T is
  static constexpr u32 kFixedPairs = 24;
  static constexpr u32 kFixedAt = 12;
  static constexpr u32 kDataPairs = 8;
  static constexpr u32 kDataAtEven = 1208;
  static constexpr u32 kDataAtOdd = 16;
  static constexpr u32 kOwnPairAt = 1804;
  static constexpr u32 kFreeCountAt = 2256;
  static constexpr u32 kFreeListAt = 2260;
  static constexpr u32 kMaxFreePairs = 256;  // the list ends where G starts
  static constexpr u32 kGoodAt = 3284;
  static constexpr u32 kBadPairsAt = 3288;
  static constexpr u32 kMainBytes = 4096;  // the fields need a page this large
  static constexpr u32 kSector = 512;
  static constexpr u32 kChunk = 16;  // spare bytes per sector
  static constexpr u32 kFreeSpare = 3;
  static constexpr u32 kEccBytes = 13;
  static constexpr u32 kMessage = kSector + kFreeSpare;
};

constexpr u32 kEvenSectors[] = {0, 2, 3, 6};

[[noreturn]] void Fail(FlashProgAPI* api, u32 code, u16 line, const char* msg) {
  api->ExceptionThrow(code, line, kFile, msg);
  std::abort();  // a host whose report returns breaks its contract
}

// The code's remainder, table-driven, message bits from bit 0 of each byte.
const BinaryRemainder<2>& Encoder() {
  static const BinaryGaloisField field(13, 0x201B);
  static const BinaryRemainder<2> enc(BinaryGenerator(field, ExponentsUpTo(16)), true);
  return enc;
}

// A whole message is fed as two halves at once, the register chains of the
// two being independent: the first kFirstChunks chunks, and the rest from a
// cleared register. The first half's register then moves on over the second
// half's kSecondBytes bytes as zeros would move it (the code is linear), by
// table: entry [j][v] is where a register holding v in its nibble j alone
// ends up, the register holding the remainder's 104 bits in its low bits.
constexpr u32 kFirstChunks = TableLayout::kSector / 16;
constexpr u32 kSecondBytes = TableLayout::kMessage - 8 * kFirstChunks;
constexpr u32 kRegisterNibbles = 104 / 4;

struct ZerosTable {
  BinaryRemainder<2>::Register entry[kRegisterNibbles][16];
};

const ZerosTable& Zeros() {
  static const ZerosTable table = [] {
    ZerosTable t{};
    const u8 zeros[kSecondBytes] = {};
    for (u32 j = 0; j < kRegisterNibbles; ++j) {
      for (u32 v = 0; v < 16; ++v) {
        BinaryRemainder<2>::Register r;
        r.w[j / 16] = u64{v} << (4 * (j % 16));
        Encoder().Feed(r, zeros, kSecondBytes);
        t.entry[j][v] = r;
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

void BBMgr_Skip_Partition_Table::UpdateInfo(u8* p, u32 v) {
  p[0] = static_cast<u8>(v & 0xFF);
  p[1] = static_cast<u8>(v >> 8 & 0xFF);
  p[2] = 0;
  p[3] = 0;
}

void BBMgr_Skip_Partition_Table::Swap2BEdian(u8* p, int len) {
  for (int k = 0; k + 1 < len; k += 2) {
    const u8 a = p[k];
    p[k] = p[k + 1];
    p[k + 1] = a;
  }
}

void BBMgr_Skip_Partition_Table::Swap3BEdian(u8* p, int len) {
  for (int k = 0; k + 2 < len; k += 3) {
    const u8 a = p[k];
    p[k] = p[k + 2];
    p[k + 2] = a;
  }
}

void BBMgr_Skip_Partition_Table::Ecc_13B_BCH(const u8* data, u8* ecc, int len) {
  using L = TableLayout;
  const u32 n = len < 0 ? 0 : static_cast<u32>(len) < L::kMessage ? static_cast<u32>(len) : L::kMessage;
  const u32 sector = n > L::kFreeSpare ? n - L::kFreeSpare : 0;
  const BinaryRemainder<2>& enc = Encoder();
  BinaryRemainder<2>::Register r;
  // The sector's whole eight-byte chunks go in as loaded, each byte pair
  // swapped in the word (the register takes a chunk's bytes low first).
  auto chunk = [data](u32 at) {
    const u64 v = LoadLittle64(data + at);
    return (v >> 8 & 0x00FF00FF00FF00FFull) | (v & 0x00FF00FF00FF00FFull) << 8;
  };
  u32 at = 0;
  BinaryRemainder<2>::Register first;
  const bool halves = n == L::kMessage;
  if (halves) {
    for (; at < 8 * kFirstChunks; at += 8) {
      enc.FeedChunk(first, chunk(at));
      enc.FeedChunk(r, chunk(at + 8 * kFirstChunks));
    }
    at += 8 * kFirstChunks;
  }
  for (; at + 8 <= sector; at += 8) enc.FeedChunk(r, chunk(at));
  // The rest of the sector (pairs swapped) and the spare bytes (reversed
  // when all three are there), as Swap2BEdian and Swap3BEdian leave them.
  const u32 rest = sector % 8, spare = n - sector;
  u8 tail[8 + L::kFreeSpare];
  for (u32 k = 0; k < rest; ++k) tail[k] = data[at + ((k ^ 1) < rest ? k ^ 1 : k)];
  for (u32 k = 0; k < spare && k < L::kFreeSpare; ++k)
    tail[rest + k] = data[sector + (spare == L::kFreeSpare ? L::kFreeSpare - 1 - k : k)];
  enc.Feed(r, tail, rest + spare);
  if (halves) {
    const ZerosTable& z = Zeros();
    for (u32 j = 0; j < kRegisterNibbles; ++j) {
      const BinaryRemainder<2>::Register& e = z.entry[j][first.w[j / 16] >> (4 * (j % 16)) & 0xF];
      r.w[0] ^= e.w[0];
      r.w[1] ^= e.w[1];
    }
  }
  const BinaryPoly parity = enc.Remainder(r);
  for (u32 q = 0; q < L::kEccBytes; ++q) ecc[q] = static_cast<u8>(parity.w[q / 8] >> (8 * (q % 8)) & 0xFF);
}

void BBMgr_Skip_Partition_Table::Initialize() {
  using L = TableLayout;
  FlashProgAPI* api = m_prog_api_p;
  const u64 map_bytes = static_cast<u64>(m_dev_blocks) * sizeof(u32);
  for (int d = 0; d < kSockets; ++d) {
    if (m_block_map[d] == nullptr) {
      void* p = map_bytes <= 0xFFFFFFFFu ? api->Malloc(static_cast<u32>(map_bytes)) : nullptr;
      if (p == nullptr) Fail(api, ALG_ERR_ALGORITHM, __LINE__, "No Enough Memory!");
      m_block_map[d] = static_cast<u32*>(p);
      for (u32 b = 0; b < m_dev_blocks; ++b) m_block_map[d][b] = kUnmapped;
    }
    if (m_page_buf[d] == nullptr) {
      void* p = api->Malloc(m_page_sz_bytes);
      if (p == nullptr) Fail(api, ALG_ERR_ALGORITHM, __LINE__, "No Enough Memory!");
      m_page_buf[d] = static_cast<u8*>(p);
    }
  }

  m_dwDevPartitionSt[0] = 0;
  m_dwDevPartitionSt[1] = 64;
  m_dwDevPartitionLen[0] = 0;
  m_dwDevPartitionLen[1] = 3776;
  m_free_blocks = 208;
  m_data_start = 112;
  api->SpecialFeatureGet("SPWT:Table Partition Start Block", &m_dwDevPartitionSt[1]);
  api->SpecialFeatureGet("SPWT:Table Partition Block Number", &m_dwDevPartitionLen[1]);
  api->SpecialFeatureGet("SPWT:Data Partition Start Block", &m_data_start);
  api->SpecialFeatureGet("SPWT:Free Block Numer", &m_free_blocks);
  for (u32 p = 0; p < 2; ++p) {
    char line[120];
    std::snprintf(line, sizeof line,
                  "Partition %u nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start "
                  "block = 0x%X\n",
                  p, m_dwDevPartitionSt[p], m_dwDevPartitionLen[p], m_free_blocks, m_data_start);
    api->EventLogPost(line);
  }

  // The table fields lie at fixed offsets of a 4096-byte main area, each
  // sector's code in its own 16 spare bytes, and the data-block entries reach
  // logical block D + 3775: anything smaller would be written past the page
  // or read past the maps.
  const u32 sectors = m_mainarea_sz_bytes / L::kSector;
  const u32 dev = m_dev_blocks;
  const u32 t = m_dwDevPartitionSt[1];
  if (m_mainarea_sz_bytes < L::kMainBytes)
    Fail(api, ALG_ERR_ALGORITHM, __LINE__, "Main area below 4096 bytes: the table pages do not fit.");
  if (m_spare_sz_bytes < sectors * L::kChunk)
    Fail(api, ALG_ERR_ALGORITHM, __LINE__, "Spare area below 16 bytes per sector: the codes do not fit.");
  if (static_cast<u64>(m_data_start) + L::kIndices * 2 * L::kDataPairs - 1 >= dev)
    Fail(api, ALG_ERR_ALGORITHM, __LINE__, "Data Partition Start Block + 3775 exceeds device size.");
  // The pair walks run from T to dev - F.
  if (t >= dev || m_free_blocks > dev - t)
    Fail(api, ALG_ERR_ALGORITHM, __LINE__, "Table Partition Start Block + Free Block Numer exceeds device size.");
  // The table partition's last block T + N - 1 must not wrap.
  if (m_dwDevPartitionLen[1] != 0 && static_cast<u64>(t) + m_dwDevPartitionLen[1] - 1 > 0xFFFFFFFFu)
    Fail(api, ALG_ERR_ALGORITHM, __LINE__,
         "Table Partition Start Block + Table Partition Block Number exceeds device size.");

  for (s32 b = static_cast<s32>(m_dwDevPartitionSt[0] + m_dwDevPartitionLen[0]); b < static_cast<s32>(t); ++b)
    api->SectorEnableSet(1, static_cast<u32>(b), false);
  api->SectorTableUpdate();
  BadBlockMgr::Initialize();
}

u32 BBMgr_Skip_Partition_Table::MapAt(int dut, u32 log) const {
  return m_block_map[dut] != nullptr && log < m_dev_blocks ? m_block_map[dut][log] : kUnmapped;
}

void BBMgr_Skip_Partition_Table::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int d = 0; d < kSockets; ++d) phys[d] = MapAt(d, log);
}

u32 BBMgr_Skip_Partition_Table::NumBlocksProgGet() {
  const u32 end = m_dev_blocks - m_free_blocks;
  return m_img_blocks < end ? m_img_blocks : end;
}

u32 BBMgr_Skip_Partition_Table::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_Skip_Partition_Table::MapBlocks() {
  const u32 dev = m_dev_blocks;
  const u32 t = m_dwDevPartitionSt[1];
  bool no_socket_left = false;
  for (int d = 0; d < kSockets; ++d) {
    u32* map = m_block_map[d];
    if (map == nullptr) continue;
    const BadBlkTable* list = m_bad_blk_list[d];
    const u32 listed = list != nullptr ? m_bad_blk_listed[d] : 0;
    m_free_pairs[d] = 0;
    for (u32 b = 0; b < dev; ++b) map[b] = kUnmapped;
    // A pair's second block past the end of the map has no entry.
    auto store = [&](u32 k, u32 j) {
      if (k < dev) map[k] = j;
      if (k + 1 < dev) map[k + 1] = j + 1;
    };

    u32 k = 0, j = 0, l = 0;
    for (u32 p = 0; p < 2; ++p) {
      const u32 end = p == 0 ? t : dev - m_free_blocks;
      const u32 limit = p == 0 ? t : dev;
      k = j = m_dwDevPartitionSt[p];
      l = 0;
      while (k < end) {
        SkipBadPairs(list, listed, l, j);
        store(k, j);
        k += 2;
        j += 2;
      }
      const u32 last = m_dwDevPartitionSt[p] + m_dwDevPartitionLen[p] - 1;
      if (m_dwDevPartitionLen[p] != 0 && MapAt(d, last) >= limit) {
        ose::dbgprintf("endBlock = %u, m_dev_blocks = %u, map = %u\n", last, dev, MapAt(d, last));
        ose::dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %u\n",
                       m_dwDevPartitionSt[p] + m_dwDevPartitionLen[p]);
        char text[80];
        std::snprintf(text, sizeof text, "Not enough blocks in partition %u on DUT%u \n", p,
                      SocketNumChange(static_cast<u32>(d) + 1));
        m_prog_api_p->EventLogPost(text);
        if (!m_prog_api_p->MisCompare(AlgorithmTypes::READ, static_cast<u8>(1u << d), 0, 1))
          no_socket_left = true;
      }
    }

    const u32 table_last = t + m_dwDevPartitionLen[1] - 1;
    while (k < dev && MapAt(d, table_last) < dev) {
      SkipBadPairs(list, listed, l, j);
      store(k, j);
      if (j >= dev) break;
      ++m_free_pairs[d];
      k += 2;
      j += 2;
    }
  }
  return no_socket_left;
}

bool BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  const bool no_socket_left = MapBlocks();
  const u32 t = m_dwDevPartitionSt[1];
  for (int d = 0; d < kSockets; ++d) {
    const BadBlkTable* list = m_bad_blk_list[d];
    const u32 listed = list != nullptr ? m_bad_blk_listed[d] : 0;
    u32 pairs = 0;
    u32 last_pair = kUnmapped;
    for (u32 n = 0; n < listed; ++n) {
      const u32 b = list[n].block;
      if (b < t || b / 2 == last_pair) continue;
      last_pair = b / 2;
      ++pairs;
    }
    m_bad_pair_blocks[d] = 2 * pairs;
    m_good_blocks[d] = m_dev_blocks - t - m_bad_pair_blocks[d];
  }
  return no_socket_left;
}

void BBMgr_Skip_Partition_Table::PatchPage(int d, u32 blk, u32 pg, u32 i) {
  using L = TableLayout;
  u8* page = m_page_buf[d];
  const u32 dev = m_dev_blocks;
  const bool even = pg % 2 == 0;
  auto data_entries = [&](u32 at) {
    for (u32 k = 0; k < L::kDataPairs; ++k)
      UpdateInfo(page + at + 4 * k, MapAt(d, m_data_start + 16 * i + 2 * k));
  };
  if (even) {
    for (u32 k = 0; k < L::kFixedPairs; ++k) UpdateInfo(page + L::kFixedAt + 4 * k, MapAt(d, L::kFixedFirst + 2 * k));
    data_entries(L::kDataAtEven);
    UpdateInfo(page + L::kOwnPairAt, MapAt(d, blk & ~1u));
    if (i == L::kLastIndex) {
      const u32 pairs = m_free_pairs[d] < L::kMaxFreePairs ? m_free_pairs[d] : L::kMaxFreePairs;
      UpdateInfo(page + L::kFreeCountAt, pairs);
      for (u32 n = 0; n < pairs; ++n)
        UpdateInfo(page + L::kFreeListAt + 4 * n, MapAt(d, dev - m_free_blocks + 2 * n));
    }
    UpdateInfo(page + L::kGoodAt, m_good_blocks[d]);
    UpdateInfo(page + L::kBadPairsAt, m_bad_pair_blocks[d]);
  } else {
    data_entries(L::kDataAtOdd);
  }

  const u32 sectors = m_mainarea_sz_bytes / L::kSector;
  auto recode = [&](u32 s) {
    if (s >= sectors) return;
    u8 msg[L::kMessage];
    u8* chunk = page + m_mainarea_sz_bytes + L::kChunk * s;
    std::memcpy(msg, page + L::kSector * s, L::kSector);
    std::memcpy(msg + L::kSector, chunk, L::kFreeSpare);
    Ecc_13B_BCH(msg, chunk + L::kFreeSpare, static_cast<int>(L::kMessage));
  };
  if (!even) {
    recode(0);
  } else if (i == L::kLastIndex) {
    for (u32 s = 0; s < sectors; ++s) recode(s);
  } else {
    for (u32 s : kEvenSectors) recode(s);
  }
}

void BBMgr_Skip_Partition_Table::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4],
                                             ImagePageInfo& win) {
  using L = TableLayout;
  const u32 t = m_dwDevPartitionSt[1];
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
  if (blk < t || blk - t >= L::kTableBlocks) return;
  // Past the data-block entries a page keeps the image's bytes, in every
  // table block: their entries would lie past the devices.
  const u32 i = ((blk - t) / 2) * m_blk_pages / 2 + pg / 2;
  if (i >= L::kIndices) return;
  const u8* image = data[0];
  mode = DATA_PER_SOCKET;
  for (int d = 0; d < kSockets; ++d) {
    std::memcpy(m_page_buf[d], image, m_page_sz_bytes);
    PatchPage(d, blk, pg, i);
    data[d] = m_page_buf[d];
  }
}

void BBMgr_Skip_Partition_Table::PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) {
  DATA_MODE_E mode;
  u8* pages[4];
  BadBlockMgr::PageDataGet(blk, pg, mode, pages, win);
  data = pages[0];
}

BBMgr_Skip_Partition_Table::~BBMgr_Skip_Partition_Table() {
  ose::dbgwrite("BBMgr_Skip_Partition_Table: dtor\n");
  for (int d = 0; d < kSockets; ++d) {
    if (m_block_map[d] != nullptr) m_prog_api_p->Free(m_block_map[d]);
    if (m_page_buf[d] != nullptr) m_prog_api_p->Free(m_page_buf[d]);
    m_block_map[d] = nullptr;
    m_page_buf[d] = nullptr;
  }
}

BadBlockMgr* BBMgr_Skip_Partition_Table::Construct(BB_SCHEME_PARAMS* p) {
  return ConstructInPool<BBMgr_Skip_Partition_Table>(p);
}

BB_SCHEME_REGISTRATION("Skip in Partitions with Table", "BBMgr_Skip_Partition_Table.cpp", 0xB7,
                       BBMgr_Skip_Partition_Table::Construct);
