// Program: failure reports at the page that failed on both paths, status
// checks around socket changes and per-socket pages, the engine's program
// result, free pages, the data file's bad-block marks, the pre-programmed
// blocks and the engine rule for translations past the device.
#include <cstring>

#include "ops_fixture.h"

namespace ops_test {
namespace {

// Images and host maps are this many blocks long. Cases name blocks up to 6 and the window's last
// block, so a smaller value would move their faults outside the image. Expected report addresses
// hold the block above the low 12 bits and the page below: block 5, page 63 gives 0x503F.
constexpr u32 kBlocks = 8;

// Adds to the socket's fault list, so repeated calls build up several failures. Call it after
// Start, which builds a fresh programmer and would leave earlier faults behind.
void FailProgram(OpsTest& t, int n, u32 block, u32 page) {
  t.socket(n).faults().programFail.push_back({block, page, false});
}

// One failing socket does not end the operation: Program still returns 0 while another socket
// survives, and the failure shows only in the reports. OP_PROGRAM_FAIL needs all four sockets to
// fail. A stop request returns OP_STOPPED and reports nothing.
TEST_F(OpsTest, ProgramFailuresAreReportedAtThePageThatFailed) {
  const FaultCase cases[] = {
      {"no fault", [](OpsTest&) {}, 0, {}},
      {"socket 4, block 5 page 3", [](OpsTest& t) { FailProgram(t, 4, 5, 3); }, 0, {{PROGRAM, Bit(4), 0x5003, 0xC0}}},
      {"the last page of a block", [](OpsTest& t) { FailProgram(t, 2, 5, 63); }, 0, {{PROGRAM, Bit(2), 0x503F, 0xC0}}},
      {"the last page of the window",
       [](OpsTest& t) { FailProgram(t, 1, kBlocks - 1, 63); },
       0,
       {{PROGRAM, Bit(1), 0x703F, 0xC0}}},
      {"two sockets, two pages",
       [](OpsTest& t) {
         FailProgram(t, 3, 0, 0);
         // The second failure comes six blocks after the first, so it is seen only if programming
         // goes on for the remaining sockets once socket 3 has failed.
         FailProgram(t, 1, 6, 9);
       },
       0,
       {{PROGRAM, Bit(3), 0x0000, 0xC0}, {PROGRAM, Bit(1), 0x6009, 0xC0}}},
      {"every socket",
       [](OpsTest& t) {
         // Four failures on the same page make a single report with mask 0xF, not four reports.
         // Block 2, page 10 gives address 0x200A.
         for (int n = 1; n <= 4; ++n) FailProgram(t, n, 2, 10);
       },
       OP_PROGRAM_FAIL,
       {{PROGRAM, 0xF, 0x200A, 0xC0}}},
      {"socket 2 write protected",
       [](OpsTest& t) { t.socket(2).faults().writeProtected = true; },
       0,
       {{PROGRAM, Bit(2), 0x0000, 0xC0}}},
      {"socket 1 never ready after a program",
       [](OpsTest& t) { t.socket(1).faults().stuckBusy = nand::bit(nand::OpKind::Program); },
       0,
       {{PROGRAM, Bit(1), 0x0000, 0xC0}}},
      {"no socket ready after a program",
       [](OpsTest& t) {
         // The fault hits the first program of the window, so the report names block 0, page 0.
         for (int n = 1; n <= 4; ++n) t.socket(n).faults().stuckBusy = nand::bit(nand::OpKind::Program);
       },
       OP_PROGRAM_FAIL,
       {{PROGRAM, 0xF, 0x0000, 0xC0}}},
      {"stop request", [](OpsTest& t) { t.api().stopAfterPolls(2); }, OP_STOPPED, {}},
  };
  std::vector<u8> image = MakeImage(kBlocks);
  for (const PathCase& path : kPaths) {
    for (const FaultCase& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.name);
      Start(path, kBlocks);
      c.fault(*this);
      EXPECT_EQ(Program(image, kBlocks), c.result);
      EXPECT_TRUE(ReportsAre(c.reports));
      // A nonzero result means the operation ended early, so the devices hold only part of the
      // image and their contents are not compared.
      if (c.result == 0) {
        for (int n = 1; n <= 4; ++n) {
          // A socket that failed is left out of the rest of the image, so only the survivors can
          // be expected to hold it whole.
          if (!(api().failedSockets() & Bit(n))) {
            EXPECT_TRUE(HoldsImage(n, image));
          }
        }
      }
      // The streamed text is evaluated only when the assertion fails, so front() is not called on
      // an empty list.
      EXPECT_TRUE(fpga().violations().empty()) << fpga().violations().front();
    }
  }
}

// Per-socket page data: the image's page for every socket but the ones given.
std::function<bool(u32, u32, BadBlockMgr::DATA_MODE_E&, u8**)> PerSocketPage(std::vector<u8>& image, u32 block,
                                                                             u32 page, u8 withoutSockets) {
  // The image is captured by reference and must outlive the installed hook; the other values are
  // copied. Returning false leaves the page to the normal scheme data.
  return [&image, block, page, withoutSockets](u32 blk, u32 pg, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]) {
    if (blk != block || pg != page) return false;
    mode = BadBlockMgr::DATA_PER_SOCKET;
    // Bit i of the mask stands for socket index i, which is socket 4 - i. Bit(4) is 1, so it
    // clears data[0] and socket 4 gets no data for the page. A mask of 0 gives all four sockets
    // the image's page, but still in per-socket mode.
    for (int i = 0; i < 4; ++i) data[i] = (withoutSockets >> i) & 1 ? nullptr : OpsTest::Page(image, blk, pg);
    return true;
  };
}

