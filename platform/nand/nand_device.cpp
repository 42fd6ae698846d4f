#include "nand_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace nand {
namespace {

// Saved devices: "NANDSTA2" names the geometry whole (rows, page bytes,
// then after the page count pages a block and bus width); "NANDSTA1", the
// form before it, only rows and page bytes.
constexpr char kSaveMagic[8] = {'N', 'A', 'N', 'D', 'S', 'T', 'A', '2'};
constexpr char kSaveMagicRowsOnly[8] = {'N', 'A', 'N', 'D', 'S', 'T', 'A', '1'};

// Writes the high byte first whatever the host byte order, so a saved device can be read on
// another machine.
void putU32(std::ostream& out, uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.write(b, 4);
}

// Counterpart of putU32. On a short read it returns false and leaves v as it was. The buffer is
// unsigned char so that bytes from 0x80 up are not sign-extended by the shifts.
bool getU32(std::istream& in, uint32_t& v) {
  unsigned char b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  return true;
}

bool allErased(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}

const Config& checked(const Config& c) {
  const std::string why = c.geometry.check();
  if (!why.empty()) throw std::invalid_argument("nand geometry: " + why);
  return c;
}

}  // namespace

std::string Geometry::check() const {
  const bool pageKnown = (mainBytes == 512 && spareBytes == 16) ||
                         (mainBytes == 1024 && spareBytes == 32 && busWidth == 16) || (mainBytes == 2048 && spareBytes == 64) ||
                         (mainBytes == 4096 && (spareBytes == 128 || spareBytes == 224));
  if (!pageKnown) return "pages of " + std::to_string(mainBytes) + "+" + std::to_string(spareBytes) + " bytes";
  if (pagesPerBlock != 32 && pagesPerBlock != 64 && pagesPerBlock != 128)
    return std::to_string(pagesPerBlock) + " pages per block";
  if (busWidth != 8 && busWidth != 16) return "a " + std::to_string(busWidth) + "-bit bus";
  if (rowCycles != 2 && rowCycles != 3) return std::to_string(rowCycles) + " row cycles";
  if (blocks == 0 || uint64_t(blocks) * pagesPerBlock > (uint64_t(1) << (8 * rowCycles)))
    return std::to_string(blocks) + " blocks";
  return "";
}

Device::Device(const Config& config, std::shared_ptr<PageStore> store)
    : cfg_(checked(config)),
      store_(store && store->pageBytes() == cfg_.geometry.pageBytes()
                 ? std::move(store)
                 : std::make_shared<PageStore>(cfg_.geometry.pageBytes())),
      index_(cfg_.geometry.rows(), 0),
      nop_(cfg_.geometry.rows(), 0),
      grown_(cfg_.geometry.blocks, false),
      blankProgrammed_(cfg_.geometry.rows(), false),
      pageBytes_(cfg_.geometry.pageBytes()),
      reg_(cfg_.geometry.pageBytes(), 0xFF) {
  if (cfg_.extraId.size() > Geometry::kMaxExtraId) cfg_.extraId.resize(Geometry::kMaxExtraId);
  applyFactoryMarks();
}

Device::~Device() {
  // A store no one else holds goes with the device, pages and all.
  if (store_.use_count() > 1) eraseAll();
}

// ---- storage ----

uint8_t* Device::writablePage(uint32_t row) {
  uint32_t& slot = index_[row];
  if (slot == 0) {
    slot = store_->own();
    ++pagesInUse_;
    uint8_t* p = store_->writable(slot);
    std::memset(p, 0xFF, pageBytes_);
    return p;
  }
  return store_->writable(slot);
}

void Device::storePage(uint32_t row, const uint8_t* bytes) {
  freeRow(row);
  index_[row] = store_->share(bytes);
  ++pagesInUse_;
}

const uint8_t* Device::pageData(uint32_t row) const {
  if (row >= index_.size()) return nullptr;
  uint32_t slot = index_[row];
  if (slot == 0) return nullptr;
  return store_->data(slot);
}

