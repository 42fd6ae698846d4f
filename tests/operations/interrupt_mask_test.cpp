// External interrupts are masked around three bus sequences only, each when
// the device record asks for it: the address cycles, the 8-bit gang page
// burst of programming, and the read set-up of the standard verify (the
// address set-up's ready poll, command 0x00, the address and the 0x30
// confirm). The gang bursts include the zero fill of a bad block; a page
// written per socket is not one. Every cycle and gang-port read of a whole
// job is checked against that rule.
#include "ops_fixture.h"

#include <algorithm>

#include "board/bus.h"

namespace ops_test {
namespace {

constexpr u32 kBlocks = 2;
// The page that the scheme hands over per socket.
constexpr u32 kPerSocketBlock = 1;
constexpr u32 kPerSocketPage = 3;
constexpr u32 kBadBlock = 5;  // on socket 2

enum class Op { Erase, BlankCheck, Program, Verify, Read };

struct MaskCase {
  const char* name;
  u32 flags1, flags3;
  bool address, burst, confirm;  // the sequences that must run masked
};

// The cycles of each read set-up "0x70 (ready poll), 0x00, address cycles,
// 0x30".
std::vector<bool> InReadSetUp(const std::vector<testing_support::Cycle>& cycles) {
  using testing_support::Cycle;
  std::vector<bool> in(cycles.size(), false);
  for (size_t i = 1; i < cycles.size(); ++i) {
    if (cycles[i].kind != Cycle::Command || cycles[i].value != 0x00) continue;
    if (cycles[i - 1].kind != Cycle::Command || cycles[i - 1].value != 0x70) continue;
    size_t j = i + 1;
    while (j < cycles.size() && cycles[j].kind == Cycle::Address) ++j;
    if (j == i + 1 || j == cycles.size() || cycles[j].kind != Cycle::Command || cycles[j].value != 0x30) continue;
    for (size_t k = i - 1; k <= j; ++k) in[k] = true;
  }
  return in;
}

// For each cycle of a program run: whether it is a data cycle of a page that
// goes over the gang port as one burst (not the per-socket page).
std::vector<bool> GangBurstData(const std::vector<testing_support::Cycle>& cycles) {
  using testing_support::Cycle;
  std::vector<bool> burst(cycles.size(), false);
  bool gangPage = false;
  for (size_t i = 0; i < cycles.size(); ++i) {
    const Cycle& c = cycles[i];
    if (c.kind == Cycle::Command && c.value == 0x80 && i + 3 < cycles.size()) {
      // Row byte 0 is the third address cycle: block x 64 + page.
      gangPage = cycles[i + 3].lanes[0] != kPerSocketBlock * kPages + kPerSocketPage;
    }
    burst[i] = c.kind == Cycle::Data && gangPage;
  }
  return burst;
}

TEST_F(OpsTest, InterruptsAreMaskedAroundTheThreeSequencesOnly) {
  const MaskCase cases[] = {
      {"record asks for none", 0, 0, false, false, false},
      {"address cycles", 0x100, 0, true, false, false},
      {"8-bit page burst", 0x10, 0, false, true, false},
      {"read confirm of verify", 0, 0x40000000, false, false, true},
      {"all three", 0x110, 0x40000000, true, true, true},
  };
  const std::pair<const char*, Op> ops[] = {{"erase", Op::Erase},     {"blank check", Op::BlankCheck},
                                            {"program", Op::Program}, {"verify", Op::Verify},
                                            {"read", Op::Read}};
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> image = MakeImage(kBlocks);
    TestScheme::hooks.page = [&image](u32 blk, u32 pg, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]) {
      if (blk != kPerSocketBlock || pg != kPerSocketPage) return false;
      mode = BadBlockMgr::DATA_PER_SOCKET;
      for (int i = 0; i < 4; ++i) data[i] = Page(image, blk, pg);
      return true;
    };
    // A factory bad block past the image, zero-filled at the first program.
    fpga::ProgrammerConfig cfg = Fpga(kStandard);
    cfg.sockets[Index(2)].faults.factoryBad = {kBadBlock};
    Build(cfg);
    Init(kTestSchemeID, {{"Fill bad block with zero", 1}});
    Limit(kBlocks);
    PowerUp();
    _parms.flags1 |= c.flags1;
    _parms.flags3 |= c.flags3;
    testing_support::BusTrace trace(fpga());
    for (const auto& [opName, op] : ops) {
      SCOPED_TRACE(opName);
      trace.cycles.clear();
      trace.gangReads.clear();
      std::vector<u8> readBack(kBlocks * kBlockBytes);
      int r = -1;
      switch (op) {
        case Op::Erase: r = alg().Erase(); break;
        case Op::BlankCheck: r = alg().BlankCheck(); break;
        case Op::Program: r = Program(image, kBlocks); break;
        case Op::Verify: r = Verify(image, kBlocks); break;
        case Op::Read: r = Read(readBack, kBlocks, 1); break;
      }
      EXPECT_EQ(r, 0);
      EXPECT_EQ(bus::irqDepth(), 0);
      ASSERT_FALSE(trace.cycles.empty());
      const std::vector<bool> confirm = InReadSetUp(trace.cycles);
      const std::vector<bool> burst = GangBurstData(trace.cycles);
      size_t wrong = 0, masked = 0;
      for (size_t i = 0; i < trace.cycles.size(); ++i) {
        const testing_support::Cycle& y = trace.cycles[i];
        const bool want = (c.address && y.kind == testing_support::Cycle::Address) ||
                          (c.burst && op == Op::Program && burst[i]) ||
                          (c.confirm && op == Op::Verify && confirm[i]);
        masked += y.masked;
        if (y.masked != want && wrong++ < 3)
          ADD_FAILURE() << "cycle " << i << " (kind " << y.kind << ", value 0x" << std::hex << y.value << std::dec
                        << ") masked " << y.masked;
      }
      EXPECT_EQ(wrong, 0u);
      if (c.address || (c.burst && op == Op::Program) || (c.confirm && op == Op::Verify)) {
        EXPECT_GT(masked, 0u) << "the sequence ran";
      }
      // Reads run masked only as the ready poll of a masked read set-up.
      size_t wrongReads = 0, maskedReads = 0;
      for (const auto& read : trace.gangReads) {
        const bool inPoll = read.after > 0 && read.after < trace.cycles.size() && confirm[read.after - 1] &&
                            trace.cycles[read.after - 1].value == 0x70 && confirm[read.after];
        const bool want = c.confirm && op == Op::Verify && inPoll;
        maskedReads += read.masked;
        wrongReads += read.masked != want;
      }
      EXPECT_EQ(wrongReads, 0u) << maskedReads << " of " << trace.gangReads.size() << " gang-port reads masked";
    }
    EXPECT_TRUE(ReportsAre({}));
    std::vector<u8> zeros(kPageBytes);
    socket(2).readPage(nand::Geometry::row(kBadBlock, 0), zeros.data());
    EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0x00), static_cast<long>(kPageBytes)) << "zero fill ran";
  }
}

}  // namespace
}  // namespace ops_test
