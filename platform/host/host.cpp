#include "host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "FpgaRegs.h"
#include "bus.h"
#include "memory.h"
#include "ose.h"

namespace host {
namespace {

constexpr u8 kMallocFill = 0xA5;
// The host whose hardware hears of the kernel's delays: the newest one.
Host* g_listening = nullptr;
// Socket index i sits at register bit 12 + i, so index mask 0x5 appears in the register as 0x5000.
constexpr int kDutMaskShift = 12;

std::string describe(const ErrorReport& r) {
  std::string s = "error " + std::to_string(r.code) + " at " + r.file + " line " + std::to_string(r.line);
  if (r.hasMessage) s += ": " + r.message;
  return s;
}

// Ids 10, 11 and those above 16 are refused unless they equal one of the four named constants;
// regAddr turns a refusal into address 0.
bool validRegisterId(u32 id) {
  return id <= 9 || (id >= 12 && id <= 16) || id == FPGA_REG_ROUTING || id == FPGA_REG_NAND_MODE ||
         id == FPGA_REG_DATA_SOURCE || id == FPGA_REG_COMPARE_SOURCE;
}

}  // namespace

HostError::HostError(const ErrorReport& r) : std::runtime_error(describe(r)), report(r) {}

// ---- PlainHardware ------------------------------------------------------------

struct PlainHardware::Storage {
  // 0x30000 bytes from 0xFA400000 end at 0xFA42FFFF, so this one block also holds kRegPage at
  // offset 0x20000.
  bus::Memory bank{PlainHardware::kBankBase, 0x30000};
  bus::Memory massStorage{0xFA800000, 0x30000};
};

PlainHardware::PlainHardware() : storage_(std::make_unique<Storage>()) {
  storage_->bank.poke(regAddr(FPGA_REG_VERSION), kStandardVersion, 4);
}

// Defined here because the header only declares Storage, and unique_ptr needs the complete type to
// delete it.
PlainHardware::~PlainHardware() = default;

// Id 12, for example, maps to 0xFA420000 + 0x100 + 48 = 0xFA420130; the NAND control register is
// the exception and lies near the start of the bank.
uintptr_t PlainHardware::regAddr(u32 id) {
  if (!validRegisterId(id)) return 0;
  if (id == FPGA_REG_NAND_CTRL) return kBankBase + 0x40;
  return kRegPage + 0x100 + 4 * id;
}

// ---- Host -----------------------------------------------------------------------

Host::Host() : ownHw_(std::make_unique<PlainHardware>()), hw_(*ownHw_) { attach(); }

// The hardware is borrowed and must outlive the host, which keeps a reference to it and leaves a
// pointer in the delay listener.
Host::Host(HostHardware& hw) : hw_(hw) { attach(); }

void Host::attach() {
  g_listening = this;
  HostHardware* hw = &hw_;
  ose::set_delay_listener([hw](u32 us) { hw->elapsed(us); });
  // Writes the socket register and calls socketsChanged, so the hardware must be ready for use
  // before a Host is built on it.
  setJobSockets(0xF);
}

Host::~Host() {
  // An older host that dies after a newer one was built must leave the newer one's listener in
  // place.
  if (g_listening == this) {
    g_listening = nullptr;
    ose::set_delay_listener({});
  }
  // Releases what the module never freed, so no pointer from Malloc may be used once the host is
  // gone.
  for (void* p : allocations_) std::free(p);
  if (imageFile_) std::fclose(imageFile_);
}

void Host::setSetting(const std::string& name, u32 value) { settings_[name] = value; }
void Host::setText(const std::string& name, const std::string& text) { texts_[name] = text; }

void Host::removeSetting(const std::string& name) {
  settings_.erase(name);
  texts_.erase(name);
}

// Reader and file take precedence over the buffer in imageRead, so both have to go before the new
// bytes can be seen.
void Host::setImage(std::vector<u8> bytes) {
  if (imageFile_) std::fclose(imageFile_);
  imageFile_ = nullptr;
  imageFileSize_ = 0;
  imageReader_ = nullptr;
  image_ = std::move(bytes);
}

void Host::setImageSource(u64 size, ImageReader read) {
  if (imageFile_) std::fclose(imageFile_);
  imageFile_ = nullptr;
  image_.clear();
  imageReader_ = std::move(read);
  // With an empty reader the host has no image: imageSize falls through to the cleared buffer and
  // gives 0.
  imageReaderSize_ = imageReader_ ? size : 0;
}

bool Host::setImageFile(const std::string& path) {
  // Opened before anything is released, so a failed open leaves the previous image in use.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  if (imageFile_) std::fclose(imageFile_);
  image_.clear();
  imageReader_ = nullptr;
  imageFile_ = f;
  std::fseek(f, 0, SEEK_END);
  long end = std::ftell(f);
  imageFileSize_ = end > 0 ? static_cast<u64>(end) : 0;
  imagePath_ = path;
  return true;
}

u64 Host::imageSize() const {
  if (imageReader_) return imageReaderSize_;
  return imageFile_ ? imageFileSize_ : image_.size();
}

size_t Host::imageRead(u64 offset, void* dst, size_t n) {
  u64 size = imageSize();
  // Rejecting offsets at or past the end keeps size - offset from wrapping. With 1000 bytes,
  // offset 900 and n = 512, the count becomes 100.
  if (!dst || offset >= size) return 0;
  size_t count = static_cast<size_t>(std::min<u64>(n, size - offset));
  // The cap keeps a reader that reports more than it was asked for from inflating the count.
  if (imageReader_) return std::min(count, imageReader_(offset, dst, count));
  if (!imageFile_) {
    std::memcpy(dst, image_.data() + offset, count);
    return count;
  }
  if (std::fseek(imageFile_, static_cast<long>(offset), SEEK_SET) != 0) return 0;
  return std::fread(dst, 1, count, imageFile_);
}

void Host::setInfoString(u32 index, const std::string& text) { infoStrings_[index] = text; }
void Host::setOption(u32 index, int value) { options_[index] = value; }

void Host::setJobSockets(u8 indexMask) {
  jobSockets_ = indexMask & 0xF;
  failed_ = 0;
  setDutCtrlMask(jobSockets_);
}

void Host::setWorkSpaceSize(u32 bytes) { workSpace_.assign(bytes, 0); }

void Host::setPinAvailable(u32 pin, bool available) {
  if (available)
    unavailablePins_.erase(pin);
  else
    unavailablePins_.insert(pin);
}

void Host::stopAfterPolls(int n) {
  // Stored as an absolute poll number: after 7 polls, n = 1 gives 8, which the next SysEvtChk
  // reaches because it counts before it compares.
  stopAfter_ = n > 0 ? polls_ + n : 0;
}

void Host::failMallocAt(int n) { mallocFailIn_ = n > 0 ? n : 0; }
void Host::shortImageReadAt(int n) { shortReadIn_ = n > 0 ? n : 0; }

u8 Host::activeSockets() const { return static_cast<u8>(dutCtrl() >> kDutMaskShift & 0xF); }

bool Host::sectorEnabled(u32 op, u32 block) const { return op > 1 || !disabled_[op].count(block); }

void Host::setSectorEnabled(u32 op, u32 block, bool enable) {
  if (op > 1) return;
  // Drops a pending set for the block; otherwise SectorEnableGet would still prefer it and the
  // next SectorTableUpdate would overwrite this value.
  pending_[op].erase(block);
  if (enable)
    disabled_[op].erase(block);
  else
    disabled_[op].insert(block);
}

void Host::record(HwCall::Kind kind, u32 a, u32 b, u32 c, u32 d, u32 e) {
  hwCalls_.push_back({kind, a, b, c, d, e, ose::clock_us()});
}

u16 Host::dutCtrl() const {
  uintptr_t reg = hw_.regAddr(FPGA_REG_DUT_CTRL);
  return reg ? bus::read16(reg) : 0;
}

// Replaces only the top four bits: 0x3ABC with mask 0x5 becomes 0x5ABC. Without the register
// nothing is written and the hardware is not told.
void Host::setDutCtrlMask(u8 indexMask) {
  uintptr_t reg = hw_.regAddr(FPGA_REG_DUT_CTRL);
  if (!reg) return;
  u16 v = bus::read16(reg) & 0x0FFF;
  bus::write16(reg, static_cast<u16>(v | (indexMask & 0xF) << kDutMaskShift));
  hw_.socketsChanged(indexMask & 0xF);
}

// ---- slots ------------------------------------------------------------------------

void Host::Supply1Set(u16 value, bool last) {
  record(HwCall::Supply1, value, last);
  hw_.supplySet(1, value, last);
}

void Host::Supply2Set(u16 value, bool last) {
  record(HwCall::Supply2, value, last);
  hw_.supplySet(2, value, last);
}

void Host::Supply3Set(u16 value, bool last) {
  record(HwCall::Supply3, value, last);
  hw_.supplySet(3, value, last);
}

// The last two arguments are kept in the record only; the hardware hook gets pin and level.
void Host::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u32 a, u32 b) {
  record(HwCall::Pin, pin, level, a, b);
  hw_.pinSet(pin, level);
}