// Socket 4 fails page 3 of block 2 and has no data for page 4. Its status must be collected before
// page 4 drops it from the selection, or the failure would be lost or put on the wrong page. The
// expected address is therefore 0x2003.
TEST_F(OpsTest, AStatusIsReadBeforeTheNextPageSwitchesItsSocketOff) {
  std::vector<u8> image = MakeImage(kBlocks);
  TestScheme::hooks.page = PerSocketPage(image, 2, 4, Bit(4));
  for (const PathCase& path : kPaths) {
    SCOPED_TRACE(path.name);
    Start(path, kBlocks, {}, kTestSchemeID);
    FailProgram(*this, 4, 2, 3);
    EXPECT_EQ(Program(image, kBlocks), 0);
    EXPECT_TRUE(ReportsAre({{PROGRAM, Bit(4), 0x2003, 0xC0}}));
    EXPECT_TRUE(PageErased(4, 2, 4));
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(HoldsImage(n, image));
    // The failed socket stays out of the active set after the operation: 0xF without bit 0 leaves
    // 0xE.
    EXPECT_EQ(api().activeSockets(), 0xF & ~Bit(4));
  }
}

// With no socket left out, this checks the per-socket mode itself. One fault is on the shared page
// just before the per-socket page and one is on that page, so both status checks around the change
// of mode are covered.
TEST_F(OpsTest, PerSocketPagesHaveTheirStatusChecked) {
  std::vector<u8> image = MakeImage(kBlocks);
  TestScheme::hooks.page = PerSocketPage(image, 3, 2, 0);
  for (const PathCase& path : kPaths) {
    SCOPED_TRACE(path.name);
    Start(path, kBlocks, {}, kTestSchemeID);
    FailProgram(*this, 1, 3, 2);
    FailProgram(*this, 3, 3, 1);
    EXPECT_EQ(Program(image, kBlocks), 0);
    // Reports follow page order, not the order in which the faults were added: page 1 on socket 3
    // comes before page 2 on socket 1.
    EXPECT_TRUE(ReportsAre({{PROGRAM, Bit(3), 0x3001, 0xC0}, {PROGRAM, Bit(1), 0x3002, 0xC0}}));
    for (int n : {2, 4}) EXPECT_TRUE(HoldsImage(n, image));
    EXPECT_TRUE(fpga().violations().empty()) << fpga().violations().front();
  }
}

TEST_F(OpsTest, EngineProgramResultHoldsInterleavedVerifyMismatches) {
  std::vector<u8> image = MakeImage(kBlocks);
  // Only the engine path is used, since the compare during programming is what this case is about.
  Start(kPaths[1], kBlocks, {{"Verify After Programming", 1}});
  // A weak cell: programmed right, read back wrong.
  socket(2).faults().bitFlips = {{4, 6, 33, 0x10, true}};
  EXPECT_EQ(Program(image, kBlocks), 0);
  // The mismatch is found while programming, so it is reported as PROGRAM and not as VERIFY. The
  // other three sockets pass, which keeps the result at 0.
  EXPECT_TRUE(ReportsAre({{PROGRAM, Bit(2), 0x4006, 0xC0}}));
  // Every page was compared while programmed: the separate verify has
  // nothing left to do and touches nothing.
  const u32 ops = fpga().engineOps();
  EXPECT_EQ(Verify(image, kBlocks), 0);
  EXPECT_EQ(fpga().engineOps(), ops);
  // Reports add up across operations. The one left by Program is still there, so a count of 1
  // means Verify added none.
  EXPECT_EQ(reports().size(), 1u);
}

