/*
 * Keeps block maps and buffers per socket and answers block translations from them. The pointers
 * start out null and derived schemes allocate behind them; MapAllFmd4 then computes a map per
 * socket, copies it in and fails the sockets that could not be placed. A translation may come
 * before that, since a missing map counts as unmapped.
 */
#include "MtkFtlScheme.h"

#include <algorithm>
#include <cstdlib>

#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "ose.h"

MtkFtlScheme::MtkFtlScheme(const char* className, const char* file, bool logUnmapped, u32 dev_blocks,
                           u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words, u32 spare_words,
                           FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                           u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
    : BBMgr_Qualcomm(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                     die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset),
      m_class(className), m_file(file), m_logUnmapped(logUnmapped) {}

MtkFtlScheme::~MtkFtlScheme() { FreeMaps(); }

void MtkFtlScheme::Fail(u16 line, const char* text) {
  m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, line, m_file, text);
  std::abort();  // a host whose report returns breaks its contract
}

// Pointers are nulled after the host frees them, so a second call, such as the destructor's after
// a derived class has already freed, does nothing.
void MtkFtlScheme::FreeMaps() {
  for (int s = 0; s < kSockets; ++s) {
    for (void* p : {static_cast<void*>(m_dwBlockMap[s]), static_cast<void*>(m_page_buf[s]),
                    static_cast<void*>(m_BadBlksInRegion[s])})
      if (p != nullptr) m_prog_api_p->Free(p);
    m_dwBlockMap[s] = nullptr;
    m_page_buf[s] = nullptr;
    m_BadBlksInRegion[s] = nullptr;
  }
}

void MtkFtlScheme::BlockNumTranslate(u32 log, u32 phys[4]) {
  for (int s = 0; s < kSockets; ++s) {
    const u32 m = log < m_dev_blocks && m_dwBlockMap[s] != nullptr ? m_dwBlockMap[s][log] : mtk_ftl::kUnmapped;
    if (m == mtk_ftl::kUnmapped && m_logUnmapped)
      ose::dbgprintf("unused %d blk in %d has called\n", static_cast<int>(log), s);
    // An unmapped block turns into the device's last one. A scheme therefore has to keep unmapped
    // blocks out of programming, or several would land on that one.
    phys[s] = m == mtk_ftl::kUnmapped ? m_dev_blocks - 1 : m;
  }
}

std::vector<u32> MtkFtlScheme::Listed(int s) const {
  std::vector<u32> listed;
  for (u32 k = 0; k < m_bad_blk_listed[s]; ++k) listed.push_back(m_bad_blk_list[s][k].block);
  return listed;
}

bool MtkFtlScheme::MapAllFmd4(const mtk_ftl::Fmd4Layout& layout) {
  bool noneLeft = false;
  for (int s = 0; s < kSockets; ++s) {
    const mtk_ftl::SocketMap m = mtk_ftl::Fmd4MapBlocks(layout, mtk_ftl::BadBlocks(Listed(s)), Dut(s));
    // The target must already hold layout.deviceBlocks entries: the whole map is copied, for a
    // failed socket too, with the blocks placed before its failure.
    std::copy(m.map.begin(), m.map.end(), m_dwBlockMap[s]);
    if (m_BadBlksInRegion[s] != nullptr)
      for (u32 r = 0; r < layout.regions && r < m.badInRegion.size(); ++r) {
        m_BadBlksInRegion[s][r] = m.badInRegion[r];
        ose::dbgprintf("m_BadBlksInRegion[%d][%d] = %d\n", s, static_cast<int>(r), static_cast<int>(m.badInRegion[r]));
      }
    if (m_patternLines && layout.hasFs)
      for (u32 r = 0; r < layout.regions; ++r) {
        const u64 log = u64{layout.fsStartL} + layout.table.size() + r;
        if (log < m.map.size() && m.map[log] != mtk_ftl::kUnmapped)
          ose::dbgprintf("Make Pattern blk %d ==> %d\n", static_cast<int>(log), static_cast<int>(m.map[log]));
      }
    if (!m.failure.empty()) noneLeft |= FailSocketWithLine(*this, s, m.failure.c_str());
  }
  return noneLeft;
}
