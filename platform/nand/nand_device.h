// One NAND device in one programmer socket. Its geometry is per instance
// (Config::geometry): by default the 8-bit large-page device of this build
// (maker 0xEC, device 0xDC; 4096 blocks x 64 pages x 2112 bytes, one die,
// one plane); other instances take 512+16, 4096+128 or 4096+224 byte pages
// (1024+32 on a 16-bit bus: 512 + 16 words), 32, 64 or 128 pages per block, any block count the row cycles can address,
// and an 8- or 16-bit bus.
//
// Bus side (the FPGA model drives it, one call per bus cycle):
//   command(c)  CLE cycle        address(b)  ALE cycle
//   dataIn(b)   WE data cycle    dataOut()   RE strobe, returns the bus byte
// Command and address cycles carry a byte (the low byte of the bus word).
// On a 16-bit device a data cycle carries a word, and columns count words.
// dataInBytes/dataOutBytes are data cycles in one call (the page engine's
// bursts), n counting page-register bytes: one byte a cycle on an 8-bit
// device, two on a 16-bit one (the word's high byte first, so n is even);
// they behave exactly as the single calls.
//
// Page bytes are stored, dumped and compared main area then spare area; a
// 16-bit word k of the page is bytes 2k (high) and 2k + 1 (low), the order
// the module's page buffers and the image use.
//
// Large-page commands (main area above 512 bytes): 0xFF reset; 0x70 status;
// 0x90 0x00 ID; 0x00 + address + 0x30 page read (0x00 alone after 0x70
// resumes output at the current column, and 0x00 + address without 0x30 is
// accepted without a load); 0x80 + address + data + 0x10 program (array =
// old AND new, partial pages allowed, NOP counted); 0x60 + row cycles + 0xD0
// erase (block to 0xFF). Address: column lo, column hi, then the row from
// its low byte (Geometry::rowCycles bytes); row = block x pages per block +
// page.
//
// Small-page devices (512-byte main area) have one column cycle and no
// 0x30: the read starts after the last address cycle. 0x00, 0x01 and 0x50
// point the read's column at the first half, the second half (8-bit only)
// or the spare area; after 0x70 any of them resumes output where it was. A
// program's column counts from the page start whatever the pointer.
//
// Status: 0x80 WP# high | 0x40 0x20 ready | 0x01 fail of the last program or
// erase (kept until the next program, erase or reset).
//
// Busy time is counted in status reads (and engine polls through
// waitReady); any host delay ends it (hostDelay). While busy only 0x70 and
// 0xFF are accepted. Protocol errors are logged in violations() and the
// offending cycle is ignored; nothing throws on the bus side.
//
// Storage is sparse: only programmed pages take memory, erased pages read
// 0xFF; a program of all 0xFF into an erased page leaves it erased (its NOP
// is still counted). The contents survive powerOff/powerOn; the volatile
// state does not.
//
// OTP area (Config::otp, none by default): its entry command bytes, sent in
// order, put the device in OTP mode; page reads and programs then reach the
// OTP rows instead of the array, and a reset or power-on leaves the mode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "page_store.h"
#include "violation_log.h"

namespace nand {

// Geometry of a device. The constants are this build's device (and the
// default of every field); an instance's fields may give another.
struct Geometry {
  static constexpr uint32_t kBlocks = 4096;
  static constexpr uint32_t kPagesPerBlock = 64;
  static constexpr uint32_t kMainBytes = 2048;
  static constexpr uint32_t kSpareBytes = 64;
  static constexpr uint32_t kPageBytes = kMainBytes + kSpareBytes;  // 2112
  static constexpr uint32_t kRows = kBlocks * kPagesPerBlock;       // 262144
  static constexpr uint32_t kAddressCycles = 5;
  static constexpr uint32_t kEraseCycles = 3;
  static constexpr uint32_t kMaxExtraId = 10;
  static constexpr uint32_t row(uint32_t block, uint32_t page) { return block * kPagesPerBlock + page; }

  uint32_t mainBytes = kMainBytes;
  uint32_t spareBytes = kSpareBytes;
  uint32_t pagesPerBlock = kPagesPerBlock;
  uint32_t blocks = kBlocks;
  uint32_t busWidth = 8;  // 8 or 16
  uint32_t rowCycles = 3;  // address cycles of the row (2 or 3)