// The step in between runs after a full program and before the disturbance is set. The flag says
// whether the following Verify must really read block 6.
struct SkipVerifyCase {
  const char* name;
  std::function<void(OpsTest&, std::vector<u8>&)> between;
  bool compared;
};

// The record of blocks already compared must not outlive a power cycle, because the devices may
// have changed. After one, only blocks programmed since then may be skipped.
TEST_F(OpsTest, EngineVerifySkipsOnlyBlocksComparedWhileProgrammedSincePowerUp) {
  const SkipVerifyCase cases[] = {
      {"program with verify", [](OpsTest&, std::vector<u8>&) {}, false},
      {"a power cycle",
       [](OpsTest& t, std::vector<u8>&) {
         t.alg().PowerDown();
         t.alg().PowerUp();
       },
       true},
      {"a power cycle and a program of half the blocks",
       [](OpsTest& t, std::vector<u8>& image) {
         t.alg().PowerDown();
         t.alg().PowerUp();
         t.api().setCurrentOp(3);
         // This window covers blocks 0 to 3 only. Block 6 keeps its data from the program before
         // the power cycle, so Verify has to compare it even though a newer program has run.
         ImagePageInfo w = t.Window(image, 0, kBlocks / 2);
         EXPECT_EQ(t.alg().Program(w), 0);
       },
       true},
  };
  std::vector<u8> image = MakeImage(kBlocks);
  for (const SkipVerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(kPaths[1], kBlocks, {{"Verify After Programming", 1}});
    EXPECT_EQ(Program(image, kBlocks), 0);
    // The disturbance is set only after this step. Had it been there earlier, the compare during
    // programming would have reported it as a program failure.
    c.between(*this, image);
    // A disturbance that only a compare of block 6 sees.
    socket(3).faults().bitFlips = {{6, 5, 9, 0x04, true}};
    const u32 ops = fpga().engineOps();
    EXPECT_EQ(Verify(image, kBlocks), 0);
    if (c.compared) {
      // A higher engine count proves that the compare took place; the report then shows that it
      // reached block 6, page 5. Verify still returns 0 because only socket 3 fails.
      EXPECT_GT(fpga().engineOps(), ops);
      EXPECT_TRUE(ReportsAre({{VERIFY, Bit(3), 0x6005}}));
    } else {
      // The unchanged count shows that Verify relied on the earlier compare, which is why the
      // disturbance leaves no report.
      EXPECT_EQ(fpga().engineOps(), ops);
      EXPECT_TRUE(ReportsAre({}));
    }
  }
}

// An erase must also clear the record of compared blocks. Otherwise Verify would skip the blocks
// and pass on empty devices. Here it fails on all four sockets at the first page.
TEST_F(OpsTest, EngineVerifyComparesAgainAfterAnErase) {
  std::vector<u8> image = MakeImage(kBlocks);
  Start(kPaths[1], kBlocks, {{"Verify After Programming", 1}});
  EXPECT_EQ(Program(image, kBlocks), 0);
  EXPECT_EQ(alg().Erase(), 0);
  EXPECT_EQ(Verify(image, kBlocks), OP_VERIFY_FAIL);
  EXPECT_TRUE(ReportsAre({{VERIFY, 0xF, 0x0000}}));
}

// ---- free pages ----------------------------------------------------------------------------

struct FreePageCase {
  const char* setting;
  std::vector<std::pair<u32, u32>> free;     // (block, page) made all 0xFF in the image
  std::vector<std::pair<u32, u32>> skipped;  // pages that must stay unprogrammed
};

