/*
 * Runs a simulated NAND flash device through command, address and data cycles and checks the data,
 * status bytes and logged protocol violations that come back. The driver struct bundles cycles
 * into whole reads, programs and erases, which poll the status until ready, while cases send raw
 * cycles where the order itself is under test. A wrong step does not throw: it adds a text to the
 * device's violations list, which is why many cases end by counting that list. Faults and busy
 * times are set in a configuration before the device is built. Two stream buffers take the place
 * of dump files of a whole device.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "nand/nand_device.h"

namespace {

using nand::Device;
using nand::Geometry;

// Drives one device cycle by cycle as the FPGA would.
struct Driver {
  // Held by reference, so the device must outlive its driver. It is open to the cases, which mix
  // raw cycles with the helpers below.
  Device& d;
  // Powers the device on, so a case need not do it before the first command.
  explicit Driver(Device& dev) : d(dev) { d.powerOn(); }

  // Sends the five address cycles of a read or program: two column bytes, then three row bytes,
  // low byte first. Column 2100 (0x834) and row 323 (0x143) go out as 34, 08, 43, 01, 00. Values
  // are not checked here, so a case can send one that is out of range.
  void addr5(uint32_t column, uint32_t row) {
    const uint8_t c[5] = {uint8_t(column), uint8_t(column >> 8), uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16)};
    for (uint8_t b : c) d.address(b);
  }
  // Status polls until ready; returns the polls taken (0 = never ready).
  int poll(int budget = 1000) {
    // One 0x70 is enough: from then on each data-out is a fresh status byte, and so one poll. The
    // device is left in status mode, which is why a read has to send 0x00 before it takes data.
    d.command(0x70);
    // Counts from 1, so a device that is ready at the first look returns 1 and 0 stays free to
    // mean that the budget ran out.
    for (int n = 1; n <= budget; ++n)
      if (d.dataOut() & 0x40) return n;
    return 0;
  }
  // Sends 0x70 again, so it works whatever the device was putting out before. In the result 0x40
  // is ready, 0x01 is fail, and 0x80 drops to 0 under write protection.
  uint8_t status() {
    d.command(0x70);
    return d.dataOut();
  }
  // Loads the page with 0x00, address and 0x30, waits, then takes n bytes from the given column
  // on. The result of the wait is not passed on, so a case about a stuck device has to poll by
  // itself.
  std::vector<uint8_t> read(uint32_t row, uint32_t column = 0, size_t n = Geometry::kPageBytes) {
    d.command(0x00);
    addr5(column, row);
    d.command(0x30);
    poll();
    // Without this second 0x00 the polling above would leave the device in status mode, and the
    // bytes below would be status bytes instead of page data.
    d.command(0x00);
    std::vector<uint8_t> out(n);
    d.dataOutBytes(out.data(), n);
    return out;
  }
  // Loads the page register from the given column on and writes it with 0x10. Bytes of the page
  // that are not loaded stay as they were. The fail bit is in the returned status; nothing is
  // asserted here.
  uint8_t program(uint32_t row, const std::vector<uint8_t>& data, uint32_t column = 0) {
    d.command(0x80);
    addr5(column, row);
    d.dataInBytes(data.data(), data.size());
    d.command(0x10);
    poll();
    return status();
  }
  // An erase takes only the three row cycles, with no column. The row is the first page of the
  // block: with 64 pages a block, block 9 is row 576 (0x240), sent as 40, 02, 00.
  uint8_t erase(uint32_t block) {
    uint32_t row = block * Geometry::kPagesPerBlock;
    d.command(0x60);
    d.address(uint8_t(row));
    d.address(uint8_t(row >> 8));
    d.address(uint8_t(row >> 16));
    d.command(0xD0);
    // A far larger budget than the default of 1000 polls, so that a long busy time of an erase
    // still ends within it.
    poll(1000000);
    return status();
  }
};

// Bytes that step by 7 modulo 256. As 7 is odd, 256 neighbouring bytes all differ, so data that
// lands a few columns off is noticed. A seed of 2 gives 2, 9, 16, 23.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

TEST(NandDevice, IdBytesAdvanceWithEachRead) {
  nand::Config cfg;
  cfg.extraId = {0x10, 0x95, 0x54};
  Device dev(cfg);
  Driver drv(dev);
  dev.command(0x90);
  dev.address(0x00);
  // One more byte than the five the ID has here: two from the default configuration and three from
  // extraId. The sixth must read 0x00.
  std::vector<uint8_t> id(6);
  dev.dataOutBytes(id.data(), id.size());
  EXPECT_EQ(id, (std::vector<uint8_t>{0xEC, 0xDC, 0x10, 0x95, 0x54, 0x00}));
  EXPECT_TRUE(dev.violations().empty());
}

TEST(NandDevice, ProgramIsAndAndEraseGoesToFF) {
  Device dev;
  Driver drv(dev);
  const uint32_t row = Geometry::row(5, 3);
  EXPECT_EQ(drv.read(row), std::vector<uint8_t>(Geometry::kPageBytes, 0xFF));
  // Programming can only clear bits: 0xF0 AND 0x3C is 0x30, which the read after both programs
  // must show.
  std::vector<uint8_t> a(Geometry::kPageBytes, 0xF0), b(Geometry::kPageBytes, 0x3C);
  EXPECT_EQ(drv.program(row, a), 0xE0);
  EXPECT_EQ(drv.program(row, b), 0xE0);
  EXPECT_EQ(drv.read(row), std::vector<uint8_t>(Geometry::kPageBytes, 0x30));
  // The page was programmed twice but counts once; the erase below takes it out of the count
  // again.
  EXPECT_EQ(dev.programmedPages(), 1u);
  EXPECT_EQ(drv.erase(5), 0xE0);
  EXPECT_EQ(drv.read(row), std::vector<uint8_t>(Geometry::kPageBytes, 0xFF));
  EXPECT_EQ(dev.programmedPages(), 0u);
  EXPECT_TRUE(dev.violations().empty());
}

TEST(NandDevice, PartialPageProgramsKeepTheRestErased) {
  Device dev;
  Driver drv(dev);
  const uint32_t row = Geometry::row(1, 0);
  // Fills columns 100 to 115; the next program fills 2048 to 2055 of the same page. The loop below
  // expects 0xFF everywhere else, so the second program must not disturb the first.
  drv.program(row, pattern(16, 1), 100);
  drv.program(row, pattern(8, 9), 2048);
  auto page = drv.read(row);
  for (uint32_t i = 0; i < Geometry::kPageBytes; ++i) {
    uint8_t want = 0xFF;
    if (i >= 100 && i < 116) want = pattern(16, 1)[i - 100];
    if (i >= 2048 && i < 2056) want = pattern(8, 9)[i - 2048];
    // An assertion that stops at the first wrong byte, since a shifted page would otherwise report
    // up to 2112 failures.
    ASSERT_EQ(page[i], want) << i;
  }
  // A second set-up restarts the page register: only the last load is written.
  const uint32_t row2 = Geometry::row(1, 1);
  dev.command(0x80);
  drv.addr5(0, row2);
  dev.dataInBytes(pattern(4, 1).data(), 4);
  // No 0x10 came in between, so the four bytes loaded at column 0 must be dropped. Column 0 then
  // stays 0xFF, while column 10 holds 2, the first byte of the second load.
  dev.command(0x80);
  drv.addr5(10, row2);
  dev.dataInBytes(pattern(4, 2).data(), 4);
  dev.command(0x10);
  drv.poll();
  page = drv.read(row2);
  EXPECT_EQ(page[0], 0xFF);
  EXPECT_EQ(page[10], pattern(4, 2)[0]);
}

TEST(NandDevice, ReadOutputResumesAfterStatusWithoutReload) {
  Device dev;
  Driver drv(dev);
  drv.program(7, pattern(Geometry::kPageBytes, 3));
  dev.command(0x00);
  drv.addr5(2, 7);
  dev.command(0x30);
  drv.poll();
  dev.command(0x00);
  // Seed 3 at column 2 gives 3 + 2 * 7 = 17. The next data byte must be 24 from column 3, although
  // a status byte is read in between: status reads do not move the column.
  EXPECT_EQ(dev.dataOut(), pattern(Geometry::kPageBytes, 3)[2]);
  dev.command(0x70);
  dev.dataOut();
  dev.command(0x00);
  EXPECT_EQ(dev.dataOut(), pattern(Geometry::kPageBytes, 3)[3]);
  // Status reads after the load has finished stay status reads.
  dev.command(0x00);
  drv.addr5(5, 7);
  dev.command(0x30);
  drv.poll();
  // Thirty status reads, then a bare 0x00 must still give column 5 as the first data byte.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(dev.dataOut(), 0xE0);
  dev.command(0x00);
  EXPECT_EQ(dev.dataOut(), pattern(Geometry::kPageBytes, 3)[5]);
  // 0x00 + address without 0x30, then status: accepted, nothing loaded.
  dev.command(0x00);
  drv.addr5(0, 0);
  dev.command(0x70);
  EXPECT_EQ(dev.dataOut(), 0xE0);
  // The text after the check is evaluated only when the check fails, so element 0 is not touched
  // while the list is empty.
  EXPECT_TRUE(dev.violations().empty()) << dev.violations()[0];
}

TEST(NandDevice, BusyLastsItsPollsAndAHostDelayEndsIt) {
  nand::Config cfg;
  // Busy times are counted in status polls. The first value is for a read and the last for a
  // reset, as the polls below show: the fifth and the third poll are the first to find the device
  // ready.
  cfg.busy = {5, 7, 9, 3};
  Device dev(cfg);
  Driver drv(dev);
  drv.poll();  // power-on reset state: ready
  dev.command(0xFF);
  EXPECT_EQ(drv.poll(), 3);
  dev.command(0x00);
  drv.addr5(0, 0);
  dev.command(0x30);
  EXPECT_EQ(drv.poll(), 5);
  dev.command(0x60);
  dev.address(0);
  dev.address(0);
  dev.address(0);
  dev.command(0xD0);
  EXPECT_TRUE(dev.busy());
  dev.command(0x80);  // refused while busy
  EXPECT_EQ(dev.violations().size(), 1u);
  // Time passing on the host ends the busy period at once, without any polls being spent on it.
  dev.hostDelay();
  EXPECT_FALSE(dev.busy());
  EXPECT_EQ(drv.status(), 0xE0);
}

TEST(NandDevice, StuckBusyPerOperationKind) {
  nand::Config cfg;
  // A mask with one bit for each kind of operation. Only programs hang here, so the erase and the
  // read below must still finish.
  cfg.faults.stuckBusy = nand::bit(nand::OpKind::Program);
  Device dev(cfg);
  Driver drv(dev);
  EXPECT_GT(drv.erase(0) & 0x40, 0);
  drv.read(0);
  dev.command(0x80);
  drv.addr5(0, 0);
  dev.command(0x10);
  EXPECT_EQ(drv.poll(5000), 0);
  // The delay that ends an ordinary busy period must not end a stuck one, and waiting has to give
  // up with false instead of looping for good.
  dev.hostDelay();
  EXPECT_TRUE(dev.busy());
  EXPECT_FALSE(dev.waitReady(1000000));
  dev.command(0xFF);  // a reset aborts it
  EXPECT_GT(drv.poll(), 0);
}

TEST(NandDevice, FailStatusFromFaultsPersistsUntilTheNextOperation) {
  nand::Config cfg;
  // Block, page, and whether part of the data is still written. Page 5 fails and stays blank. Page
  // 6 fails half done: its first byte is stored and its last one is still 0xFF.
  cfg.faults.programFail = {{2, 5, false}, {2, 6, true}};
  cfg.faults.eraseFail = {9};
  Device dev(cfg);
  Driver drv(dev);
  auto data = pattern(Geometry::kPageBytes, 0x11);
  EXPECT_EQ(drv.program(Geometry::row(2, 5), data), 0xE1);
  // Reading the status does not clear the fail bit; the next good program or a reset does.
  EXPECT_EQ(drv.status(), 0xE1);
  EXPECT_FALSE(dev.pageProgrammed(Geometry::row(2, 5)));
  EXPECT_EQ(drv.program(Geometry::row(2, 6), data), 0xE1);
  auto half = drv.read(Geometry::row(2, 6));
  EXPECT_EQ(half[0], data[0]);
  EXPECT_EQ(half[Geometry::kPageBytes - 1], 0xFF);
  EXPECT_EQ(drv.program(Geometry::row(2, 7), data), 0xE0);
  EXPECT_EQ(drv.erase(9), 0xE1);
  dev.command(0xFF);
  drv.poll();
  EXPECT_EQ(drv.status(), 0xE0);
}

TEST(NandDevice, FactoryAndGrownBadBlocks) {
  struct Case {
    bool clears;
    uint8_t eraseStatus;
    uint8_t markAfterErase;
  };
  // First case: the erase of a factory bad block fails and its mark stays. Second case: the erase
  // passes and wipes the mark, so the block looks good afterwards.
  for (Case c : {Case{false, 0xE1, 0x00}, Case{true, 0xE0, 0xFF}}) {
    nand::Config cfg;
    cfg.faults.factoryBad = {3};
    cfg.faults.grownBad = {8};
    // One bit for each page that carries the mark: 0x3 marks pages 0 and 1, so page 2 must read
    // 0xFF at the same column.
    cfg.badMarkPages = 0x3;
    cfg.eraseClearsFactoryMark = c.clears;
    Device dev(cfg);
    Driver drv(dev);
    EXPECT_EQ(drv.read(Geometry::row(3, 0))[2048], 0x00);
    EXPECT_EQ(drv.read(Geometry::row(3, 1))[2048], 0x00);
    EXPECT_EQ(drv.read(Geometry::row(3, 2))[2048], 0xFF);
    EXPECT_EQ(drv.erase(3), c.eraseStatus);
    EXPECT_EQ(drv.read(Geometry::row(3, 0))[2048], c.markAfterErase);
    // A grown bad block looks good until it is used; the mark shows only after the erase below.
    EXPECT_EQ(drv.read(Geometry::row(8, 0))[2048], 0xFF);
    drv.erase(8);
    EXPECT_EQ(drv.read(Geometry::row(8, 0))[2048], 0x00);
  }
}

TEST(NandDevice, BitFlipsTransientOrStored) {
  nand::Config cfg;
  // Block, page, column, the bits to flip, and whether the flip is stored. On an erased page 0x81
  // turns 0xFF into 0x7E for one read only, while 0x02 in the last column gives 0xFD on every read
  // here.
  cfg.faults.bitFlips = {{4, 1, 10, 0x81, false}, {4, 2, 2111, 0x02, true}};
  Device dev(cfg);
  Driver drv(dev);
  EXPECT_EQ(drv.read(Geometry::row(4, 1))[10], 0x7E);
  EXPECT_EQ(drv.read(Geometry::row(4, 1))[10], 0xFF);
  EXPECT_EQ(drv.read(Geometry::row(4, 2))[2111], 0xFD);
  EXPECT_EQ(drv.read(Geometry::row(4, 2))[2111], 0xFD);
}

TEST(NandDevice, WriteProtectBlocksProgramAndErase) {
  for (bool pinLow : {true, false}) {
    nand::Config cfg;
    cfg.faults.writeProtected = !pinLow;
    Device dev(cfg);
    Driver drv(dev);
    dev.setWriteProtect(pinLow);
    // 0x60 is ready with the fail bit clear, so a refused program shows only in the missing 0x80.
    // Protection by the pin and by the fault setting must look alike.
    EXPECT_EQ(drv.program(0, pattern(16, 1)), 0x60);
    EXPECT_EQ(drv.erase(0), 0x60);
    EXPECT_FALSE(dev.pageProgrammed(0));
    EXPECT_EQ(dev.violations().size(), 2u);
  }
}

TEST(NandDevice, ProtocolViolationsAreLoggedAndIgnored) {
  struct Case {
    const char* name;
    void (*run)(Driver&);
  };
  const Case cases[] = {
      {"four cycles before 0x30",
       [](Driver& v) {
         v.d.command(0x00);
         for (int i = 0; i < 4; ++i) v.d.address(0);
         v.d.command(0x30);
       }},
      {"column beyond the page",
       [](Driver& v) {
         v.d.command(0x00);
         // Columns run from 0 to 2111, so 2112 is the first one outside. Likewise the row count
         // used in the next case is the first row outside.
         v.addr5(2112, 0);
         v.d.command(0x30);
       }},
      {"row beyond the device",
       [](Driver& v) {
         v.d.command(0x80);
         v.addr5(0, Geometry::kRows);
         v.d.command(0x10);
       }},
      {"data-in outside 0x80", [](Driver& v) { v.d.dataIn(0x12); }},
      {"0x10 alone", [](Driver& v) { v.d.command(0x10); }},
      {"0xD0 alone", [](Driver& v) { v.d.command(0xD0); }},
      {"0x30 alone", [](Driver& v) { v.d.command(0x30); }},
      {"erase with five cycles",
       [](Driver& v) {
         v.d.command(0x60);
         v.addr5(0, 0);
         v.d.command(0xD0);
       }},
      {"read beyond the page end", [](Driver& v) { v.read(0, 2100, 20); }},
      {"address outside a command", [](Driver& v) { v.d.address(0); }},
  };
  for (const Case& c : cases) {
    // A new device for each case, so that the counts start from nothing. Exactly one violation is
    // allowed: the confirming command after a bad address must not be logged as a second one.
    Device dev;
    Driver drv(dev);
    c.run(drv);
    EXPECT_EQ(dev.violations().size(), 1u) << c.name;
    EXPECT_EQ(dev.programmedPages(), 0u) << c.name;
    EXPECT_FALSE(dev.busy()) << c.name;
  }
}

TEST(NandDevice, NopLimitPerPage) {
  nand::Config cfg;
  cfg.nopLimit = 2;
  Device dev(cfg);
  Driver drv(dev);
  // Uses up the two programs allowed, at columns 0 to 3 and 4 to 7. A third is logged even though
  // it goes to untouched columns. Erasing block 0 starts the count again, so the last program adds
  // nothing to the list.
  for (int i = 0; i < 2; ++i) drv.program(1, pattern(4, uint8_t(i)), uint32_t(4 * i));
  EXPECT_TRUE(dev.violations().empty());
  drv.program(1, pattern(4, 9), 64);
  EXPECT_EQ(dev.violations().size(), 1u);
  drv.erase(0);
  drv.program(1, pattern(4, 9), 64);
  EXPECT_EQ(dev.violations().size(), 1u);
}

TEST(NandDevice, PowerCycleKeepsContentsAndResetsState) {
  nand::Config cfg;
  cfg.faults.programFail = {{0, 0, false}};
  Device dev(cfg);
  Driver drv(dev);
  // The good page goes first, so that the failed program is the last operation and its fail bit is
  // there for the power cycle to clear.
  drv.program(1, pattern(32, 5));
  drv.program(0, pattern(32, 5));
  EXPECT_EQ(drv.status() & 1, 1);
  dev.powerOff();
  dev.powerOn();
  EXPECT_EQ(drv.status(), 0xE0);
  EXPECT_EQ(drv.read(1, 0, 32), pattern(32, 5));
}

TEST(NandDevice, StorageIsSparse) {
  Device dev;
  Driver drv(dev);
  const size_t blank = dev.storageBytes();
  EXPECT_LT(blank, 4u << 20);
  const uint32_t pages = 2048;
  auto data = pattern(Geometry::kPageBytes, 1);
  for (uint32_t r = 0; r < pages; ++r) drv.program(r, data);
  const double programmed = double(pages) * Geometry::kPageBytes;
  // 2048 pages of 2112 bytes are 4,325,376 bytes, so at most about 4.76 million may be added,
  // bookkeeping included.
  EXPECT_LE(double(dev.storageBytes() - blank), 1.1 * programmed);
  for (uint32_t b = 0; b < pages / Geometry::kPagesPerBlock; ++b) drv.erase(b);
  EXPECT_EQ(dev.programmedPages(), 0u);
  // Erased pages are reused, not added to.
  const size_t afterErase = dev.storageBytes();
  // Goes down from the last row, so these are other blocks than the ones just erased. Their
  // storage has to come from the pages given back.
  for (uint32_t r = 0; r < pages; ++r) drv.program(Geometry::kRows - 1 - r, data);
  EXPECT_EQ(dev.storageBytes(), afterErase);
}

// Devices of one programmer share one store: the same whole page on two
// sockets is held once, and what one socket does to it later (a mark, a
// second program, an erase) leaves the other socket's page as it was.
TEST(NandDevice, SocketsShareEqualPagesAndCopyThemBeforeAChange) {
  auto store = std::make_shared<nand::PageStore>(Geometry::kPageBytes);
  nand::Config marked;
  marked.faults.grownBad = {3};
  Device a(nand::Config(), store), b(marked, store);
  Driver da(a), db(b);
  const auto data = pattern(Geometry::kPageBytes, 9);
  for (uint32_t pg = 0; pg < 4; ++pg) {
    ASSERT_EQ(da.program(Geometry::row(3, pg), data) & 1, 0);
    ASSERT_EQ(db.program(Geometry::row(7, pg), data) & 1, 0);
  }
  EXPECT_EQ(store->slotsInUse(), 1u) << "eight equal pages, held once";
  // b's block 7 is another block; its grown mark goes on b's block 3 only.
  ASSERT_EQ(db.program(Geometry::row(3, 0), data) & 1, 0);
  EXPECT_EQ(db.read(Geometry::row(3, 0))[Geometry::kMainBytes], 0x00);
  EXPECT_EQ(da.read(Geometry::row(3, 0)), data);
  // A second program ANDs into b's copy only.
  ASSERT_EQ(db.program(Geometry::row(7, 1), std::vector<uint8_t>(16, 0x00)) & 1, 0);
  std::vector<uint8_t> anded = data;
  std::fill(anded.begin(), anded.begin() + 16, 0x00);
  EXPECT_EQ(db.read(Geometry::row(7, 1)), anded);
  EXPECT_EQ(db.read(Geometry::row(7, 2)), data);
  for (uint32_t pg = 0; pg < 4; ++pg) EXPECT_EQ(da.read(Geometry::row(3, pg)), data) << pg;
  // Erasing a's block leaves b's pages; erasing both frees the store.
  ASSERT_EQ(da.erase(3) & 1, 0);
  EXPECT_EQ(da.read(Geometry::row(3, 0)), std::vector<uint8_t>(Geometry::kPageBytes, 0xFF));
  EXPECT_EQ(db.read(Geometry::row(7, 3)), data);
  ASSERT_EQ(db.erase(7) & 1, 0);
  ASSERT_EQ(db.erase(3) & 1, 0);
  EXPECT_EQ(store->slotsInUse(), 0u);
}

// Counts what is written and keeps the bytes at a few offsets.
struct ProbeSink : std::streambuf {
  std::vector<size_t> at;
  std::vector<uint8_t> seen;
  size_t total = 0;
  // The offsets are moved into the first member before the second is sized from it. This relies on
  // the order in which the members are declared.
  explicit ProbeSink(std::vector<size_t> offsets) : at(std::move(offsets)), seen(at.size(), 0) {}
  // Total is the position of the chunk's first byte. With 2112 bytes already written, offset 2117
  // is found at s[5]. Returning less than n would put the stream into a failed state.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (size_t k = 0; k < at.size(); ++k)
      if (at[k] >= total && at[k] < total + size_t(n)) seen[k] = uint8_t(s[at[k] - total]);
    total += size_t(n);
    return n;
  }
  int overflow(int c) override {
    char ch = char(c);
    xsputn(&ch, 1);
    return c;
  }
};

// A raw dump of a whole device: all 0xFF except one page filled with value.
struct DumpSource : std::streambuf {
  std::vector<char> page;
  uint32_t row = 0, special;
  char value;
  DumpSource(uint32_t specialRow, uint8_t v) : page(Geometry::kPageBytes), special(specialRow), value(char(v)) {}
  // Refills the buffer one page at a time, so a dump of the whole device needs the memory of a
  // single page.
  int underflow() override {
    if (row >= Geometry::kRows) return traits_type::eof();
    std::fill(page.begin(), page.end(), row == special ? value : char(0xFF));
    ++row;
    setg(page.data(), page.data(), page.data() + page.size());
    // The conversion matters: a plain char of 0xFF can turn into -1, which is end of file, and the
    // dump would stop at its first erased page.
    return traits_type::to_int_type(page[0]);
  }
};

// The entry bytes open the OTP area until a reset; there reads and programs
// reach the OTP rows and leave the array alone.
TEST(NandDevice, OtpModeEnteredByItsCommandBytes) {
  nand::Config cfg;
  cfg.otp.entry = {0x29, 0x17, 0x04, 0x19};
  // Rows 0 to 29 exist, so the read of row 30 (0x1E) further down is the first one outside the
  // area.
  cfg.otp.rows = 30;
  cfg.faults.otpProgramFail = {7};
  Device dev(cfg);
  Driver drv(dev);
  const auto data = pattern(Geometry::kPageBytes, 3);
  auto enter = [&] {
    for (uint8_t c : cfg.otp.entry) dev.command(c);
  };

  enter();
  EXPECT_TRUE(dev.otpMode());
  EXPECT_EQ(drv.program(5, data) & 0x01, 0);
  EXPECT_EQ(drv.read(5), data);
  EXPECT_EQ(drv.program(7, data) & 0x01, 1);
  uint8_t page[Geometry::kPageBytes];
  dev.readOtpPage(7, page);
  EXPECT_EQ(page[0], 0xFF);
  drv.erase(0);
  dev.command(0x00);
  drv.addr5(0, 30);
  dev.command(0x30);
  dev.command(0xFF);
  drv.poll();
  EXPECT_FALSE(dev.otpMode());
  // Pages programmed in the OTP area do not count as pages of the array, and row 5 of the array
  // stays blank although OTP row 5 holds data.
  EXPECT_EQ(dev.programmedPages(), 0u);
  EXPECT_EQ(drv.read(5), std::vector<uint8_t>(Geometry::kPageBytes, 0xFF));
  dev.readOtpPage(5, page);
  EXPECT_EQ(std::vector<uint8_t>(page, page + Geometry::kPageBytes), data);
  const std::vector<std::string> expected = {"erase in OTP mode", "row 0x1E beyond the OTP area"};
  EXPECT_EQ(dev.violations(), expected);

  // A broken sequence does not open the area; it can start over at once.
  dev.clearViolations();
  dev.command(0x29);
  dev.command(0x17);
  // This byte breaks the first sequence and is at the same time the first byte of the next one, so
  // three more bytes are enough to open the area.
  dev.command(0x29);
  dev.command(0x17);
  dev.command(0x04);
  dev.command(0x19);
  EXPECT_TRUE(dev.otpMode());
  dev.powerOff();
  dev.powerOn();
  EXPECT_FALSE(dev.otpMode());
  dev.command(0x29);
  dev.command(0x00);
  EXPECT_FALSE(dev.otpMode());
  EXPECT_TRUE(dev.violations().empty());

  // Without an OTP area the bytes are unknown commands.
  Device plain;
  Driver p(plain);
  plain.command(0x29);
  EXPECT_FALSE(plain.otpMode());
  EXPECT_EQ(plain.violations().size(), 1u);
}

// An address whose column lies past the page: the data of the program or
// read falls outside the page register, and nothing beyond it is touched.
TEST(NandDevice, ColumnPastThePageTakesAndGivesNoData) {
  Device d;
  Driver drv(d);
  // Longer than a whole page of 2112 bytes, so a load that ignored the column would run over the
  // end of the page register.
  const std::vector<uint8_t> data(4320, 0x5A);
  for (bool borrowed : {false, true}) {
    SCOPED_TRACE(borrowed ? "borrowed" : "copied");
    d.command(0x80);
    drv.addr5(4096, Geometry::row(2, 0));
    if (borrowed) {
      d.dataInBorrowed(data.data(), data.size());
    } else {
      d.dataInBytes(data.data(), data.size());
    }
    d.command(0x10);
    drv.poll();
    d.settle();
    EXPECT_EQ(d.pageData(Geometry::row(2, 0)), nullptr) << "nothing programmed";
  }
  d.command(0x00);
  drv.addr5(4096, Geometry::row(2, 0));
  d.command(0x30);
  drv.poll();
  d.command(0x00);
  EXPECT_EQ(d.dataOutSpan(4), nullptr);
  // Starts as zeros, so the 0xFF bytes expected below must have been written by the device.
  std::vector<uint8_t> out(8, 0);
  d.dataOutBytes(out.data(), out.size());
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0xFF));
  EXPECT_EQ(d.dataOut(), 0xFF);
  ASSERT_FALSE(d.violations().empty());
  EXPECT_EQ(d.violations().front(), "column 4096 beyond the page");
}

TEST(NandDevice, SaveLoadAndRawDump) {
  nand::Config cfg;
  cfg.faults.factoryBad = {1};
  Device a(cfg);
  Driver drv(a);
  drv.program(Geometry::row(7, 63), pattern(Geometry::kPageBytes, 2));
  drv.program(Geometry::row(0, 0), pattern(100, 4), 500);

  std::stringstream saved;
  a.save(saved);
  Device b;
  ASSERT_TRUE(b.load(saved));
  EXPECT_EQ(b.programmedPages(), a.programmedPages());
  // The form before the geometry was named whole (no pages a block, no bus
  // width) still loads.
  std::string older = saved.str();
  older[7] = '1';
  // The eight bytes of the signature and three words of four bytes come first, so offset 20 is
  // where the two newer words start.
  older.erase(20, 8);
  std::stringstream olderIn(older);
  Device c0;
  ASSERT_TRUE(c0.load(olderIn));
  EXPECT_EQ(c0.programmedPages(), a.programmedPages());
  // One full page, one partly programmed, one with a factory mark, and one that was not touched.
  for (uint32_t row : {Geometry::row(7, 63), Geometry::row(0, 0), Geometry::row(1, 0), Geometry::row(9, 9)}) {
    std::vector<uint8_t> pa(Geometry::kPageBytes), pb(Geometry::kPageBytes);
    a.readPage(row, pa.data());
    b.readPage(row, pb.data());
    EXPECT_EQ(pa, pb) << row;
  }

  // A raw dump is 553 MB: check it through a sink that keeps a few offsets.
  const size_t at = size_t(Geometry::row(7, 63)) * Geometry::kPageBytes;
  const size_t mark = size_t(Geometry::row(1, 0)) * Geometry::kPageBytes + 2048;
  // Column 5 of the programmed page, the bad-block mark, and the last byte of the page before,
  // which is still erased.
  ProbeSink sink({at + 5, mark, at - 1});
  std::ostream raw(&sink);
  a.dump(raw);
  EXPECT_EQ(sink.total, size_t(Geometry::kRows) * Geometry::kPageBytes);
  EXPECT_EQ(sink.seen[0], pattern(Geometry::kPageBytes, 2)[5]);
  EXPECT_EQ(sink.seen[1], 0x00);
  EXPECT_EQ(sink.seen[2], 0xFF);

  // A dump of erased pages with one programmed page reads back sparse.
  DumpSource src(Geometry::row(3, 3), 0x5A);
  std::istream in(&src);
  Device c;
  ASSERT_TRUE(c.loadDump(in));
  EXPECT_EQ(c.programmedPages(), 1u);
  ASSERT_NE(c.pageData(Geometry::row(3, 3)), nullptr);
  EXPECT_EQ(c.pageData(Geometry::row(3, 3))[2111], 0x5A);

  std::stringstream junk("not a device");
  Device d;
  EXPECT_FALSE(d.load(junk));
  // 5000 bytes are two pages and 776 bytes over. The load must fail and leave no page programmed.
  std::stringstream shortDump(std::string(5000, '\xFF'));
  EXPECT_FALSE(d.loadDump(shortDump));
  EXPECT_EQ(d.programmedPages(), 0u);
}

}  // namespace
