/*
 * Simulates the programmer's FPGA as a bus target, turning register, port and RAM accesses into
 * cycles on four NAND sockets. Two paths drive the sockets: the gang and single ports, one bus
 * word per access, and the page engine, which does a whole program or compare when started and
 * releases the result after a number of control-register polls. updateReach() works out from
 * power, pins and registers which sockets respond, and both paths rely on it. Many breaches of the
 * hardware's rules are recorded in violations_ instead of thrown. Programmer builds the devices,
 * then the Fpga, and maps its ranges.
 */
#include "fpga.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "AlgorithmTypes.h"

namespace fpga {
namespace {

constexpr uint32_t kBramRegion = 0x6000;  // B + 0x10000 .. 0x16000
constexpr uint32_t kAddrSetBytes = 0x20;
constexpr size_t kBurstPiece = 4096;  // bus cycles a burst hands a device at once

bool isHyperFlow(uint32_t version) { return (version & 0xFFFF) == 0xF112; }

constexpr bool isKnownReg(uint32_t id) {
  return id <= FPGA_REG_9 || (id >= FPGA_REG_VERSION && id < FPGA_REG_DUT_DATA0 + 4) || id == FPGA_REG_ROUTING ||
         id == FPGA_REG_NAND_MODE || id == FPGA_REG_DATA_SOURCE || id == FPGA_REG_COMPARE_SOURCE;
}

// Bit id set for each register the FPGA has.
constexpr uint32_t kKnownRegs = [] {
  // Ids must stay below 32 to fit the mask; as this is a constant expression, a larger shift would
  // not compile.
  uint32_t m = 0;
  for (uint32_t id = 0; id < kRegIdCount; ++id)
    if (isKnownReg(id)) m |= 1u << id;
  return m;
}();

bool knownReg(uint32_t id) { return id < kRegIdCount && (kKnownRegs >> id & 1) != 0; }

// The register at a window offset, or -1: register accesses come first in
// the dispatch, being most of the driver's.
int regAt(uintptr_t offset) {
  // Offsets below the register file wrap to large values and fail the first test. A misaligned
  // offset, such as 6, gives -1 as well.
  const uintptr_t rel = offset - kRegFile;
  if (rel >= 4 * kRegIdCount || rel % 4 != 0 || !knownReg(uint32_t(rel / 4))) return -1;
  return int(rel / 4);
}

// These registers keep 32 bits; writeRegister() cuts the others to 16.
bool wideReg(uint32_t id) {
  return id == FPGA_REG_NAND_CTRL || id == FPGA_REG_SETUP || id == FPGA_REG_VERSION || id == FPGA_REG_ROUTING;
}

uint32_t loadBE(const uint8_t* p, unsigned width) {
  uint32_t v = 0;
  for (unsigned k = 0; k < width; ++k) v = v << 8 | p[k];
  return v;
}

void storeBE(uint8_t* p, uint32_t v, unsigned width) {
  // The first byte gets the highest bits: 0x1234 at width 2 is stored as 0x12, then 0x34, which
  // loadBE() reads back.
  for (unsigned k = 0; k < width; ++k) p[k] = uint8_t(v >> 8 * (width - 1 - k));
}

unsigned popcount8(uint8_t v) { return unsigned(__builtin_popcount(v)); }

// masks[k] gets bit where the driven value v(k) differs from the expected
// e(k) in the bits of care.
template <typename Driven, typename Expected>
void markDiffering(uint16_t* masks, size_t n, uint16_t bit, Driven v, Expected e, uint16_t care) {
  // Bits are ORed in so that several sockets can share one mask word; the caller clears the masks
  // beforehand.
  for (size_t k = 0; k < n; ++k) masks[k] = uint16_t(masks[k] | (((v(k) ^ e(k)) & care) ? bit : 0));
}

}  // namespace

Fpga::Fpga(const Config& config, std::array<nand::Device*, 4> sockets)
    : cfg_(config), dev_(sockets), msRegs_(this), msRam_(this), bram_(kBramRegion, 0), pageRam_(kMsPageRamBytes, 0) {
  // Used in two halves: engineRead() collects device output from the start, and engineStart()
  // joins a wrapped page from 0x8000 on.
  readBuf_.resize(0x10000);
  // Two bytes per bus cycle, enough for a full piece on a 16-bit device.
  burstBuf_.resize(2 * kBurstPiece);
  wordBuf_.resize(kBurstPiece);
}

// The bus holds raw pointers to this object and its two helper targets, so they must be gone
// before it is destroyed.
Fpga::~Fpga() { unmapRanges(); }

void Fpga::mapRanges() {
  if (mapped_) return;
  bus::map(kBase, kWindowBytes, this);
  bus::map(kMsRegs, kMsRegsBytes, &msRegs_);
  bus::map(kMsPageRam, kMsPageRamBytes, &msRam_);
  mapped_ = true;
}

void Fpga::unmapRanges() {
  if (!mapped_) return;
  bus::unmap(this);
  bus::unmap(&msRegs_);
  bus::unmap(&msRam_);
  mapped_ = false;
}

uint32_t Fpga::applyStuck(uintptr_t offset, uint32_t value) const {
  // Bits in the mask are replaced and the rest pass: 0x1234 with mask 0x00F0 and value 0x0050
  // reads 0x1254. Where entries for one offset overlap, the later one wins.
  for (const StuckBit& s : cfg_.faults.stuckBits)
    if (s.offset == offset) value = (value & ~s.mask) | (s.value & s.mask);
  return value;
}

// ---- host side ----

uintptr_t Fpga::regAddress(uint32_t id) const { return knownReg(id) ? kBase + regOffset(id) : 0; }

void Fpga::setSupply(int n, uint16_t value) {
  if (n < 1 || n > 3) return;
  bool wasOn = supplies_[0] != 0;
  supplies_[size_t(n - 1)] = value;
  bool on = supplies_[0] != 0;
  // The first supply alone powers the devices, and they are told just when it crosses zero; going
  // from one non-zero level to another does not power them up again. dev_ is used without a null
  // test, so an empty socket still needs a Device.
  if (on != wasOn)
    for (nand::Device* d : dev_) on ? d->powerOn() : d->powerOff();
  updateReach();
}

void Fpga::setPin(uint32_t pinNumber, uint32_t level) {
  if (pinNumber == PIN_CE) {
    pinCeLow_ = level == PIN_LOW;
    updateReach();
  } else if (pinNumber == PIN_WP) {
    pinWpLow_ = level == PIN_LOW;
    for (nand::Device* d : dev_) d->setWriteProtect(pinWpLow_);
  } else {
    for (auto& p : otherPins_)
      if (p.first == pinNumber) {
        p.second = level;
        return;
      }
    otherPins_.emplace_back(pinNumber, level);
  }
}

uint32_t Fpga::pin(uint32_t pinNumber) const {
  if (pinNumber == PIN_CE) return pinCeLow_ ? PIN_LOW : PIN_HIGH;
  if (pinNumber == PIN_WP) return pinWpLow_ ? PIN_LOW : PIN_HIGH;
  for (const auto& p : otherPins_)
    if (p.first == pinNumber) return p.second;
  // A pin that was never set reads low.
  return PIN_LOW;
}

void Fpga::setOutputsEnabled(bool on) {
  outputs_ = on;
  updateReach();
}

void Fpga::hostDelay() {
  for (nand::Device* d : dev_) d->hostDelay();
}

// Gives the stored value without the masking, version or strobe substitution that readRegister()
// applies.
uint32_t Fpga::reg(uint32_t id) const { return id < kRegIdCount ? regs_[id] : 0; }

// ---- sockets ----

bool Fpga::legacy() const { return (regs_[FPGA_REG_NAND_MODE] & 0x10) != 0; }

// active_ holds the sockets selected in bits 12-15 of the control word, and reach_ the subset that
// can respond. A value of 0x3000 selects sockets 0 and 1; with the outputs off, active_ is still 3
// but reach_ is 0. Both are cached, so any code that changes a supply, the CE pin, the output
// enable or one of the registers used here must call this again.
void Fpga::updateReach() {
  active_ = uint8_t(regs_[FPGA_REG_DUT_CTRL] >> 12 & 0xF);
  uint8_t r = 0;
  for (int i = 0; i < 4; ++i) {
    bool ceLow = legacy() ? (regs_[FPGA_REG_NAND_CTRL] & (1u << i)) == 0 : pinCeLow_;
    if ((active_ >> i & 1) && ceLow && outputs_ && dev_[size_t(i)]->present() && dev_[size_t(i)]->powered())
      r |= uint8_t(1u << i);
  }
  reach_ = r;
}

uint16_t Fpga::upper() {
  switch (cfg_.upperByte) {
    case UpperByte::Zero: return 0;
    case UpperByte::Ones: return 0xFF00;
    case UpperByte::Noise:
      // One xorshift step per call, so the number of calls matters to the sequence, and the state
      // must start non-zero because zero maps to itself.
      noise_ ^= noise_ << 13;
      noise_ ^= noise_ >> 17;
      noise_ ^= noise_ << 5;
      return uint16_t(noise_ & 0xFF00);
  }
  return 0;
}

uint16_t Fpga::floatingLevel(int i) const {
  switch (cfg_.floating) {
    case Floating::LastDriven: return lastDriven_[size_t(i)];
    case Floating::High: return 0xFFFF;
    case Floating::Low: return 0x0000;
  }
  return 0;
}

uint16_t Fpga::strobe(int i) {
  // An unreached socket gives its floating level and no device is clocked.
  if (!(reach_ >> i & 1)) return floatingLevel(i);
  nand::Device& d = *dev_[size_t(i)];
  // An 8-bit device drives the low byte; upper() supplies what the bus shows above it.
  return d.wide() ? d.dataOut() : uint16_t(d.dataOut() | upper());
}

bool Fpga::switchOwned() const { return (smSwitch_[0] | smSwitch_[1] | smSwitch_[2]) != 0; }

void Fpga::gangWrite(uint16_t value) {
  // The breach is recorded and the write still goes through.
  if (switchOwned()) violations_.add("gang write 0x%04X while the engine owns the bus", value);
  if (!outputs_) return;
  const uint32_t ctl = regs_[FPGA_REG_NAND_CTRL];
  // With this setup bit the value stays on the bus: lastDriven_ changes but no device gets a
  // cycle.
  if (regs_[FPGA_REG_SETUP] & 0x40) {
    for (int i = 0; i < 4; ++i)
      if (active_ >> i & 1) lastDriven_[size_t(i)] = value;
    return;
  }
  const bool cle = (ctl & cfg_.cleBit) != 0, ale = (ctl & cfg_.aleBit) != 0;
  if (cle && ale) {
    violations_.add("gang write with CLE and ALE both set");
    return;
  }
  // With the enable register at 0xFFFF each socket takes its address byte from its own register,
  // so one write can send four different addresses. Data has a like switch; commands are the same
  // for all.
  const bool perSocketAddr = (regs_[FPGA_REG_ADDR_ENABLE] & 0xFFFF) == 0xFFFF;
  const bool perSocketData = (regs_[FPGA_REG_DATA_SOURCE] & 0xFFFF) == 0xFFFF;
  for (int i = 0; i < 4; ++i) {
    if (!(active_ >> i & 1)) continue;
    uint16_t v = value;
    if (ale && perSocketAddr) v = uint16_t(regs_[size_t(FPGA_REG_DUT_ADDR0 + i)] & 0xFF);
    if (!cle && !ale && perSocketData) v = socketData_[size_t(i)];
    // Recorded before the reach test, because an active socket that does not respond still shows
    // this level when floating follows the last driven value.
    lastDriven_[size_t(i)] = v;
    if (!(reach_ >> i & 1)) continue;
    nand::Device& d = *dev_[size_t(i)];
    if (cle)
      d.command(uint8_t(v));
    else if (ale)
      d.address(uint8_t(v));
    else
      d.dataIn(v);
  }
}

uint16_t Fpga::gangRead() {
  if (switchOwned()) violations_.add("gang read while the engine owns the bus");
  const bool ownExpected = (regs_[FPGA_REG_COMPARE_SOURCE] & 0x8) != 0;
  // Set bits in the compare mask are ignored, so care is its complement.
  const uint16_t care = uint16_t(~compareMask_);
  uint16_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    if (!(active_ >> i & 1)) continue;
    uint16_t v = strobe(i);
    // Kept so that a later read of the socket's data register returns the value this strobe saw.
    lastStrobe_[size_t(i)] = v;
    uint16_t e = ownExpected ? socketData_[size_t(i)] : expected_;
    // The result has one bit per mismatching socket. If 0x00FF is expected and sockets 0 and 1
    // return 0x00FF and 0x00FE with no bits masked, the read gives 0x0002.
    if ((v ^ e) & care) mask |= uint16_t(1u << i);
  }
  return mask;
}