void Device::freeRow(uint32_t row) {
  if (index_[row] == 0) return;
  store_->release(index_[row]);
  index_[row] = 0;
  --pagesInUse_;
}

void Device::readPage(uint32_t row, uint8_t* dst) const {
  const uint8_t* p = pageData(row);
  if (p)
    std::memcpy(dst, p, pageBytes_);
  else
    std::memset(dst, 0xFF, pageBytes_);
}

void Device::readOtpPage(uint32_t row, uint8_t* dst) const {
  auto it = otpPages_.find(row);
  if (it != otpPages_.end())
    std::memcpy(dst, it->second.data(), pageBytes_);
  else
    std::memset(dst, 0xFF, pageBytes_);
}

std::vector<uint32_t> Device::markBytes() const {
  if (!cfg_.badMarkBytes.empty()) return cfg_.badMarkBytes;
  if (wide()) return {cfg_.geometry.mainBytes, cfg_.geometry.mainBytes + 1};
  return {cfg_.geometry.mainBytes};
}

void Device::markBad(uint32_t block) {
  const Geometry& g = cfg_.geometry;
  if (block >= g.blocks) return;
  const std::vector<uint32_t> bytes = markBytes();
  for (uint32_t pg = 0; pg < 32 && pg < g.pagesPerBlock; ++pg) {
    if (!(cfg_.badMarkPages >> pg & 1)) continue;
    uint8_t* p = writablePage(g.pageRow(block, pg));
    for (uint32_t at : bytes)
      if (at < pageBytes_) p[at] &= cfg_.badMark;
  }
}

void Device::applyFactoryMarks() {
  for (uint32_t block : cfg_.faults.factoryBad) markBad(block);
}

bool Device::isFactoryBad(uint32_t block) const {
  const auto& list = cfg_.faults.factoryBad;
  return std::find(list.begin(), list.end(), block) != list.end();
}

void Device::eraseAll() {
  for (uint32_t& slot : index_) {
    if (slot) store_->release(slot);
    slot = 0;
  }
  std::fill(nop_.begin(), nop_.end(), 0);
  std::fill(blankProgrammed_.begin(), blankProgrammed_.end(), false);
  pagesInUse_ = 0;
}

size_t Device::storageBytes() const {
  // A store shared with other devices is counted by their programmer.
  return sizeof(*this) + index_.capacity() * sizeof(uint32_t) + nop_.capacity() + grown_.capacity() / 8 +
         blankProgrammed_.capacity() / 8 + reg_.capacity() + (store_.use_count() == 1 ? store_->bytesHeld() : 0);
}

// ---- power and time ----

void Device::powerOn() {
  borrowed_ = nullptr;
  powered_ = true;
  phase_ = Phase::Idle;
  output_ = Output::None;
  cycleCount_ = 0;
  failBit_ = false;
  busy_ = false;
  stuck_ = false;
  std::fill(reg_.begin(), reg_.end(), 0xFF);
  regErased_ = true;
  regLo_ = regHi_ = 0;
  area_ = 0;
  otpMode_ = false;
  otpMatched_ = 0;
}

void Device::powerOff() {
  // Copies any borrowed data so that no pointer into the caller's buffer outlives the power-down.
  // An operation still busy is dropped without finish(), so the array keeps its old contents.
  settle();
  powered_ = false;
  busy_ = false;
  stuck_ = false;
}

// With WP# high, a ready device gives 0xE0, a busy one 0x80, and a ready one after a failure 0xE1.
uint8_t Device::status() const {
  uint8_t s = 0;
  if (!wpLow_ && !cfg_.faults.writeProtected) s |= 0x80;
  if (!busy_) s |= 0x60;
  if (failBit_) s |= 0x01;
  return s;
}