TEST_F(OpsTest, FreePagesAreLeftUnprogrammed) {
  std::vector<std::pair<u32, u32>> trailing;
  // Pages 40 to 63 make a run of 24 free pages that reaches the end of block 2.
  for (u32 p = 40; p < kPages; ++p) trailing.push_back({2, p});
  std::vector<std::pair<u32, u32>> freeLast = trailing;
  // Page 5 of block 1 is free but has data after it, so the trailing-run setting must still
  // program it. It is therefore missing from that case's skipped list.
  freeLast.push_back({1, 5});
  const FreePageCase cases[] = {
      {"Skip Free Pages", {{1, 5}, {1, 20}, {3, 63}}, {{1, 5}, {1, 20}, {3, 63}}},
      // Only a block's trailing run of free pages; a free page before data stays.
      {"Skip Last Free Space", freeLast, trailing},
  };
  for (const PathCase& path : kPaths) {
    for (const FreePageCase& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.setting);
      std::vector<u8> image = MakeImage(kBlocks);
      for (auto [b, p] : c.free) MakeFree(image, b, p);
      Start(path, kBlocks, {{c.setting, 1}});
      // The next device set with the same image reuses the first set's map.
      for (int set = 1; set <= 2; ++set) {
        SCOPED_TRACE("device set " + std::to_string(set));
        if (set > 1) {
          alg().PowerDown();
          alg().PowerUp();
          EXPECT_EQ(alg().Erase(), 0);
        }
        // Five entries let the socket number 1 to 4 serve as the index; entry 0 is unused.
        std::array<u32, 5> before{};
        for (int n = 1; n <= 4; ++n) before[size_t(n)] = socket(n).programCount();
        EXPECT_EQ(Program(image, kBlocks), 0);
        // Verify passes over the skipped pages as well, because an erased page reads as 0xFF, just
        // like the free page in the image.
        EXPECT_EQ(Verify(image, kBlocks), 0);
        EXPECT_TRUE(ReportsAre({}));
        for (int n = 1; n <= 4; ++n) {
          // The counters run on across both device sets, hence the difference. Of 8 * 64 = 512
          // pages, the first setting leaves out 3 and programs 509; the second leaves out 24 and
          // programs 488.
          EXPECT_EQ(socket(n).programCount() - before[size_t(n)], kBlocks * kPages - c.skipped.size());
          for (auto [b, p] : c.skipped) EXPECT_TRUE(PageErased(n, b, p)) << b << "/" << p;
          EXPECT_TRUE(HoldsImage(n, image));
        }
      }
    }
  }
}

struct ImageChangeCase {
  const char* name;
  // What happens between programming the first image and the second.
  std::function<void(OpsTest&, std::vector<u8>& first)> change;
};

// A map kept from the first image would skip page 5 of block 1, which now holds data, and would
// program page 7 of block 2, which is now free. The two checks at the end catch one error each.
TEST_F(OpsTest, NewImageDataForgetsTheOldImagesFreePages) {
  const ImageChangeCase cases[] = {
      {"a read into the window",
       [](OpsTest& t, std::vector<u8>& first) {
         std::vector<u8> window(first.size());
         // There is no power cycle or Initialize in this case, so the read alone has to make the
         // algorithm drop its map.
         EXPECT_EQ(t.Read(window, kBlocks, 1), 0);
         EXPECT_TRUE(window == first);
       }},
      // A new job on the same module: its image is scanned afresh.
      {"a new Initialize",
       [](OpsTest& t, std::vector<u8>&) {
         t.alg().PowerDown();
         t.alg().Initialize();
         t.alg().PowerUp();
       }},
  };
  for (const PathCase& path : kPaths) {
    for (const ImageChangeCase& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.name);
      std::vector<u8> first = MakeImage(kBlocks, 1);
      MakeFree(first, 1, 5);
      Start(path, kBlocks, {{"Skip Free Pages", 1}});
      EXPECT_EQ(Program(first, kBlocks), 0);
      c.change(*this, first);

      // The image has changed: page 5 of block 1 now holds data, page 7 of
      // block 2 is free.
      std::vector<u8> second = MakeImage(kBlocks, 2);
      MakeFree(second, 2, 7);
      // The devices still hold the first image, and programming alone cannot turn its 0 bits back
      // into 1.
      EXPECT_EQ(alg().Erase(), 0);
      EXPECT_EQ(Program(second, kBlocks), 0);
      EXPECT_EQ(Verify(second, kBlocks), 0);
      EXPECT_TRUE(ReportsAre({}));
      for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(HoldsImage(n, second));
        EXPECT_TRUE(PageErased(n, 2, 7)) << "socket " << n;
      }
    }
  }
}

