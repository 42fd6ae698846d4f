// The sockets' devices between jobs: the state directory, the raw dumps and
// the bad blocks a device carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "devices.h"
#include "error.h"
#include "run_binary.h"
#include "common/tempdir.h"

namespace nandjob {
namespace {

// Programs one page through the device's own bus side.
void programPage(nand::Device& d, uint32_t block, uint32_t page, const std::vector<uint8_t>& data) {
  // Shared by the tests that need page contents. It powers the device up itself, so callers can
  // use it on a freshly built programmer.
  d.powerOn();
  const uint32_t row = nand::Geometry::row(block, page);
  d.command(0x80);
  // Five address cycles: two column bytes, both zero so the data starts at byte 0, then the row,
  // low byte first. With 64 pages a block, block 7 page 3 is row 451 (0x1C3), sent as C3, 01, 00.
  for (uint8_t b : {uint8_t(0), uint8_t(0), uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16)}) d.address(b);
  d.dataInBytes(data.data(), data.size());
  d.command(0x10);
  // A failed ASSERT leaves only this helper, so the calling test runs on and its own checks of the
  // page then fail too.
  ASSERT_TRUE(d.waitReady(1000));
}

// Reads the stored page through a const device, without bus commands, so looking at the contents
// cannot change what the test goes on to save or compare.
std::vector<uint8_t> pageOf(const nand::Device& d, uint32_t block, uint32_t page) {
  std::vector<uint8_t> p(Geometry::kPageBytes);
  d.readPage(nand::Geometry::row(block, page), p.data());
  return p;
}

// Each test gets its own temporary directory and a job whose four sockets differ: array entry n is
// socket n + 1, so socket 2 has factory-bad block 10, socket 4 is empty, and sockets 1 and 3 are
// plain.
struct DevicesTest : ::testing::Test {
  TempDir dir;
  Job job = defaultJob();
  std::vector<uint8_t> data = std::vector<uint8_t>(Geometry::kPageBytes, 0x5A);
  DevicesTest() {
    // Drops whatever sockets the default job brings, so that only the two settings below differ
    // from a default socket.
    job.sockets = {};
    job.sockets[1].factoryBad = {10};
    job.sockets[3].present = false;
  }
};

TEST_F(DevicesTest, SocketTableBecomesTheDeviceConfiguration) {
  SocketSpec s;
  // The first two ID bytes become the maker and device IDs, and those after them go to the extra
  // ID bytes.
  s.id = {0xEC, 0xDA, 0x01};
  s.stuckBusy = {BusyKind::Erase, BusyKind::Read};
  s.programFail = {{5, 3, true}};
  s.bitFlips = {{8, 1, 5, 0x07, true}};
  // The sense is turned round on the way: a socket that is not present must come out with its
  // empty fault set.
  s.present = false;
  s.writeProtect = true;
  nand::Config c = deviceConfig(s);
  EXPECT_EQ(c.makerId, 0xEC);
  EXPECT_EQ(c.deviceId, 0xDA);
  EXPECT_EQ(c.extraId, std::vector<uint8_t>{0x01});
  EXPECT_EQ(c.faults.stuckBusy, nand::bit(nand::OpKind::Erase) | nand::bit(nand::OpKind::Read));
  ASSERT_EQ(c.faults.programFail.size(), 1u);
  EXPECT_TRUE(c.faults.programFail[0].partial);
  ASSERT_EQ(c.faults.bitFlips.size(), 1u);
  EXPECT_EQ(c.faults.bitFlips[0].mask, 0x07);
  EXPECT_TRUE(c.faults.empty);
  EXPECT_TRUE(c.faults.writeProtected);
  SocketSpec all;
  all.stuckBusy = {BusyKind::All};
  // All has to set the four low bits, not one bit of its own.
  EXPECT_EQ(deviceConfig(all).faults.stuckBusy, 0x0F);
  // Socket 1 is the FPGA's socket index 3 (mask bit 3).
  EXPECT_EQ(programmerConfig(job).sockets[2].faults.factoryBad, std::vector<uint32_t>{10});
}

// Blocks whose first page carries a mark at spare byte 0.
std::vector<uint32_t> factoryMarked(const nand::Device& dev) {
  std::vector<uint32_t> marked;
  for (uint32_t b = 0; b < dev.geometry().blocks; ++b) {
    // A page without stored data comes back as null and counts as unmarked; the check must come
    // before the index at mainBytes, the first spare byte.
    const uint8_t* page = dev.pageData(dev.geometry().pageRow(b, 0));
    if (page && page[dev.geometry().mainBytes] != 0xFF) marked.push_back(b);
  }
  return marked;
}

TEST_F(DevicesTest, StateKeepsContentsBetweenProgrammersAndDumpsHoldEveryPage) {
  {
    // The inner scope destroys this programmer before the files are looked at, so what the second
    // programmer shows of page 3 can only have come from the state directory.
    fpga::Programmer p(programmerConfig(job));
    programPage(p.socket(socketIndex(1)), 7, 3, data);
    EXPECT_EQ(factoryMarked(p.socket(socketIndex(2))), std::vector<uint32_t>{10});
    EXPECT_TRUE(factoryMarked(p.socket(socketIndex(1))).empty());
    Outputs out;
    saveState(p, job, dir.path() + "/state", out);
    writeDumps(p, job, dir.path() + "/dump", out);
    // Saving and dumping both hand their files to the same Outputs, and the checks on the
    // directory wait until it has been committed.
    out.commit();
  }
  EXPECT_TRUE(std::filesystem::exists(stateFile(dir.path() + "/state", 1)));
  EXPECT_FALSE(std::filesystem::exists(stateFile(dir.path() + "/state", 4))) << "empty socket";
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/dump/socket4.bin"));
  EXPECT_EQ(std::filesystem::file_size(dir.path() + "/dump/socket1.bin"), Geometry::kDeviceBytes);
  {
    std::ifstream d(dir.path() + "/dump/socket1.bin", std::ios::binary);
    std::vector<uint8_t> page(Geometry::kPageBytes);
    // The dump is laid out by row, with spare bytes included: row 451 times 2112 bytes starts at
    // byte 952512. The cast comes first so that the product is computed in the stream's offset
    // type.
    d.seekg(std::streamoff(nand::Geometry::row(7, 3)) * Geometry::kPageBytes);
    d.read(reinterpret_cast<char*>(page.data()), std::streamsize(page.size()));
    EXPECT_EQ(page, data);
    // The stream now stands at block 7 page 4, which was never programmed, so the dump must fill
    // it with 0xFF and not skip it.
    d.read(reinterpret_cast<char*>(page.data()), std::streamsize(page.size()));
    EXPECT_EQ(page, std::vector<uint8_t>(Geometry::kPageBytes, 0xFF));
  }
  fpga::Programmer q(programmerConfig(job));
  loadState(q, job, dir.path() + "/state");
  EXPECT_EQ(pageOf(q.socket(socketIndex(1)), 7, 3), data);
  EXPECT_EQ(factoryMarked(q.socket(socketIndex(2))), std::vector<uint32_t>{10});
}

TEST_F(DevicesTest, StateThatIsNotASavedDeviceIsRefused) {
  std::filesystem::create_directory(dir.path() + "/state");
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // loadState opens the file.
  std::ofstream(stateFile(dir.path() + "/state", 2)) << "not a device";
  fpga::Programmer p(programmerConfig(job));
  // Caught by hand because both the exit status and the message matter; ADD_FAILURE covers the
  // case where nothing is thrown.
  try {
    loadState(p, job, dir.path() + "/state");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.status(), kExitUsage);
    EXPECT_NE(std::string(e.what()).find("socket2.nand is not a saved device"), std::string::npos) << e.what();
  }
}

