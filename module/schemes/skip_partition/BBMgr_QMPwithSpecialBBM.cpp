// "QMP with Special BB Mark" (ID 0xDB): the Qualcomm partition scheme whose
// power-up scan (with "bad block detection" set) takes a block as bad on a
// socket when a run of main-area bytes is not all 0xFF on any of a few pages
// of the block; the spare-area marks are not read then. Writes nothing beside
// the image, laid out as "Qualcomm Multiple Partition style" does.
//
// Settings: those of the Qualcomm partition scheme, and, optional, each taken
// only in range (else its default):
//   "BBM location Page within Block"  first checked page, below the block's pages (0)
//   "BBM location Pages"              pages checked, first page on, within the block (2)
//   "BBM location in Main Area"       first mark bus word, below the main-area words (0)
//   "BBM bytes in Main Area"          mark bytes, within the main area from there
//                                     (one bus word)
// The mark run: on an 8-bit bus the bytes from the first mark byte on; on a
// 16-bit bus whole words from the first mark word, a last odd byte in the
// low byte of the next word.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "schemes/skip_partition/BBMgr_QualcommMPF.h"
#include "ose.h"

class BBMgr_QMP_spBBM : public PartitionSchemeOf<BBMgr_QMP_spBBM, BBMgr_QualcommMPF> {
 public:
  static constexpr const char* kFile = "..\\BBMgr_QMPwithSpecialBBM.cpp";
  static constexpr const char* kNoTable = "Not Enough Available Memory., NULL == m_BBTable\n";
  static constexpr const char* kWidth = "DEVICE WIDTH not supported!\n";

  static SchemeLayout Layout() { return BBMgr_QualcommMPF::Layout(kFile); }

  BBMgr_QMP_spBBM(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 main_words,
                  u32 spare_words, FlashProgAPI* api, u8 width, u32 die_start, u32 die_img_start, u32 die_end,
                  u32 die_img_end, u32 dev_max_bytes, u32 bb_mark_offset)
      : PartitionSchemeOf(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, api, width,
                          die_start, die_img_start, die_end, die_img_end, dev_max_bytes, bb_mark_offset) {
    ose::dbgwrite("BBMgr_QMP_spBBM construct\n");
  }

  void Initialize() override {
    ose::dbgwrite("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (m_BBTable == nullptr) {
      m_BBTable = static_cast<u8*>(ose::heap_alloc(m_dev_blocks));
      if (m_BBTable == nullptr) Fail(__LINE__, kNoTable);
      std::memset(m_BBTable, 0, m_dev_blocks);
    }
    ReadLocation();
    char line[128];
    m_prog_api_p->EventLogPost("If use the BBM specified BBM detection, then:\n");
    std::snprintf(line, sizeof line,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  static_cast<int>(m_bbm_location), static_cast<int>(m_bbm_bytes));
    m_prog_api_p->EventLogPost(line);
    std::snprintf(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n",
                  static_cast<int>(m_bbm_first_page), static_cast<int>(m_bbm_first_page) + m_bbm_pages - 1);
    m_prog_api_p->EventLogPost(line);
    m_prog_api_p->EventLogPost("----------------------------------------------\n");
  }

  int BB_QueryStyle() override { return BBMARK_PAGECHECK; }

  int BB_InitialHandleBBMark() override {
    if (m_BBTable != nullptr) std::memset(m_BBTable, 0, m_dev_blocks);
    return 1;
  }

  int BB_MarkQueryPage(int i, int, int& page, u16* data, u16* mask) override {
    page = m_bbm_first_page + i;
    // Nothing of the page is compared but the mark run.
    for (u32 w = 0; w < m_page_sz_words; ++w) {
      data[w] = 0xFFFF;
      mask[w] = 0xFFFF;
    }
    const u32 at = m_bbm_location;
    if (m_dev_width == 8) {
      for (u32 k = 0; k < m_bbm_bytes; ++k) mask[at + k] = 0xFF00;
    } else if (m_dev_width == 16) {
      const u32 words = m_bbm_bytes / 2u;
      for (u32 k = 0; k < words; ++k) mask[at + k] = 0x0000;
      if (m_bbm_bytes % 2 != 0) mask[at + words] = 0xFF00;
    } else {
      Fail(__LINE__, kWidth);
    }
    return 1;
  }

  u16 BB_MarkAnalyzePageResult(int, int blk, u16* res) override {
    u32 words = 0;
    if (m_dev_width == 8)
      words = m_bbm_bytes;
    else if (m_dev_width == 16)
      words = (m_bbm_bytes + 1u) / 2u;
    else
      Fail(__LINE__, kWidth);
    u16 r = 0;
    for (u32 k = 0; k < words; ++k) r = static_cast<u16>(r | res[m_bbm_location + k]);
    r &= 0x0F;
    if (m_BBTable != nullptr && blk >= 0 && static_cast<u32>(blk) < m_dev_blocks) m_BBTable[blk] |= static_cast<u8>(r);
    return r;
  }

  int BB_MarkGetNumPages(int) override { return m_bbm_pages; }

  int BB_GetBadBlockInfo(u8* table) override {
    if (m_BBTable != nullptr) std::memcpy(table, m_BBTable, m_dev_blocks);
    return 1;
  }

  ~BBMgr_QMP_spBBM() override {
    ose::dbgwrite("BBMgr_QMP_spBBM Destruct()\n");
    ose::heap_free(m_BBTable);
  }

  u8* m_BBTable = nullptr;
  u16 m_bbm_first_page = 0;
  u16 m_bbm_pages = 2;
  u16 m_bbm_location = 0;
  u16 m_bbm_bytes = static_cast<u16>(m_dev_word_size);

 private:
  // The text stands where reports give the file.
  [[noreturn]] void Fail(u16 line, const char* text) {
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, line, text, nullptr);
    std::abort();  // a host whose report returns breaks its contract
  }

  void ReadLocation() {
    FlashProgAPI* api = m_prog_api_p;
    u32 v = 0;
    m_bbm_first_page = 0;
    if (api->SpecialFeatureGet("BBM location Page within Block", &v) && v < m_blk_pages)
      m_bbm_first_page = static_cast<u16>(v);
    m_bbm_pages = 2;
    if (api->SpecialFeatureGet("BBM location Pages", &v) && v <= m_blk_pages - m_bbm_first_page)
      m_bbm_pages = static_cast<u16>(v);
    // The default count too stays within the block.
    if (m_bbm_first_page + m_bbm_pages > m_blk_pages) m_bbm_pages = static_cast<u16>(m_blk_pages - m_bbm_first_page);
    m_bbm_location = 0;
    if (api->SpecialFeatureGet("BBM location in Main Area", &v) && v < m_mainarea_sz_words)
      m_bbm_location = static_cast<u16>(v);
    m_bbm_bytes = static_cast<u16>(m_dev_word_size);
    if (api->SpecialFeatureGet("BBM bytes in Main Area", &v) &&
        v <= static_cast<u64>(m_dev_word_size) * (m_mainarea_sz_words - m_bbm_location))
      m_bbm_bytes = static_cast<u16>(v);
  }
};

BB_SCHEME_REGISTRATION("QMP with Special BB Mark", BBMgr_QMP_spBBM::kFile, 0xDB, BBMgr_QMP_spBBM::Construct);