uint16_t Fpga::singleRead() {
  // Bits 8-9 pick the socket. One that is not active reads as its floating level.
  int i = int(regs_[FPGA_REG_DUT_CTRL] >> 8 & 3);
  uint16_t v = (active_ >> i & 1) ? strobe(i) : floatingLevel(i);
  lastStrobe_[size_t(i)] = v;
  return v;
}

// ---- bursts ----

void Fpga::rep16(const bus::RepAccess* round, size_t n, size_t count) {
  const bus::RepAccess& first = round[0];
  // Takes the shortcuts below where a burst can be done in bulk with the same outcome as single
  // accesses. If the engine owns the bus, the single path runs so that each access records its
  // violation.
  if (n == 1 && first.isWrite() && first.addr == kGangPort && !switchOwned()) {
    gangWriteRep(first, count);
    return;
  }
  // Stuck bits are applied in read(), and noise advances once per 8-bit strobe; bulk reads do
  // neither, so such setups take the single path.
  if (cfg_.faults.stuckBits.empty() && cfg_.upperByte != UpperByte::Noise) {
    if (n == 1 && !first.isWrite() && first.addr == kSinglePort) {
      singleReadRep(first.results, count);
      return;
    }
    // Recognizes one shape of round: an optional write of the expected value, a gang read, then
    // any number of socket data reads. A single access that does not fit leaves j short of n and
    // sends the whole burst to the default.
    size_t j = 0;
    const bus::RepAccess* expected = nullptr;
    if (first.isWrite() && first.addr == kExpected) expected = &round[j++];
    if (j < n && !round[j].isWrite() && round[j].addr == kGangPort && !switchOwned()) {
      uint16_t* masks = round[j++].results;
      Latch latches[bus::kMaxRepAccesses];
      size_t nLatches = 0;
      for (; j < n; ++j) {
        const uintptr_t a = round[j].addr;
        if (round[j].isWrite() || a < regOffset(FPGA_REG_DUT_DATA0) || a > regOffset(FPGA_REG_DUT_DATA0 + 3) ||
            (a - regOffset(FPGA_REG_DUT_DATA0)) % 4 != 0)
          break;
        // Data registers lie 4 bytes apart, so an offset 8 past the first names socket 2.
        latches[nLatches++] = {int((a - regOffset(FPGA_REG_DUT_DATA0)) / 4), round[j].results};
      }
      if (j == n) {
        gangCompareRep(expected, masks, latches, nLatches, count);
        return;
      }
    }
  }
  Target::rep16(round, n, count);
}