int Host::SysEvtChk() {
  ++polls_;
  // Runs between the count and the test, so a listener that calls stopAfterPolls(0) cancels the
  // stop for this very poll.
  if (pollListener_) pollListener_();
  return stopAfter_ > 0 && polls_ >= stopAfter_ ? 1 : 0;
}

void Host::PinModeSet(u32 pin, u32 mode, u32 level) {
  record(HwCall::PinMode, pin, mode, level);
  hw_.pinModeSet(pin, mode, level);
}

void Host::DelayUs(u32 us) { ose::advance_us(us); }
void Host::DelayMs(u32 ms) { ose::advance_us(ms * 1000u); }

uintptr_t Host::BaseAddrGet() { return hw_.baseAddr(); }
uintptr_t Host::GangSktBaseAddrGet() { return hw_.gangPort(); }
uintptr_t Host::CompareDataAddrGet() { return hw_.compareDataAddr(); }
uintptr_t Host::CompareMaskAddrGet() { return hw_.compareMaskAddr(); }

// A configured text wins. Otherwise the answer is built in infoScratch_, and its pointer holds
// only until the next lookup without a configured text.
const char* Host::InfoStringGet(u32 index) {
  auto it = infoStrings_.find(index);
  if (it != infoStrings_.end()) return it->second.c_str();
  infoScratch_ = index == 18 ? std::to_string(imageSize()) : std::string();
  return infoScratch_.c_str();
}

