// The OTP area, on a device record of the test's own (this build's device
// has none): three OTP sectors mapped onto host sectors 4096-4098, behind
// the array's 4096 sectors, in the OTP area of every socket's device.
#include <cstring>
#include <vector>

#include "device_record.h"
#include "engine_fixture.h"

namespace engine_test {
namespace {

// Runs program, verify, read and blank check of the OTP sectors through the algorithm's calls and
// compares the simulated sockets with a generated image. OtpRecords supplies the extended device
// record, OtpProgrammer gives the simulated devices the matching entry commands, and the OtpTest
// fixture joins the two and powers up. A test then lays a window over an image, runs an operation,
// and looks at the return value, the mismatch reports and the bytes the devices hold. Where fresh
// sockets are needed, a test repeats Build, Init and PowerUp in that order.
const std::vector<u8> kEntry = {0x29, 0x17, 0x04, 0x19};
constexpr u32 kFirstOtp = kDeviceSectors;

// A sector's length, its OTP page and its first column. The bus is 8 bits wide, so a word is one
// byte and the image helpers use words as a byte count.
struct OtpSectorDef {
  u32 words;
  u32 page;
  u32 column;
};
// The third sector is shorter than a page and starts at column 0x100, so it covers bytes 0x100 to
// 0x2FF of page 4 and a dropped column shows in the comparisons.
constexpr OtpSectorDef kOtp[] = {{2048, 2, 0}, {2048, 3, 0}, {512, 4, 0x100}};
constexpr u32 kOtpSectors = 3;
constexpr u32 kOtpBytes = 2048 + 2048 + 512;

// Reported address of word w of OTP sector i (device block 0).
constexpr u32 OtpAddress(u32 i, u32 w) { return kOtp[i].page + kOtp[i].column + w; }

// This build's record with the OTP area.
host::OtpArea Area() {
  host::OtpArea a;
  a.entry = kEntry;
  for (const OtpSectorDef& d : kOtp) a.sectors.push_back({0, d.page, d.column, d.words});
  return a;
}

struct OtpRecords : host::DeviceRecord {
  OtpRecords() : host::DeviceRecord(nand::Geometry(), 0, Area()) {}
};

fpga::ProgrammerConfig OtpProgrammer() {
  fpga::ProgrammerConfig c = StandardFpga();
  for (auto& s : c.sockets) {
    // Must equal entry_cmds in the record, because the algorithm sends that list and the simulated
    // device waits for this one. The pages in use, 2 to 4, lie below the 64 rows.
    s.otp.entry = kEntry;
    s.otp.rows = 64;
  }
  return c;
}

// A window over OTP host sectors [first, first + count) of the image
// bytes, which hold all three sectors.
ImagePageInfo Window(std::vector<u8>& bytes, u32 first, u32 count) {
  // first must not be below kFirstOtp, since the unsigned difference would wrap. For the third
  // sector the loop adds 2048 + 2048, so the window's data begins at image byte 4096.
  u32 skip = 0;
  for (u32 i = 0; i < first - kFirstOtp; ++i) skip += kOtp[i].words;
  ImagePageInfo w = {};
  w.beg_data_p = bytes.data() + skip;
  // Points at the last byte, not one past it, and stays at the end of the image even when count
  // covers fewer sectors. The window borrows the vector's storage, so the vector must not be
  // resized meanwhile.
  w.end_data_p = bytes.data() + bytes.size() - 1;
  w.first_sector = first;
  w.num_sectors = count;
  w.src_kind = ImagePageInfo::kSrcMemory;
  w.stream_offset = ImagePageInfo::kStreamOffsetFromWindow;
  return w;
}

std::vector<u8> Image() {
  std::vector<u8> v(kOtpBytes);
  // Gives 5, 18, 31 and so on, cut to a byte. As 13 is odd, 256 neighbouring bytes all differ, so
  // data shifted by a few bytes is noticed.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<u8>(i * 13 + 5);
  return v;
}

struct OtpTest : EngineTest {
  OtpRecords records;
  void SetUp() override {
    EngineTest::SetUp();
    // Replaces the usual records with the test's own. PowerUp comes last because it throws when
    // Initialize has not run.
    Build(OtpProgrammer(), [this] { return records.create(); });
    Init();
    ASSERT_EQ(alg().PowerUp(), 0);
  }
  // Bytes of OTP sector i as socket index k's device holds them.
  std::vector<u8> Held(int k, u32 i) {
    // Reads the page directly from the simulated device, not through ReadOTP, so a fault in the
    // algorithm's read path cannot hide one in its programming.
    std::vector<u8> page(nand::Geometry::kPageBytes);
    socket(k).readOtpPage(kOtp[i].page, page.data());
    return std::vector<u8>(page.begin() + kOtp[i].column, page.begin() + kOtp[i].column + kOtp[i].words);
  }
  static std::vector<u8> Part(const std::vector<u8>& image, u32 i) {
    u32 at = 0;
    for (u32 j = 0; j < i; ++j) at += kOtp[j].words;
    return std::vector<u8>(image.begin() + at, image.begin() + at + kOtp[i].words);
  }
  // Writes OTP bytes straight into socket k's device (as an earlier job
  // would have).
  void Dirty(int k, u32 i, u32 word, u8 value) {
    // Plays a one-byte page program on the device's bus: entry commands, 0x80, five address
    // cycles, the byte, then the confirm 0x10.
    nand::Device& d = socket(k);
    for (u8 c : kEntry) d.command(c);
    d.command(0x80);
    const u32 column = kOtp[i].column + word;
    // Column low, column high, then the row. Sector 2, word 7 has column 0x107 on page 4 and gives
    // 07 01 04 00 00.
    const u8 cycles[5] = {static_cast<u8>(column), static_cast<u8>(column >> 8), static_cast<u8>(kOtp[i].page), 0, 0};
    for (u8 b : cycles) d.address(b);
    d.dataIn(value);
    d.command(0x10);
    d.hostDelay();
    // The standard NAND reset, sent after the wait for the program, so that the next job does not
    // start inside this sequence.
    d.command(0xFF);
    d.hostDelay();
  }
};

TEST_F(OtpTest, ProgramVerifyAndReadTheSectorsOfTheWindow) {
  std::vector<u8> image = Image();
  ImagePageInfo w = Window(image, kFirstOtp, kOtpSectors);
  EXPECT_EQ(alg().ProgramOTP(w), 0);
  for (int k = 0; k < 4; ++k)
    for (u32 i = 0; i < kOtpSectors; ++i) EXPECT_EQ(Held(k, i), Part(image, i)) << "socket index " << k << " sector " << i;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(socket(k).programmedPages(), 0u) << "the array is untouched";

  EXPECT_EQ(alg().VerifyOTP(w), 0);
  EXPECT_TRUE(api().misCompares().empty());

  // Zero differs from the erased value 0xFF, so a byte that ReadOTP leaves alone can be told from
  // one read off an erased cell.
  std::vector<u8> out(kOtpBytes, 0x00);
  ImagePageInfo r = Window(out, kFirstOtp, kOtpSectors);
  // The difference is compared without tolerance: 50000 + 3 * 5000 = 65000, so another wait inside
  // ReadOTP would break the check.
  const u32 before = ose::clock_us();
  EXPECT_EQ(alg().ReadOTP(r), 0);
  // Only the first sector waits 50000 before its sequence; each waits 5 ms
  // after it.
  EXPECT_EQ(ose::clock_us() - before, 50000u + kOtpSectors * 5000u);
  EXPECT_EQ(out, image);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(socket(k).violations().empty()) << socket(k).violations().front();
}

// Only sectors inside the window and enabled in the host's program map are
// programmed, verified and read; the others keep what they hold.
TEST_F(OtpTest, SectorsOutsideTheWindowOrDisabledAreUntouched) {
  std::vector<u8> image = Image();
  // Sector 1 is inside the window but disabled, and sector 2 is enabled but outside it, so each
  // reason for skipping is tested by itself.
  api().SectorEnableSet(1, kFirstOtp + 1, false);
  ImagePageInfo w = Window(image, kFirstOtp, 2);
  EXPECT_EQ(alg().ProgramOTP(w), 0);
  const std::vector<u8> erased2048(2048, 0xFF), erased512(512, 0xFF);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Held(k, 0), Part(image, 0));
    EXPECT_EQ(Held(k, 1), erased2048);
    EXPECT_EQ(Held(k, 2), erased512);
  }
  // Sector 1 is erased and differs from the image, so a result without reports shows that verify
  // skips it too.
  EXPECT_EQ(alg().VerifyOTP(w), 0);
  EXPECT_TRUE(api().misCompares().empty());