void Device::startBusy(OpKind kind, uint32_t polls) {
  busy_ = true;
  busyKind_ = kind;
  // Decided once, when the operation starts: clearing the fault later does not release an
  // operation that is already stuck.
  stuck_ = (cfg_.faults.stuckBusy & bit(kind)) != 0;
  // A count of 0 is raised to 1, because dataOutBytes decrements before it tests for zero and
  // would otherwise wrap round to 4294967295 polls.
  busyLeft_ = polls == 0 ? 1 : polls;
}

void Device::hostDelay() {
  if (busy_ && !stuck_) finish();
}

bool Device::waitReady(uint32_t maxPolls) {
  if (!busy_) return true;
  if (stuck_) return false;
  // With 700 polls left and maxPolls 300, two calls return false and leave 400 and then 100; the
  // third finishes. An exact match also finishes, as it does when the host reads the status
  // itself.
  if (busyLeft_ > maxPolls) {
    busyLeft_ -= maxPolls;
    return false;
  }
  finish();
  return true;
}

void Device::finish() {
  // Cleared before the handler runs, so the status read that ends the busy period already reports
  // ready.
  busy_ = false;
  switch (busyKind_) {
    case OpKind::Read: finishRead(); break;
    case OpKind::Program: finishProgram(); break;
    case OpKind::Erase: finishErase(); break;
    case OpKind::Reset: break;
  }
}

// ---- operations ----

void Device::finishRead() {
  ++reads_;
  if (otpMode_) {
    readOtpPage(row_, reg_.data());
    regErased_ = false;
    regLo_ = regHi_ = 0;
    if (output_ != Output::Status) output_ = Output::Data;
    readOverrun_ = false;
    return;
  }
  // An erased page over a register that holds an erased page already
  // leaves it as it is (a blank check reads the whole device so).
  if (const uint8_t* stored = pageData(row_)) {
    std::memcpy(reg_.data(), stored, pageBytes_);
    regErased_ = false;
  } else if (!regErased_) {
    std::memset(reg_.data(), 0xFF, pageBytes_);
    regErased_ = true;
  }
  auto& flips = cfg_.faults.bitFlips;
  for (size_t i = 0; i < flips.size();) {
    const BitFlip& f = flips[i];
    if (f.block < cfg_.geometry.blocks && f.page < cfg_.geometry.pagesPerBlock &&
        cfg_.geometry.pageRow(f.block, f.page) == row_ && f.byte < pageBytes_) {
      reg_[f.byte] ^= f.mask;
      regErased_ = false;
      if (!f.stored) {
        flips.erase(flips.begin() + std::ptrdiff_t(i));
        continue;
      }
    }
    ++i;
  }
  regLo_ = regHi_ = 0;
  // A host polling the status keeps reading it until it sends 0x00.
  if (output_ != Output::Status) output_ = Output::Data;
  readOverrun_ = false;
}

void Device::finishOtpProgram() {
  settle();
  const auto& fails = cfg_.faults.otpProgramFail;
  if (std::find(fails.begin(), fails.end(), row_) != fails.end()) {
    failBit_ = true;
    return;
  }
  if (regHi_ <= regLo_) return;
  auto it = otpPages_.find(row_);
  if (it == otpPages_.end()) it = otpPages_.emplace(row_, std::vector<uint8_t>(pageBytes_, 0xFF)).first;
  for (uint32_t i = regLo_; i < regHi_; ++i) it->second[i] &= reg_[i];
}