int Host::OptionGet(u32 index) {
  auto it = options_.find(index);
  return it == options_.end() ? 0 : it->second;
}

uintptr_t Host::SingleSktBaseAddrGet() { return hw_.singlePort(); }

void Host::CtrlPinsSet(u32 count, PIN_NAME_E p0, PIN_NAME_E p1, PIN_NAME_E p2, PIN_NAME_E p3) {
  record(HwCall::CtrlPins, count, p0, p1, p2, p3);
  const PIN_NAME_E pins[4] = {p0, p1, p2, p3};
  hw_.ctrlPinsSet(count, pins);
}

bool Host::MisCompare(AlgorithmTypes::DEV_OP_E op, u8 dutMask, u32 address, u16 data) {
  misCompares_.push_back({op, dutMask, address, data, eventLog_.size()});
  u8 sockets = dutMask & 0xF;
  if (!keepSockets_ && (sockets & ~failed_)) {
    failed_ |= sockets;
    uintptr_t reg = hw_.regAddr(FPGA_REG_DUT_CTRL);
    if (reg) {
      bus::write16(reg, static_cast<u16>(bus::read16(reg) & ~(sockets << kDutMaskShift)));
      hw_.socketsChanged(activeSockets());
    }
  }
  if (forcedAnswer_) return *forcedAnswer_;
  return (jobSockets_ & ~failed_) != 0;
}

bool Host::SectorEnableGet(u32 op, u32 block) {
  if (op > 1) return true;
  enableAsked_[op].insert(block);
  if (enableListener_) enableListener_(op, block);
  auto it = pending_[op].find(block);
  if (it != pending_[op].end()) return it->second;
  return !disabled_[op].count(block);
}

void Host::SectorEnableSet(u32 op, u32 block, bool enable) {
  sectorEnableCalls_.push_back({op, block, enable});
  if (op > 1) return;
  pending_[op][block] = enable;
}

void Host::SectorTableUpdate() {
  ++sectorTableUpdates_;
  for (u32 op = 0; op < 2; ++op) {
    for (const auto& [block, enable] : pending_[op]) {
      if (enable)
        disabled_[op].erase(block);
      else
        disabled_[op].insert(block);
    }
    pending_[op].clear();
  }
}

void Host::BusTimingSet(u32 timing) {
  record(HwCall::BusTiming, timing);
  hw_.busTimingSet(timing);
}

void* Host::Malloc(u32 bytes) {
  // After failMallocAt(2) the first call counts down to 1 and succeeds, the second reaches 0 and
  // fails, and later calls succeed again.
  if (mallocFailIn_ > 0 && --mallocFailIn_ == 0) return nullptr;
  // A request for 0 bytes still gets a real block that Free can recognise.
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) return nullptr;
  std::memset(p, kMallocFill, bytes);
  allocations_.insert(p);
  return p;
}

void Host::Free(void* p) {
  if (!p) return;
  // A pointer that is not a live allocation, such as one freed before, is counted and never
  // reaches std::free.
  if (!allocations_.erase(p)) {
    ++badFrees_;
    return;
  }
  std::free(p);
}

