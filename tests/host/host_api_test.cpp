/*
 * Checks what the host answers to the calls a module makes, with the conditions set beforehand
 * through the host's own setters. Results are checked in three places: the returned values, the
 * register that holds the active sockets, and the records the host keeps of calls. The tests on
 * the HostApi fixture use a plain host, while the HostHardwareHooks tests build one on a hardware
 * object that logs each hook it gets, so the order across supplies, pins, delays and seeks can be
 * compared as one list. Within a test the steps build on each other, because the host keeps its
 * state between calls.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FpgaRegs.h"
#include "bus.h"
#include "host.h"
#include "ose.h"
#include "common/tempdir.h"

namespace {

// gtest constructs the fixture anew for each test, so counters, maps and socket states start from
// their defaults and no test depends on another.
struct HostApi : ::testing::Test {
  host::Host api;
  // Reads through the bus at the address the host hands out, so a check sees the register itself
  // and not the host's own idea of it. The active sockets are in bits 12-15, hence the shifts by
  // 12.
  u16 reg6() { return bus::read16(api.FPGARegAddrGet(FPGA_REG_DUT_CTRL)); }
};

TEST_F(HostApi, SettingsByExactNameLeaveAbsentValuesUntouched) {
  api.setSetting("Bad block handling type", 1);
  api.setText("Partition File", "parts.txt");
  u32 v = 77;
  EXPECT_TRUE(api.SpecialFeatureGet("Bad block handling type", &v));
  EXPECT_EQ(v, 1u);
  // Set back to 77 so that the one check after the three refused lookups shows that none of them
  // wrote to v. A trailing space or a different case is already another name.
  v = 77;
  EXPECT_FALSE(api.SpecialFeatureGet("Bad block handling type ", &v));
  EXPECT_FALSE(api.SpecialFeatureGet("bad block handling type", &v));
  EXPECT_FALSE(api.SpecialFeatureGet("Partition File", &v));  // a text is no number
  EXPECT_EQ(v, 77u);
  char* text = nullptr;
  EXPECT_TRUE(api.SpecialFeatureStrGet("Partition File", &text));
  EXPECT_STREQ(text, "parts.txt");
  text = nullptr;
  EXPECT_FALSE(api.SpecialFeatureStrGet("Bad block handling type", &text));
  EXPECT_EQ(text, nullptr);
  EXPECT_FALSE(api.SpecialFeatureGet(nullptr, &v));
}

TEST_F(HostApi, ExceptionThrowRecordsAndThrows) {
  try {
    api.ExceptionThrow(553, 120, "BadBlockMgr", "Missing parameter: X");
    // Reached only if ExceptionThrow returns, which it must not do.
    FAIL();
  } catch (const host::HostError& e) {
    EXPECT_EQ(e.report.code, 553u);
    EXPECT_STREQ(e.what(), "error 553 at BadBlockMgr line 120: Missing parameter: X");
  }
  EXPECT_THROW(api.ExceptionThrow(33, 61, "include\\FlashAlg", nullptr), host::HostError);
  ASSERT_EQ(api.errors().size(), 2u);
  // A null message is recorded as absent; the error is still thrown and counted.
  EXPECT_FALSE(api.errors()[1].hasMessage);
}

TEST_F(HostApi, MisCompareTakesSocketsOutOfTheJob) {
  EXPECT_EQ(reg6() >> 12, 0xF);
  // Only the low four bits name sockets: 0x31 fails index 0, so the active set goes from 0xF to
  // 0xE. The record further down still holds the full 0x31.
  EXPECT_TRUE(api.MisCompare(AlgorithmTypes::PROGRAM, 0x31, 0x5003, 0xAB));  // bits 4-7 are ignored
  EXPECT_EQ(api.failedSockets(), 0x1);
  EXPECT_EQ(reg6() >> 12, 0xE);
  api.SocketStateSet(host::Host::kSocketOn, 4);  // socket 4 = index 0: failed, stays off
  EXPECT_EQ(api.SocketStateGet(4), 4);
  // 0x6 takes out indexes 1 and 2 and leaves 0x8, so the job goes on. The next call takes that
  // last socket and the answer turns false.
  EXPECT_TRUE(api.MisCompare(AlgorithmTypes::VERIFY, 0x6, 0, 0));
  EXPECT_FALSE(api.MisCompare(AlgorithmTypes::ERASE, 0x8, 0x7000, 0));  // no socket left
  ASSERT_EQ(api.misCompares().size(), 3u);
  EXPECT_EQ(api.misCompares()[0].mask, 0x31);
  EXPECT_EQ(api.misCompares()[0].address, 0x5003u);
  EXPECT_EQ(api.misCompares()[0].data, 0xAB);

  // Setting the job's sockets starts over: the failures are forgotten and the register takes the
  // new set, even for index 0, which had failed.
  api.setJobSockets(0x5);
  EXPECT_EQ(api.failedSockets(), 0);
  EXPECT_EQ(reg6() >> 12, 0x5);
}

TEST_F(HostApi, MisCompareCanKeepSocketsOrForceItsAnswer) {
  api.keepSocketsOnMisCompare(true);
  EXPECT_TRUE(api.MisCompare(AlgorithmTypes::PROGRAM, 0xF, 0, 0));
  EXPECT_EQ(reg6() >> 12, 0xF);
  // The forced answer wins over the socket state: it is false here although all four sockets are
  // still active.
  api.forceMisCompareAnswer(false);
  EXPECT_FALSE(api.MisCompare(AlgorithmTypes::PROGRAM, 0x1, 0, 0));
}

TEST_F(HostApi, SocketStatesMapToRegister6) {
  struct Case {
    u32 state;
    u32 socket;
    u8 active;
  };
  api.setJobSockets(0xB);  // socket 2 (index 2) is not in the job
  const Case cases[] = {
      {4, 1, 0x3},   // socket 1 = bit 3
      {4, 4, 0x2},   // socket 4 = bit 0
      {1, 4, 0x3},
      {1, 2, 0x3},   // not in the job: stays off
      {1, 1, 0xB},
      {1, 5, 0xB},   // no such socket
      {7, 1, 0xB},   // no such state
  };
  for (const Case& c : cases) {
    // The rows run on one host, so each expected set follows from the row before: 0xB without bit
    // 3 is 0x3, without bit 0 is 0x2, and so on. Socket n is bit 4 - n, state 1 switches on and
    // state 4 off. Reordering the rows changes the expected values.
    api.SocketStateSet(c.state, c.socket);
    EXPECT_EQ(api.activeSockets(), c.active) << c.state << " " << c.socket;
  }
  EXPECT_EQ(api.SocketStateGet(1), 1);
  EXPECT_EQ(api.SocketStateGet(2), 4);
  // A socket number outside 1-4 reads as off.
  EXPECT_EQ(api.SocketStateGet(0), 4);
}

// SectorEnableGet answers from the pending sets, sectorEnabled from what SectorTableUpdate has
// applied, so the two differ between a set and the next update.
TEST_F(HostApi, SectorMapsSeeSetsBeforeTheUpdateAppliesThem) {
  EXPECT_TRUE(api.SectorEnableGet(1, 100));
  api.SectorEnableSet(1, 100, false);
  EXPECT_FALSE(api.SectorEnableGet(1, 100));
  EXPECT_TRUE(api.sectorEnabled(1, 100));
  EXPECT_TRUE(api.SectorEnableGet(0, 100));  // the erase map is separate
  api.SectorTableUpdate();
  EXPECT_FALSE(api.sectorEnabled(1, 100));
  api.SectorEnableSet(1, 100, true);
  api.SectorTableUpdate();
  EXPECT_TRUE(api.sectorEnabled(1, 100));
}

TEST_F(HostApi, MallocIsUnclearedTrackedAndFailsOnRequest) {
  auto* p = static_cast<u8*>(api.Malloc(16));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0xA5);
  EXPECT_EQ(p[15], 0xA5);
  // Counted from this call, not from the first Malloc: q is the first and succeeds, the one after
  // it is the second and fails. The failed one does not count as live, which leaves p and q.
  api.failMallocAt(2);
  void* q = api.Malloc(8);
  EXPECT_NE(q, nullptr);
  EXPECT_EQ(api.Malloc(8), nullptr);
  EXPECT_EQ(api.liveAllocations(), 2u);
  api.Free(p);
  api.Free(q);
  api.Free(nullptr);
  int x;
  // An address that Malloc never gave counts as a bad free, while the null before it does not,
  // hence the total of 1.
  api.Free(&x);
  EXPECT_EQ(api.badFrees(), 1);
  EXPECT_EQ(api.liveAllocations(), 0u);
}

TEST_F(HostApi, ImageBufGetCopiesByByteOffset) {
  std::vector<u8> image(100);
  for (size_t i = 0; i < image.size(); ++i) image[i] = u8(i);
  api.setImage(image);
  u8 buf[16] = {};
  void* dst = buf;
  struct Case {
    u32 offset, length, copied;
    u8 first;
  };
  // Byte i of the image holds i, so the first byte copied equals the offset. A read across the end
  // is cut short: from 90 only 10 of 16 bytes are left. At or past the end nothing is copied.
  const Case cases[] = {{10, 16, 16, 10}, {90, 16, 10, 90}, {100, 4, 0, 0}, {0xFFFFFFF0u, 4, 0, 0}};
  for (const Case& c : cases) {
    // Cleared each round, so that a first byte of 0 shows an untouched buffer and not the rest of
    // the previous row.
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(api.ImageBufGet(c.offset, &dst, c.length), c.copied) << c.offset;
    EXPECT_EQ(buf[0], c.first);
  }
  // Applies to the next read only, which comes back one byte short; the one after it is whole
  // again.
  api.shortImageReadAt(1);
  EXPECT_EQ(api.ImageBufGet(0, &dst, 16), 15u);
  EXPECT_EQ(api.ImageBufGet(0, &dst, 16), 16u);
  void* none = nullptr;
  EXPECT_EQ(api.ImageBufGet(0, &none, 16), 0u);
  EXPECT_STREQ(api.InfoStringGet(18), "100");
}

TEST_F(HostApi, ImageFromAFileIsReadByOffset) {
  TempDir dir;  // of its own: checkouts may run their tests side by side
  std::string path = dir.path() + "/image.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 300; ++i) std::fputc(i & 0xFF, f);
  std::fclose(f);
  ASSERT_TRUE(api.setImageFile(path));
  EXPECT_EQ(api.imageSize(), 300u);
  u8 buf[4];
  void* dst = buf;
  // The file repeats every 256 bytes, so offset 258 holds 2. From 298 only two of the 300 bytes
  // remain.
  EXPECT_EQ(api.ImageBufGet(258, &dst, 4), 4u);
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(api.ImageBufGet(298, &dst, 4), 2u);
  EXPECT_FALSE(api.setImageFile(path + ".missing"));
}

TEST_F(HostApi, StopIsAnsweredFromTheNthPoll) {
  EXPECT_EQ(api.SysEvtChk(), 0);
  // The count starts here, so the poll made before does not matter. The third poll and those after
  // it answer 1, until a count of 0 switches the stop off.
  api.stopAfterPolls(3);
  EXPECT_EQ(api.SysEvtChk(), 0);
  EXPECT_EQ(api.SysEvtChk(), 0);
  EXPECT_EQ(api.SysEvtChk(), 1);
  EXPECT_EQ(api.SysEvtChk(), 1);
  api.stopAfterPolls(0);
  EXPECT_EQ(api.SysEvtChk(), 0);
}

// A scheme's exclusion order is what tests hold: every set in call order,
// even those the maps ignore, and each commit counted.
TEST_F(HostApi, SectorEnableSetsAreRecordedInOrderAndCommitsCounted) {
  EXPECT_TRUE(api.sectorEnableCalls().empty());
  EXPECT_EQ(api.sectorTableUpdates(), 0u);
  api.SectorEnableSet(1, 4095, false);
  api.SectorEnableSet(0, 7, false);
  api.SectorTableUpdate();
  api.SectorEnableSet(1, 4095, true);
  api.SectorEnableSet(2, 9, false);  // no such map: recorded, not applied
  api.SectorEnableSet(1, 3, false);
  api.SectorTableUpdate();
  api.SectorTableUpdate();
  const std::vector<host::SectorEnableCall> want = {
      {1, 4095, false}, {0, 7, false}, {1, 4095, true}, {2, 9, false}, {1, 3, false}};
  EXPECT_EQ(api.sectorEnableCalls(), want);
  EXPECT_EQ(api.sectorTableUpdates(), 3u);
  // Block 4095 was switched off before the first update and on again before the second, so the
  // later set holds.
  EXPECT_TRUE(api.sectorEnabled(1, 4095));
  EXPECT_FALSE(api.sectorEnabled(0, 7));
  EXPECT_FALSE(api.sectorEnabled(1, 3));
  // Sets made by the host itself are not the module's.
  api.setSectorEnabled(1, 5, false);
  EXPECT_EQ(api.sectorEnableCalls().size(), want.size());
}

// Work spaces of the sizes schemes ask for, each usable to its last byte.
TEST_F(HostApi, WorkSpaceOfEverySizeSchemesNeed) {
  for (u32 bytes : {16u << 10, 33792u, 135168u, 48u << 20}) {
    SCOPED_TRACE(bytes);
    api.setWorkSpaceSize(bytes);
    void* ws = nullptr;
    ASSERT_EQ(api.WorkSpaceGet(&ws), bytes);
    ASSERT_NE(ws, nullptr);
    u8* p = static_cast<u8*>(ws);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[bytes - 1], 0);
    // Writing the last byte shows that the space really reaches that far, not just that the size
    // is reported.
    p[bytes - 1] = 0x5A;
  }
  // Without a place for the pointer the size is still answered.
  EXPECT_EQ(api.WorkSpaceGet(nullptr), 48u << 20);
}

TEST_F(HostApi, JobFieldsAndWorkSpace) {
  EXPECT_EQ(api.JobTypeGet(), 1);
  EXPECT_EQ(*api.CurrentOpGet(), 3u);
  api.setCurrentOp(13);
  EXPECT_EQ(*api.CurrentOpGet(), 13u);
  EXPECT_EQ(api.OptionGet(8), 0);
  api.setOption(8, 1);
  EXPECT_EQ(api.OptionGet(8), 1);
  // Starts as a non-null address, so the null found afterwards must have been written by the call.
  void* ws = &ws;
  EXPECT_EQ(api.WorkSpaceGet(&ws), 0u);
  EXPECT_EQ(ws, nullptr);
  api.setWorkSpaceSize(33792);
  EXPECT_EQ(api.WorkSpaceGet(&ws), 33792u);
  EXPECT_NE(ws, nullptr);
  EXPECT_TRUE(api.PinAvailable(169));
  api.setPinAvailable(169, false);
  EXPECT_FALSE(api.PinAvailable(169));
}

// Logs the hooks as text in one list, which keeps the order between different kinds of call. The
// flag of supplySet is not logged.
struct RecordingHardware : host::PlainHardware {
  std::vector<std::string> calls;
  void supplySet(int n, u16 value, bool) override { calls.push_back("supply" + std::to_string(n) + "=" + std::to_string(value)); }
  void pinSet(PIN_NAME_E pin, PIN_LEVEL_E level) override {
    calls.push_back("pin" + std::to_string(pin) + "=" + std::to_string(level));
  }
  void outputsEnable(bool on) override { calls.push_back(on ? "outputs on" : "outputs off"); }
  void elapsed(u32 us) override { calls.push_back("elapsed " + std::to_string(us)); }
  void streamSeek(u64 at) override { calls.push_back("seek " + std::to_string(at)); }
};

TEST(HostHardwareHooks, SlotsDriveTheHardwareInOrder) {
  // Declared before the host that uses it, so it is destroyed after it.
  RecordingHardware hw;
  host::Host api(hw);
  api.Supply1Set(330, true);
  api.PinSet(PIN_WP, PIN_HIGH, 0, 0);
  api.OutputsEnable(true);
  api.DelayUs(50);
  api.DelayMs(2);
  // Not called through api, yet it reaches the same hardware. Delays arrive in microseconds: 10 ms
  // is logged as 10000.
  ose::delay(10);
  api.setImage(std::vector<u8>(16 * 512, 0x5A));
  // Stream positions count units of 512 bytes, while the hook gets bytes: 16 becomes 8192.
  u64 state = 0, pos = 16;
  EXPECT_EQ(api.MassStorageCtrl(3, &state, &pos, nullptr), 1);
  const std::vector<std::string> expected = {"supply1=330", "pin12=1", "outputs on", "elapsed 50",
                                             "elapsed 2000", "elapsed 10000", "seek 8192"};
  EXPECT_EQ(hw.calls, expected);
  // Only the supply, pin and output calls are in this record; the delays and the seek are not.
  ASSERT_EQ(api.hardwareCalls().size(), 3u);
  EXPECT_EQ(api.hardwareCalls()[1].kind, host::HwCall::Pin);
  EXPECT_EQ(api.hardwareCalls()[1].a, u32(PIN_WP));
}

TEST_F(HostApi, StreamQueriesSeeksAndRefusals) {
  // The extra 100 bytes make a partial unit 64, which begins at byte 32768 of 32868. Unit 65 would
  // begin at 33280, past the end, and is refused.
  api.setImage(std::vector<u8>(64 * 512 + 100, 0));
  u64 state = 0, pos = 0;
  EXPECT_EQ(api.MassStorageCtrl(1, &state, &pos, nullptr), 1);
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(pos, 0u);
  pos = 40;
  EXPECT_EQ(api.MassStorageCtrl(2, &state, &pos, nullptr), 1);
  EXPECT_EQ(api.streamPosition(), 40u);
  pos = 64;  // the last unit begins inside the image
  EXPECT_EQ(api.MassStorageCtrl(3, &state, &pos, nullptr), 1);
  pos = 65;
  EXPECT_EQ(api.MassStorageCtrl(3, &state, &pos, nullptr), 0);
  EXPECT_EQ(api.streamPosition(), 64u);
  api.refuseStreamSeek(true);
  // A position inside the image, so the refusal comes from the setting alone. A refused seek
  // leaves the position at 64.
  pos = 8;
  EXPECT_EQ(api.MassStorageCtrl(3, &state, &pos, nullptr), 0);
  EXPECT_EQ(api.streamPosition(), 64u);
  EXPECT_EQ(api.MassStorageCtrl(9, &state, &pos, nullptr), 0);
  api.setStreamState(3);
  EXPECT_EQ(api.MassStorageCtrl(1, &state, &pos, nullptr), 1);
  EXPECT_EQ(state, 3u);
  EXPECT_EQ(pos, 64u);

  // Refused and unknown commands are recorded too, with result 0.
  const std::vector<std::pair<u32, int>> calls = {{1, 1}, {2, 1}, {3, 1}, {3, 0}, {3, 0}, {9, 0}, {1, 1}};
  ASSERT_EQ(api.streamCalls().size(), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(api.streamCalls()[i].command, calls[i].first) << i;
    EXPECT_EQ(api.streamCalls()[i].result, calls[i].second) << i;
  }
}

// The page RAM is fed from the host's position at first use and after each
// seek or advance.
TEST(HostHardwareHooks, StreamFeedsFromItsPosition) {
  RecordingHardware hw;
  host::Host api(hw);
  api.setImage(std::vector<u8>(64 * 512, 0));
  u64 state = 0, pos = 0;
  api.MassStorageCtrl(1, &state, &pos, nullptr);
  // The second query adds no seek, as the stream has already been fed from position 0.
  api.MassStorageCtrl(1, &state, &pos, nullptr);
  pos = 3;
  api.MassStorageCtrl(2, &state, &pos, nullptr);
  pos = 5;
  api.MassStorageCtrl(3, &state, &pos, nullptr);
  const std::vector<std::string> expected = {"seek 0", "seek 1536", "seek 2560"};
  EXPECT_EQ(hw.calls, expected);
}

}  // namespace