  uint32_t pageBytes() const { return mainBytes + spareBytes; }
  uint32_t rows() const { return blocks * pagesPerBlock; }
  uint32_t pageRow(uint32_t block, uint32_t page) const { return block * pagesPerBlock + page; }
  uint64_t blockBytes() const { return uint64_t(pageBytes()) * pagesPerBlock; }
  uint64_t deviceBytes() const { return blockBytes() * blocks; }
  uint32_t busBytes() const { return busWidth / 8; }
  bool smallPage() const { return mainBytes <= 512; }
  uint32_t columnCycles() const { return smallPage() ? 1 : 2; }
  uint32_t addressCycles() const { return columnCycles() + rowCycles; }
  // "" when a device can have this geometry, else what is wrong with it:
  // pages of 512+16, 2048+64, 4096+128 or 4096+224 bytes (1024+32 on a
  // 16-bit bus), 32, 64 or 128 pages per block, 1 block or more within the row cycles, an 8- or 16-bit
  // bus.
  std::string check() const;
  bool operator==(const Geometry& o) const {
    return mainBytes == o.mainBytes && spareBytes == o.spareBytes && pagesPerBlock == o.pagesPerBlock &&
           blocks == o.blocks && busWidth == o.busWidth && rowCycles == o.rowCycles;
  }
  bool operator!=(const Geometry& o) const { return !(*this == o); }
};

// Operations that keep the device busy; bit (1 << kind) in Faults::stuckBusy.
enum class OpKind : uint8_t { Read = 0, Program = 1, Erase = 2, Reset = 3 };
constexpr uint8_t bit(OpKind k) { return uint8_t(1u << unsigned(k)); }

// Status reads (or engine polls) an operation stays busy. The defaults keep
// well inside the module's poll budgets (read 30, reset 500, program 750,
// erase 300000); slow() comes close to each budget.
struct BusyPolls {
  uint32_t read = 2;
  uint32_t program = 3;
  uint32_t erase = 4;
  uint32_t reset = 2;
  static BusyPolls slow() { return {25, 700, 250000, 450}; }
};

// Program of (block, page) reports fail; partial: the first half of the
// bytes loaded is written, else nothing is.
struct ProgramFail {
  uint32_t block = 0;
  uint32_t page = 0;
  bool partial = false;
};

// A read of (block, page) returns byte `byte` XOR mask. Transient: only the
// next load of that page; stored: every load (a weak cell).
struct BitFlip {
  uint32_t block = 0;
  uint32_t page = 0;
  uint32_t byte = 0;
  uint8_t mask = 0x01;
  bool stored = false;
};

// Faults of one device; each field is independent and documented.
struct Faults {
  // Blocks marked bad at manufacture: Config::badMark written to the mark
  // bytes of the mark pages when the device is built (and by
  // applyFactoryMarks).
  std::vector<uint32_t> factoryBad;
  // Blocks that go bad in use: the mark appears when the first erase or
  // program of the block completes (once per device).
  std::vector<uint32_t> grownBad;
  // Program of these pages fails (status fail bit).
  std::vector<ProgramFail> programFail;
  // Erase of these blocks fails (status fail bit, contents kept).
  std::vector<uint32_t> eraseFail;
  // OpKind bits: such an operation never finishes (no poll count or host
  // delay ends it; a reset aborts it unless Reset is stuck too).
  uint8_t stuckBusy = 0;
  std::vector<BitFlip> bitFlips;
  // No device in the socket: the FPGA sees a floating bus.
  bool empty = false;
  // WP# held low on the device whatever the programmer drives.
  bool writeProtected = false;
  // Program of these OTP rows fails (status fail bit, nothing written).
  std::vector<uint32_t> otpProgramFail;
};

// One-time-programmable area. entry: the command bytes that open it, in
// order (empty = the device has none; they must not be commands of the
// device). In OTP mode 0x00 + 5 cycles + 0x30 loads and 0x80 + 5 cycles +
// data + 0x10 programs OTP row (row cycles), which must be below rows; OTP
// pages start erased and program as old AND new; an erase is refused. The
// OTP contents are not saved or dumped with the array.
struct Otp {
  std::vector<uint8_t> entry;
  uint32_t rows = 0;
};

struct Config {
  Geometry geometry;
  // ID bytes; a wrong ID is another value here.
  uint8_t makerId = 0xEC;
  uint8_t deviceId = 0xDC;
  std::vector<uint8_t> extraId;  // up to Geometry::kMaxExtraId bytes after the two
  // Factory mark: badMark ANDed into each of badMarkBytes (byte positions in
  // the page, main area from 0, spare from mainBytes; empty = the spare
  // area's first bus word: byte mainBytes, and mainBytes + 1 on a 16-bit
  // device) of the block's pages in badMarkPages (bit k = page k, pages 0-31).
  uint8_t badMark = 0x00;
  uint32_t badMarkPages = 0x1;
  std::vector<uint32_t> badMarkBytes;
  // Erasing a factory bad block: false = it fails and keeps the mark.
  bool eraseClearsFactoryMark = false;
  // Programs of one page between erases before a violation is logged.
  uint8_t nopLimit = 4;
  BusyPolls busy;
  Faults faults;
  Otp otp;
};

class Device {
 public:
  // Throws std::invalid_argument when config.geometry.check() is not "".
  // The contents live in store, which devices of one programmer share (a
  // store of another page size, or none: the device makes its own).
  explicit Device(const Config& config = Config(), std::shared_ptr<PageStore> store = nullptr);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const Config& config() const { return cfg_; }
  const Geometry& geometry() const { return cfg_.geometry; }
  bool wide() const { return cfg_.geometry.busWidth == 16; }
  // The byte positions the factory mark is written to.
  std::vector<uint32_t> markBytes() const;
  // Faults may be changed at any time (tests script them between steps).
  Faults& faults() { return cfg_.faults; }
  bool present() const { return !cfg_.faults.empty; }

