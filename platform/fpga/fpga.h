// The programmer FPGA behind the bus layer: gang and single-socket ports
// with per-socket compare, the register file by ID, the NAND control lines,
// the page engine with its block RAM and address RAM, and the mass-storage
// page RAM with its loader. It drives four nand::Device objects, one per
// socket (socket index i = mask bit i = host socket 4 - i), of whatever
// geometry each has: an 8-bit device sees the low byte of a data word (and
// leaves Config::upperByte on the upper one), a 16-bit device the whole word;
// the page engine moves two page bytes a bus word with bus code 4.
//
// Address map of the stand-in (B = kBase, the 64 KiB page of register 4):
//   B + 0x000C            scope register (16)
//   B + 0x0300 / 0x0304   gang port / single-socket read port (16)
//   B + 0x0308 / 0x030C   expected value / compare mask (16)
//   B + 0x0400 + 4 x id   register id (fpga_regs.h; width per register)
//   B + 0x0080 .. 0x00B0  page-engine registers (32), B + 0x0250 MS RAM address
//   B + 0x10000           page buffer, 8 KiB
//   B + 0x12000           address RAM: two sets of 8 words, the second at +0x20
//   B + 0x14000           second page buffer, 8 KiB
//   B + 0x18000           mass-storage page RAM, 0x4800 B (also at kMsPageRam)
//   kMsRegs + 0x18 ...    mass-storage control/status 0xFA800218 and its neighbours
//
// Contract: every access inside a mapped range is answered; an offset with
// no register throws bus::Fault. Protocol slips of the driver (gang cycles
// while the engine owns the bus, writes into the RAM of an operation in
// flight, CLE and ALE together) are logged in violations() and carried out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmTypes.h"
#include "board/bus.h"
#include "host/host.h"
#include "FpgaRegs.h"
#include "nand/nand_device.h"