void Device::finishProgram() {
  ++programs_;
  if (otpMode_) {
    finishOtpProgram();
    return;
  }
  const uint32_t ppb = cfg_.geometry.pagesPerBlock;
  uint32_t block = row_ / ppb, pg = row_ % ppb;
  uint32_t lo = regLo_, hi = regHi_;
  for (const ProgramFail& f : cfg_.faults.programFail) {
    if (f.block == block && f.page == pg) {
      failBit_ = true;
      if (!f.partial) {
        hi = lo;
      } else {
        hi = lo + ((hi - lo) / 2 & ~(cfg_.geometry.busBytes() - 1));
      }
      break;
    }
  }
  if (++nop_[row_] > cfg_.nopLimit)
    violations_.add("page 0x%05X programmed %u times since its erase", row_, unsigned(nop_[row_]));
  // src[k] is the byte for column regLo_ + k. All 0xFF on an erased page
  // changes nothing (old AND new): the page stays erased and takes no memory.
  const uint8_t* src = borrowed_ ? borrowed_ : reg_.data() + regLo_;
  if (hi > lo && index_[row_] == 0 && allErased(src + (lo - regLo_), hi - lo)) {
    blankProgrammed_[row_] = true;
  } else if (hi > lo) {
    const bool fresh = index_[row_] == 0;
    if (fresh && lo == 0 && hi == pageBytes_) {
      // A whole page at once, mostly the same on every socket of a gang.
      storePage(row_, src + (lo - regLo_));
    } else {
      uint8_t* p = writablePage(row_);
      if (fresh) {
        std::memcpy(p + lo, src + (lo - regLo_), hi - lo);
      } else {
        for (uint32_t i = lo; i < hi; ++i) p[i] &= src[i - regLo_];
      }
    }
    if (programListener_) programListener_(row_);
  }
  borrowed_ = nullptr;
  afterBlockOp(block);
}

void Device::finishErase() {
  ++erases_;
  const uint32_t ppb = cfg_.geometry.pagesPerBlock;
  uint32_t block = row_ / ppb;
  const auto& fails = cfg_.faults.eraseFail;
  if (std::find(fails.begin(), fails.end(), block) != fails.end() ||
      (isFactoryBad(block) && !cfg_.eraseClearsFactoryMark)) {
    failBit_ = true;
    return;
  }
  uint32_t first = block * ppb;
  for (uint32_t r = first; r < first + ppb; ++r) {
    freeRow(r);
    nop_[r] = 0;
    blankProgrammed_[r] = false;
  }
  afterBlockOp(block);
}

void Device::afterBlockOp(uint32_t block) { growPending(block); }

void Device::growPending(uint32_t block) {
  if (grown_[block]) return;
  const auto& list = cfg_.faults.grownBad;
  if (std::find(list.begin(), list.end(), block) == list.end()) return;
  // Set once and not cleared elsewhere, so if a later erase of the block succeeds, its mark goes
  // and is not written again from here.
  grown_[block] = true;
  markBad(block);
}

// The overflow flag is needed because address() stops counting at eight; the count alone cannot
// show that more cycles came.
bool Device::checkCycles(uint32_t want, const char* what) {
  if (cycleCount_ == want && !cycleOverflow_) return true;
  violations_.add("%s with %u address cycles (want %u)", what, cycleCount_, want);
  return false;
}

// column comes back as a byte offset in the page register: the column
// cycles in bus words, from the read pointer's area on a small-page device.
bool Device::decodeAddress(uint32_t cycles, uint32_t& column, uint32_t& rowOut) {
  const Geometry& g = cfg_.geometry;
  const uint32_t columns = cycles == g.addressCycles() ? g.columnCycles() : 0;
  column = 0;
  for (uint32_t k = 0; k < columns; ++k) column |= uint32_t(cycles_[k]) << (8 * k);
  rowOut = 0;
  for (uint32_t k = 0; k < g.rowCycles; ++k) rowOut |= uint32_t(cycles_[columns + k]) << (8 * k);
  column = column * g.busBytes() + (columns ? area_ : 0);
  bool ok = true;
  if (column >= pageBytes_) {
    violations_.add("column %u beyond the page", column / g.busBytes());
    ok = false;
  }
  if (otpMode_ && rowOut >= cfg_.otp.rows) {
    violations_.add("row 0x%X beyond the OTP area", rowOut);
    ok = false;
  } else if (rowOut >= g.rows()) {
    violations_.add("row 0x%X beyond the device", rowOut);
    ok = false;
  }
  return ok;
}