TEST_F(OpsTest, PreProgrammedBlocksStayOutOfTheFreePageMap) {
  // Image block 3 and, past the image, the device's last block (all 0xFF).
  TestScheme::hooks.preProg = {3, 5000};
  std::vector<u8> image = MakeImage(kBlocks);
  MakeFree(image, 1, 5);
  MakeFree(image, 3, 7);
  Start(kPaths[0], kBlocks, {{"Skip Free Pages", 1}}, kTestSchemeID);
  // Pre-programmed blocks are read from the host's image and not from the window passed to
  // Program, so the host needs the image too.
  api().setImage(image);
  EXPECT_EQ(Program(image, kBlocks), 0);
  EXPECT_TRUE(ReportsAre({}));
  for (int n = 1; n <= 4; ++n) {
    EXPECT_TRUE(HoldsImage(n, image));
    // Pre-programmed pages are written whole; the image's free page is not.
    EXPECT_FALSE(PageErased(n, 3, 7));
    // The page was programmed with 0xFF throughout, yet it does not count as erased: PageErased
    // tells a programmed page from an untouched one even when the contents are the same.
    EXPECT_FALSE(PageErased(n, 4095, 0));
    EXPECT_TRUE(PageErased(n, 1, 5));
  }
  // The all-0xFF block written at the device's end is not the image's.
  const u8* map = alg().m_pPageFreeStatus;
  // The map has one bit per page, so a block takes 64 / 8 = 8 bytes and block 4095 takes bytes
  // 32760 to 32767. A set bit there would mean that the block's 0xFF data had been recorded as
  // free pages of the image.
  for (u32 byte = 4095 * kPages / 8; byte < 4096 * kPages / 8; ++byte) EXPECT_EQ(map[byte], 0) << byte;
}

// ---- data file marks --------------------------------------------------------------------------

struct MarkCase {
  const char* name;
  std::map<std::string, u32> settings;
  std::vector<u16> codes;
  u32 page;           // page of block 3 whose mark byte the image sets to 0x00
  const char* error;  // NULL: the image programs
};

// Pages 0 and 1 of a block are checked for a mark; page 2 is not. A scheme with its own code list
// replaces the plain test, and the list then decides whether the mark byte matters.
TEST_F(OpsTest, ImageWithABadBlockMarkOnAMarkPageIsRefused) {
  const char* kPlain =
      "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n";
  const MarkCase cases[] = {
      {"page 0", {}, {}, 0, kPlain},
      {"page 1", {}, {}, 1, kPlain},
      {"page 2 carries no mark", {}, {}, 2, nullptr},
      {"check switched off", {{"Check BB Marker In DataFile", 0}}, {}, 0, nullptr},
      {"code list: the mark byte must be 0xFF",
       {},
       {4, 15},
       0,
       "Datafile has invalid bad block mark: blk=3, page=0 BBmark != NULL i =  1\n"},
      {"code list passing over the mark byte", {}, {0, 4, 15}, 0, nullptr},
      {"code list with no test",
       {},
       {15},
       2,
       "Datafile has invalid bad block mark: blk=0, page=0 BBmark != NULL i =  0\n"},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The hooks are static and carry over from case to case, so the list is set each time. An
    // empty list makes the scheme report no special mark, which selects the plain check.
    TestScheme::hooks.specialMark = c.codes;
    std::vector<u8> image = MakeImage(kBlocks);
    // Spare byte 1 unmarked too, for the code lists that test it.
    for (u32 b = 0; b < kBlocks; ++b)
      for (u32 p = 0; p < kPages; ++p) Page(image, b, p)[kMarkByte + 1] = 0xFF;
    // The mark goes in after the loop above, on a fresh image, so it is the only altered mark
    // byte.
    Page(image, 3, c.page)[kMarkByte] = 0x00;
    Start(kPaths[0], kBlocks, c.settings, kTestSchemeID);
    if (!c.error) {
      EXPECT_EQ(Program(image, kBlocks), 0);
      continue;
    }
    // The refusal leaves Program as a host exception, not as a return code or a miscompare report.
    EXPECT_THROW(Program(image, kBlocks), host::HostError);
    EXPECT_EQ(lastErrorCode(), 553u);
    EXPECT_EQ(lastError(), c.error);
    EXPECT_TRUE(Logged(c.error));
  }
}

