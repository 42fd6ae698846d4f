/*
 * Sets up the simulated programmer and the algorithm under test, runs operations on them and
 * compares the sockets' contents and the host's reports with what a test expects. The order of the
 * setup matters: Build makes the objects, Init chooses the scheme and initializes, Limit needs the
 * block manager that exists from then on, and PowerUp comes last. TestScheme is the Skip scheme
 * with static hooks through which a test changes block placement, page data and the lists of
 * blocks to mark bad.
 */
#include "ops_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FpgaRegs.h"
#include "board/bus.h"

namespace ops_test {

// A xorshift generator gives the bytes, so equal seeds give equal images. The + 1 keeps seed 0
// from starting at zero, a state xorshift cannot leave.
std::vector<u8> MakeImage(u32 blocks, u32 seed) {
  std::vector<u8> image(size_t(blocks) * kBlockBytes);
  u32 x = seed * 2654435761u + 1;
  for (size_t i = 0; i < image.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    image[i] = static_cast<u8>(x);
  }
  // A random value at the mark byte could pass for a bad-block mark.
  for (size_t page = 0; page < size_t(blocks) * kPages; ++page) image[page * kPageBytes + kMarkByte] = 0xFF;
  return image;
}

// Finds the physical block of image block l by counting good blocks. With bad = {1}, image block 1
// lands in block 2.
u32 SkipPlaced(u32 l, const std::vector<u32>& bad) {
  u32 good = 0;
  for (u32 b = 0;; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (good++ == l) return b;
  }
}

// ---- TestScheme --------------------------------------------------------------------

SchemeHooks TestScheme::hooks;

// The hook runs after the Skip translation, so it need only overwrite the entries it wants
// changed.
void TestScheme::BlockNumTranslate(u32 log, u32 phys[4]) {
  BBMgr_Skip::BlockNumTranslate(log, phys);
  if (hooks.translate) hooks.translate(log, phys);
}

void TestScheme::PageDataGet(u32 blk, u32 pg, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& win) {
  if (hooks.page && hooks.page(blk, pg, mode, data)) return;
  // A block pre-programmed past the image comes in a window of its own.
  if (blk >= NumBlocksProgGet() && !hooks.preProg.empty()) {
    // That window holds just the one block, so the offset is made from the page alone, without
    // blk.
    mode = DATA_GANG;
    for (int i = 0; i < 4; ++i) data[i] = win.beg_data_p + size_t(pg) * m_page_sz_bytes;
    return;
  }
  BBMgr_Skip::PageDataGet(blk, pg, mode, data, win);
}

void TestScheme::PageDataGetRead(u32 blk, u32 pg, u8*& data, ImagePageInfo& win) {
  if (hooks.readPage && hooks.readPage(blk, pg, data)) return;
  BBMgr_Skip::PageDataGetRead(blk, pg, data, win);
}

// A block past the image is placed in the device's last block, but the return value stays the
// logical number.
int TestScheme::GetPreProgBlock(u32 i, u32* blk) {
  const u32 b = hooks.preProg.at(i);
  for (int k = 0; k < 4; ++k) blk[k] = b < m_img_blocks ? b : m_dev_blocks - 1;
  return static_cast<int>(b);
}

// The lists point into handedOut_, which must stay unchanged until CleanUpGetBlocksToMarkBad. A
// socket with no new bad blocks gets count 0 and a null list.
int TestScheme::GetBlocksToMarkBad(int cnt[4], u32* lists[4], u8* buf, int* out) {
  for (int i = 0; i < 4; ++i) {
    handedOut_[i] = hooks.newBad[i];
    cnt[i] = static_cast<int>(handedOut_[i].size());
    lists[i] = handedOut_[i].empty() ? nullptr : handedOut_[i].data();
  }
  if (hooks.markPage.empty())
    buf[kMarkByte] = 0x00;
  else
    std::copy(hooks.markPage.begin(), hooks.markPage.end(), buf);
  *out = hooks.markPages;
  return hooks.blocksToMarkResult;
}

void TestScheme::CleanUpGetBlocksToMarkBad(int* cnt, u32** lists) {
  for (int i = 0; i < 4; ++i) {
    cnt[i] = 0;
    lists[i] = nullptr;
    handedOut_[i].clear();
  }
}

// ---- OpsTest -------------------------------------------------------------------------

void OpsTest::Build(const fpga::ProgrammerConfig& config, std::function<StdNand*()> factory) {
  // Lets a test call Build repeatedly, once per case.
  TearDown();
  standIn = std::make_unique<testing_support::StandIn>(config);
  bDisable_HF = false;
  // Taken before the algorithm is created, so that TearDown can put back the earlier _parms.
  saved = _parms;
  algo = factory ? factory() : static_cast<StdNand*>(AlgoCreate());
  ASSERT_NE(algo, nullptr);
  algo->ProgApiPtrSet(&standIn->api);
}

void OpsTest::TearDown() {
  if (algo) {
    KSAlgorithm::AlgorithmDestruct(algo);
    algo = nullptr;
    _parms = saved;
    bDisable_HF = false;
  }
  standIn.reset();
}

void OpsTest::Init(u32 scheme, const std::map<std::string, u32>& settings) {
  api().setSetting("Bad block handling type", scheme);
  for (const auto& [name, value] : settings) api().setSetting(name, value);
  alg().Initialize();
}

void OpsTest::Limit(u32 blocks) {
  // Erase keeps a few blocks more: the scheme may place the image past bad blocks.
  const u32 range = alg().m_bb_mgr_p->NumBlocksProgGet();
  for (u32 b = blocks; b < 4096; ++b) {
    api().setSectorEnabled(1, b, false);
    // Map 0 keeps the slack and everything from the scheme's range up; map 1 above keeps only the
    // first `blocks` blocks.
    if (b >= blocks + kEraseSlack && b < range) api().setSectorEnabled(0, b, false);
  }
}

void OpsTest::PowerUp() {
  alg().PowerUp();
  ASSERT_TRUE(api().errors().empty()) << lastError();
}

ImagePageInfo OpsTest::Window(std::vector<u8>& image, u32 first, u32 count) {
  ImagePageInfo w{};
  w.beg_data_p = image.data() + size_t(first) * kBlockBytes;
  // The end pointer is inclusive: it addresses the window's last byte.
  w.end_data_p = w.beg_data_p + size_t(count) * kBlockBytes - 1;
  w.win_offset_lo = first * kBlockBytes;
  w.first_sector = first;
  w.num_sectors = count;
  w.src_kind = ImagePageInfo::kSrcMemory;
  w.stream_offset = ImagePageInfo::kStreamOffsetFromWindow;
  return w;
}

int OpsTest::Program(std::vector<u8>& image, u32 blocks) {
  api().setCurrentOp(3);
  ImagePageInfo w = Window(image, 0, blocks);
  return alg().Program(w);
}

int OpsTest::Verify(std::vector<u8>& image, u32 blocks) {
  api().setCurrentOp(10);
  ImagePageInfo w = Window(image, 0, blocks);
  return alg().Verify(w);
}

// Reads socket n alone, by setting the mode and DUT control registers around the call.
int OpsTest::Read(std::vector<u8>& window, u32 blocks, int n) {
  api().setCurrentOp(13);
  const uintptr_t mode = fpga().regAddress(FPGA_REG_MODE), dut = fpga().regAddress(FPGA_REG_DUT_CTRL);
  const u16 savedDut = bus::read16(dut);
  const u16 index = static_cast<u16>(Index(n));
  bus::write16(mode, static_cast<u16>(bus::read16(mode) | 0x200));
  // Bits 8-9 take the index and bits 12-15 a single bit for it: index 2 gives 0x0200 | 0x4000.
  bus::write16(dut, static_cast<u16>((savedDut & ~0xF300) | index << 8 | 1u << (12 + index)));
  ImagePageInfo w = Window(window, 0, blocks);
  const int r = alg().Read(w);
  bus::write16(mode, static_cast<u16>(bus::read16(mode) & ~0x200));
  bus::write16(dut, static_cast<u16>(savedDut & ~0x0300));
  return r;
}

std::string OpsTest::Reports() const {
  std::string text;
  char line[64];
  for (const auto& r : reports()) {
    std::snprintf(line, sizeof line, "(%u, 0x%02X, 0x%X, 0x%X)\n", static_cast<unsigned>(r.op), r.mask, r.address,
                  r.data);
    text += line;
  }
  return text;
}

::testing::AssertionResult OpsTest::ReportsAre(const std::vector<Report>& want) const {
  // Order counts as well as content. A negative data value in an expected report matches any data.
  bool same = want.size() == reports().size();
  for (size_t i = 0; same && i < want.size(); ++i) {
    const auto& r = reports()[i];
    same = r.op == want[i].op && r.mask == want[i].mask && r.address == want[i].address &&
           (want[i].data < 0 || r.data == want[i].data);
  }
  if (same) return ::testing::AssertionSuccess();
  std::string text;
  char line[64];
  for (const auto& w : want) {
    std::snprintf(line, sizeof line, "(%u, 0x%02X, 0x%X, %d)\n", static_cast<unsigned>(w.op), w.mask, w.address,
                  w.data);
    text += line;
  }
  return ::testing::AssertionFailure() << "reports:\n" << Reports() << "expected:\n" << text;
}

void OpsTest::Start(const PathCase& path, u32 blocks, const std::map<std::string, u32>& settings, u32 scheme) {
  Build(path.version);
  Init(scheme, settings);
  Limit(blocks);
  PowerUp();
}

::testing::AssertionResult OpsTest::Holds(int n, u32 b, const std::vector<u8>& image, u32 l) {
  // Compares physical block b with image block l page by page and names the first page that
  // differs.
  std::vector<u8> got(kPageBytes);
  for (u32 p = 0; p < kPages; ++p) {
    socket(n).readPage(nand::Geometry::row(b, p), got.data());
    const u8* want = image.data() + (size_t(l) * kPages + p) * kPageBytes;
    if (std::memcmp(got.data(), want, kPageBytes) != 0)
      return ::testing::AssertionFailure()
             << "socket " << n << " block " << b << " page " << p << " is not image block " << l;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult OpsTest::HoldsImage(int n, const std::vector<u8>& image, const std::vector<u32>& bad) {
  // Rounds down, so an incomplete last block is not compared.
  const u32 blocks = static_cast<u32>(image.size() / kBlockBytes);
  for (u32 l = 0; l < blocks; ++l) {
    auto r = Holds(n, SkipPlaced(l, bad), image, l);
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}

// Goes by whether the page was programmed, not by its bytes being 0xFF.
bool OpsTest::PageErased(int n, u32 block, u32 page) {
  return !socket(n).pageProgrammed(nand::Geometry::row(block, page));
}

}  // namespace ops_test

// Makes TestScheme available under kTestSchemeID, the number a test passes to Start or Init as the
// scheme.
BB_SCHEME_REGISTRATION("Operations test scheme", "ops_fixture", ops_test::kTestSchemeID,
                       ops_test::TestScheme::Construct);