// Extends the loaded range [regLo_, regHi_) by [from, to), where equal ends mean nothing is
// loaded. Ranges that touch are joined: [0, 2048) and [2048, 2112) become [0, 2112). The new bytes
// must already be in reg_, since only the range and any gap are handled here.
void Device::markRegister(uint32_t from, uint32_t to) {
  if (regHi_ == regLo_) {
    regLo_ = from;
    regHi_ = to;
  } else if (from <= regHi_ && to >= regLo_) {
    regLo_ = std::min(regLo_, from);
    regHi_ = std::max(regHi_, to);
  } else {
    // A second, separate load: the gap must read as the 0xFF preset.
    uint32_t lo = std::min(regLo_, from), hi = std::max(regHi_, to);
    // With [0, 2048) loaded and [2052, 2056) added, bytes 2048 to 2051 become 0xFF and the range
    // [0, 2056). Programming ANDs the gap too, so stale register bytes there would clear array
    // bits.
    if (regHi_ < from)
      std::memset(reg_.data() + regHi_, 0xFF, from - regHi_);
    else
      std::memset(reg_.data() + to, 0xFF, regLo_ - to);
    regLo_ = lo;
    regHi_ = hi;
  }
}

void Device::settle() {
  if (!borrowed_) return;
  std::memcpy(reg_.data() + regLo_, borrowed_, regHi_ - regLo_);
  regErased_ = false;
  borrowed_ = nullptr;
}

// Consumes c when it continues the OTP entry sequence; a byte that breaks
// the sequence starts it over.
bool Device::otpEntryCycle(uint8_t c) {
  const std::vector<uint8_t>& entry = cfg_.otp.entry;
  if (entry.empty()) return false;
  // With the entry bytes 1 2, the stream 1 1 2 still opens the area: the second 1 breaks the match
  // but counts as the first byte of a new attempt.
  if (c != entry[otpMatched_]) {
    otpMatched_ = 0;
    if (c != entry[0]) return false;
  }
  if (++otpMatched_ == entry.size()) {
    otpMatched_ = 0;
    otpMode_ = true;
  }
  return true;
}