// n (at most kBurstPiece) strobes of a reached 8-bit socket: the device's bytes.
const uint8_t* Fpga::socketOutput(int i, size_t n) {
  nand::Device& d = *dev_[size_t(i)];
  // Takes the device's own bytes without copying if it can lend them. Otherwise they go into the
  // shared burstBuf_, so the result must be used before the next call that fills it.
  if (const uint8_t* p = d.dataOutSpan(n)) return p;
  d.dataOutBytes(burstBuf_.data(), n);
  return burstBuf_.data();
}

// n (at most kBurstPiece) strobes of a reached 16-bit socket: its words.
const uint16_t* Fpga::socketWords(int i, size_t n) {
  nand::Device& d = *dev_[size_t(i)];
  uint16_t* w = wordBuf_.data();
  if (const uint8_t* p = d.dataOutSpan(2 * n)) {
    // Bytes of a 16-bit device come high byte first: 0x12, 0x34 become 0x1234. wordBuf_ is shared,
    // so the next call overwrites the result.
    for (size_t k = 0; k < n; ++k) w[k] = uint16_t(p[2 * k] << 8 | p[2 * k + 1]);
  } else {
    d.dataOutWords(w, n);
  }
  return w;
}

bool Fpga::wide(int i) const { return dev_[size_t(i)]->wide(); }

void Fpga::gangWriteRep(const bus::RepAccess& data, size_t count) {
  if (!outputs_) return;
  // Each write replaces lastDriven_, so only the final value is visible after the burst. count
  // must be above 0, which bus::rep16 ensures.
  const uint16_t lastValue = data.value(count - 1);
  if (regs_[FPGA_REG_SETUP] & 0x40) {
    for (int i = 0; i < 4; ++i)
      if (active_ >> i & 1) lastDriven_[size_t(i)] = lastValue;
    return;
  }
  // With CLE or ALE set the words are commands or addresses, not data, and go through gangWrite()
  // one at a time.
  if (regs_[FPGA_REG_NAND_CTRL] & (cfg_.cleBit | cfg_.aleBit)) {
    Target::rep16(&data, 1, count);
    return;
  }
  const bool perSocketData = (regs_[FPGA_REG_DATA_SOURCE] & 0xFFFF) == 0xFFFF;
  for (int i = 0; i < 4; ++i)
    if (active_ >> i & 1) lastDriven_[size_t(i)] = perSocketData ? socketData_[size_t(i)] : lastValue;
  bool anyWide = false;
  for (int i = 0; i < 4; ++i) anyWide = anyWide || ((reach_ >> i & 1) && wide(i));
  // If all reached sockets are 8-bit and share the data, the caller's bytes are already what the
  // devices take, and no copy is built.
  if (!perSocketData && data.bytes && !anyWide) {
    for (int i = 0; i < 4; ++i)
      if (reach_ >> i & 1) dev_[size_t(i)]->dataInBytes(data.bytes, count);
    return;
  }
  for (size_t k0 = 0; k0 < count; k0 += kBurstPiece) {
    const size_t m = std::min(kBurstPiece, count - k0);
    for (int i = 0; i < 4; ++i) {
      if (!(reach_ >> i & 1)) continue;
      // The device takes the bus word: its low byte on an 8-bit bus, both
      // bytes (high first) on a 16-bit one.
      const size_t unit = wide(i) ? 2 : 1;
      for (size_t k = 0; k < m; ++k) {
        const uint16_t v = perSocketData ? socketData_[size_t(i)] : data.value(k0 + k);
        if (unit == 2) burstBuf_[2 * k] = uint8_t(v >> 8);
        // The low byte goes last in its unit: for k = 3 that is index 7 on a 16-bit device, with
        // the high byte at 6, and index 3 on an 8-bit one.
        burstBuf_[unit * k + unit - 1] = uint8_t(v);
      }
      dev_[size_t(i)]->dataInBytes(burstBuf_.data(), unit * m);
    }
  }
}

