#include "DpsDescriptor.h"

#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"

namespace dps {

u32 SignatureMismatch(const u8* page) {
  for (u32 k = 0; k < sizeof kSignature; ++k)
    if (page[k] != kSignature[k]) return k;
  return sizeof kSignature;
}

}  // namespace dps

DpsDescriptorSkip::DpsDescriptorSkip(const Layout& layout, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                     u32 blk_bad_max, u32 main_words, u32 spare_words, FlashProgAPI* api,
                                     u8 width, u32 die_start, u32 die_img_start, u32 die_end, u32 die_img_end,
                                     u32 dev_max_bytes, u32 bb_mark_offset)
    : LastBlocksMapSkip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                        die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset),
      m_layout(layout) {}

void DpsDescriptorSkip::Fail(u32 code, u16 line, const char* text) {
  m_prog_api_p->ExceptionThrow(code, line, m_layout.file, text);
  std::abort();  // a host whose report returns breaks its contract
}

void DpsDescriptorSkip::LoadTemplate() {
  const u64 copy = CopyBytes();
  const u64 need = copy * (kSockets + 1);
  void* space = nullptr;
  const u32 size = m_prog_api_p->WorkSpaceGet(&space);
  if (space == nullptr || size < need)
    Fail(ALG_ERR_WORKSPACE, __LINE__, "Work Space not large enough, check Database !!!");
  m_work = static_cast<u8*>(space);

  // The start of the image's fourth-last block; the host takes 32-bit offsets.
  const u64 offset = static_cast<u64>(m_dev_blocks - dps::kDescriptorBlocks) * m_blk_pages * m_page_sz_bytes;
  void* dst = m_work;
  if (m_dev_blocks < dps::kDescriptorBlocks || offset > 0xFFFFFFFFu ||
      m_prog_api_p->ImageBufGet(static_cast<u32>(offset), &dst, static_cast<u32>(copy)) != copy)
    Fail(ALG_ERR_DEVICE, __LINE__, nullptr);
  if (dps::SignatureMismatch(m_work) < sizeof dps::kSignature) WrongSignature();

  const u32 gap = m_layout.sectorBytes - dps::kSectorData;
  for (u32 j = 0; j < dps::kEntries; ++j) {
    m_entry_kind[j] = dps::Load32(m_work + dps::EntryKindByte(j, gap));
    m_entry_block[j] = dps::Load32(m_work + dps::EntryBlockByte(j, gap));
  }
}

void DpsDescriptorSkip::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  if (blk < m_dev_blocks && blk >= m_dev_blocks - dps::kDescriptorBlocks && pg < m_layout.copyPages &&
      m_work != nullptr) {
    mode = DATA_PER_SOCKET;
    for (int i = 0; i < kSockets; ++i) data[i] = Copy(i) + static_cast<size_t>(pg) * m_page_sz_bytes;
    return;
  }
  BadBlockMgr::PageDataGet(blk, pg, mode, data, win);
}

void DpsDescriptorSkip::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  if (m_work == nullptr) return;
  for (int i = 0; i < kSockets; ++i) std::memcpy(Copy(i), Copy(-1), CopyBytes());
}

bool DpsDescriptorSkip::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  FillMaps(dps::kDescriptorBlocks);
  if (m_work == nullptr) return false;
  const u32 gap = m_layout.sectorBytes - dps::kSectorData;
  const u32 first_after = m_dev_blocks - m_blk_bad_max - dps::kDescriptorBlocks;
  for (int i = 0; i < kSockets; ++i) {
    u8* copy = Copy(i);
    dps::Store32(copy + dps::kBlockField, Mapped(i, first_after));
    dps::Store32(copy + dps::kBadCountField, m_bad_blk_listed[i]);
    for (u32 j = 0; j < dps::kEntries; ++j) {
      if (m_entry_kind[j] == dps::kEmptyKind || m_entry_block[j] >= m_dev_blocks) continue;
      dps::Store32(copy + dps::EntryBlockByte(j, gap), Mapped(i, m_entry_block[j]));
    }
    FinishCopy(copy, i);
  }
  return false;
}