namespace fpga {

constexpr uint32_t kRegIdCount = 32;
constexpr uintptr_t kBase = 0xFA400000;
constexpr size_t kWindowBytes = 0x20000;
using fpgareg::kScopeOffset;
constexpr uintptr_t kGangPort = 0x0300;
constexpr uintptr_t kSinglePort = 0x0304;
constexpr uintptr_t kExpected = 0x0308;
constexpr uintptr_t kCompareMask = 0x030C;
constexpr uintptr_t kRegFile = 0x0400;
constexpr uintptr_t regOffset(uint32_t id) { return kRegFile + 4 * uintptr_t(id); }

// Page engine (offsets from B).
using fpgareg::kSmCtrl;
using fpgareg::kSmConfig;
using fpgareg::kSmStartAddr;
using fpgareg::kSmCompQ;
using fpgareg::kSmSwitchMask0;
using fpgareg::kSmSwitchMask1;
using fpgareg::kSmSwitchMask2;
using fpgareg::kSmPinConfig;
using fpgareg::kSmBitErrors;
using fpgareg::kSmExtPins;
using fpgareg::kSmBusyWait;
using fpgareg::kMsColumn;
using fpgareg::kMsRamAddr;
using fpgareg::kBramData;
constexpr size_t kBramBytes = 0x2000;
using fpgareg::kBramAddr;
constexpr size_t kAddrRamBytes = 0x40;
using fpgareg::kBramData2;
constexpr uintptr_t kPageRam = 0x18000;
using fpgareg::kMsPageRamBytes;

constexpr uint32_t kCtlBusy = 0x1;
constexpr uint32_t kCtlProgram = 0x100;
constexpr uint32_t kCtlCompareNew = 0x200;
constexpr uint32_t kCtlCompareNext = 0x400;
constexpr uint32_t kCtlReset = 0x10000;
constexpr uint32_t kCtlInputSelect = 0x20000;

// Mass storage (absolute).
constexpr uintptr_t kMsRegs = 0xFA800200;
constexpr size_t kMsRegsBytes = 0x60;
using fpgareg::kMsCtrlStatus;
using fpgareg::kMsByteCount;
using fpgareg::kMsByteCount2;
using fpgareg::kMsPageRam;
constexpr uint32_t kMsBusy = 0x400;
constexpr uint32_t kMsErrors = 0x800 | 0x1000 | 0x2000;
constexpr uint32_t kMsHalf = 0x4000;
constexpr uint32_t kMsLoad = 0x20000;
constexpr uint32_t kMsWrap = 0x800000;
constexpr uint32_t kMsUnitBytes = 512;

// FPGA kinds: the value of register 12 (version bits 0-15, revision 24-31).
namespace kind {
constexpr uint32_t kRejected = 0x00000007;
constexpr uint32_t kStandard = 0x0000000A;
constexpr uint32_t kTsop16 = 0x0000F019;
constexpr uint32_t kF110Obsolete = 0x0200F110;
constexpr uint32_t kF111Rev3 = 0x0300F111;  // second buffer at first + 0x1000
constexpr uint32_t kF111Rev4 = 0x0400F111;  // second buffer at B + 0x14000
constexpr uint32_t kF111Rev5 = 0x0500F111;  // per-socket pins
constexpr uint32_t kF111Rev6 = 0x0600F111;  // busy-poll delay
constexpr uint32_t kF112Obsolete = 0x0100F112;
constexpr uint32_t kHyperFlow = 0x0200F112;
constexpr uint32_t kNoEngine = 0x0000F200;
}  // namespace kind

// A register bit that reads a fixed value (offset in the window, any
// register or engine register; mask of the stuck bits, their value).
struct StuckBit {
  uintptr_t offset = 0;
  uint32_t mask = 0;
  uint32_t value = 0;
};

// A RAM cell whose bits in mask always hold value (window offset of any
// byte of the page buffers, the address RAM or the page RAM).
struct BramCell {
  uintptr_t offset = 0;
  uint8_t mask = 0;
  uint8_t value = 0;
};

// FPGA faults; each field independent.
struct Faults {
  std::vector<StuckBit> stuckBits;
  std::vector<BramCell> bramCells;
  // An engine reset leaves the compare result, the bit-error counts and the
  // timed-out bits.
  bool resetKeepsResults = false;
  // A started engine operation never finishes (busy until reset).
  bool engineHang = false;
  // Sockets (bit i = index i) the engine always times out.
  uint8_t socketTimeout = 0;
  // The mass-storage loader never finishes / ends every load with these
  // error bits (0x800, 0x1000, 0x2000).
  bool msHang = false;
  uint32_t msErrorBits = 0;
};

// What an 8-bit device leaves on the upper byte of a 16-bit bus word.
enum class UpperByte : uint8_t { Zero, Ones, Noise };
// Level an undriven bus reads: the last value driven on it, or a fixed one.
enum class Floating : uint8_t { LastDriven, High, Low };

struct Config {
  uint32_t version = kind::kF111Rev6;
  UpperByte upperByte = UpperByte::Zero;
  Floating floating = Floating::LastDriven;
  // Control-register bits of the strobes (this build's legacy adapter).
  uint32_t cleBit = 0x10;
  uint32_t aleBit = 0x20;
  // Control-register reads an engine operation stays busy.
  uint32_t engineBusyPolls = 2;
  // Status polls the engine gives a socket before it times it out.
  uint32_t engineReadyPolls = 100000;
  // Status reads of 0xFA800218 a mass-storage load stays busy.
  uint32_t msBusyPolls = 2;
  Faults faults;
};

// The host's image stream as the mass-storage engine reads it: fills dst
// with up to n bytes from the byte position and returns the bytes read.
using StreamRead = std::function<size_t(uint64_t position, uint8_t* dst, size_t n)>;

class Fpga : public bus::Target {
 public:
  explicit Fpga(const Config& config, std::array<nand::Device*, 4> sockets);
  ~Fpga() override;
  Fpga(const Fpga&) = delete;
  Fpga& operator=(const Fpga&) = delete;

  void mapRanges();
  void unmapRanges();

  Faults& faults() { return cfg_.faults; }
  const Config& config() const { return cfg_; }

  // ---- bus::Target (the B window) ----
  uint32_t read(uintptr_t offset, unsigned width) override;
  void write(uintptr_t offset, uint32_t value, unsigned width) override;
  void readBlock(uintptr_t offset, uint8_t* dst, size_t bytes) override;
  void writeBlock(uintptr_t offset, const uint8_t* src, size_t bytes) override;
  // Data bursts on the gang port (writes; reads, with or without an
  // expected-value write before each and reads of registers 13-16 after it)
  // and on the single port reach each socket's device as one block; other
  // rounds, and rounds under stuck bits, noise on the upper byte or an engine
  // that owns the bus, go access by access.
  void rep16(const bus::RepAccess* round, size_t n, size_t count) override;