void Fpga::gangCompareRep(const bus::RepAccess* expected, uint16_t* masks, const Latch* latches, size_t nLatches,
                          size_t count) {
  const bool ownExpected = (regs_[FPGA_REG_COMPARE_SOURCE] & 0x8) != 0;
  const uint16_t care = uint16_t(~compareMask_);
  // One call serves the whole burst because rep16() keeps noise off this path, so the value is
  // constant.
  const uint16_t up = upper();
  for (size_t k0 = 0; k0 < count; k0 += kBurstPiece) {
    const size_t m = std::min(kBurstPiece, count - k0);
    uint16_t* mk = masks + k0;
    // markDiffering() just adds bits, so the masks must start at zero.
    std::fill(mk, mk + m, uint16_t(0));
    for (int i = 0; i < 4; ++i) {
      if (!(active_ >> i & 1)) continue;
      const uint16_t bit = uint16_t(1u << i);
      const bool reached = (reach_ >> i & 1) != 0;
      const uint16_t* gotWords = reached && wide(i) ? socketWords(i, m) : nullptr;
      const uint8_t* got = reached && !gotWords ? socketOutput(i, m) : nullptr;
      const uint16_t level = floatingLevel(i);
      // Does the compare, the latching and the last strobe for one socket. v(k) is what the socket
      // showed in cycle k of this piece, whether words, bytes or a floating level, so the three
      // cases share one body.
      auto against = [&](auto v) {
        // Without a write in the round the expected value is the same for the whole burst;
        // otherwise it changes with each cycle and is taken from the caller's array at k0 + k.
        if (ownExpected || !expected) {
          const uint16_t e = ownExpected ? socketData_[size_t(i)] : expected_;
          markDiffering(mk, m, bit, v, [e](size_t) { return e; }, care);
        } else if (expected->bytes) {
          const uint8_t* e = expected->bytes + k0;
          // Equal bytes differ at most in the upper byte the device leaves.
          if (got && std::memcmp(got, e, m) == 0) {
            if (up & care)
              for (size_t k = 0; k < m; ++k) mk[k] = uint16_t(mk[k] | bit);
          } else {
            markDiffering(mk, m, bit, v, [e](size_t k) { return uint16_t(e[k]); }, care);
          }
        } else {
          const uint16_t* e = expected->words + k0;
          markDiffering(mk, m, bit, v, [e](size_t k) { return e[k]; }, care);
        }
        // A data register read in round k follows that round's gang read, so it gets the value
        // strobed in the same cycle.
        for (size_t l = 0; l < nLatches; ++l)
          if (latches[l].socket == i)
            for (size_t k = 0; k < m; ++k) latches[l].results[k0 + k] = v(k);
        lastStrobe_[size_t(i)] = v(m - 1);
      };
      if (gotWords)
        against([gotWords](size_t k) { return gotWords[k]; });
      else if (got)
        against([got, up](size_t k) { return uint16_t(got[k] | up); });
      else
        against([level](size_t) { return level; });
    }
    // An inactive socket is not strobed, so its data register keeps returning the value from
    // before the burst.
    for (size_t l = 0; l < nLatches; ++l)
      if (!(active_ >> latches[l].socket & 1))
        std::fill(latches[l].results + k0, latches[l].results + k0 + m, lastStrobe_[size_t(latches[l].socket)]);
  }
  // Leaves the register as the last single write would have.
  if (expected) expected_ = expected->value(count - 1);
}

// Equals count calls of singleRead() on the selected socket. The device width picks the branch,
// and the final line needs count above 0.
void Fpga::singleReadRep(uint16_t* dst, size_t count) {
  const int i = int(regs_[FPGA_REG_DUT_CTRL] >> 8 & 3);
  if ((reach_ >> i & 1) && wide(i)) {
    for (size_t k0 = 0; k0 < count; k0 += kBurstPiece) {
      const size_t m = std::min(kBurstPiece, count - k0);
      const uint16_t* got = socketWords(i, m);
      std::copy(got, got + m, dst + k0);
    }
  } else if (reach_ >> i & 1) {
    const uint16_t up = upper();
    for (size_t k0 = 0; k0 < count; k0 += kBurstPiece) {
      const size_t m = std::min(kBurstPiece, count - k0);
      const uint8_t* got = socketOutput(i, m);
      for (size_t k = 0; k < m; ++k) dst[k0 + k] = uint16_t(got[k] | up);
    }
  } else {
    std::fill(dst, dst + count, floatingLevel(i));
  }
  lastStrobe_[size_t(i)] = dst[count - 1];
}

// Engine cycles go to the device directly, past the violation checks and per-socket sources of
// gangWrite(), but still update lastDriven_ for the floating level.
void Fpga::cycleCommand(int i, uint8_t c) {
  lastDriven_[size_t(i)] = c;
  if (reach_ >> i & 1) dev_[size_t(i)]->command(c);
}

void Fpga::cycleAddress(int i, uint8_t b) {
  lastDriven_[size_t(i)] = b;
  if (reach_ >> i & 1) dev_[size_t(i)]->address(b);
}

// ---- register file ----

uint32_t Fpga::regMask(uint32_t id) const {
  if (wideReg(id)) return 0xFFFFFFFF;
  if (id == FPGA_REG_9) return 0x00FF;
  return 0xFFFF;
}

uint32_t Fpga::readRegister(uint32_t id) {
  if (id == FPGA_REG_VERSION) return cfg_.version;
  // These ids have two stores: a read gives the last strobed value, while a write sets
  // socketData_, used as drive data or expected value. What was written does not read back here.
  if (id >= FPGA_REG_DUT_DATA0 && id < FPGA_REG_DUT_DATA0 + 4) return lastStrobe_[id - FPGA_REG_DUT_DATA0];
  return regs_[id] & regMask(id);
}

void Fpga::writeRegister(uint32_t id, uint32_t value) {
  if (id == FPGA_REG_VERSION) {
    violations_.add("write to the version register");
    return;
  }
  if (id >= FPGA_REG_DUT_DATA0 && id < FPGA_REG_DUT_DATA0 + 4) {
    socketData_[id - FPGA_REG_DUT_DATA0] = uint16_t(value);
    return;
  }
  const uint32_t before = regs_[id];
  regs_[id] = wideReg(id) ? value : value & 0xFFFF;
  // The control register's strobe bits, written around every command and
  // address cycle, change no socket's reach: its chip enables (bits 0-3)
  // count on legacy adapters only.
  if (id == FPGA_REG_NAND_CTRL && (!legacy() || ((before ^ regs_[id]) & 0xF) == 0)) return;
  // These registers hold what updateReach() looks at: the legacy chip enables, the active sockets
  // and the legacy mode bit.
  if (id == FPGA_REG_NAND_CTRL || id == FPGA_REG_DUT_CTRL || id == FPGA_REG_NAND_MODE) updateReach();
}

// ---- RAMs ----

