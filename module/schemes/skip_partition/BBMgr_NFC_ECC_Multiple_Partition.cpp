// "NFC MPF" (ID 0x81): the generic partition scheme with a mark list of its
// own and the first program after power-up filling the sockets' bad blocks
// with zeros. Settings "QMP Partition N Start", "... End", "... Length" (N
// 1-16, required). On the device: per socket, each slot's image blocks on the
// slot's good blocks from Start on, and every listed bad block programmed
// with zeros. Mark list, always used: 64 entries, 8-bit bus spare bytes 0 and
// 53 marked (16-bit bus: words 0 and 5). The slots are the generic scheme's:
// their reports name the generic unit; the bus check at construction names
// this one.
#include "BBMgr_GenericMPF.h"

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
 public:
  BBMgr_NFC_ECC_Multiple_Parition(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                  u32 main_words, u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start,
                                  u32 die_img_start, u32 die_end, u32 die_img_end, u32 dev_max_bytes,
                                  u32 bb_mark_offset)
      : BBMgr_GenericMPF(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                         die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset,
                         BBMgr_GenericMPF::Layout()) {
    m_nfc_bb_mark_table.BuildFixed(*this, SpecialBBMarkList::FIXED_NFC_MPF, kFile);
  }
  ~BBMgr_NFC_ECC_Multiple_Parition() override = default;

  int FillBadBlocksWithZeros() override { return 1; }
  int HasSpecialBBmark() override { return 1; }
  u16* GetSpecialBBmark() override { return m_nfc_bb_mark_table.Codes(); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_NFC_ECC_Multiple_Parition>(p); }

  static constexpr const char* kFile = "..\\BBMgr_NFC_ECC_Multiple_Partition.cpp";

 private:
  SpecialBBMarkList m_nfc_bb_mark_table;
};

BB_SCHEME_REGISTRATION("NFC MPF", BBMgr_NFC_ECC_Multiple_Parition::kFile, 0x81,
                       BBMgr_NFC_ECC_Multiple_Parition::Construct);