  // ---- host side ----
  // Bus address of a register by ID; 0 for an ID the FPGA does not have.
  uintptr_t regAddress(uint32_t id) const;
  uintptr_t gangPortAddress() const { return kBase + kGangPort; }
  uintptr_t singlePortAddress() const { return kBase + kSinglePort; }
  uintptr_t expectedAddress() const { return kBase + kExpected; }
  uintptr_t compareMaskAddress() const { return kBase + kCompareMask; }
  // Supplies 1-3 (0 = off); the devices are powered while supply 1 is on.
  void setSupply(int n, uint16_t value);
  uint16_t supply(int n) const { return n >= 1 && n <= 3 ? supplies_[n - 1] : 0; }
  // Host pin levels: PIN_CE (8) is the chip enable of every socket on
  // non-legacy adapters, PIN_WP (12) the WP# line of every socket.
  void setPin(uint32_t pin, uint32_t level);
  uint32_t pin(uint32_t pin) const;
  void setOutputsEnabled(bool on);
  bool outputsEnabled() const { return outputs_; }
  // Any host delay ends the devices' busy periods.
  void hostDelay();

  // Mass-storage stream: the host seeks (byte position); the loader then
  // preloads the current 8 KiB half, as the host's seek leaves it.
  void setStream(StreamRead read) { stream_ = std::move(read); }
  void streamSeek(uint64_t bytePosition);
  uint64_t streamPosition() const { return streamPos_; }

  // ---- observation ----
  uint32_t reg(uint32_t id) const;
  const std::vector<std::string>& violations() const { return violations_.entries(); }
  void clearViolations() { violations_.clear(); }
  uint32_t engineOps() const { return engineOps_; }

 private:
  struct MsRegs : bus::Target {
    Fpga* f;
    explicit MsRegs(Fpga* owner) : f(owner) {}
    uint32_t read(uintptr_t offset, unsigned width) override;
    void write(uintptr_t offset, uint32_t value, unsigned width) override;
  };
  struct MsRam : bus::Target {
    Fpga* f;
    explicit MsRam(Fpga* owner) : f(owner) {}
    uint32_t read(uintptr_t offset, unsigned width) override;
    void write(uintptr_t offset, uint32_t value, unsigned width) override;
    void readBlock(uintptr_t offset, uint8_t* dst, size_t bytes) override;
    void writeBlock(uintptr_t offset, const uint8_t* src, size_t bytes) override;
  };

  uint32_t applyStuck(uintptr_t offset, uint32_t value) const;
  uint8_t* ramAt(uintptr_t offset, size_t bytes);
  void ramWritten(uintptr_t offset, size_t bytes);
  void noteRamWrite(uintptr_t offset, size_t bytes);
  uint32_t readRegister(uint32_t id);
  void writeRegister(uint32_t id, uint32_t value);
  uint32_t regMask(uint32_t id) const;

  // Sockets and their buses.
  bool legacy() const;
  void updateReach();
  uint16_t upper();
  uint16_t floatingLevel(int i) const;
  uint16_t strobe(int i);
  void gangWrite(uint16_t value);
  uint16_t gangRead();
  uint16_t singleRead();
  struct Latch {
    int socket;
    uint16_t* results;
  };
  void gangWriteRep(const bus::RepAccess& data, size_t count);
  void gangCompareRep(const bus::RepAccess* expected, uint16_t* masks, const Latch* latches, size_t nLatches,
                      size_t count);
  void singleReadRep(uint16_t* dst, size_t count);
  const uint8_t* socketOutput(int i, size_t n);
  const uint16_t* socketWords(int i, size_t n);
  bool wide(int i) const;
  void cycleCommand(int i, uint8_t c);
  void cycleAddress(int i, uint8_t b);

  // Page engine.
  uint32_t readControl();
  void writeControl(uint32_t value);
  void engineReset();
  void engineStart(uint32_t kind);
  void engineProgram(int i, const uint8_t* data, uint32_t bytes, bool wideBus, uint32_t set, uint32_t cycles,
                     bool confirm, bool verify, uint32_t& diffMask, uint32_t& timeouts);
  uint32_t engineCompare(int i, const uint8_t* data, uint32_t bytes, bool wideBus, uint32_t set, uint32_t cycles,
                         bool confirm, bool fresh, uint32_t& timeouts);
  bool engineWait(int i);
  void engineAddress(int i, uint32_t set, uint32_t cycles);
  uint32_t engineRead(int i, const uint8_t* expected, uint32_t bytes, bool wideBus);
  bool switchOwned() const;

  // Mass storage.
  uint32_t msReadControl();
  void msWriteControl(uint32_t value);
  void msLoad(uint32_t bytes, uint32_t at);

  Config cfg_;
  std::array<nand::Device*, 4> dev_;
  MsRegs msRegs_;
  MsRam msRam_;
  bool mapped_ = false;