uint8_t* Fpga::ramAt(uintptr_t offset, size_t bytes) {
  // The access must lie wholly inside one RAM. One that runs over the end gives nullptr, and
  // callers then treat the offset as a register.
  if (offset >= kBramData && offset + bytes <= kBramData + kBramRegion) return bram_.data() + (offset - kBramData);
  if (offset >= kPageRam && offset + bytes <= kPageRam + kMsPageRamBytes) return pageRam_.data() + (offset - kPageRam);
  return nullptr;
}

void Fpga::noteRamWrite(uintptr_t offset, size_t bytes) {
  // Half-open ranges are compared, so a write ending exactly at flightLo_ is allowed. The call
  // records the breach but does not stop the write.
  if (smBusy_ && offset < flightHi_ && offset + bytes > flightLo_)
    violations_.add("RAM write at B+0x%05lX while the engine reads it", static_cast<unsigned long>(offset));
  // Tests the address set in use: set 1 takes bytes 0x20 to 0x3F of the address RAM.
  if (smBusy_ && offset < kBramAddr + (flightSet_ + 1) * kAddrSetBytes && offset + bytes > kBramAddr + flightSet_ * kAddrSetBytes)
    violations_.add("address set %u written while the engine uses it", flightSet_);
}

// Forces faulty cells back to their stuck bits, so it must run after the data is stored. Cells
// outside the written span are left alone.
void Fpga::ramWritten(uintptr_t offset, size_t bytes) {
  for (const BramCell& c : cfg_.faults.bramCells) {
    if (c.offset >= offset && c.offset < offset + bytes) {
      uint8_t* p = ramAt(c.offset, 1);
      if (p) *p = uint8_t((*p & ~c.mask) | (c.value & c.mask));
    }
  }
}

void Fpga::readBlock(uintptr_t offset, uint8_t* dst, size_t bytes) {
  if (uint8_t* p = ramAt(offset, bytes)) {
    std::memcpy(dst, p, bytes);
    return;
  }
  Target::readBlock(offset, dst, bytes);
}

void Fpga::writeBlock(uintptr_t offset, const uint8_t* src, size_t bytes) {
  if (uint8_t* p = ramAt(offset, bytes)) {
    // Done before the copy, while the range in flight is still the one the engine was started
    // with.
    noteRamWrite(offset, bytes);
    std::memcpy(p, src, bytes);
    if (!cfg_.faults.bramCells.empty()) ramWritten(offset, bytes);
    return;
  }
  Target::writeBlock(offset, src, bytes);
}

// ---- bus::Target ----

uint32_t Fpga::read(uintptr_t offset, unsigned width) {
  uint32_t v;
  const int id = regAt(offset);
  if (offset == kGangPort) {
    v = gangRead();
  } else if (id >= 0) {
    v = readRegister(uint32_t(id));
  } else if (uint8_t* p = ramAt(offset, width)) {
    // RAM bytes return here directly; stuck bits apply to registers and ports, while RAM faults
    // were put in at write time.
    return loadBE(p, width);
  } else if (offset == kSinglePort) {
    v = singleRead();
  } else if (offset == kExpected) {
    v = expected_;
  } else if (offset == kCompareMask) {
    v = compareMask_;
  } else if (offset == kScopeOffset) {
    v = scope_;
  } else {
    switch (offset) {
      // This read is not passive: it counts as one poll and may finish the running operation.
      case kSmCtrl: v = readControl(); break;
      case kSmConfig: v = smConfig_; break;
      case kSmStartAddr: v = smStart_; break;
      case kSmCompQ: v = smCompare_; break;
      case kSmSwitchMask0: v = smSwitch_[0]; break;
      case kSmSwitchMask1: v = smSwitch_[1]; break;
      case kSmSwitchMask2: v = smSwitch_[2]; break;
      case kSmPinConfig: v = smPinConfig_; break;
      case kSmBitErrors: v = smBitErrors_; break;
      case kSmExtPins: v = extPins_; break;
      case kSmBusyWait: v = smBusyDelay_; break;
      case kMsColumn: v = smMsColumn_; break;
      case kMsRamAddr: v = msRamAddress_ & ~7u; break;
      default: {
        char text[80];
        std::snprintf(text, sizeof text, "fpga: no register at B+0x%lX", static_cast<unsigned long>(offset));
        throw bus::Fault(text);
      }
    }
  }
  // Stuck bits act on the full value before it is cut to width, and a narrow read gives the low
  // bits.
  v = cfg_.faults.stuckBits.empty() ? v : applyStuck(offset, v);
  return width == 4 ? v : width == 2 ? (v & 0xFFFF) : (v & 0xFF);
}

void Fpga::write(uintptr_t offset, uint32_t value, unsigned width) {
  if (offset == kGangPort) {
    gangWrite(uint16_t(value));
    return;
  }
  if (const int id = regAt(offset); id >= 0) {
    writeRegister(uint32_t(id), value);
    return;
  }
  if (uint8_t* p = ramAt(offset, width)) {
    noteRamWrite(offset, width);
    storeBE(p, value, width);
    if (!cfg_.faults.bramCells.empty()) ramWritten(offset, width);
    return;
  }
  if (offset == kExpected) {
    expected_ = uint16_t(value);
  } else if (offset == kCompareMask) {
    compareMask_ = uint16_t(value);
  } else if (offset == kScopeOffset) {
    scope_ = uint16_t(value);
  } else if (offset == kSinglePort) {
    violations_.add("write to the single-socket read port");
  } else {
    switch (offset) {
      case kSmCtrl: writeControl(value); break;
      case kSmConfig: smConfig_ = value; break;
      case kSmStartAddr: smStart_ = value; break;
      // Results come from the engine, so writes to this register and to the bit-error register are
      // dropped without a violation.
      case kSmCompQ: break;
      case kSmSwitchMask0: smSwitch_[0] = value; break;
      case kSmSwitchMask1: smSwitch_[1] = value; break;
      case kSmSwitchMask2: smSwitch_[2] = value; break;
      case kSmPinConfig: smPinConfig_ = value; break;
      case kSmBitErrors: break;
      case kSmExtPins: extPins_ = value; break;
      case kSmBusyWait: smBusyDelay_ = value; break;
      case kMsColumn: smMsColumn_ = value; break;
      case kMsRamAddr:
        msRamAddress_ = value;
        // The register counts twice the byte position, so 0x100 puts the load pointer at byte
        // 0x80. The modulo keeps it inside the page RAM.
        msPointer_ = (value / 2) % kMsPageRamBytes;
        break;
      default: {
        char text[80];
        std::snprintf(text, sizeof text, "fpga: no register at B+0x%lX", static_cast<unsigned long>(offset));
        throw bus::Fault(text);
      }
    }
  }
}