  std::vector<u8> out(kOtpBytes, 0x00);
  ImagePageInfo r = Window(out, kFirstOtp, 2);
  EXPECT_EQ(alg().ReadOTP(r), 0);
  EXPECT_EQ(Part(out, 0), Part(image, 0));
  EXPECT_EQ(Part(out, 1), std::vector<u8>(2048, 0x00));
  EXPECT_EQ(Part(out, 2), std::vector<u8>(512, 0x00));

  // A window that starts at the last sector reaches only that one.
  ImagePageInfo last = Window(image, kFirstOtp + 2, 1);
  EXPECT_EQ(alg().ProgramOTP(last), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Held(k, 2), Part(image, 2));
}

struct BlankCase {
  bool enabled;
  bool forced;
  std::vector<int> dirty;  // socket indexes with a written word
  int result;
  size_t reports;
};

TEST_F(OtpTest, BlankCheckForcedAndNot) {
  // One dirty socket gives a report but still returns 0, because others remain. Four dirty sockets
  // share one report and return 3. A disabled sector is checked only when the setting forces it.
  const BlankCase cases[] = {
      {true, false, {}, 0, 0},
      {true, false, {kSocket2}, 0, 1},
      {false, false, {kSocket2}, 0, 0},
      {false, true, {kSocket2}, 0, 1},
      {true, false, {0, 1, 2, 3}, 3, 1},
  };
  for (const BlankCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " forced " << c.forced << " dirty "
                                    << c.dirty.size());
    // A new build per case brings erased devices and an empty report list, which the counts below
    // rely on.
    Build(OtpProgrammer(), [this] { return records.create(); });
    if (c.forced) api().setSetting("Force OTP Blank Check", 1);
    Init();
    ASSERT_EQ(alg().PowerUp(), 0);
    api().SectorEnableSet(1, kFirstOtp + 2, c.enabled);
    for (int k : c.dirty) Dirty(k, 2, 7, 0x5A);
    EXPECT_EQ(alg().BlankCheckOTP(), c.result);
    ASSERT_EQ(api().misCompares().size(), c.reports);
    if (c.reports) {
      const host::MisCompareReport& m = api().misCompares()[0];
      EXPECT_EQ(m.op, AlgorithmTypes::BLANKCHECK);
      u8 mask = 0;
      // Bit k stands for socket index k: index 2 alone gives 0x04 and all four give 0x0F.
      for (int k : c.dirty) mask |= static_cast<u8>(1u << k);
      EXPECT_EQ(m.mask, mask);
      EXPECT_EQ(m.address, OtpAddress(2, 7));
      // The report carries the expected word, not the 0x5A that was read, and the full 16 bits
      // although the bus has 8.
      EXPECT_EQ(m.data, 0xFFFF);
    }
  }
}

