// The Tonavexia2 whole-device layout: fixed regions, each skip-mapped inside
// its own block range, a chain of structures that need 1 to 4 consecutive
// good blocks, language regions of 398 blocks, and per socket a management
// page (page 0 of logical blocks 0 and 65):
//   bytes 0-9       "Tonavexia2"
//   10 + 4k         slot k (0-25): a block address, big-endian u32
//   124-127         ECC word of bytes 0-127
//   128 + 4(k-100)  slot k (100-129)
//   252-255         ECC word of bytes 128-255
//   256 + 4(k%200)  slot 200 + k: bad block k of the socket's list, while
//                   inside the page
//   0xFF elsewhere. A block address is block x U, U = main bytes x pages.
// Some image blocks (address tables and their ECC blocks) are copied into
// the host's work space, once as read and once per socket; each socket's
// copies have their 32-bit big-endian address words moved onto the socket's
// physical blocks (each with the ECC word of its four bytes at the same
// offset of the companion block), and are programmed instead of the image.
//
// A skip-mapped range gives its logical blocks the good blocks from its
// start up to its last block; those left over get no block, and a socket
// whose image data is then left without a block fails. No physical block
// goes to two logical blocks (but for the fixed range, all on one block) or
// is a listed bad one.
//
// The two schemes give the layout in a Layout record: the chain, the map's
// ranges, the slots, the work-space groups and the address moves.
#pragma once

#include <cstddef>
#include <vector>

#include "BBMgr_Skip.h"

class TonavexiaScheme : public BBMgr_Skip {
 public:
  static constexpr u32 kMaxChain = 12;
  static constexpr u32 kMaxRegions = 5;
  static constexpr u32 kRegionBlocks = 398;

  // A block number: absolute, from the device's end (D + offset) or from
  // the first language region's base.
  enum BlockRef { ABS, END, BASE0 };
  struct Block {
    BlockRef ref;
    long offset;
  };
  // Map rule of a logical range.
  enum RangeKind { RANGE_SKIP, RANGE_FIXED, RANGE_CHAIN };
  struct Range {
    Block first, last;
    RangeKind kind;
    Block from;   // SKIP: the area start; FIXED: the block
    Block clamp;  // SKIP: the range's last block (no block past it)
  };
  struct FixedSlot {
    u32 slot;
    Block block;
  };
  struct SvbSlot {
    u32 slot;
    u32 start;
  };
  // Image blocks copied into the work space from slot `first` on, and the
  // socket copies from first + count + count x socket.
  struct CopyGroup {
    u32 first;
    u32 count;
    u32 blocks[6];  // image blocks (or region offsets for region groups)
  };
  // Every address word of `table` moved into block chain[element] + 2.
  struct Move {
    u32 table, ecc;  // image blocks
    u32 element;
  };
  // The ECC word of n bytes (128 or 4).
  using EccFn = u32 (*)(const u8* data, u32 n);

  struct Layout {
    const char* file;        // the unit named in reports
    const char* dtor_line;
    EccFn ecc;
    u32 chain_start;         // the chain's first search start, logical block
    u32 chain_sizes[kMaxChain];
    u32 chain_slot_counts[kMaxChain];  // slots of an element: start, then start + size
    u32 chain_len;
    u32 chain_first_slot;
    std::vector<Range> ranges;          // besides the chain and the regions
    std::vector<FixedSlot> fixed_slots;  // written with the name at NewDevicesNotify
    std::vector<SvbSlot> svb_slots;      // first good block from start
    std::vector<CopyGroup> groups;       // fixed image blocks
    u32 region_group_first;              // work-space slot of region 0's group
    u32 region_group_stride;             // slots per region
    std::vector<Move> moves;
    u32 min_base0;                       // the first region's lowest base
  };

  using BBMgr_Skip::BlockNumTranslate;

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override { return m_dev_blocks; }
  u32 NumBlocksReadGet() override { return m_dev_blocks; }
  void PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) override;
  void NewDevicesNotify() override;
  bool BadBlocksReadNotify() override;
  ~TonavexiaScheme() override;

  // The first good block at or above start.
  u32 Search_Valid_Block(int dut, u32 start) const;
  // The first block at or above start beginning n good blocks in a row.
  u32 Assign_Dynamic_Region(int dut, u32 start, u32 n) const;
  void Store_Address_Into_Managment_Block(int dut, u32 slot, u32 block);
  void Store_ECC_Into_Managment_Block(int dut, u32 which, u32 value);

  u32 RegionBase(u32 r) const { return m_dev_blocks - m_region_end_gap - kRegionBlocks * (m_regions - r); }
  u32 WorkSpaceSlots() const;

  u8* m_mgmt_page[kSockets] = {};
  u8* m_workspace_p = nullptr;
  u32 m_chain[kSockets][kMaxChain] = {};  // first blocks of the chain's structures
  u32 m_lang_pair[kSockets][kMaxRegions][2] = {};  // A and B of each region
  u32 m_main_bytes = 0, m_spare_bytes = 0, m_page_bytes = 0;
  u32 m_block_bytes = 0;  // BB: a block in the image and the work space
  u32 m_unit = 0;         // U
  u32 m_regions = 0;
  u32 m_region_end_gap = 0;  // blocks between the last region and the device end

 protected:
  TonavexiaScheme(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                  u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                  u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset, const Layout& layout);

  // The language regions: count, and how far the last one ends before D.
  virtual void RegionsGet(u32* count, u32* end_gap) = 0;

 private:
  u32 At(const Block& b) const;
  bool ListedBad(int dut, u32 block) const;
  u8* Slot(u32 slot) const { return m_workspace_p + static_cast<size_t>(slot) * m_block_bytes; }
  // The work-space slot holding socket dut's copy of logical block log, or
  // false (dut < 0: the image's copy).
  bool CopySlotOf(u32 log, int dut, u32* slot) const;
  void CopyImageBlock(u32 block, u8* to);
  void BuildPage(int dut);
  void MapSocket(int dut);
  // Whether logical block log carries data for socket dut (the program map,
  // the management page, the socket's copy or the image).
  bool HoldsData(int dut, u32 log);
  // Fails socket dut with a line when a logical block with data has no
  // block; true when no socket is left.
  bool FailUnplaced(int dut);
  void RewriteAddresses();
  void PutWord(u8* block_copy, u8* ecc_copy, u32 offset, u32 value);

  const Layout& m_layout;
  std::vector<u32> m_map[kSockets];
};
