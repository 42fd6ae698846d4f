/*
 * Implements a bad-block scheme that logs the engine's calls, and the rig that runs an algorithm
 * on a modelled programmer. The scheme takes its answers from the static config and logs into the
 * static calls, so a test can fill config before the engine constructs the scheme and read the log
 * afterwards. The rig saves the module's globals before it creates the algorithm and restores them
 * after destroying it, which keeps one case from changing the next.
 */
#include "engine_fixture.h"

#include <algorithm>
#include <cstdio>

namespace engine_test {

// ---- RecordingScheme -----------------------------------------------------------------

SchemeConfig RecordingScheme::config;
std::vector<std::string> RecordingScheme::calls;

void RecordingScheme::Initialize() {
  calls.push_back("Initialize");
  BBMgr_Skip::Initialize();
}
void RecordingScheme::NewImageDataNotify() { calls.push_back("NewImageDataNotify"); }

// The lists point into handedOut_, a copy of config.newBad, so they stay valid until the clean-up
// call or the next query, even if the test edits config meanwhile. An empty list is handed out as
// count 0 with a null pointer.
int RecordingScheme::GetBlocksToMarkBad(int cnt[4], u32* lists[4], u8*, int* out) {
  calls.push_back("GetBlocksToMarkBad");
  for (int i = 0; i < 4; ++i) {
    handedOut_[i] = config.newBad[i];
    cnt[i] = static_cast<int>(handedOut_[i].size());
    lists[i] = handedOut_[i].empty() ? nullptr : handedOut_[i].data();
  }
  *out = 1;
  return config.blocksToMarkResult;
}

void RecordingScheme::CleanUpGetBlocksToMarkBad(int* cnt, u32** lists) {
  calls.push_back("CleanUpGetBlocksToMarkBad");
  for (int i = 0; i < 4; ++i) {
    cnt[i] = 0;
    lists[i] = nullptr;
    handedOut_[i].clear();
  }
}

void RecordingScheme::NewDevicesNotify() {
  calls.push_back("NewDevicesNotify");
  BBMgr_Skip::NewDevicesNotify();
}

int RecordingScheme::ReportBadBlock(u16 dutMask, u32 block) {
  char text[48];
  // The longest possible line, ReportBadBlock(0xFFFF,4294967295), has 33 characters and so fits
  // the buffer with its terminator.
  std::snprintf(text, sizeof text, "ReportBadBlock(0x%X,%u)", dutMask, static_cast<unsigned>(block));
  calls.push_back(text);
  BBMgr_Skip::ReportBadBlock(dutMask, block);
  return config.reportBadBlockAnswer;
}

int RecordingScheme::ReportBackBadBlock(u8*) {
  calls.push_back("ReportBackBadBlock");
  return 0;
}
void RecordingScheme::PostBadBlockInfo() {
  calls.push_back("PostBadBlockInfo");
  BBMgr_Skip::PostBadBlockInfo();
}
bool RecordingScheme::BadBlocksReadNotify() {
  calls.push_back("BadBlocksReadNotify");
  // A nonzero config value short-circuits, so the base class is not notified in that case.
  return config.badBlocksReadNotify != 0 || BBMgr_Skip::BadBlocksReadNotify();
}
int RecordingScheme::HasSpecialBBmark() { return config.specialMark.empty() ? 0 : 1; }
u16* RecordingScheme::GetSpecialBBmark() { return config.specialMark.empty() ? nullptr : config.specialMark.data(); }
int RecordingScheme::BB_QueryStyle() { return config.style; }
int RecordingScheme::BB_InitialHandleBBMark() {
  calls.push_back("BB_InitialHandleBBMark");
  return 1;
}
int RecordingScheme::BB_TableGetNumPages() { return static_cast<int>(config.tablePages.size()); }
int RecordingScheme::BB_TableQueryPage(int i, int& blk, int& pg) {
  blk = config.tablePages.at(static_cast<size_t>(i)).first;
  pg = config.tablePages.at(static_cast<size_t>(i)).second;
  return 1;
}
int RecordingScheme::BB_TableAnalyzeResult(int, u16** bufs) {
  std::array<std::vector<u16>, 4> words;
  // The words are copied, so the kept result does not depend on what happens to bufs later.
  for (int k = 0; k < 4; ++k) words[k].assign(bufs[k], bufs[k] + m_page_sz_words);
  config.tableRead.push_back(words);
  return 1;
}
int RecordingScheme::BB_GetBadBlockInfo(u8* table) {
  calls.push_back("BB_GetBadBlockInfo");
  if (config.getBadBlockInfo)
    std::copy(config.table.begin(), config.table.begin() + std::min<size_t>(config.table.size(), m_dev_blocks), table);
  return config.getBadBlockInfo;
}
int RecordingScheme::BB_MarkGetNumPages(int) { return config.markPages; }
int RecordingScheme::BB_MarkQueryPage(int, int, int& pg, u16* data, u16* mask) {
  pg = config.markPage;
  for (u32 w = 0; w < m_page_sz_words; ++w) {
    data[w] = config.markData;
    mask[w] = config.markMask;
  }
  return 1;
}
u16 RecordingScheme::BB_MarkAnalyzePageResult(int, int blk, u16* res) {
  return config.analyse ? config.analyse(blk, res) : 0;
}

// ---- Rig ---------------------------------------------------------------------------

Rig::Rig(const fpga::ProgrammerConfig& config, const Factory& factory) : standIn(config) {
  bDisable_HF = false;
  // Must come before the algorithm is created, so that the destructor can put back the state from
  // before this rig.
  saved = _parms;
  savedCodes.assign(default_BBmark_16bitsmallpage, default_BBmark_16bitsmallpage + kDefaultBBmarkCodes);
  alg = factory ? factory() : static_cast<StdNand*>(AlgoCreate());
  if (alg) alg->ProgApiPtrSet(&standIn.api);
}

Rig::~Rig() {
  // The algorithm goes first, while standIn, a member destroyed after this body, still exists.
  // Restoring the globals earlier would let the destruction run on the wrong device record.
  KSAlgorithm::AlgorithmDestruct(alg);
  _parms = saved;
  std::copy(savedCodes.begin(), savedCodes.end(), default_BBmark_16bitsmallpage);
  bDisable_HF = false;
}

}  // namespace engine_test

BB_SCHEME_REGISTRATION("Recording test scheme", "engine_fixture", engine_test::kRecordingSchemeID,
                       engine_test::RecordingScheme::Construct);
