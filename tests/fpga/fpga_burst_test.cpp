// Repeated port accesses against the programmer FPGA: one scripted sequence
// runs once access by access and once as bursts, each on a fresh programmer,
// and everything the two leave behind must be the same: every value read,
// the FPGA registers and latches, the violations and each device's contents
// and state.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fpga/fpga.h"
#include "gang_cycles.h"

namespace {

using nand::Geometry;
using Rows = std::array<uint32_t, 4>;

using testing_support::kAleBit;
using testing_support::kCleBit;
const Rows kRows = {Geometry::row(5, 0), Geometry::row(6, 1), Geometry::row(7, 2), Geometry::row(8, 3)};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed ^ (i * 29 + (i >> 6)));
  return v;
}

// One programmer driven by the script; burst selects how data move.
struct Session {
  bool burst;
  std::unique_ptr<fpga::Programmer> prog;
  std::vector<std::string> seen;  // every value the script read, a line per step
  uint16_t last = 0;              // the last value read

  Session(const fpga::ProgrammerConfig& cfg, bool repeated) : burst(repeated) {
    prog = std::make_unique<fpga::Programmer>(cfg);
    testing_support::legacyPowerUp(f());
  }

  fpga::Fpga& f() { return prog->fpga(); }
  uintptr_t reg(uint32_t id) { return f().regAddress(id); }
  uintptr_t gangPort() { return f().gangPortAddress(); }

  // The rounds as bus::rep16, or as the single accesses they stand for.
  void rounds(std::vector<bus::RepAccess> round, size_t count) {
    if (burst) {
      bus::rep16(round.data(), round.size(), count);
      return;
    }
    for (size_t k = 0; k < count; ++k) {
      for (const bus::RepAccess& a : round) {
        if (a.bytes)
          bus::write16(a.addr, a.bytes[k]);
        else if (a.words)
          bus::write16(a.addr, a.words[k]);
        else
          a.results[k] = bus::read16(a.addr);
      }
    }
  }
  // Notes the values read with the latches and the expected value after them.
  void note(const std::vector<uint16_t>& v) {
    std::ostringstream line;
    for (uint16_t x : v) line << x << ' ';
    line << "| latches";
    for (uint32_t d = 0; d < 4; ++d) line << ' ' << bus::read16(reg(FPGA_REG_DUT_DATA0 + d));
    line << " expected " << bus::read16(f().expectedAddress());
    seen.push_back(line.str());
    if (!v.empty()) last = v.back();
  }

  void setCtl(uint32_t bits, bool on) { testing_support::ctlBits(f(), bits, on); }
  void cmd(uint8_t c) { testing_support::gangCommand(f(), c); }
  void addr5(const Rows& rows, uint32_t column = 0) { testing_support::gangAddress5(f(), rows, column); }
  void compareUnder(uint16_t expected, uint16_t mask) {
    bus::write16(f().expectedAddress(), expected);
    bus::write16(f().compareMaskAddress(), mask);
  }

  void write(const std::vector<uint8_t>& data) { rounds({bus::RepAccess::write(gangPort(), data.data())}, data.size()); }
  void write(const std::vector<uint16_t>& data) {
    rounds({bus::RepAccess::write(gangPort(), data.data())}, data.size());
  }
  // Gang reads against the expected-value register as it stands.
  void readGang(size_t n) {
    std::vector<uint16_t> masks(n);
    rounds({bus::RepAccess::read(gangPort(), masks.data())}, n);
    note(masks);
  }
  void readSingle(size_t n) {
    std::vector<uint16_t> v(n);
    rounds({bus::RepAccess::read(f().singlePortAddress(), v.data())}, n);
    note(v);
  }
  template <typename T>
  void compare(const std::vector<T>& data) {
    std::vector<uint16_t> masks(data.size());
    rounds({bus::RepAccess::write(f().expectedAddress(), data.data()), bus::RepAccess::read(gangPort(), masks.data())},
           data.size());
    note(masks);
  }
  // The bit-counting round: each gang read followed by the four latches
  // (socket index 2's twice, index 0's not at all).
  void compareLatched(const std::vector<uint8_t>& data) {
    const size_t n = data.size();
    std::vector<uint16_t> masks(n), l1(n), l2(n), l2again(n), l3(n);
    rounds({bus::RepAccess::write(f().expectedAddress(), data.data()), bus::RepAccess::read(gangPort(), masks.data()),
            bus::RepAccess::read(reg(FPGA_REG_DUT_DATA0 + 2), l2.data()),
            bus::RepAccess::read(reg(FPGA_REG_DUT_DATA0 + 1), l1.data()),
            bus::RepAccess::read(reg(FPGA_REG_DUT_DATA0 + 3), l3.data()),
            bus::RepAccess::read(reg(FPGA_REG_DUT_DATA0 + 2), l2again.data())},
           n);
    for (const auto* v : {&masks, &l1, &l2, &l2again, &l3}) note(*v);
  }
  void statusPolls(size_t n) {
    compareUnder(0x40, uint16_t(~0x40));
    cmd(0x70);
    readGang(n);
  }
  // Polls one by one: a finished page read turns the output to the data.
  void openPage(const Rows& rows, uint32_t column = 0) {
    cmd(0x00);
    addr5(rows, column);
    cmd(0x30);
    statusPolls(1);
    for (int n = 0; n < 30 && last != 0; ++n) readGang(1);
    cmd(0x00);
    bus::write16(f().compareMaskAddress(), 0xFF00);
  }
  template <typename T>
  void program(const Rows& rows, const std::vector<T>& data, uint32_t column = 0) {
    cmd(0x80);
    addr5(rows, column);
    write(data);
    cmd(0x10);
    statusPolls(6);
    compareUnder(0xC0, uint16_t(~0xC1));
    cmd(0x70);
    readGang(1);
  }
  void setReg(uint32_t id, uint32_t bits, bool on) {
    const uint32_t v = bus::read32(reg(id));
    bus::write32(reg(id), on ? v | bits : v & ~bits);
  }
  void setReg16(uint32_t id, uint16_t bits, bool on) {
    const uint16_t v = bus::read16(reg(id));
    bus::write16(reg(id), uint16_t(on ? v | bits : v & ~bits));
  }