// ---- pre-programmed blocks ----------------------------------------------------------------------

struct PreProgramCase {
  const char* name;
  // The fault has to be on all four sockets, since one survivor would turn the result into 0.
  std::function<void(OpsTest&)> fault;  // on every socket's pre-programmed block
  int result;
  std::vector<Report> reports;
};

// Pre-programmed blocks are written and verified inside Program, ahead of the window. Their block
// is then taken out of the host's map so that the main pass does not write it again, and the next
// power-up puts it back.
TEST_F(OpsTest, PreProgrammedBlocksGoFirstAndLeaveTheHostMapUntilPowerUp) {
  const PreProgramCase cases[] = {
      {"written and verified", [](OpsTest&) {}, 0, {}},
      // The duties of the first program are left to the next program.
      {"failing its program",
       [](OpsTest& t) {
         for (int n = 1; n <= 4; ++n) FailProgram(t, n, 2, 0);
       },
       OP_PROGRAM_FAIL,
       {{PROGRAM, 0xF, 0x2000, 0xC0}}},
      {"failing its verify",
       [](OpsTest& t) {
         for (int n = 1; n <= 4; ++n) t.socket(n).faults().bitFlips = {{2, 4, 9, 0x01, true}};
       },
       OP_VERIFY_FAIL,
       {{VERIFY, 0xF, 0x2004}}},
  };
  TestScheme::hooks.preProg = {2};
  std::vector<u8> image = MakeImage(kBlocks);
  for (const PathCase& path : kPaths) {
    for (const PreProgramCase& c : cases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.name);
      Start(path, kBlocks, {}, kTestSchemeID);
      api().setImage(image);
      c.fault(*this);
      EXPECT_EQ(Program(image, kBlocks), c.result);
      EXPECT_TRUE(ReportsAre(c.reports));
      // The flag is cleared only on success. After a failure it stays set, so the next Program
      // does the first-program work again.
      EXPECT_EQ((alg().m_FirstOpFlags & StdNand::kFirstProgram) != 0, c.result != 0);
      // Block 2 is out of the host's map even when its program or verify has failed.
      EXPECT_FALSE(api().SectorEnableGet(1, 2));
      if (c.result != 0) continue;
      for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(HoldsImage(n, image));
        // Exactly 8 * 64 = 512 programs show that block 2 was written once; a second write by the
        // main pass would make it 576.
        EXPECT_EQ(socket(n).programCount(), kBlocks * kPages);
      }
      EXPECT_EQ(Verify(image, kBlocks), 0);
      alg().PowerDown();
      alg().PowerUp();
      EXPECT_TRUE(api().SectorEnableGet(1, 2));
    }
  }
}

TEST_F(OpsTest, ShortImageReadOfAPreProgrammedBlockIsAnError) {
  TestScheme::hooks.preProg = {2};
  std::vector<u8> image = MakeImage(kBlocks);
  Start(kPaths[0], kBlocks, {}, kTestSchemeID);
  api().setImage(image);
  // The shortened read hits the image data fetched for the pre-programmed block, so Program throws
  // before the window is done.
  api().shortImageReadAt(1);
  EXPECT_THROW(Program(image, kBlocks), host::HostError);
  EXPECT_EQ(lastErrorCode(), 552u);
  EXPECT_EQ(lastError(), "ImageBufGet Failed");
}

// ---- translations past the device -----------------------------------------------------------------