// ---- page engine ----

uint32_t Fpga::readControl() {
  // Simulated time passes by polls. With 3 left, two reads show busy, and the third clears it and
  // publishes the pending results in the same read. The hang fault skips the countdown, so busy
  // stays until a reset.
  if (smBusy_ && !cfg_.faults.engineHang && --smPollsLeft_ == 0) {
    smBusy_ = false;
    smCompare_ = pendCompare_;
    smBitErrors_ = pendBitErrors_;
    smTimedOut_ = pendTimedOut_;
  }
  return smControl_ | (smBusy_ ? kCtlBusy : 0) | (smTimedOut_ & 0xF) << 4;
}

void Fpga::engineReset() {
  smBusy_ = false;
  // Pending results are dropped so that an aborted operation cannot publish them later.
  pendCompare_ = pendBitErrors_ = pendTimedOut_ = 0;
  if (!cfg_.faults.resetKeepsResults) {
    smCompare_ = 0;
    smBitErrors_ = 0;
    smTimedOut_ = 0;
  }
}

void Fpga::writeControl(uint32_t value) {
  constexpr uint32_t kStarts = kCtlProgram | kCtlCompareNew | kCtlCompareNext;
  // Start bits act once and are not stored; busy and the time-out bits 4-7 are added when the
  // register is read.
  smControl_ = value & ~(kCtlBusy | 0xF0u | kStarts);
  // Reset wins: start bits in the same write are ignored.
  if (value & kCtlReset) {
    engineReset();
    return;
  }
  uint32_t start = value & kStarts;
  if (start == 0) return;
  // Exactly one start bit may be set; a combination starts nothing.
  if (start != kCtlProgram && start != kCtlCompareNew && start != kCtlCompareNext) {
    violations_.add("engine started with start bits 0x%X", start);
    return;
  }
  engineStart(start);
}

bool Fpga::engineWait(int i) {
  // 0x70 is the NAND read-status command, so the next strobe of the socket returns status until
  // another command is sent.
  cycleCommand(i, 0x70);
  if (reach_ >> i & 1) return dev_[size_t(i)]->waitReady(cfg_.engineReadyPolls);
  // With no device responding, bit 6 of the floating level, the ready bit, decides: a bus floating
  // high looks ready and one floating low times out.
  return (floatingLevel(i) & 0x40) != 0;
}

void Fpga::engineAddress(int i, uint32_t set, uint32_t cycles) {
  const uint8_t* words = bram_.data() + (kBramAddr - kBramData) + set * kAddrSetBytes;
  // Each address cycle is a 32-bit word with one byte per socket, socket 0 in the lowest. Stored
  // high byte first, cycle 1 of socket 2 is at byte 4 + 3 - 2 = 5 of the set.
  for (uint32_t k = 0; k < cycles; ++k) cycleAddress(i, words[4 * k + 3 - unsigned(i)]);
}

// Reads `bytes` page bytes (one a bus word on an 8-bit bus, two on a
// 16-bit one) from socket i and compares them with `expected`; returns the
// number of differing bits (data mask and compare mask applied), saturated
// at 0xFFFF.
uint32_t Fpga::engineRead(int i, const uint8_t* expected, uint32_t bytes, bool wideBus) {
  const uint8_t* got = (reach_ >> i & 1) ? dev_[size_t(i)]->dataOutSpan(bytes) : nullptr;
  if (!got) {
    uint8_t* buf = readBuf_.data();
    if (reach_ >> i & 1) {
      dev_[size_t(i)]->dataOutBytes(buf, bytes);
    } else {
      const uint16_t level = floatingLevel(i);
      // On a 16-bit bus even bytes carry the upper half of the floating level and odd ones the
      // lower.
      for (uint32_t k = 0; k < bytes; ++k) buf[k] = wideBus && k % 2 == 0 ? uint8_t(level >> 8) : uint8_t(level);
    }
    got = buf;
  }
  if (bytes) lastDriven_[size_t(i)] = wideBus && bytes >= 2 ? uint16_t(got[bytes - 2] << 8 | got[bytes - 1])
                                                            : got[bytes - 1];
  const uint8_t careLow = uint8_t(~compareMask_ & 0xFF);
  const uint8_t careHigh = wideBus ? uint8_t(~compareMask_ >> 8) : careLow;
  // The quick compare is valid only if no bit is masked; otherwise a difference might be one to
  // ignore, and the bits are counted below.
  if (careLow == 0xFF && careHigh == 0xFF && std::memcmp(got, expected, bytes) == 0) return 0;
  uint32_t bits = 0;
  for (uint32_t k = 0; k < bytes; ++k)
    bits += popcount8(uint8_t((got[k] ^ expected[k]) & (wideBus && k % 2 == 0 ? careHigh : careLow)));
  return std::min<uint32_t>(bits, 0xFFFF);
}

void Fpga::engineProgram(int i, const uint8_t* data, uint32_t bytes, bool wideBus, uint32_t set, uint32_t cycles,
                         bool confirm, bool verify, uint32_t& diffMask, uint32_t& timeouts) {
  // A device still busy from earlier work must finish before it is given a new program command.
  if (!engineWait(i)) {
    timeouts |= 1u << i;
    return;
  }
  // Standard page program: 0x80, address, data, then 0x10 to start programming.
  cycleCommand(i, 0x80);
  engineAddress(i, set, cycles);
  if (reach_ >> i & 1) dev_[size_t(i)]->dataInBorrowed(data, bytes);
  if (bytes) lastDriven_[size_t(i)] = wideBus && bytes >= 2 ? uint16_t(data[bytes - 2] << 8 | data[bytes - 1])
                                                           : data[bytes - 1];
  cycleCommand(i, 0x10);
  const bool ready = engineWait(i);
  // Placed ahead of the time-out return so that it runs on both outcomes.
  dev_[size_t(i)]->settle();
  if (!ready) {
    timeouts |= 1u << i;
    return;
  }
  // engineWait() left the device in status mode, so this strobe reads status, not data.
  uint16_t status = strobe(i);
  // Passing needs bit 7 (not write-protected) and bit 6 (ready) set and bit 0 (fail) clear. 0xE0
  // passes, 0xE1 and 0x60 do not.
  if ((status & 0xC1) != 0xC0) diffMask |= 1u << i;
  if (!verify) return;
  cycleCommand(i, 0x00);
  engineAddress(i, set, cycles);
  if (confirm) cycleCommand(i, 0x30);
  if (!engineWait(i)) {
    timeouts |= 1u << i;
    return;
  }
  // After the status poll, 0x00 switches the device back to data output; without it the read would
  // return status bytes.
  cycleCommand(i, 0x00);
  if (engineRead(i, data, bytes, wideBus) != 0) diffMask |= 1u << i;
}