  // Everything observable, as text lines.
  std::vector<std::string> snapshot() {
    std::vector<std::string> out = seen;
    for (uint32_t id = 0; id < fpga::kRegIdCount; ++id) out.push_back("reg " + std::to_string(f().reg(id)));
    for (uint32_t d = 0; d < 4; ++d) out.push_back("latch " + std::to_string(bus::read16(reg(FPGA_REG_DUT_DATA0 + d))));
    out.push_back("expected " + std::to_string(bus::read16(f().expectedAddress())));
    for (const std::string& v : f().violations()) out.push_back("fpga: " + v);
    for (int i = 0; i < 4; ++i) {
      nand::Device& d = prog->socket(i);
      std::ostringstream contents;
      d.save(contents);
      out.push_back(std::to_string(i) + " contents " + std::to_string(std::hash<std::string>()(contents.str())));
      out.push_back(std::to_string(i) + " state " + std::to_string(d.status()) + " " + std::to_string(d.busy()) +
                    " " + std::to_string(d.programCount()) + " " + std::to_string(d.readCount()));
      for (const std::string& v : d.violations()) out.push_back(std::to_string(i) + ": " + v);
    }
    return out;
  }
};

// Every data path of the ports, their side effects and their slips.
void script(Session& s) {
  const auto page = pattern(Geometry::kPageBytes, 0x3C);
  s.program(kRows, page);
  s.openPage(kRows);
  s.compare(page);
  s.openPage(kRows);
  s.compareLatched(page);
  // The upper byte counts: 8-bit devices leave it as the configuration says.
  s.openPage(kRows, 100);
  bus::write16(s.f().compareMaskAddress(), 0x0000);
  s.compare(std::vector<uint8_t>(page.begin() + 100, page.begin() + 400));
  std::vector<uint16_t> words(200);
  for (size_t k = 0; k < words.size(); ++k) words[k] = uint16_t(0xFF00 | page[400 + k]);
  s.compare(words);

  // 16-bit source words on an 8-bit device; a second, partial program.
  std::vector<uint16_t> high(300);
  for (size_t k = 0; k < high.size(); ++k) high[k] = uint16_t(0xA500 | (k * 7));
  const Rows next = {kRows[0] + 1, kRows[1] + 1, kRows[2] + 1, kRows[3] + 1};
  s.program(next, high, 50);
  s.openPage(next, 40);
  s.compareLatched(pattern(320, 0xFF));

  // Per-socket data and per-socket expected values.
  for (uint32_t d = 0; d < 4; ++d) bus::write16(s.reg(FPGA_REG_DUT_DATA0 + d), uint16_t(0x11 * (d + 1)));
  bus::write16(s.reg(FPGA_REG_DATA_SOURCE), 0xFFFF);
  s.program(next, std::vector<uint8_t>(64, 0x00), 1000);
  bus::write16(s.reg(FPGA_REG_DATA_SOURCE), 0);
  s.openPage(next, 990);
  s.setReg16(FPGA_REG_COMPARE_SOURCE, 0x8, true);
  s.readGang(40);
  s.compare(pattern(40, 0x22));
  s.setReg16(FPGA_REG_COMPARE_SOURCE, 0x8, false);

  // The last value driven floats on the bus of socket index 3 with CE high
  // (and of an empty socket): data cycles, then drive mode.
  s.setCtl(0x8, true);
  s.cmd(0x80);
  s.addr5(kRows, 1500);
  s.write(pattern(33, 0x44));
  bus::write16(s.f().compareMaskAddress(), 0x0000);
  s.readGang(2);
  s.setReg(FPGA_REG_SETUP, 0x40, true);
  s.write(pattern(17, 0x99));
  s.setReg(FPGA_REG_SETUP, 0x40, false);
  s.readGang(2);
  s.cmd(0x10);
  s.statusPolls(5);
  s.openPage(kRows, 2000);
  s.compare(pattern(80, 0x07));
  s.compareLatched(pattern(32, 0x70));
  for (uint16_t sel : {0x000, 0x100, 0x300}) {
    s.setReg16(FPGA_REG_DUT_CTRL, 0x300, false);
    s.setReg16(FPGA_REG_DUT_CTRL, sel, true);
    s.readSingle(9);
  }
  s.setCtl(0x8, false);
  s.setReg16(FPGA_REG_DUT_CTRL, 0x300, false);
  bus::write16(s.reg(FPGA_REG_DUT_CTRL), 0xB000);  // socket index 2 out of the gang
  s.openPage(kRows, 7);
  s.compare(pattern(64, 0x01));
  s.compareLatched(pattern(64, 0x02));
  bus::write16(s.reg(FPGA_REG_DUT_CTRL), 0xF000);

  // Slips: data outside a program, past the page end, while busy; reads
  // past the page end and while busy.
  s.write(pattern(10, 0x10));
  s.cmd(0x80);
  s.addr5(kRows, 2000);
  s.write(pattern(150, 0x20));
  s.cmd(0x10);
  s.write(pattern(12, 0x30));
  s.statusPolls(8);
  s.openPage(kRows, 2100);
  s.compare(pattern(30, 0x40));
  s.cmd(0x00);
  s.addr5(kRows);
  s.cmd(0x30);
  s.cmd(0x00);
  s.compare(pattern(5, 0x50));
  s.statusPolls(4);
  s.cmd(0x00);

  // Commands and addresses as bursts, CLE and ALE together.
  const std::vector<uint8_t> readCmd = {0x00}, addrBytes = {0, 0, 0x40, 0x01, 0}, confirm = {0x30};
  s.setCtl(kCleBit, true);
  s.write(readCmd);
  s.setCtl(kCleBit, false);
  s.setCtl(kAleBit, true);
  s.write(addrBytes);
  s.setCtl(kAleBit, false);
  s.setCtl(kCleBit, true);
  s.write(confirm);
  s.setCtl(kAleBit, true);
  s.write(readCmd);
  s.setCtl(kCleBit | kAleBit, false);
  s.statusPolls(3);
  s.cmd(0x00);
  s.compare(pattern(20, 0x60));

  // With the engine owning the bus every access is a slip.
  bus::write32(fpga::kBase + fpga::kSmSwitchMask0, 0xFF);
  s.write(pattern(3, 0x70));
  s.readGang(2);
  s.compare(pattern(2, 0x71));
  bus::write32(fpga::kBase + fpga::kSmSwitchMask0, 0);

  // Rounds of other shapes, and one across two models.
  std::vector<uint16_t> a(6), b(6);
  s.rounds({bus::RepAccess::read(s.gangPort(), a.data()), bus::RepAccess::write(s.f().expectedAddress(), page.data())},
           6);
  s.rounds({bus::RepAccess::read(s.gangPort(), a.data()), bus::RepAccess::read(fpga::kMsCtrlStatus, b.data())}, 6);
  s.note(a);
  s.note(b);
}

