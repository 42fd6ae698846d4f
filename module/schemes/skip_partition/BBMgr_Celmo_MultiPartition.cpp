// "Celmo MultiPartition" (ID 0x5D): three partitions at fixed device blocks,
// image block n belonging at device block n: boot code 0 to T-1, tokens T to
// O-1, OS image O to the device end (T = "QLX: Tokens Parition Physical Block
// starts", O = "QLX: OS Image Parition Physical Block starts"). Inside each
// partition the image blocks are moved forward over the socket's bad blocks
// of that partition only. The last "QLX: BootCode Parition MaxBB" blocks of
// the boot code and the last "QLX: Tokens Parition MaxBB" blocks of the
// tokens partition are reserve, not programmed; their counts are also the
// partitions' bad-block limits. All four settings are required, the
// partitions in order on the device. A socket over a limit, or whose last OS
// image block would pass the device end, is failed. Nothing is written
// beside the image.
#include <cstdio>

#include "LM_Phapi.h"
#include "PlainSkip.h"
#include "SkipPartition.h"
#include "ose.h"

namespace {

const char kFile[] = "BBMgr_Celmo_MultiPartition";

}  // namespace

class BBMgr_CelmoMP : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_CelmoMP() override { ose::dbgwrite("BBMgr_CelmoMP: dtor\n"); }

  void Initialize() override;
  void BlockNumTranslate(u32 log, u32 phys[4]) override;
  u32 NumBlocksProgGet() override {
    const u32 capacity = m_dev_blocks - m_blk_bad_max + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
    return m_img_blocks < capacity ? m_img_blocks : capacity;
  }
  u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
  bool BadBlocksReadNotify() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructInPool<BBMgr_CelmoMP>(p); }

  ConstructorLine m_ctor_line{"BBMgr_CelmoMP: contruct\n"};
  u32 m_dwBootCodeMaxBB = 0;
  u32 m_dwTokensMaxBB = 0;
  u32 m_dwTokensPhyStartBlock = 0;
  u32 m_dwOSImagePhyStartBlock = 0;

 private:
  void Require(const char* name, u32* value, const char* message) {
    if (!m_prog_api_p->SpecialFeatureGet(name, value))
      m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile, message);
  }
  bool InReserve(u32 log) const {
    return (log < m_dwTokensPhyStartBlock && log >= m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB) ||
           (log < m_dwOSImagePhyStartBlock && log >= m_dwOSImagePhyStartBlock - m_dwTokensMaxBB);
  }
  u32 AreaStart(u32 log) const {
    if (log < m_dwTokensPhyStartBlock) return 0;
    if (log < m_dwOSImagePhyStartBlock) return m_dwTokensPhyStartBlock;
    return m_dwOSImagePhyStartBlock;
  }
};

void BBMgr_CelmoMP::Initialize() {
  BadBlockMgr::Initialize();
  Require("QLX: BootCode Parition MaxBB", &m_dwBootCodeMaxBB,
          "Missed Special Feature 'QLX: BootCode Parition MaxBB'");
  Require("QLX: Tokens Parition MaxBB", &m_dwTokensMaxBB,
          "Missed Special Feature 'QLX: Tokens Parition MaxBB'");
  Require("QLX: Tokens Parition Physical Block starts", &m_dwTokensPhyStartBlock,
          "Missed QLX: Tokens Parition Physical Block starts'");
  Require("QLX: OS Image Parition Physical Block starts", &m_dwOSImagePhyStartBlock,
          "Missed QLX: OS Image Parition Physical Block starts'");
  // The reserves are taken out of the host's map by block number: the
  // partitions must lie in order on the device.
  if (m_dwTokensPhyStartBlock > m_dwOSImagePhyStartBlock || m_dwOSImagePhyStartBlock > m_dev_blocks)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "ERROR: partitions out of order or past the device end");
  if (m_dwBootCodeMaxBB > m_dwTokensPhyStartBlock)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
  if (m_dwTokensMaxBB >= m_dwOSImagePhyStartBlock - m_dwTokensPhyStartBlock)
    m_prog_api_p->ExceptionThrow(
        ALG_ERR_ALGORITHM, __LINE__, kFile,
        "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
  for (u32 b = m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB; b < m_dwTokensPhyStartBlock; ++b)
    m_prog_api_p->SectorEnableSet(1, b, false);
  for (u32 b = m_dwOSImagePhyStartBlock - m_dwTokensMaxBB; b < m_dwOSImagePhyStartBlock; ++b)
    m_prog_api_p->SectorEnableSet(1, b, false);
  m_prog_api_p->SectorTableUpdate();
  ose::dbgwrite("BBMgr_CelmoMP::Initialize ()\n");
  ose::dbgprintf("BCPMAXBB=#%u, TPMAXBB=#%u,TPBS=#%u,OPBS=#%u\n", m_dwBootCodeMaxBB,
                 m_dwTokensMaxBB, m_dwTokensPhyStartBlock, m_dwOSImagePhyStartBlock);
}