bool Host::SpecialFeatureGet(const char* name, u32* value) {
  if (!name) return false;
  settingsAsked_.insert(name);
  auto it = settings_.find(name);
  if (it == settings_.end()) return false;
  if (value) *value = it->second;
  return true;
}

bool Host::SpecialFeatureStrGet(const char* name, char** text) {
  if (!name) return false;
  settingsAsked_.insert(name);
  auto it = texts_.find(name);
  if (it == texts_.end()) return false;
  if (text) *text = &it->second[0];
  return true;
}

void Host::EventLogPost(const char* line) {
  eventLog_.emplace_back(line ? line : "");
}

bool Host::PinAvailable(u32 pin) { return !unavailablePins_.count(pin); }

void Host::ExceptionThrow(u32 code, u16 line, const char* file, const char* message) {
  ErrorReport r;
  r.code = code;
  r.line = line;
  r.file = file ? file : "";
  r.hasMessage = message != nullptr;
  if (message) r.message = message;
  // Stored before the throw, so errors() shows the report even if the exception is caught on the
  // way up.
  errors_.push_back(r);
  throw HostError(r);
}

void Host::SocketStateSet(u32 state, u32 socket) {
  if (socket < 1 || socket > 4) return;
  // Socket numbers run against the bit order: socket 1 is bit 3 (0x8) and socket 4 is bit 0 (0x1).
  u8 bit = static_cast<u8>(1u << (4 - socket));
  u8 active = activeSockets();
  if (state == kSocketOn) {
    // Only a socket that belongs to the job and has not failed may come on; switching off has no
    // such condition.
    if (!(jobSockets_ & bit) || (failed_ & bit)) return;
    active |= bit;
  } else if (state == kSocketOff) {
    active &= static_cast<u8>(~bit);
  } else {
    return;
  }
  setDutCtrlMask(active);
}

u32* Host::CurrentOpGet() { return &currentOp_; }

int Host::SocketStateGet(u16 socket) {
  if (socket < 1 || socket > 4) return kSocketOff;
  return activeSockets() & (1u << (4 - socket)) ? kSocketOn : kSocketOff;
}

// The pointer holds until setWorkSpaceSize replaces the buffer; an empty work space gives null and
// 0.
u32 Host::WorkSpaceGet(void** p) {
  if (p) *p = workSpace_.empty() ? nullptr : workSpace_.data();
  return static_cast<u32>(workSpace_.size());
}

u32 Host::ImageBufGet(u32 offset, void** buffer, u32 length) {
  if (!buffer || !*buffer) return 0;
  size_t n = imageRead(offset, *buffer, length);
  // Only the returned count drops by one; the bytes have already been copied. Calls without a
  // usable buffer do not count down.
  if (shortReadIn_ > 0 && --shortReadIn_ == 0 && n > 0) --n;
  return static_cast<u32>(n);
}

uintptr_t Host::FPGARegAddrGet(u32 regId) { return hw_.regAddr(regId); }

void Host::ScanModeSet(u32 mode) {
  record(HwCall::ScanMode, mode);
  hw_.scanModeSet(mode);
}

void Host::OutputsEnable(bool on) {
  record(HwCall::Outputs, on);
  hw_.outputsEnable(on);
}

int Host::JobTypeGet() { return jobType_; }

int Host::MassStorageCtrl(u32 command, u64* state, u64* position, u64* extra) {
  (void)extra;
  if (!state || !position) return 0;
  // Kept because a query overwrites *position, while the call record needs the value passed in.
  const u64 asked = *position;
  int result = 0;
  switch (command) {
    case 1:
      // Only a query that comes before any seek or advance positions the hardware; later queries
      // just report.
      if (!streamPrimed_) {
        streamPrimed_ = true;
        hw_.streamSeek(streamUnits_ * kStreamUnitBytes);
      }
      *state = streamState_;
      *position = streamUnits_;
      result = 1;
      break;
    case 2:
      streamUnits_ = asked;
      streamPrimed_ = true;
      hw_.streamSeek(streamUnits_ * kStreamUnitBytes);
      result = 1;
      break;
    case 3:
      // The end itself is a valid target: an 8192-byte image has 16 units, so 16 is accepted and
      // 17 refused. A refusal leaves position and hardware unchanged and is recorded with result
      // 0.
      if (refuseSeek_ || asked > imageSize() / kStreamUnitBytes) break;
      streamUnits_ = asked;
      streamPrimed_ = true;
      hw_.streamSeek(streamUnits_ * kStreamUnitBytes);
      result = 1;
      break;
    default:
      break;
  }
  streamCalls_.push_back({command, asked, result});
  return result;
}

}  // namespace host