TEST(FpgaBursts, EqualSingleAccesses) {
  struct Case {
    const char* name;
    std::function<void(fpga::ProgrammerConfig&)> setup;
  };
  const Case cases[] = {
      {"default", [](fpga::ProgrammerConfig&) {}},
      {"bit flips, transient and stored",
       [](fpga::ProgrammerConfig& c) {
         c.sockets[1].faults.bitFlips = {{6, 1, 120, 0x10, true}, {6, 1, 2050, 0x03, true}};
         c.sockets[2].faults.bitFlips = {{7, 2, 5, 0x81, false}, {7, 2, 600, 0xFF, false}};
       }},
      {"empty socket, floating high",
       [](fpga::ProgrammerConfig& c) {
         c.sockets[0].faults.empty = true;
         c.fpga.floating = fpga::Floating::High;
       }},
      {"upper byte ones, floating low",
       [](fpga::ProgrammerConfig& c) {
         c.fpga.upperByte = fpga::UpperByte::Ones;
         c.fpga.floating = fpga::Floating::Low;
       }},
      {"upper byte noise", [](fpga::ProgrammerConfig& c) { c.fpga.upperByte = fpga::UpperByte::Noise; }},
      {"stuck mask bit",
       [](fpga::ProgrammerConfig& c) { c.fpga.faults.stuckBits = {{fpga::kGangPort, 0x2, 0x2}}; }},
      {"write protect, slow device",
       [](fpga::ProgrammerConfig& c) {
         c.sockets[3].faults.writeProtected = true;
         c.sockets[1].busy = nand::BusyPolls::slow();
       }},
  };
  for (const Case& c : cases) {
    fpga::ProgrammerConfig cfg;
    c.setup(cfg);
    std::vector<std::string> expected, got;
    {
      Session single(cfg, false);
      script(single);
      expected = single.snapshot();
    }
    {
      Session burst(cfg, true);
      script(burst);
      got = burst.snapshot();
    }
    for (size_t k = 0; k < got.size() && k < expected.size(); ++k)
      ASSERT_EQ(got[k].substr(0, 300), expected[k].substr(0, 300)) << c.name << ", line " << k;
    ASSERT_EQ(got, expected) << c.name;
  }
}

}  // namespace