  std::array<uint32_t, kRegIdCount> regs_{};
  uint16_t expected_ = 0, compareMask_ = 0, scope_ = 0;
  std::array<uint16_t, 4> socketData_{};  // written into registers 13-16
  std::array<uint16_t, 4> lastStrobe_{};  // read from registers 13-16
  std::array<uint16_t, 4> lastDriven_{};
  std::array<uint16_t, 3> supplies_{};
  bool outputs_ = false;
  bool pinCeLow_ = false;
  bool pinWpLow_ = true;
  std::vector<std::pair<uint32_t, uint32_t>> otherPins_;
  uint8_t reach_ = 0;   // sockets a cycle reaches
  uint8_t active_ = 0;  // sockets that take part (register 6)
  uint32_t noise_ = 0x2545F491;

  // Engine registers and state.
  uint32_t smControl_ = 0, smConfig_ = 0, smStart_ = 0, smCompare_ = 0, smBitErrors_ = 0;
  uint32_t smSwitch_[3] = {};
  uint32_t smPinConfig_ = 0, extPins_ = 0, smBusyDelay_ = 0, smMsColumn_ = 0;
  uint32_t msRamAddress_ = 0;
  bool smBusy_ = false;
  uint32_t smPollsLeft_ = 0;
  uint32_t smTimedOut_ = 0;
  uint32_t pendCompare_ = 0, pendBitErrors_ = 0, pendTimedOut_ = 0;
  uintptr_t flightLo_ = 0, flightHi_ = 0;  // RAM the running operation read
  uint32_t flightSet_ = 0;
  uint32_t engineOps_ = 0;
  std::vector<uint8_t> readBuf_;
  std::vector<uint8_t> burstBuf_;   // one socket's bytes of a burst piece
  std::vector<uint16_t> wordBuf_;  // one 16-bit socket's words of a burst piece

  // RAMs.
  std::vector<uint8_t> bram_;  // B + 0x10000 .. 0x16000 (page buffer, address RAM, second buffer)
  std::vector<uint8_t> pageRam_;

  // Mass storage.
  uint32_t msControl_ = 0;
  uint32_t msRegsOther_[kMsRegsBytes / 4] = {};
  uint32_t msPollsLeft_ = 0;
  bool msBusy_ = false;
  uint32_t msPointer_ = 0;
  StreamRead stream_;
  uint64_t streamPos_ = 0;

  nand::ViolationLog violations_;
};

// One programmer: the FPGA and its four sockets. Building one maps the
// FPGA's ranges on the bus; destroying it unmaps them. One at a time. It is
// the host stand-in's hardware: host::Host(programmer) drives its supplies,
// pins, outputs and stream, and every host delay ends the devices' busy time.
struct ProgrammerConfig {
  Config fpga;
  std::array<nand::Config, 4> sockets;  // by socket index
};

class Programmer : public host::HostHardware {
 public:
  explicit Programmer(const ProgrammerConfig& config = ProgrammerConfig());
  ~Programmer() override;
  Programmer(const Programmer&) = delete;
  Programmer& operator=(const Programmer&) = delete;

  Fpga& fpga() { return *fpga_; }
  nand::Device& socket(int index) { return *devices_.at(size_t(index)); }
  // The mass-storage engine reads the host's image stream.
  void streamFrom(host::Host& h);
  size_t storageBytes() const;

  // ---- host::HostHardware ----
  uintptr_t regAddr(u32 id) override { return fpga_->regAddress(id); }
  uintptr_t baseAddr() override { return kBase; }
  uintptr_t gangPort() override { return fpga_->gangPortAddress(); }
  uintptr_t compareDataAddr() override { return fpga_->expectedAddress(); }
  uintptr_t compareMaskAddr() override { return fpga_->compareMaskAddress(); }
  uintptr_t singlePort() override { return fpga_->singlePortAddress(); }
  void supplySet(int n, u16 value, bool) override { fpga_->setSupply(n, value); }
  void pinSet(PIN_NAME_E pin, PIN_LEVEL_E level) override { fpga_->setPin(pin, level); }
  void outputsEnable(bool on) override { fpga_->setOutputsEnabled(on); }
  void elapsed(u32) override { fpga_->hostDelay(); }
  void streamSeek(u64 bytePosition) override { fpga_->streamSeek(bytePosition); }

 private:
  std::vector<std::shared_ptr<nand::PageStore>> stores_;
  std::array<std::unique_ptr<nand::Device>, 4> devices_;
  std::unique_ptr<Fpga> fpga_;
};

}  // namespace fpga