  // ---- bus side ----
  void command(uint8_t c);
  void address(uint8_t b);
  void dataIn(uint16_t w);
  uint16_t dataOut();
  void dataInBytes(const uint8_t* src, size_t n);
  void dataOutBytes(uint8_t* dst, size_t n);
  // n RE strobes, each bus word as dataOut() gives it.
  void dataOutWords(uint16_t* dst, size_t n);
  // Page-engine bursts without a copy. dataInBorrowed is dataInBytes with
  // src kept, not copied: src must stay unchanged until settle() (the
  // engine calls it once its program is done or given up). dataOutSpan is
  // dataOutBytes returning the bytes in place (valid until the next call),
  // or nullptr when they cannot be given so (then nothing was read).
  void dataInBorrowed(const uint8_t* src, size_t n);
  void settle();
  const uint8_t* dataOutSpan(size_t n);

  // ---- pins, power and time ----
  void powerOn();   // volatile state reset, contents kept
  void powerOff();
  bool powered() const { return powered_; }
  void setWriteProtect(bool wpLow) { wpLow_ = wpLow; }
  // Any host delay ends a busy period (except a stuck one).
  void hostDelay();
  bool busy() const { return busy_; }
  uint8_t status() const;
  // Engine poll: up to maxPolls status polls; true when ready.
  bool waitReady(uint32_t maxPolls);

  // ---- contents (no bus cycles, no violations) ----
  // Copies the page's bytes (pageBytes()); erased pages give 0xFF.
  void readPage(uint32_t row, uint8_t* dst) const;
  // The stored page, or nullptr when erased.
  const uint8_t* pageData(uint32_t row) const;
  // Programmed since its erase (with all 0xFF too).
  bool pageProgrammed(uint32_t row) const { return index_[row] != 0 || blankProgrammed_[row]; }
  // Writes the factory mark of the block (a grown bad block, from a test).
  void markBad(uint32_t block);
  // Writes the marks of Faults::factoryBad.
  void applyFactoryMarks();
  void eraseAll();
  uint32_t programmedPages() const { return pagesInUse_; }
  // Copies OTP row's page bytes (0xFF when unwritten or beyond the area).
  void readOtpPage(uint32_t row, uint8_t* dst) const;
  bool otpMode() const { return otpMode_; }
  // Bytes held for contents and bookkeeping.
  size_t storageBytes() const;

