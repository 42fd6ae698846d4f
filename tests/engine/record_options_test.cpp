// Device record options this build's records leave unset, on records of the
// tests' own: the adapter without address line A19 and the SE pin at power
// up, and ID values that a floating bus could mimic in the repeated ID read.
#include <utility>
#include <vector>

#include "engine_fixture.h"

namespace engine_test {
namespace {

struct Records {
  DEVPARMS parms = _parms;
  StdNandParamsPins params = alg_params;
  StdNand* create() { return StdNand::CreateObj(&parms, _pins, _sects, &params, 0, 0, 0, 0, 0, false); }
};

// The records outlive the algorithm built on them.
struct RecordTest : EngineTest {
  Records& Fresh() {
    rig.reset();
    records = Records();
    return records;
  }
  Records records;
};

constexpr u32 kPinSE = 169;
constexpr u32 kPinA19 = 179;

TEST_F(RecordTest, PowerUpDrivesTheSEAndA19PinsAsTheRecordAndHostAllow) {
  using Calls = std::vector<std::pair<u32, u32>>;  // pin, level
  const u32 WP = PIN_WP;
  struct Case {
    const char* what;
    u32 adapter;
    bool seAvailable;
    Calls pins;  // SE, WP and A19 calls in order
  } cases[] = {
      {"this build's adapter", 733, true, {{kPinSE, 0}, {WP, 0}, {kPinA19, 0}, {WP, 1}, {kPinA19, 0}}},
      {"the host has no SE pin", 733, false, {{WP, 0}, {kPinA19, 0}, {WP, 1}, {kPinA19, 0}}},
      {"adapter without A19", 862, true, {{kPinSE, 0}, {WP, 0}, {WP, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Records& r = Fresh();
    r.parms.adapter = c.adapter;
    if (c.adapter != _parms.adapter) {
      // Outside the legacy adapter family: OE and WE on the host's pins.
      r.params.pin_oe = 5;
      r.params.pin_we = 6;
    }
    Build(StandardFpga(), [this] { return records.create(); });
    api().setPinAvailable(kPinSE, c.seAvailable);
    Init();
    ASSERT_EQ(alg().PowerUp(), 0);
    EXPECT_EQ(api().misCompares().size(), 0u);
    Calls pins;
    for (const auto& call : api().hardwareCalls())
      if (call.kind == host::HwCall::Pin && (call.a == kPinSE || call.a == WP || call.a == kPinA19))
        pins.push_back({call.a, call.b});
    EXPECT_EQ(pins, c.pins);
  }
}

// The data lines are driven high before the even ID reads and low before
// the odd ones, so that an empty socket whose bus floats at the last driven
// level cannot pass the check, whatever the expected ID.
TEST_F(RecordTest, IDCheckLoopAlternatesTheBusLevelSoThatAFloatingSocketFails) {
  struct Case {
    const char* what;
    u8 id;         // maker and device ID of the record and the present devices
    int count;     // ID reads
    bool reported; // the empty socket is reported
  } cases[] = {
      {"ID 0xFF, one read: the high level passes", 0xFF, 1, false},
      {"ID 0xFF, two reads: the low level fails", 0xFF, 2, true},
      {"ID 0x00, one read: the high level fails", 0x00, 1, true},
      {"ID 0x00, two reads", 0x00, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh().parms.mfr_id = c.id;
    records.parms.dev_id = c.id;
    auto cfg = StandardFpga();
    cfg.fpga.floating = fpga::Floating::LastDriven;
    for (auto& s : cfg.sockets) {
      s.makerId = c.id;
      s.deviceId = c.id;
    }
    cfg.sockets[kSocket2].faults.empty = true;
    Build(cfg, [this] { return records.create(); });
    // No ID loop and no scan checks at power-up: the loop below meets the
    // empty socket first.
    api().setSetting("forcely close safety ID check", 1);
    Init();
    ASSERT_EQ(alg().PowerUp(), 0);
    const size_t before = api().misCompares().size();
    EXPECT_EQ(alg().IDCheckLoop(c.count), 1);
    if (c.reported) {
      ASSERT_EQ(api().misCompares().size(), before + 1);
      const auto& m = api().misCompares().back();
      EXPECT_EQ(m.op, AlgorithmTypes::IDCHECK);
      EXPECT_EQ(m.mask, 1u << kSocket2);
      EXPECT_EQ(m.address, 0u);
      EXPECT_EQ(m.data, c.id);
      EXPECT_TRUE(Logged("StdNand::IDCheckLoop(): failed on socket(s): 2, "));
    } else {
      EXPECT_EQ(api().misCompares().size(), before);
    }
  }
}

}  // namespace
}  // namespace engine_test