// A page's bytes in a saved device may be changed by hand: the file keeps
// the length its header gives, and the device loads with the change.
TEST_F(DevicesTest, PageBytesOfASavedDeviceStayEditable) {
  const std::string state = dir.path() + "/state";
  {
    fpga::Programmer p(programmerConfig(job));
    programPage(p.socket(socketIndex(1)), 7, 3, data);
    Outputs out;
    saveState(p, job, state, out);
    out.commit();
  }
  // Socket 1's file: the header, then its one page (row, count, bytes).
  const std::string file = stateFile(state, 1);
  // Only the programmed page is stored, not the whole device. This is an ASSERT because the offset
  // used for the edit below relies on this layout.
  ASSERT_EQ(std::filesystem::file_size(file), kStateHeaderBytes + kStatePageHeadBytes + Geometry::kPageBytes);
  {
    // Opening for both reading and writing keeps the existing contents; an output-only stream
    // would truncate the file.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kStateHeaderBytes + kStatePageHeadBytes + 100);
    f.put(char(0x11));
  }
  fpga::Programmer q(programmerConfig(job));
  loadState(q, job, state);
  std::vector<uint8_t> edited = data;
  edited[100] = 0x11;
  EXPECT_EQ(pageOf(q.socket(socketIndex(1)), 7, 3), edited);
}

// Runs the real binary with the damage in socket 3, so a command that handled its sockets one by
// one could already have written something for socket 1.
TEST_F(DevicesTest, CorruptStateStopsTheCommandBeforeItWritesAnything) {
  const std::string state = dir.path() + "/state";
  std::filesystem::create_directory(state);
  std::ofstream(stateFile(state, 3)) << "garbage";
  BinaryRun r = runNandjob({"--state", state, "--dump", dir.path() + "/dump", "--json", dir.path() + "/r.json",
                            jobsDir() + "/pass.toml"},
                           dir.path());
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err.find("socket3.nand is not a saved device"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/dump"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/r.json"));
  // The state directory itself must stay as it was too: no file for socket 1 may appear next to
  // the bad one.
  EXPECT_FALSE(std::filesystem::exists(stateFile(state, 1)));
}

}  // namespace
}  // namespace nandjob
