// "Skip_QXF_BBT" (ID 0xE3): the image on each socket's good blocks from
// block 0 up, and the socket's bad-block table in its two highest good
// blocks (BBT0 on the highest, BBT1 below; a header page and a two-bit map
// page each, line-parity words in spare bytes 0-15). Needs 2048-word main
// areas and a host work space of 16 pages; reads only the base settings.
#include "QxfBbtScheme.h"

class BBMgr_QXF_BBT : public QxfBbtScheme {
 public:
  // The 14 arguments of BadBlockMgr.
  template <class... Args>
  explicit BBMgr_QXF_BBT(Args... args)
      : QxfBbtScheme("BBMgr_Skip_QXF_BBT", "BBMgr_QXF_BBT: dtor\n", args...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_QXF_BBT>(p); }
};

BB_SCHEME_REGISTRATION("Skip_QXF_BBT", "BBMgr_Skip_QXF_BBT", 0xE3, BBMgr_QXF_BBT::Construct);