uint32_t Fpga::engineCompare(int i, const uint8_t* data, uint32_t bytes, bool wideBus, uint32_t set,
                             uint32_t cycles, bool confirm, bool fresh, uint32_t& timeouts) {
  // A continued compare sends no command or address and reads on from where the device's output
  // stands.
  if (fresh) {
    cycleCommand(i, 0x00);
    engineAddress(i, set, cycles);
    if (confirm) cycleCommand(i, 0x30);
    if (!engineWait(i)) {
      timeouts |= 1u << i;
      return 0;
    }
    cycleCommand(i, 0x00);
  }
  return engineRead(i, data, bytes, wideBus);
}

// Runs the whole operation at once. The outcome goes to the pend fields, and readControl() makes
// it visible once the polls run out.
void Fpga::engineStart(uint32_t kindBit) {
  if (smBusy_) {
    violations_.add("engine started while busy");
    return;
  }
  ++engineOps_;
  if (switchOwned() == false) violations_.add("engine started without the bus switched to it");
  // Config fields: address cycles in bits 0-2, the 0x30 confirm in 0x10, verify after program in
  // 0x20, and the bus code in bits 8-10, where 4 means 16-bit.
  const uint32_t cycles = smConfig_ & 7;
  const bool confirm = (smConfig_ & 0x10) != 0;
  const bool verify = (smConfig_ & 0x20) != 0;
  const uint32_t busCode = smConfig_ >> 8 & 7;
  const bool wideBus = busCode == 4;
  for (int i = 0; i < 4; ++i)
    if ((reach_ >> i & 1) && wide(i) != wideBus)
      violations_.add("engine bus code %u on a %u-bit device", busCode, wide(i) ? 16u : 8u);
  // Bus words of the page, and the page bytes they carry.
  const uint32_t pageWords = smStart_ & 0xFFFF;
  const uint32_t bytes = wideBus ? 2 * pageWords : pageWords;
  const uint32_t set = smStart_ >> 29 & 1;
  // The driver shifts the second buffer's offset by 16 and sets bit 29 beside
  // it; 0x4000 lands in bit 30, so the offset is every upper bit but 29.
  const uint32_t offset = smStart_ >> 16 & 0xDFFF;
  if (cycles > 8) violations_.add("engine with %u address cycles", cycles);
  if (bytes > kMsPageRamBytes) {
    violations_.add("engine page of %u words", pageWords);
    // Returns without going busy, so the earlier results stay in place.
    return;
  }

  const uint8_t* data;
  if (isHyperFlow(cfg_.version)) {
    // The column counts bus words: bytes on an 8-bit bus, byte pairs on a
    // 16-bit one (the driver halves its byte offset there).
    const uint32_t col = (wideBus ? 2 * smMsColumn_ : smMsColumn_) % kMsPageRamBytes;
    const uint32_t n = std::min<uint32_t>(bytes, kMsPageRamBytes);
    // The part that fits before the RAM's end. A 0x800-byte page starting 0x100 bytes from the end
    // copies 0x100 there and 0x700 from the start.
    const uint32_t first = std::min<uint32_t>(n, uint32_t(kMsPageRamBytes) - col);
    if (first == n) {
      data = pageRam_.data() + col;
    } else {
      // A page across the RAM's end is read on from its start.
      uint8_t* tmp = readBuf_.data() + 0x8000;
      std::memcpy(tmp, pageRam_.data() + col, first);
      std::memcpy(tmp + first, pageRam_.data(), n - first);
      data = tmp;
    }
    // The whole page RAM counts as in flight, not just the bytes of this page.
    flightLo_ = kPageRam;
    flightHi_ = kPageRam + kMsPageRamBytes;
  } else {
    // Below revision 4 the second set lies in the page buffer, at the offset
    // the driver gives in bus words, as the page is counted. From revision 4
    // on it is a RAM of its own (B + 0x14000) that bit 29 alone selects: the
    // driver's offsets there (0x4000 for 8-bit, 0x1000 for 16-bit buses) do
    // not fit the field as an address.
    const uint32_t revision = cfg_.version >> 24;
    const bool secondRam = (cfg_.version & 0xFFFF) == (kind::kF111Rev4 & 0xFFFF) && revision >= 4;
    // Set 0 starts at 0. Set 1 takes the second RAM where there is one; otherwise the offset is in
    // bus words, so 0x1000 means byte 0x2000 on a 16-bit bus.
    uint32_t start = !set ? 0 : secondRam ? uint32_t(kBramData2 - kBramData) : (wideBus ? 2 * offset : offset);
    if (start + bytes > kBramRegion) {
      violations_.add("engine page of %u words at 0x%X beyond the block RAM", pageWords, start);
      return;
    }
    if (start < kBramAddr - kBramData + kAddrRamBytes && start + bytes > kBramAddr - kBramData)
      violations_.add("engine page of %u words at 0x%X over the address RAM", pageWords, start);
    data = bram_.data() + start;
    flightLo_ = kBramData + start;
    flightHi_ = kBramData + start + bytes;
  }
  flightSet_ = set;

  uint32_t diff = 0, timeouts = 0, bitErrors = 0;
  for (int i = 0; i < 4; ++i) {
    if (!(active_ >> i & 1)) continue;
    // The injected time-out skips the socket entirely, so its device sees no cycles.
    if (cfg_.faults.socketTimeout >> i & 1) {
      timeouts |= 1u << i;
      continue;
    }
    if (kindBit == kCtlProgram) {
      engineProgram(i, data, bytes, wideBus, set, cycles, confirm, verify, diff, timeouts);
    } else {
      uint32_t bits =
          engineCompare(i, data, bytes, wideBus, set, cycles, confirm, kindBit == kCtlCompareNew, timeouts);
      // Adds the count published by the previous part, so a page compared in pieces ends with its
      // total.
      if (kindBit == kCtlCompareNext) bits += smBitErrors_ >> (4 * i) & 0xF;
      if (bits) diff |= 1u << i;
      // The count has 4 bits per socket and stops at 15; bit 4 + i marks the overflow. An earlier
      // 10 plus 9 more makes 19: the count reads 15 and the mark is set.
      if (bits > 15) diff |= 1u << (4 + i);
      bitErrors |= std::min<uint32_t>(bits, 15) << (4 * i);
    }
  }
  pendCompare_ = diff;
  pendBitErrors_ = bitErrors;
  pendTimedOut_ = timeouts;
  smBusy_ = true;
  // At least one poll is needed, since readControl() decrements before testing for 0.
  smPollsLeft_ = cfg_.engineBusyPolls == 0 ? 1 : cfg_.engineBusyPolls;
}