  // ---- persistence ----
  // Compact form: the geometry, then the programmed pages with their rows
  // and NOP counts. load replaces the contents; it returns false (contents
  // erased) on a stream that is not a saved device of this geometry (the
  // earlier form, without pages a block and bus width, loads when its rows
  // and page bytes match).
  void save(std::ostream& out) const;
  bool load(std::istream& in);
  // Raw dump: every page's bytes (main, then spare) in page order.
  void dump(std::ostream& out) const;
  // Reads a raw dump; all-0xFF pages stay erased. False on a short stream.
  bool loadDump(std::istream& in);

  // ---- observation ----
  const std::vector<std::string>& violations() const { return violations_.entries(); }
  void clearViolations() { violations_.clear(); }
  uint32_t programCount() const { return programs_; }
  // Called after each array program that changed or stored a page (not one
  // of all 0xFF into an erased page), with the page's row; pageData(row)
  // then holds the page.
  void onProgram(std::function<void(uint32_t)> listener) { programListener_ = std::move(listener); }
  uint32_t eraseCount() const { return erases_; }
  uint32_t readCount() const { return reads_; }

 private:
  enum class Phase : uint8_t { Idle, ReadAddr, ProgAddr, ProgData, EraseAddr, IdAddr };
  enum class Output : uint8_t { None, Data, Status, Id };

  void repeatViolation(size_t n, const char* text);
  void startRead();
  bool checkCycles(uint32_t want, const char* what);
  bool decodeAddress(uint32_t cycles, uint32_t& column, uint32_t& rowOut);
  // Bytes of the page register from the column on; none when an address
  // put the column past the page (a violation already logged).
  uint32_t roomInPage() const { return column_ < pageBytes_ ? pageBytes_ - column_ : 0; }
  void startBusy(OpKind kind, uint32_t polls);
  void finish();
  void finishRead();
  void finishProgram();
  void finishErase();
  void afterBlockOp(uint32_t block);
  void growPending(uint32_t block);
  // The row's bytes to change (a row not stored yet starts erased; a page
  // shared with another row or device is copied first).
  uint8_t* writablePage(uint32_t row);
  // Stores a whole page at an erased row, shared with an equal page held.
  void storePage(uint32_t row, const uint8_t* bytes);
  void freeRow(uint32_t row);
  void markRegister(uint32_t from, uint32_t to);
  bool isFactoryBad(uint32_t block) const;
  bool otpEntryCycle(uint8_t c);
  void finishOtpProgram();

  Config cfg_;
  // Contents: index_[row] = the row's slot in store_, 0 = erased.
  std::shared_ptr<PageStore> store_;
  std::vector<uint32_t> index_;
  std::vector<uint8_t> nop_;
  uint32_t pagesInUse_ = 0;
  std::vector<bool> grown_;
  std::vector<bool> blankProgrammed_;  // programmed with all 0xFF while erased
  std::map<uint32_t, std::vector<uint8_t>> otpPages_;
  uint32_t pageBytes_ = 0;

  // Volatile state.
  bool powered_ = false;
  bool wpLow_ = false;
  Phase phase_ = Phase::Idle;
  Output output_ = Output::None;
  uint8_t cycles_[8] = {};
  uint32_t cycleCount_ = 0;
  bool cycleOverflow_ = false;
  bool opValid_ = false;
  uint32_t column_ = 0;  // byte offset in the page register
  uint32_t area_ = 0;    // small page: byte offset the read pointer gives
  uint32_t row_ = 0;
  uint32_t idIndex_ = 0;
  bool failBit_ = false;
  bool busy_ = false;
  bool stuck_ = false;
  OpKind busyKind_ = OpKind::Reset;
  uint32_t busyLeft_ = 0;
  bool readOverrun_ = false;
  // The page register; during a program only [regLo_, regHi_) holds loaded
  // data, the rest is 0xFF (kept implicit so that a full-page load does not
  // pay for the preset).
  std::vector<uint8_t> reg_;
  uint32_t regLo_ = 0, regHi_ = 0;
  bool regErased_ = true;  // every byte of reg_ is 0xFF
  const uint8_t* borrowed_ = nullptr;  // data of [regLo_, regHi_) not yet copied into reg_
  bool otpMode_ = false;
  size_t otpMatched_ = 0;  // entry bytes seen so far

  ViolationLog violations_;
  uint32_t programs_ = 0, erases_ = 0, reads_ = 0;
  std::function<void(uint32_t)> programListener_;
};

}  // namespace nand
