// "Skip_QXF_BBT_MPF" (ID 0xF4): up to 16 partitions, each partition's data
// blocks Start to Start + Length - 1 on the socket's good blocks from Start
// on, and the socket's bad-block table in its two highest good blocks as
// "Skip_QXF_BBT" writes it (BBT0 on the highest, BBT1 below; header and
// two-bit map pages with line-parity words in spare bytes 0-15). Only the
// partitions' data blocks and the two table blocks are programmed.
// Settings: "QMP Partition N Start", "... End", "... Length", "... Attribute"
// for N = 1 to 16, all required (Start 0xFFFFFFFF = partition unused; the
// Attribute has no effect). Needs 2048-word main areas and a host work space
// of 16 pages.
#include "PartitionEngine.h"
#include "QxfBbtScheme.h"

namespace {

constexpr const char* kFile = "BBMgr_Skip_QXF_BBT_MPF";

PartitionEngine::Config Partitions() {
  PartitionEngine::Config c{kFile,
                            "QMP Partition ",
                            1,
                            false,
                            PartitionEngine::EXCL_ALL_OFF_RANGES_ON,
                            PartitionEngine::WALK_SKIP,
                            PartitionEngine::WORD_DUT};
  c.extra_field = " Attribute";
  // Data longer than its partition would leave enabled blocks without a
  // physical block and the shortage count without meaning.
  c.fits_message = "Partition Length is invalid value.";
  return c;
}

}  // namespace

class BBMgr_QXF_BBT_MPF : public QxfBbtScheme {
 public:
  // The 14 arguments of BadBlockMgr.
  template <class... Args>
  explicit BBMgr_QXF_BBT_MPF(Args... args)
      : QxfBbtScheme(kFile, "BBMgr_QXF_BBT_MPF: dtor\n", args...), m_parts(*this, Partitions()) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_QXF_BBT_MPF>(p); }

  // The partitions (settings, every block disabled, the data ranges
  // enabled), then the tables.
  void Initialize() override {
    BadBlockMgr::Initialize();
    m_parts.Initialize();
    InitializeTables();
  }

  bool IsPartitionUsed(u32 p) const { return m_parts.IsPartitionUsed(p); }

 protected:
  // Each partition's blocks on the socket's good blocks from its Start on;
  // the table blocks are placed over them afterwards.
  void MapImageBlocks() override {
    if (m_parts.MapBlocks()) m_none_left = true;
    u32 phys[kSockets];
    for (u32 l = 0; l < m_dev_blocks; ++l) {
      m_parts.Translate(l, phys);
      for (int s = 0; s < kSockets; ++s) m_blk_map[s][l] = phys[s];
    }
  }

  bool CarriesImage(u32 l) const override {
    for (u32 p = 0; p < PartitionEngine::kFixedSlots; ++p)
      if (m_parts.IsPartitionUsed(p) && l >= m_parts.Start(p) && l - m_parts.Start(p) < m_parts.Length(p))
        return true;
    return false;
  }

 private:
  PartitionEngine m_parts;
};

BB_SCHEME_REGISTRATION("Skip_QXF_BBT_MPF", kFile, 0xF4, BBMgr_QXF_BBT_MPF::Construct);