// ---- mass storage ----

void Fpga::streamSeek(uint64_t bytePosition) {
  streamPos_ = bytePosition;
  // Preloads two 4096-byte blocks into the half chosen by the control register, without going busy
  // or moving msPointer_.
  msLoad(2 * 4096, (msControl_ & kMsHalf) ? 8192 : 0);
}

void Fpga::msLoad(uint32_t bytes, uint32_t at) {
  // The stream lands straight in the page RAM, piece by piece up to its end.
  const bool wrap = (msControl_ & kMsWrap) != 0;
  for (uint32_t done = 0; done < bytes;) {
    uint32_t a = at + done;
    if (a >= kMsPageRamBytes) {
      if (!wrap) {
        violations_.add("mass-storage load past the page RAM without wrap mode");
        break;
      }
      a %= kMsPageRamBytes;
    }
    // Cuts at the RAM's end: 0x400 bytes placed 0x200 before it become two pieces of 0x200, the
    // second at offset 0 in wrap mode.
    const uint32_t piece = std::min<uint32_t>(bytes - done, uint32_t(kMsPageRamBytes) - a);
    uint8_t* dst = pageRam_.data() + a;
    const size_t got = stream_ ? stream_(streamPos_ + done, dst, piece) : 0;
    // A short read, or no stream at all, leaves the rest of the piece at 0xFF.
    if (got < piece) std::memset(dst + got, 0xFF, piece - got);
    done += piece;
  }
  streamPos_ += bytes;
  // Checks the whole RAM because a wrapped load may have touched both ends.
  if (!cfg_.faults.bramCells.empty()) ramWritten(kPageRam, kMsPageRamBytes);
}

uint32_t Fpga::msReadControl() {
  if (msBusy_ && !cfg_.faults.msHang && --msPollsLeft_ == 0) {
    msBusy_ = false;
    // Injected errors appear in the same read that ends busy.
    msControl_ |= cfg_.faults.msErrorBits & kMsErrors;
  }
  return msControl_ | (msBusy_ ? kMsBusy : 0);
}

void Fpga::msWriteControl(uint32_t value) {
  const uint32_t status = msControl_ & kMsErrors;
  // Error bits survive a plain control write; the accepted load below is what clears them.
  msControl_ = (value & ~(kMsBusy | kMsErrors | kMsLoad)) | status;
  if (!(value & kMsLoad)) return;
  if (msBusy_) {
    violations_.add("mass-storage load while busy");
    return;
  }
  msControl_ &= ~kMsErrors;
  // Bits 24-29 hold the number of units less one: 0 loads one unit, 3 loads four.
  const uint32_t bytes = ((value >> 24 & 0x3F) + 1) * kMsUnitBytes;
  msLoad(bytes, msPointer_);
  // Moves on past the loaded bytes so that the next load continues there, wrapping at the RAM's
  // end.
  msPointer_ = (msPointer_ + bytes) % kMsPageRamBytes;
  msBusy_ = true;
  msPollsLeft_ = cfg_.msBusyPolls == 0 ? 1 : cfg_.msBusyPolls;
}

uint32_t Fpga::MsRegs::read(uintptr_t offset, unsigned width) {
  // Registers other than control and status are plain storage, one 32-bit word per 4 bytes of
  // offset.
  uint32_t v = offset == kMsCtrlStatus - kMsRegs ? f->msReadControl() : f->msRegsOther_[offset / 4];
  return width == 4 ? v : width == 2 ? (v & 0xFFFF) : (v & 0xFF);
}

void Fpga::MsRegs::write(uintptr_t offset, uint32_t value, unsigned) {
  if (offset == kMsCtrlStatus - kMsRegs)
    f->msWriteControl(value);
  else
    f->msRegsOther_[offset / 4] = value;
}

uint32_t Fpga::MsRam::read(uintptr_t offset, unsigned width) { return loadBE(f->pageRam_.data() + offset, width); }

void Fpga::MsRam::write(uintptr_t offset, uint32_t value, unsigned width) {
  // Goes through the Fpga's own view of the same RAM, so in-flight checks and faulty cells apply
  // to both addresses.
  f->write(kPageRam + offset, value, width);
}

void Fpga::MsRam::readBlock(uintptr_t offset, uint8_t* dst, size_t bytes) {
  std::memcpy(dst, f->pageRam_.data() + offset, bytes);
}

void Fpga::MsRam::writeBlock(uintptr_t offset, const uint8_t* src, size_t bytes) {
  f->writeBlock(kPageRam + offset, src, bytes);
}

// ---- programmer ----

Programmer::Programmer(const ProgrammerConfig& config) {
  std::array<nand::Device*, 4> raw{};
  for (size_t i = 0; i < 4; ++i) {
    // Sockets of one page size share their pages' store.
    const uint32_t pageBytes = config.sockets[i].geometry.pageBytes();
    std::shared_ptr<nand::PageStore> store;
    for (const auto& s : stores_)
      if (s->pageBytes() == pageBytes) store = s;
    if (!store) stores_.push_back(store = std::make_shared<nand::PageStore>(pageBytes));
    devices_[i] = std::make_unique<nand::Device>(config.sockets[i], store);
    raw[i] = devices_[i].get();
  }
  fpga_ = std::make_unique<Fpga>(config.fpga, raw);
  // Makes the model visible on the bus; this throws Fault if any of its ranges is already taken.
  fpga_->mapRanges();
}

Programmer::~Programmer() {
  // Takes the model off the bus first, while the Fpga and its devices still exist.
  fpga_->unmapRanges();
  // The last device of a store then frees it whole, not page by page.
  stores_.clear();
}

void Programmer::streamFrom(host::Host& h) {
  // Captures the host by reference, so it must outlive its use as the stream's source.
  fpga_->setStream([&h](uint64_t position, uint8_t* dst, size_t n) { return h.imageRead(position, dst, n); });
}

size_t Programmer::storageBytes() const {
  size_t n = sizeof(*this) + sizeof(Fpga) + kBramRegion + kMsPageRamBytes + 0x10000;
  for (const auto& d : devices_) n += d->storageBytes();
  // Stores are summed here once each, as several devices may share one.
  for (const auto& s : stores_) n += s->bytesHeld();
  return n;
}

}  // namespace fpga