TEST_F(OtpTest, DifferingWordsAreReportedPerSocket) {
  std::vector<u8> image = Image();
  ImagePageInfo w = Window(image, kFirstOtp, kOtpSectors);
  ASSERT_EQ(alg().ProgramOTP(w), 0);
  std::vector<u8> other = image;
  // Byte 2058 is 10 * 13 + 5 = 135, or 0x87, so its inverse 0x78 is what verify expects and
  // reports.
  other[2048 + 10] = static_cast<u8>(~other[2048 + 10]);
  ImagePageInfo o = Window(other, kFirstOtp, kOtpSectors);
  EXPECT_EQ(alg().VerifyOTP(o), OP_VERIFY_FAIL);  // every socket differs: none left
  ASSERT_EQ(api().misCompares().size(), 1u);
  EXPECT_EQ(api().misCompares()[0].op, AlgorithmTypes::VERIFY);
  EXPECT_EQ(api().misCompares()[0].mask, 0x0F);
  EXPECT_EQ(api().misCompares()[0].address, OtpAddress(1, 10));
  EXPECT_EQ(api().misCompares()[0].data, other[2048 + 10]);

  Build(OtpProgrammer(), [this] { return records.create(); });
  Init();
  ASSERT_EQ(alg().PowerUp(), 0);
  ASSERT_EQ(alg().ProgramOTP(w), 0);
  // Programming can only clear bits, so 0x00 takes effect over the 0x2C that this word already
  // holds.
  Dirty(kSocket3, 2, 3, 0x00);
  EXPECT_EQ(alg().VerifyOTP(w), 0);
  ASSERT_EQ(api().misCompares().size(), 1u);
  EXPECT_EQ(api().misCompares()[0].mask, 1u << kSocket3);
  EXPECT_EQ(api().misCompares()[0].address, OtpAddress(2, 3));
}