void Device::command(uint8_t c) {
  if (c != 0x10 && c != 0x70) settle();
  if (busy_ && c != 0x70 && c != 0xFF) {
    violations_.add("command 0x%02X while busy", c);
    return;
  }
  if (otpEntryCycle(c)) return;
  switch (c) {
    case 0xFF:
      otpMode_ = false;
      busy_ = false;
      failBit_ = false;
      phase_ = Phase::Idle;
      output_ = Output::None;
      cycleCount_ = 0;
      startBusy(OpKind::Reset, cfg_.busy.reset);
      return;
    case 0x70:
      if (phase_ == Phase::ReadAddr) {
        // 0x00 + address without 0x30: accepted, nothing loaded.
        if (cycleCount_ != 0) checkCycles(cfg_.geometry.addressCycles(), "read set-up");
      } else if (phase_ != Phase::Idle) {
        violations_.add("status command inside a command sequence");
      }
      phase_ = Phase::Idle;
      output_ = Output::Status;
      return;
    case 0x01:
    case 0x50:
      if (!cfg_.geometry.smallPage() || (c == 0x01 && wide())) {
        violations_.add("unknown command 0x%02X", c);
        return;
      }
      [[fallthrough]];
    case 0x00:
      if (phase_ != Phase::Idle && phase_ != Phase::ReadAddr) violations_.add("read command inside a command sequence");
      if (cfg_.geometry.smallPage()) area_ = c == 0x00 ? 0 : c == 0x01 ? 256 : cfg_.geometry.mainBytes;
      phase_ = Phase::ReadAddr;
      cycleCount_ = 0;
      cycleOverflow_ = false;
      if (output_ == Output::Status) output_ = Output::Data;
      return;
    case 0x30: {
      if (phase_ != Phase::ReadAddr || cycleCount_ == 0 || cfg_.geometry.smallPage()) {
        violations_.add("0x30 without a read set-up");
        phase_ = Phase::Idle;
        return;
      }
      phase_ = Phase::Idle;
      startRead();
      return;
    }
    case 0x80:
      if (phase_ != Phase::Idle && phase_ != Phase::ReadAddr) violations_.add("program set-up inside a command sequence");
      phase_ = Phase::ProgAddr;
      cycleCount_ = 0;
      cycleOverflow_ = false;
      regLo_ = regHi_ = 0;
      opValid_ = false;
      return;
    case 0x10: {
      Phase was = phase_;
      phase_ = Phase::Idle;
      if (was == Phase::ProgAddr) {
        // No data: a program of all 0xFF.
        uint32_t column = 0, row = 0;
        area_ = 0;
        opValid_ = checkCycles(cfg_.geometry.addressCycles(), "program") &&
                   decodeAddress(cfg_.geometry.addressCycles(), column, row);
        row_ = row;
      } else if (was != Phase::ProgData) {
        violations_.add("0x10 without a program set-up");
        return;
      }
      if (!opValid_) return;
      if (wpLow_ || cfg_.faults.writeProtected) {
        violations_.add("program with WP# low");
        return;
      }
      failBit_ = false;
      startBusy(OpKind::Program, cfg_.busy.program);
      return;
    }
    case 0x60:
      if (phase_ != Phase::Idle && phase_ != Phase::ReadAddr) violations_.add("erase set-up inside a command sequence");
      phase_ = Phase::EraseAddr;
      cycleCount_ = 0;
      cycleOverflow_ = false;
      return;
    case 0xD0: {
      if (phase_ != Phase::EraseAddr) {
        violations_.add("0xD0 without an erase set-up");
        phase_ = Phase::Idle;
        return;
      }
      phase_ = Phase::Idle;
      uint32_t column = 0, row = 0;
      if (otpMode_) {
        violations_.add("erase in OTP mode");
        return;
      }
      if (!checkCycles(cfg_.geometry.rowCycles, "erase") || !decodeAddress(cfg_.geometry.rowCycles, column, row))
        return;
      if (wpLow_ || cfg_.faults.writeProtected) {
        violations_.add("erase with WP# low");
        return;
      }
      row_ = row;
      failBit_ = false;
      startBusy(OpKind::Erase, cfg_.busy.erase);
      return;
    }
    case 0x90:
      phase_ = Phase::IdAddr;
      cycleCount_ = 0;
      cycleOverflow_ = false;
      return;
    default:
      violations_.add("unknown command 0x%02X", c);
      return;
  }
}

void Device::address(uint8_t b) {
  if (busy_) {
    violations_.add("address cycle while busy");
    return;
  }
  switch (phase_) {
    case Phase::IdAddr:
      if (b != 0x00) violations_.add("ID address 0x%02X", b);
      output_ = Output::Id;
      idIndex_ = 0;
      phase_ = Phase::Idle;
      return;
    case Phase::ReadAddr:
    case Phase::ProgAddr:
    case Phase::EraseAddr:
      if (cycleCount_ < sizeof cycles_)
        cycles_[cycleCount_++] = b;
      else
        cycleOverflow_ = true;
      // A small-page read starts with its last address cycle.
      if (phase_ == Phase::ReadAddr && cfg_.geometry.smallPage() && cycleCount_ == cfg_.geometry.addressCycles()) {
        phase_ = Phase::Idle;
        startRead();
      }
      return;
    default:
      violations_.add("address cycle outside a command");
      return;
  }
}

void Device::startRead() {
  uint32_t column = 0, row = 0;
  const uint32_t cycles = cfg_.geometry.addressCycles();
  if (!checkCycles(cycles, "page read") || !decodeAddress(cycles, column, row)) return;
  row_ = row;
  column_ = column;
  startBusy(OpKind::Read, cfg_.busy.read);
}

// A slip of a block call is logged once per cycle, as n single calls log it.
void Device::repeatViolation(size_t n, const char* text) {
  // The cap keeps a long burst from looping once per byte. The text goes through "%s" so that a
  // percent sign in it would not be taken as a format.
  for (size_t k = 0; k < n && k < ViolationLog::kMaxEntries; ++k) violations_.add("%s", text);
}