void BBMgr_CelmoMP::BlockNumTranslate(u32 log, u32 phys[4]) {
  if (!InReserve(log)) {
    BlockNumTranslate_Skip(log, phys, AreaStart(log));
    return;
  }
  // Reserve blocks are not programmed; they read the highest block that is
  // good on every socket.
  u32 i = m_dev_blocks;
  while (i > 0) {
    --i;
    bool bad = false;
    for (int d = 0; d < kSockets && !bad; ++d) bad = ListedBadIn(*this, d, i, i + 1) != 0;
    if (!bad) break;
  }
  if (NumBlocksProgGet() > i)
    m_prog_api_p->ExceptionThrow(ALG_ERR_ALGORITHM, __LINE__, kFile,
                                 "Too many BadBlocks ERROR: Please use another chip to load!");
  for (int d = 0; d < kSockets; ++d) phys[d] = i;
}

bool BBMgr_CelmoMP::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool no_socket_left = false;
  const u32 count = NumBlocksProgGet();
  for (int d = 0; d < kSockets; ++d) {
    const u32 skt = SocketNumChange(static_cast<u32>(d) + 1);
    const u32 boot = ListedBadIn(*this, d, 0, m_dwTokensPhyStartBlock);
    const u32 tokens = ListedBadIn(*this, d, m_dwTokensPhyStartBlock, m_dwOSImagePhyStartBlock);
    char line[112];
    if (m_bad_blk_listed[d] > m_blk_bad_max) {
      std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n",
                    m_bad_blk_listed[d], skt, m_blk_bad_max);
    } else if (boot > m_dwBootCodeMaxBB) {
      std::snprintf(line, sizeof line, "There are too many bad blocks#%u in bootcode partition on DUT%u \n",
                    boot, skt);
    } else if (tokens > m_dwTokensMaxBB) {
      std::snprintf(line, sizeof line, "There are too many bad blocks#%u in tokens partition on DUT%u \n",
                    tokens, skt);
    } else if (count > m_dwOSImagePhyStartBlock &&
               SkipListed(d, count - 1, m_dwOSImagePhyStartBlock) >= m_dev_blocks) {
      // The OS image partition has no reserve of its own: its last block
      // must still fit on the device.
      std::snprintf(line, sizeof line, "There are too many bad blocks#%u in OS image partition on DUT%u \n",
                    ListedBadIn(*this, d, m_dwOSImagePhyStartBlock, m_dev_blocks), skt);
    } else {
      continue;
    }
    if (FailSocketWithLine(*this, d, line)) no_socket_left = true;
  }
  return no_socket_left;
}

BB_SCHEME_REGISTRATION("Celmo MultiPartition", "BBMgr_Celmo_MultiPartition.cpp", 0x5D,
                       BBMgr_CelmoMP::Construct);