TEST_F(OpsTest, SocketsTranslatedPastTheDeviceGetNothingOfThatBlock) {
  // The hook runs after the Skip translation, so it changes one socket's place for one block and
  // does not shift later blocks. Both 0xFFFFFFFF and 4096, the first number past blocks 0 to 4095,
  // must count as past the device.
  TestScheme::hooks.translate = [](u32 log, u32 phys[4]) {
    if (log == 4) phys[Index(3)] = 0xFFFFFFFF;
    if (log == 5) phys[Index(1)] = 4096;
  };
  std::vector<u8> image = MakeImage(kBlocks);
  for (const PathCase& path : kPaths) {
    SCOPED_TRACE(path.name);
    Start(path, kBlocks, {}, kTestSchemeID);
    EXPECT_EQ(Program(image, kBlocks), 0);
    EXPECT_EQ(Verify(image, kBlocks), 0);
    EXPECT_TRUE(ReportsAre({}));
    // The socket misses one block of 64 pages, which leaves 7 * 64 = 448 programs. The block is
    // left out without a report and without failing the socket.
    EXPECT_EQ(socket(3).programCount(), (kBlocks - 1) * kPages);
    EXPECT_EQ(socket(1).programCount(), (kBlocks - 1) * kPages);
    EXPECT_EQ(socket(2).programCount(), kBlocks * kPages);
    EXPECT_TRUE(PageErased(3, 4, 0));
    EXPECT_TRUE(HoldsImage(2, image));
    // A socket is passed over for the one block only and is active again at the end.
    EXPECT_EQ(api().activeSockets(), 0xF);

    // The fill value shows which bytes Read leaves alone: block 4 has no place on socket 3, so its
    // part of the window must still hold 0xEE.
    std::vector<u8> window(image.size(), 0xEE);
    EXPECT_EQ(Read(window, kBlocks, 3), 0);
    for (u32 l = 0; l < kBlocks; ++l) {
      const u8* got = window.data() + size_t(l) * kBlockBytes;
      if (l == 4)
        EXPECT_TRUE(std::all_of(got, got + kBlockBytes, [](u8 v) { return v == 0xEE; }));
      else
        EXPECT_EQ(std::memcmp(got, image.data() + size_t(l) * kBlockBytes, kBlockBytes), 0) << l;
    }
    EXPECT_TRUE(fpga().violations().empty()) << fpga().violations().front();
  }
}

// A window at or past the scheme's program range (4016 blocks with Skip)
// has nothing to program or verify on either path.
TEST_F(OpsTest, WindowPastTheSchemesRangeProgramsNothing) {
  const u32 range = 4016;
  std::vector<u8> image = MakeImage(2);
  for (const PathCase& path : kPaths) {
    SCOPED_TRACE(path.name);
    Start(path, kBlocks);
    // Start has cut the host's maps to the first blocks. These two are enabled again so that the
    // scheme's range, and not the host's map, is what keeps them from being programmed.
    for (u32 b = range; b < range + 2; ++b) api().setSectorEnabled(1, b, true);
    const u32 ops = fpga().engineOps();
    ImagePageInfo w = Window(image, 0, 2);
    // The window is built for block 0 and then moved. The block number and the byte offset must
    // change together; 4016 * 135168 = 542834688 still fits in 32 bits.
    w.first_sector = range;
    w.win_offset_lo = range * kBlockBytes;
    api().setCurrentOp(3);
    EXPECT_EQ(alg().Program(w), 0);
    api().setCurrentOp(10);
    EXPECT_EQ(alg().Verify(w), 0);
    EXPECT_TRUE(ReportsAre({}));
    EXPECT_EQ(fpga().engineOps(), ops);
    // Start built fresh devices, so the counters can be compared with 0 directly.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(socket(n).programCount(), 0u) << "socket " << n;
    EXPECT_TRUE(fpga().violations().empty()) << fpga().violations().front();
  }
}

// ---- the Hyper-Flow seam ----------------------------------------------------------------------------

TEST_F(OpsTest, StreamWindowsTakeTheHyperFlowPathAndMemoryWindowsTheEngine) {
  std::vector<u8> image = MakeImage(kBlocks);
  Start({"hyperflow", fpga::kind::kHyperFlow, true}, kBlocks);
  api().setImage(image);
  // The window's memory is zeroed while the host's image has the real data. The devices can match
  // the image only if Program took the data from the stream and not from this buffer.
  std::vector<u8> empty(image.size(), 0x00);
  ImagePageInfo w = Window(empty, 0, kBlocks);
  w.src_kind = ImagePageInfo::kSrcMassStorage;
  w.stream_offset = 0;
  api().setCurrentOp(3);
  EXPECT_EQ(alg().Program(w), 0);
  EXPECT_FALSE(api().streamCalls().empty());
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(HoldsImage(n, image));
  const size_t calls = api().streamCalls().size();
  EXPECT_EQ(Program(image, kBlocks), 0);
  EXPECT_EQ(Verify(image, kBlocks), 0);
  // The same FPGA kind with a memory window must make no further stream calls, so the path is
  // chosen by the window's source and not by the FPGA alone.
  EXPECT_EQ(api().streamCalls().size(), calls);
  EXPECT_TRUE(ReportsAre({}));
}

}  // namespace
}  // namespace ops_test