void Device::dataIn(uint16_t w) {
  if (wide()) {
    const uint8_t b[2] = {uint8_t(w >> 8), uint8_t(w)};
    dataInBytes(b, 2);
  } else {
    const uint8_t b = uint8_t(w);
    dataInBytes(&b, 1);
  }
}

void Device::dataInBorrowed(const uint8_t* src, size_t n) {
  if (busy_ || borrowed_ || regHi_ != regLo_ || (phase_ != Phase::ProgAddr && phase_ != Phase::ProgData)) {
    dataInBytes(src, n);
    return;
  }
  dataInBytes(src, 0);
  if (phase_ != Phase::ProgData) return;
  n = std::min(n, size_t(roomInPage()));
  if (n == 0) return;
  borrowed_ = src;
  markRegister(column_, column_ + uint32_t(n));
  column_ += uint32_t(n);
}

const uint8_t* Device::dataOutSpan(size_t n) {
  if (output_ != Output::Data || busy_ || n > roomInPage()) return nullptr;
  const uint8_t* p = reg_.data() + column_;
  column_ += uint32_t(n);
  return p;
}

void Device::dataInBytes(const uint8_t* src, size_t n) {
  settle();
  if (busy_) {
    repeatViolation(n, "data-in while busy");
    return;
  }
  if (phase_ == Phase::ProgAddr) {
    uint32_t column = 0, row = 0;
    area_ = 0;
    opValid_ = checkCycles(cfg_.geometry.addressCycles(), "program") &&
               decodeAddress(cfg_.geometry.addressCycles(), column, row);
    row_ = row;
    column_ = column;
    phase_ = Phase::ProgData;
  }
  if (phase_ != Phase::ProgData) {
    repeatViolation(n, "data-in outside a program");
    return;
  }
  size_t room = roomInPage();
  if (n > room) {
    repeatViolation((n - room) / cfg_.geometry.busBytes(), "data-in beyond the page end");
    n = room;
  }
  if (n == 0) return;
  std::memcpy(reg_.data() + column_, src, n);
  regErased_ = false;
  markRegister(column_, column_ + uint32_t(n));
  column_ += uint32_t(n);
}

void Device::dataOutWords(uint16_t* dst, size_t n) {
  if (!wide() || output_ != Output::Data) {
    for (size_t k = 0; k < n; ++k) dst[k] = dataOut();
    return;
  }
  for (size_t k0 = 0; k0 < n;) {
    uint8_t b[512];
    const size_t m = std::min(n - k0, sizeof b / 2);
    dataOutBytes(b, 2 * m);
    for (size_t k = 0; k < m; ++k) dst[k0 + k] = uint16_t(b[2 * k] << 8 | b[2 * k + 1]);
    k0 += m;
  }
}

uint16_t Device::dataOut() {
  // The gang port's word-by-word reads come here: the data case first.
  const uint32_t unit = cfg_.geometry.busBytes();
  if (output_ == Output::Data && !busy_ && column_ + unit <= pageBytes_) {
    const uint8_t* p = reg_.data() + column_;
    column_ += unit;
    return unit == 2 ? uint16_t(p[0] << 8 | p[1]) : p[0];
  }
  uint8_t b[2] = {0xFF, 0xFF};
  if (wide() && output_ == Output::Data) {
    dataOutBytes(b, 2);
    return uint16_t(b[0] << 8 | b[1]);
  }
  dataOutBytes(b, 1);
  return b[0];
}

