// StdNand: what erase, blank check, program, verify and read share: the
// sockets that take part in a block or page, the status compare of program
// and erase, and the map of blocks the page engine already compared while
// programming them.
#include <cstring>

#include "LM_Phapi.h"
#include "board/bus.h"
#include "stdnand.h"

u8 StdNand::OnDeviceSockets(const u32* device) const {
  // A translation at or past the device's end is never put on the bus: that
  // socket has no data for the block.
  u8 on = 0;
  for (int i = 0; i < kSockets; ++i)
    if (device[i] < m_DevBlocks) on |= static_cast<u8>(1u << i);
  return on;
}

u8 StdNand::PageSockets(BadBlockMgr::DATA_MODE_E mode, u8** data, const u32* device) {
  return static_cast<u8>(CheckDutlife(mode, data) & OnDeviceSockets(device) & 0xF);
}

bool StdNand::RestrictSockets(u8 mask) {
  if (mask == 0) return false;
  if (mask == 0xF) return true;
  if (SetDutsState(mask)) return true;
  SetDutsState(0xFF);
  return false;
}

void StdNand::RestoreSockets(u8 mask) {
  if (mask != 0xF) SetDutsState(0xFF);
}

u16 StdNand::ExpectedGet() { return bus::read16(m_cmp_data_reg); }

bool StdNand::GangWordsCompare(AlgorithmTypes::DEV_OP_E op, const u8* data, u32 words, u32 address) {
  if (data)
    CompareMaskSet(m_BusCompMask);
  else
    CompareSet(0xFFFF, m_BusCompMask);
  for (u32 w = 0; w < words; ++w) {
    u16 expected = 0xFFFF;
    if (data) {
      expected = BusWord(data, w);
      ExpectedSet(expected);
    }
    const u16 m = GangRead();
    if (m && !MisCompare(op, static_cast<u8>(m), address + w, expected)) return false;
  }
  return true;
}

void StdNand::EngineTakeOver(bool readBus) {
  if (readBus) GangRead();
  CeLow();
  m_nand_api_p->SM_Clear();
  m_bSmProgPending = false;
  CompareMaskSet(m_BusCompMask);
}

// ---- blocks the engine compared while programming --------------------------------------------

u32 StdNand::EngineVerifiedBlocks() const { return m_ImgBlocks > m_DevBlocks ? m_ImgBlocks : m_DevBlocks; }

void StdNand::EngineVerifiedRefresh() {
  if (!(m_FirstOpFlags & kEngineVerifiedStale)) return;
  m_FirstOpFlags &= static_cast<u8>(~kEngineVerifiedStale);
  if (m_EngineVerified) std::memset(m_EngineVerified, 0, (EngineVerifiedBlocks() + 7) / 8);
}

void StdNand::EngineVerifiedSet(u32 logical, bool verified) {
  if (logical >= EngineVerifiedBlocks()) return;
  if (!m_EngineVerified) {
    if (!verified) return;
    const u32 bytes = (EngineVerifiedBlocks() + 7) / 8;
    // Without the map every verify compares again.
    m_EngineVerified = static_cast<u8*>(m_flash_api_p->Malloc(bytes));
    if (!m_EngineVerified) return;
    std::memset(m_EngineVerified, 0, bytes);
  }
  const u8 bit = static_cast<u8>(1u << (logical % 8));
  if (verified)
    m_EngineVerified[logical / 8] |= bit;
  else
    m_EngineVerified[logical / 8] &= static_cast<u8>(~bit);
}

bool StdNand::EngineVerifiedAll(u32 first, u32 end) {
  EngineVerifiedRefresh();
  if (!m_EngineVerified) return false;
  for (u32 l = first; l < end; ++l) {
    if (!m_flash_api_p->SectorEnableGet(1, HostSector(l))) continue;
    if (l >= EngineVerifiedBlocks() || !((m_EngineVerified[l / 8] >> (l % 8)) & 1)) return false;
  }
  return true;
}