// A failed OTP program shows in the device's status: it is reported, and
// with no socket left the program fails.
TEST_F(OtpTest, ProgramStatusIsChecked) {
  socket(kSocket4).faults().otpProgramFail = {kOtp[1].page};
  std::vector<u8> image = Image();
  ImagePageInfo w = Window(image, kFirstOtp, kOtpSectors);
  EXPECT_EQ(alg().ProgramOTP(w), 0);
  ASSERT_EQ(api().misCompares().size(), 1u);
  EXPECT_EQ(api().misCompares()[0].op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(api().misCompares()[0].mask, 1u << kSocket4);
  // Status covers the whole program operation, so the report names the sector's word 0 and not a
  // single failing word.
  EXPECT_EQ(api().misCompares()[0].address, OtpAddress(1, 0));
  EXPECT_EQ(api().misCompares()[0].data, 0xC0);

  Build(OtpProgrammer(), [this] { return records.create(); });
  Init();
  ASSERT_EQ(alg().PowerUp(), 0);
  for (int k = 0; k < 4; ++k) socket(k).faults().otpProgramFail = {kOtp[0].page};
  EXPECT_EQ(alg().ProgramOTP(w), OP_PROGRAM_FAIL);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Held(k, 1), std::vector<u8>(2048, 0xFF)) << "the run ends at once";
}

// The image position of a sector must lie inside the window's bytes.
TEST_F(OtpTest, SectorBeyondTheWindowBytesIsAnError) {
  std::vector<u8> image = Image();
  ImagePageInfo w = Window(image, kFirstOtp, kOtpSectors);
  // Byte 4196 is the last one allowed, so sector 2 starts inside the window but only 101 of its
  // 512 bytes fit.
  w.end_data_p = w.beg_data_p + 2048 + 2048 + 100;
  EXPECT_THROW(alg().ProgramOTP(w), host::HostError);
  EXPECT_EQ(lastErrorCode(), 40u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Held(k, 2), std::vector<u8>(512, 0xFF));
  std::vector<u8> out(kOtpBytes, 0x00);
  ImagePageInfo r = Window(out, kFirstOtp, kOtpSectors);
  // The tightest case: byte 4095 ends sector 1 exactly, and sector 2 would begin one byte further
  // on.
  r.end_data_p = r.beg_data_p + 4095;
  EXPECT_THROW(alg().ReadOTP(r), host::HostError);
  EXPECT_EQ(lastErrorCode(), 40u);
}

struct ResetCase {
  const char* op;
  int result;
};

TEST_F(OtpTest, ResetFailureBeforeASector) {
  const ResetCase cases[] = {{"blank", 12}, {"program", 6}, {"verify", 12}, {"read", 12}};
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.op);
    Build(OtpProgrammer(), [this] { return records.create(); });
    Init();
    ASSERT_EQ(alg().PowerUp(), 0);
    // Set after PowerUp, so that the resets sent during power-up still succeed.
    for (int k = 0; k < 4; ++k) socket(k).faults().stuckBusy = nand::bit(nand::OpKind::Reset);
    std::vector<u8> image = Image();
    ImagePageInfo w = Window(image, kFirstOtp, kOtpSectors);
    // A std::string makes the comparisons below look at the text and not at pointers.
    const std::string op = c.op;
    const int r = op == "blank"     ? alg().BlankCheckOTP()
                  : op == "program" ? alg().ProgramOTP(w)
                  : op == "verify"  ? alg().VerifyOTP(w)
                                    : alg().ReadOTP(w);
    // Only program maps the failure to 6, yet its report carries READ like the others.
    EXPECT_EQ(r, c.result);
    ASSERT_FALSE(api().misCompares().empty());
    EXPECT_EQ(api().misCompares()[0].op, AlgorithmTypes::READ);
  }
}

}  // namespace
}  // namespace engine_test