void Device::dataOutBytes(uint8_t* dst, size_t n) {
  switch (output_) {
    case Output::Status:
      for (size_t i = 0; i < n; ++i) {
        if (busy_ && !stuck_ && --busyLeft_ == 0) finish();
        dst[i] = status();
      }
      return;
    case Output::Data: {
      if (busy_) {
        repeatViolation(n, "data read while busy");
        std::memset(dst, 0xFF, n);
        return;
      }
      size_t room = roomInPage();
      size_t k = std::min(n, room);
      std::memcpy(dst, reg_.data() + column_, k);
      column_ += uint32_t(k);
      if (k < n) {
        if (!readOverrun_) violations_.add("read beyond the page end");
        readOverrun_ = true;
        std::memset(dst + k, 0xFF, n - k);
      }
      return;
    }
    case Output::Id:
      for (size_t i = 0; i < n; ++i, ++idIndex_) {
        if (idIndex_ == 0)
          dst[i] = cfg_.makerId;
        else if (idIndex_ == 1)
          dst[i] = cfg_.deviceId;
        else if (idIndex_ - 2 < cfg_.extraId.size())
          dst[i] = cfg_.extraId[idIndex_ - 2];
        else
          dst[i] = 0x00;
      }
      return;
    case Output::None:
      std::memset(dst, 0xFF, n);
      return;
  }
}

// ---- persistence ----

void Device::save(std::ostream& out) const {
  out.write(kSaveMagic, sizeof kSaveMagic);
  const uint32_t rows = cfg_.geometry.rows();
  putU32(out, rows);
  putU32(out, pageBytes_);
  putU32(out, pagesInUse_);
  putU32(out, cfg_.geometry.pagesPerBlock);
  putU32(out, cfg_.geometry.busWidth);
  for (uint32_t row = 0; row < rows; ++row) {
    const uint8_t* p = pageData(row);
    if (!p) continue;
    putU32(out, row);
    out.put(char(nop_[row]));
    out.write(reinterpret_cast<const char*>(p), pageBytes_);
  }
}

bool Device::load(std::istream& in) {
  eraseAll();
  char magic[sizeof kSaveMagic];
  uint32_t rows = 0, pageBytes = 0, count = 0;
  if (!in.read(magic, sizeof magic)) return false;
  const bool whole = std::memcmp(magic, kSaveMagic, sizeof magic) == 0;
  if (!whole && std::memcmp(magic, kSaveMagicRowsOnly, sizeof magic) != 0) return false;
  if (!getU32(in, rows) || !getU32(in, pageBytes) || !getU32(in, count)) return false;
  const uint32_t ownRows = cfg_.geometry.rows();
  if (rows != ownRows || pageBytes != pageBytes_ || count > ownRows) return false;
  if (whole) {
    uint32_t pagesPerBlock = 0, busWidth = 0;
    if (!getU32(in, pagesPerBlock) || !getU32(in, busWidth)) return false;
    if (pagesPerBlock != cfg_.geometry.pagesPerBlock || busWidth != cfg_.geometry.busWidth) return false;
  }
  std::vector<uint8_t> buf(pageBytes_);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t row = 0;
    char nop = 0;
    if (!getU32(in, row) || row >= ownRows || index_[row] != 0 || !in.get(nop)) {
      eraseAll();
      return false;
    }
    if (!in.read(reinterpret_cast<char*>(buf.data()), pageBytes_)) {
      eraseAll();
      return false;
    }
    storePage(row, buf.data());
    nop_[row] = uint8_t(nop);
  }
  return true;
}

void Device::dump(std::ostream& out) const {
  std::vector<char> erased(pageBytes_, char(0xFF));
  const uint32_t rows = cfg_.geometry.rows();
  for (uint32_t row = 0; row < rows; ++row) {
    const uint8_t* p = pageData(row);
    out.write(p ? reinterpret_cast<const char*>(p) : erased.data(), pageBytes_);
  }
}

bool Device::loadDump(std::istream& in) {
  eraseAll();
  std::vector<uint8_t> buf(pageBytes_);
  const uint32_t rows = cfg_.geometry.rows();
  for (uint32_t row = 0; row < rows; ++row) {
    if (!in.read(reinterpret_cast<char*>(buf.data()), pageBytes_)) {
      eraseAll();
      return false;
    }
    if (allErased(buf.data(), buf.size())) continue;
    storePage(row, buf.data());
    nop_[row] = 1;
  }
  return true;
}

}  // namespace nand
