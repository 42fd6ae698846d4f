#include "job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include <toml++/toml.h>

#include "SAM_K9F4G08U0A_TSOP48.h"
#include "error.h"

namespace nandjob {

namespace {

constexpr uint64_t kMaxJobFileBytes = 1 << 20;

// The setting the module chooses its bad-block scheme by; without it every
// job ends in a fatal error at initialisation.
constexpr const char* kSchemeSetting = "Bad block handling type";

struct OpNameEntry {
  OpKind kind;
  const char* name;
};
constexpr OpNameEntry kOpNames[] = {
    {OpKind::PowerUp, "power up"},     {OpKind::IdCheck, "ID check"}, {OpKind::BlankCheck, "blank check"},
    {OpKind::Erase, "erase"},          {OpKind::Program, "program"},  {OpKind::Verify, "verify"},
    {OpKind::Read, "read"},            {OpKind::PowerDown, "power down"},
    {OpKind::OtpBlankCheck, "OTP blank check"}, {OpKind::OtpProgram, "OTP program"},
    {OpKind::OtpVerify, "OTP verify"}, {OpKind::OtpRead, "OTP read"},
};

// Commands of the NAND stand-in: an OTP entry byte that is one of them
// would be taken for the entry.
constexpr uint8_t kDeviceCommands[] = {0x00, 0x01, 0x10, 0x30, 0x50, 0x60, 0x70, 0x80, 0x90, 0xD0, 0xFF};

struct BusyNameEntry {
  BusyKind kind;
  const char* name;
};
// The words accepted in stuck_busy; the error text in parseSocket() lists them separately and must
// be kept in step.
constexpr BusyNameEntry kBusyNames[] = {
    {BusyKind::Reset, "reset"}, {BusyKind::Read, "read"}, {BusyKind::Program, "program"},
    {BusyKind::Erase, "erase"}, {BusyKind::All, "all"},
};

struct FpgaNameEntry {
  FpgaKind kind;
  const char* name;
  uint32_t version;
};
// FpgaKind::Version has no row because its register value comes from the job file, not from a
// table.
constexpr FpgaNameEntry kFpgaKinds[] = {
    {FpgaKind::Standard, "standard", 0x0000000Au},
    {FpgaKind::PageEngine, "page engine", 0x0600F111u},
    {FpgaKind::HyperFlow, "hyper-flow", 0x0200F112u},
};

bool sameText(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal takes no end for b and would read
  // past a shorter one.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, which a plain char above
           // 0x7F can be, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Digits are not padded: 0x0300F111 comes out as "0x300F111". The prefix is a literal, so
// std::uppercase affects the digits alone.
std::string hex(uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::uppercase << std::hex << v;
  return s.str();
}

std::string joinPath(const std::string& dir, const std::string& path) {
  // Absolute paths stay as they are, and an empty dir leaves a relative path relative to the
  // working directory. "jobs" and "image.bin" give "jobs/image.bin".
  if (path.empty() || path[0] == '/' || dir.empty()) return path;
  return dir + "/" + path;
}

bool isTopLevelKey(std::string_view k) {
  return k == "device" || k == "programmer" || k == "settings" || k == "image" || k == "sockets" || k == "operations";
}

// Walks the parsed document; every complaint names the file, the line and the key.
class Checker {
 public:
  explicit Checker(std::string file) : file_(std::move(file)) {}

  // The job's device: every block, page and byte position is checked
  // against it.
  const nand::Geometry& geometry() const { return geometry_; }
  void setGeometry(const nand::Geometry& g) { geometry_ = g; }
  // Whether the device has an OTP area (the OTP operations need one).
  bool hasOtp() const { return otpBytes_ != 0; }
  uint64_t otpBytes() const { return otpBytes_; }
  void setOtp(uint64_t bytes) { otpBytes_ = bytes; }

  // Builds "FILE:LINE: KEY: what", leaving out the line when the region has no position and the
  // key when it is empty. Being noreturn, it lets the typed getters below end in a call to it
  // without returning a value.
  [[noreturn]] void fail(const toml::source_region& where, const std::string& key,
                         const std::string& what) const {
    std::ostringstream s;
    s << file_;
    if (where.begin.line > 0) s << ':' << where.begin.line;
    s << ": ";
    if (!key.empty()) s << key << ": ";
    s << what;
    throw Error(s.str());
  }

  // An empty path stands for the root table. If operations is written below [image], TOML makes it
  // image.operations, and the message then adds the hint about top-level keys.
  void onlyKeys(const toml::table& t, const std::string& path,
                std::initializer_list<std::string_view> allowed) const {
    for (auto&& [k, v] : t) {
      if (std::find(allowed.begin(), allowed.end(), k.str()) != allowed.end()) continue;
      std::string list;
      for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
      std::string what = "unknown key (expected one of: " + list + ")";
      // TOML puts every key after a [table] header into that table.
      if (!path.empty() && isTopLevelKey(k.str())) what += "; top-level keys go before the first [table]";
      fail(k.source(), path.empty() ? std::string(k.str()) : path + "." + std::string(k.str()), what);
    }
  }

  // The reference points into the parsed tree, so it is valid only while the root table in
  // parseJobText() lives.
  const toml::table& table(const toml::node& n, const std::string& key) const {
    if (auto* t = n.as_table()) return *t;
    fail(n.source(), key, std::string("wrong type: expected a table, found ") + typeName(n));
  }

  const toml::array& array(const toml::node& n, const std::string& key) const {
    if (auto* a = n.as_array()) return *a;
    fail(n.source(), key, std::string("wrong type: expected an array, found ") + typeName(n));
  }

  // Both bounds are inclusive. Callers cast the result to narrower types, so hi must fit the type
  // they cast to.
  uint64_t number(const toml::node& n, const std::string& key, uint64_t lo, uint64_t hi) const {
    auto* v = n.as_integer();
    if (!v) fail(n.source(), key, std::string("wrong type: expected a number, found ") + typeName(n));
    int64_t x = v->get();
    // The sign is tested first, as the cast would turn -1 into 2^64-1.
    if (x < 0 || uint64_t(x) < lo || uint64_t(x) > hi)
      fail(n.source(), key,
           std::to_string(x) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return uint64_t(x);
  }

  bool boolean(const toml::node& n, const std::string& key) const {
    if (auto* v = n.as_boolean()) return v->get();
    fail(n.source(), key, std::string("wrong type: expected true or false, found ") + typeName(n));
  }

  std::string text(const toml::node& n, const std::string& key) const {
    if (auto* v = n.as_string()) return v->get();
    fail(n.source(), key, std::string("wrong type: expected a text, found ") + typeName(n));
  }

  std::vector<uint32_t> blockList(const toml::node& n, const std::string& key) const {
    std::vector<uint32_t> out;
    const toml::array& a = array(n, key);
    for (size_t i = 0; i < a.size(); ++i)
      out.push_back(uint32_t(number(a[i], key + "[" + std::to_string(i) + "]", 0, geometry_.blocks - 1)));
    return out;
  }

  static const char* typeName(const toml::node& n) {
    switch (n.type()) {
      case toml::node_type::table: return "a table";
      case toml::node_type::array: return "an array";
      case toml::node_type::string: return "a text";
      case toml::node_type::integer: return "a whole number";
      case toml::node_type::floating_point: return "a fractional number";
      case toml::node_type::boolean: return "true/false";
      default: return "a date or time";
    }
  }

  const std::string& file() const { return file_; }

 private:
  std::string file_;
  nand::Geometry geometry_;
  uint64_t otpBytes_ = 0;
};

// Where a later check needs to point back into the file.
struct Located {
  toml::source_region where;
  std::string key;
};

// The page sizes the NAND stand-in offers: main bytes, their spare bytes.
struct PageSize {
  uint32_t main;
  std::initializer_list<uint32_t> spare;
  bool wideOnly;
};
const PageSize kPageSizes[] = {{512, {16}, false}, {1024, {32}, true}, {2048, {64}, false}, {4096, {128, 224}, false}};

std::string spareList(const PageSize& p) {
  std::string s;
  for (uint32_t v : p.spare) s += (s.empty() ? "" : " or ") + std::to_string(v);
  return s;
}

// The most blocks a device of these pages may have: its rows within the
// row address (3 cycles) and its bytes within the device record's 32-bit
// size.
uint32_t maxBlocks(const nand::Geometry& g) {
  const uint64_t byRows = (uint64_t(1) << 24) / g.pagesPerBlock;
  const uint64_t byBytes = uint64_t(0xFFFFFFFFu) / g.blockBytes();
  return uint32_t(std::min(byRows, byBytes));
}

// The OTP area: entry bytes the stand-in does not take for commands, and
// sectors that each lie in one page of a block of the device.
void parseOtp(const Checker& c, const toml::node& n, DeviceSpec& d) {
  const toml::table& t = c.table(n, "device.otp");
  c.onlyKeys(t, "device.otp", {"entry", "sectors"});
  const nand::Geometry& g = d.geometry;
  if (!t.get("entry") || !t.get("sectors")) c.fail(t.source(), "device.otp", "needs entry and sectors");
  const toml::array& entry = c.array(*t.get("entry"), "device.otp.entry");
  if (entry.empty() || entry.size() > host::DeviceRecord::kMaxOtpEntry)
    c.fail(t.get("entry")->source(), "device.otp.entry",
           "needs 1 to " + std::to_string(host::DeviceRecord::kMaxOtpEntry) + " command bytes");
  for (size_t i = 0; i < entry.size(); ++i) {
    const std::string key = "device.otp.entry[" + std::to_string(i) + "]";
    const uint8_t b = uint8_t(c.number(entry[i], key, 0, 0xFF));
    if (std::find(std::begin(kDeviceCommands), std::end(kDeviceCommands), b) != std::end(kDeviceCommands))
      c.fail(entry[i].source(), key, hex(b) + " is a command of the device, not an OTP entry byte");
    d.otp.entry.push_back(b);
  }
  const toml::array& sectors = c.array(*t.get("sectors"), "device.otp.sectors");
  if (sectors.empty() || sectors.size() > DeviceSpec::kMaxOtpSectors)
    c.fail(t.get("sectors")->source(), "device.otp.sectors",
           "needs 1 to " + std::to_string(DeviceSpec::kMaxOtpSectors) + " sectors");
  for (size_t i = 0; i < sectors.size(); ++i) {
    const std::string key = "device.otp.sectors[" + std::to_string(i) + "]";
    const toml::table& e = c.table(sectors[i], key);
    c.onlyKeys(e, key, {"block", "page", "column", "words"});
    if (!e.get("page") || !e.get("words")) c.fail(e.source(), key, "needs page and words");
    host::OtpSector o;
    if (auto* b = e.get("block")) o.block = uint32_t(c.number(*b, key + ".block", 0, g.blocks - 1));
    o.page = uint32_t(c.number(*e.get("page"), key + ".page", 0, g.pagesPerBlock - 1));
    if (auto* col = e.get("column")) {
      o.column = uint32_t(c.number(*col, key + ".column", 0, g.pageBytes() - 1));
      if (o.column % g.busBytes())
        c.fail(col->source(), key + ".column", "not a whole bus word (" + std::to_string(g.busBytes()) + " bytes)");
    }
    const uint32_t room = (g.pageBytes() - o.column) / g.busBytes();
    o.words = uint32_t(c.number(*e.get("words"), key + ".words", 1, room));
    d.otp.sectors.push_back(o);
  }
}

void parseDevice(const Checker& c, const toml::table& t, DeviceSpec& d) {
  c.onlyKeys(t, "device", {"main_bytes", "spare_bytes", "pages_per_block", "blocks", "bus_width", "otp"});
  nand::Geometry& g = d.geometry;
  if (const toml::node* n = t.get("bus_width")) {
    g.busWidth = uint32_t(c.number(*n, "device.bus_width", 0, 0xFFFFFFFFu));
    if (g.busWidth != 8 && g.busWidth != 16)
      c.fail(n->source(), "device.bus_width", std::to_string(g.busWidth) + " is not a bus width of the NAND stand-in (8 or 16)");
  }
  const toml::node* mainNode = t.get("main_bytes");
  const PageSize* page = &kPageSizes[2];
  if (mainNode) {
    g.mainBytes = uint32_t(c.number(*mainNode, "device.main_bytes", 0, 0xFFFFFFFFu));
    page = nullptr;
    for (const PageSize& p : kPageSizes)
      if (p.main == g.mainBytes) page = &p;
    if (!page)
      c.fail(mainNode->source(), "device.main_bytes",
             std::to_string(g.mainBytes) + " is not a page size of the NAND stand-in (512, 1024 on a 16-bit bus, 2048 or 4096)");
    if (page->wideOnly && g.busWidth != 16)
      c.fail(mainNode->source(), "device.main_bytes",
             std::to_string(g.mainBytes) + "-byte pages only on a 16-bit bus (bus_width = 16)");
  }
  if (const toml::node* n = t.get("spare_bytes")) {
    g.spareBytes = uint32_t(c.number(*n, "device.spare_bytes", 0, 0xFFFFFFFFu));
    if (std::find(page->spare.begin(), page->spare.end(), g.spareBytes) == page->spare.end())
      c.fail(n->source(), "device.spare_bytes",
             std::to_string(g.spareBytes) + " spare bytes do not go with " + std::to_string(g.mainBytes) +
                 "-byte pages (" + spareList(*page) + ")");
  } else if (page->spare.size() == 1) {
    g.spareBytes = *page->spare.begin();
  } else {
    c.fail(t.source(), "device.spare_bytes",
           "missing: " + std::to_string(g.mainBytes) + "-byte pages have " + spareList(*page) + " spare bytes");
  }
  if (const toml::node* n = t.get("pages_per_block")) {
    g.pagesPerBlock = uint32_t(c.number(*n, "device.pages_per_block", 0, 0xFFFFFFFFu));
    if (g.pagesPerBlock != 32 && g.pagesPerBlock != 64 && g.pagesPerBlock != 128)
      c.fail(n->source(), "device.pages_per_block",
             std::to_string(g.pagesPerBlock) + " is not a block size of the NAND stand-in (32, 64 or 128 pages)");
  }
  if (const toml::node* n = t.get("blocks")) {
    g.blocks = uint32_t(c.number(*n, "device.blocks", 1, maxBlocks(g)));
  } else if (g.blocks > maxBlocks(g)) {
    c.fail(t.source(), "device.blocks",
           "missing: this device's pages allow at most " + std::to_string(maxBlocks(g)) + " blocks");
  }
  const std::string why = g.check();
  if (!why.empty()) c.fail(t.source(), "device", "the NAND stand-in has no device of " + why);
  if (const toml::node* n = t.get("otp")) parseOtp(c, *n, d);
}

// Page engines before revision 4 keep their second page buffer 4 KiB into
// the first: a larger page overruns into it.
constexpr uint32_t kSmallEngineBufferBytes = 4096;
bool smallEngineBuffers(uint32_t version) {
  const uint32_t kind = version & 0xFFFF;
  return (kind == 0xF110 || kind == 0xF111) && (version >> 24) < 4;
}

void parseFpga(const Checker& c, const toml::table& t, Programmer& p) {
  const toml::node* n = t.get("fpga");
  if (!n) return;
  if (n->is_integer()) {
    p.kind = FpgaKind::Version;
    p.version = uint32_t(c.number(*n, "programmer.fpga", 0, 0xFFFFFFFFu));
    p.name = "version " + hex(p.version);
    return;
  }
  if (!n->is_string())
    c.fail(n->source(), "programmer.fpga",
           std::string("wrong type: expected a kind name or a version number, found ") + Checker::typeName(*n));
  std::string name = n->as_string()->get();
  for (const auto& k : kFpgaKinds) {
    if (sameText(name, k.name)) {
      p = programmerOf(k.kind);
      return;
    }
  }
  c.fail(n->source(), "programmer.fpga",
         "unknown FPGA kind \"" + name + "\" (expected \"standard\", \"page engine\", \"hyper-flow\" or a version number)");
}

void parseProgrammer(const Checker& c, const toml::table& t, Programmer& p) {
  c.onlyKeys(t, "programmer", {"fpga", "work_space"});
  parseFpga(c, t, p);
  if (const toml::node* n = t.get("work_space"))
    p.workSpaceBytes = uint32_t(c.number(*n, "programmer.work_space", 0, Programmer::kMaxWorkSpaceBytes));
}

// Names are not checked against any list, so a misspelt one is passed on as it stands. toml++
// holds a table sorted by key, so the settings come out in name order, not in file order.
void parseSettings(const Checker& c, const toml::table& t, std::vector<Setting>& out) {
  for (auto&& [k, v] : t) {
    std::string key = "settings.\"" + std::string(k.str()) + "\"";
    Setting s;
    s.name = std::string(k.str());
    if (v.is_string()) {
      s.isText = true;
      s.text = v.as_string()->get();
    } else if (v.is_integer()) {
      int64_t x = v.as_integer()->get();
      if (x < 0 || x > int64_t(0xFFFFFFFFu))
        c.fail(v.source(), key, std::to_string(x) + " does not fit 32 bits (0 to 4294967295)");
      s.number = uint32_t(x);
    } else {
      c.fail(v.source(), key, std::string("wrong type: expected a number or a text, found ") + Checker::typeName(v));
    }
    out.push_back(std::move(s));
  }
}

uint64_t fileSize(const Checker& c, const Located& at, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    c.fail(at.where, at.key, "cannot open image " + path + ": " + std::strerror(errno));
  // Checked before the probe is opened, since opening something like a FIFO could block. The probe
  // then shows that the file can be opened for reading, which stat alone does not tell.
  if (!S_ISREG(st.st_mode)) c.fail(at.where, at.key, "image " + path + " is not a regular file");
  std::ifstream probe(path, std::ios::binary);
  if (!probe) c.fail(at.where, at.key, "cannot open image " + path + ": " + std::strerror(errno));
  return uint64_t(st.st_size);
}

// The image's file or generated blocks; returns its size in blocks.
uint32_t parseImageSource(const Checker& c, const toml::table* t, const std::string& baseDir, ImageSpec& img) {
  if (!t) return img.generatedBlocks;
  c.onlyKeys(*t, "image", {"file", "spare", "blocks", "overlay", "otp_file"});
  const toml::node* file = t->get("file");
  const toml::node* spare = t->get("spare");
  const toml::node* blocks = t->get("blocks");
  if (!file) {
    if (spare) c.fail(spare->source(), "image.spare", "only allowed with image.file");
    if (blocks) img.generatedBlocks = uint32_t(c.number(*blocks, "image.blocks", 1, c.geometry().blocks));
    return img.generatedBlocks;
  }
  if (blocks)
    c.fail(blocks->source(), "image.blocks", "only allowed for a generated image (without image.file)");
  img.generated = false;
  std::string name = c.text(*file, "image.file");
  if (name.empty()) c.fail(file->source(), "image.file", "empty file name");
  if (spare) img.withSpare = c.boolean(*spare, "image.spare");
  img.path = joinPath(baseDir, name);
  Located at{file->source(), "image.file"};
  uint64_t bytes = fileSize(c, at, img.path);
  const nand::Geometry& g = c.geometry();
  const uint64_t pageBytes = img.withSpare ? g.pageBytes() : g.mainBytes;
  if (bytes == 0) c.fail(at.where, at.key, "image " + img.path + " is empty");
  if (img.withSpare && bytes % pageBytes != 0)
    c.fail(at.where, at.key,
           "image " + img.path + " is not a whole number of " + std::to_string(pageBytes) + "-byte pages (" +
               std::to_string(bytes) + " bytes); use spare = false for a file of data only");
  const uint64_t pages = (bytes + pageBytes - 1) / pageBytes;
  const uint64_t devicePages = g.rows();
  if (pages > devicePages)
    c.fail(at.where, at.key,
           "image " + img.path + " is larger than the device (" + std::to_string(pages) + " pages, the device has " +
               std::to_string(devicePages) + ")");
  return uint32_t((pages + g.pagesPerBlock - 1) / g.pagesPerBlock);
}

// A small file a key names: its path (against baseDir) into path and its
// size; refused when it is empty or larger than max (what limit holds).
uint64_t smallFile(const Checker& c, const toml::node& n, const std::string& key, const std::string& baseDir,
                   const std::string& what, uint64_t max, const std::string& limit, std::string& path) {
  const std::string name = c.text(n, key);
  if (name.empty()) c.fail(n.source(), key, "empty file name");
  path = joinPath(baseDir, name);
  const Located at{n.source(), key};
  const uint64_t bytes = fileSize(c, at, path);
  if (bytes == 0) c.fail(at.where, at.key, what + " " + path + " is empty");
  if (bytes > max)
    c.fail(at.where, at.key,
           what + " " + path + " is larger than " + limit + " (" + std::to_string(bytes) + " bytes, at most " +
               std::to_string(max) + ")");
  return bytes;
}

// Each overlay lies inside the image's blocks and is at most one block.
void parseOverlays(const Checker& c, const toml::node& n, const std::string& baseDir, uint32_t imageBlocks,
                   ImageSpec& img) {
  const toml::array& a = c.array(n, "image.overlay");
  const nand::Geometry& g = c.geometry();
  const uint64_t imageBytes = uint64_t(imageBlocks) * g.blockBytes();
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string ek = "image.overlay[" + std::to_string(i) + "]";
    const toml::table& e = c.table(a[i], ek);
    c.onlyKeys(e, ek, {"block", "page", "file"});
    if (!e.get("block") || !e.get("page") || !e.get("file")) c.fail(e.source(), ek, "needs block, page and file");
    Overlay o;
    o.block = uint32_t(c.number(*e.get("block"), ek + ".block", 0, g.blocks - 1));
    o.page = uint32_t(c.number(*e.get("page"), ek + ".page", 0, g.pagesPerBlock - 1));
    const Located at{e.get("file")->source(), ek + ".file"};
    const uint64_t bytes = smallFile(c, *e.get("file"), at.key, baseDir, "overlay", g.blockBytes(), "one block", o.path);
    const uint64_t start = uint64_t(g.pageRow(o.block, o.page)) * g.pageBytes();
    if (start + bytes > imageBytes)
      c.fail(at.where, at.key,
             "overlay " + o.path + " at block " + std::to_string(o.block) + " page " + std::to_string(o.page) +
                 " reaches past the image's " + std::to_string(imageBlocks) + " blocks");
    img.overlays.push_back(o);
  }
}

// The OTP area's bytes: a file of at most the area's bytes.
void parseOtpFile(const Checker& c, const toml::node& n, const std::string& baseDir, ImageSpec& img) {
  if (!c.hasOtp()) c.fail(n.source(), "image.otp_file", "the device has no OTP area (see device.otp)");
  smallFile(c, n, "image.otp_file", baseDir, "OTP file", c.otpBytes(), "the OTP area", img.otpPath);
}

// Returns the image's size in blocks (a partial last block counts whole).
uint32_t parseImage(const Checker& c, const toml::table* t, const std::string& baseDir, ImageSpec& img) {
  const uint32_t blocks = parseImageSource(c, t, baseDir, img);
  if (t)
    if (const toml::node* n = t->get("overlay")) parseOverlays(c, *n, baseDir, blocks, img);
  if (t)
    if (const toml::node* n = t->get("otp_file")) parseOtpFile(c, *n, baseDir, img);
  return blocks;
}

void parseSocket(const Checker& c, const toml::table& t, const std::string& path, SocketSpec& s) {
  const nand::Geometry& g = c.geometry();
  c.onlyKeys(t, path,
             {"present", "factory_bad_blocks", "factory_mark_bytes", "factory_mark_pages", "grown_bad_blocks",
              "erase_fail", "program_fail", "bit_flips", "stuck_busy", "id", "write_protect"});
  for (auto&& [k, v] : t) {
    const std::string name(k.str());
    const std::string key = path + "." + name;
    if (name == "present") {
      s.present = c.boolean(v, key);
    } else if (name == "factory_bad_blocks") {
      s.factoryBad = c.blockList(v, key);
    } else if (name == "factory_mark_bytes" || name == "factory_mark_pages") {
      const toml::array& a = c.array(v, key);
      const bool bytes = name == "factory_mark_bytes";
      if (a.empty()) c.fail(v.source(), key, "empty: name at least one position");
      std::vector<uint32_t>& out = bytes ? s.factoryMarkBytes : s.factoryMarkPages;
      for (size_t i = 0; i < a.size(); ++i)
        out.push_back(uint32_t(c.number(a[i], key + "[" + std::to_string(i) + "]", 0,
                                        bytes ? g.pageBytes() - 1 : std::min(kMarkPages, g.pagesPerBlock) - 1)));
    } else if (name == "grown_bad_blocks") {
      s.grownBad = c.blockList(v, key);
    } else if (name == "erase_fail") {
      s.eraseFail = c.blockList(v, key);
    } else if (name == "write_protect") {
      s.writeProtect = c.boolean(v, key);
    } else if (name == "program_fail") {
      const toml::array& a = c.array(v, key);
      for (size_t i = 0; i < a.size(); ++i) {
        const std::string ek = key + "[" + std::to_string(i) + "]";
        const toml::table& e = c.table(a[i], ek);
        c.onlyKeys(e, ek, {"block", "page", "partial"});
        ProgramFault f;
        if (!e.get("block") || !e.get("page")) c.fail(e.source(), ek, "needs block and page");
        f.block = uint32_t(c.number(*e.get("block"), ek + ".block", 0, g.blocks - 1));
        f.page = uint32_t(c.number(*e.get("page"), ek + ".page", 0, g.pagesPerBlock - 1));
        if (auto* p = e.get("partial")) f.partial = c.boolean(*p, ek + ".partial");
        s.programFail.push_back(f);
      }
    } else if (name == "bit_flips") {
      const toml::array& a = c.array(v, key);
      for (size_t i = 0; i < a.size(); ++i) {
        const std::string ek = key + "[" + std::to_string(i) + "]";
        const toml::table& e = c.table(a[i], ek);
        c.onlyKeys(e, ek, {"block", "page", "byte", "mask", "stored"});
        if (!e.get("block") || !e.get("page") || !e.get("byte") || !e.get("mask"))
          c.fail(e.source(), ek, "needs block, page, byte and mask");
        BitFlip f;
        f.block = uint32_t(c.number(*e.get("block"), ek + ".block", 0, g.blocks - 1));
        f.page = uint32_t(c.number(*e.get("page"), ek + ".page", 0, g.pagesPerBlock - 1));
        f.byte = uint32_t(c.number(*e.get("byte"), ek + ".byte", 0, g.pageBytes() - 1));
        f.mask = uint8_t(c.number(*e.get("mask"), ek + ".mask", 1, 0xFF));
        if (auto* p = e.get("stored")) f.stored = c.boolean(*p, ek + ".stored");
        s.bitFlips.push_back(f);
      }
    } else if (name == "stuck_busy") {
      const toml::array& a = c.array(v, key);
      for (size_t i = 0; i < a.size(); ++i) {
        const std::string ek = key + "[" + std::to_string(i) + "]";
        std::string kind = c.text(a[i], ek);
        auto it = std::find_if(std::begin(kBusyNames), std::end(kBusyNames),
                               [&](const BusyNameEntry& b) { return sameText(kind, b.name); });
        if (it == std::end(kBusyNames))
          c.fail(a[i].source(), ek,
                 "unknown kind \"" + kind + "\" (expected \"reset\", \"read\", \"program\", \"erase\" or \"all\")");
        s.stuckBusy.push_back(it->kind);
      }
    } else if (name == "id") {
      const toml::array& a = c.array(v, key);
      if (a.size() < 2 || a.size() > 12) c.fail(v.source(), key, "needs 2 to 12 ID bytes");
      for (size_t i = 0; i < a.size(); ++i)
        s.id.push_back(uint8_t(c.number(a[i], key + "[" + std::to_string(i) + "]", 0, 0xFF)));
    }
  }
}

void parseSockets(const Checker& c, const toml::table& t, std::array<SocketSpec, Geometry::kSockets>& sockets) {
  for (auto&& [k, v] : t) {
    const std::string name(k.str());
    const std::string key = "sockets." + name;
    // Just one character from '1' to '4' passes, so "01" and "10" are refused and the index below
    // stays within the array. [sockets.3] fills sockets[2]; sockets not named keep their defaults.
    if (name.size() != 1 || name[0] < '1' || name[0] > '0' + int(Geometry::kSockets))
      c.fail(k.source(), key, "socket number outside 1-4");
    parseSocket(c, c.table(v, key), key, sockets[size_t(name[0] - '1')]);
  }
}

// A read's socket and output file.
void parseReadTarget(const Checker& c, const toml::table& t, const std::string& key, const std::string& baseDir,
                     Operation& op) {
  if (auto* s = t.get("socket")) op.socket = unsigned(c.number(*s, key + ".socket", 1, Geometry::kSockets));
  if (auto* o = t.get("output")) {
    std::string out = c.text(*o, key + ".output");
    if (out.empty()) c.fail(o->source(), key + ".output", "empty file name");
    op.output = joinPath(baseDir, out);
  }
}

Operation parseOperation(const Checker& c, const toml::node& n, const std::string& key, uint32_t imageBlocks,
                         const std::string& baseDir) {
  Operation op;
  const toml::table* t = n.as_table();
  const toml::node* nameNode = &n;
  if (t) {
    nameNode = t->get("op");
    if (!nameNode) c.fail(n.source(), key, "needs op, the operation's name");
  } else if (!n.is_string()) {
    c.fail(n.source(), key,
           std::string("wrong type: expected an operation name or a table, found ") + Checker::typeName(n));
  }
  const std::string opKey = t ? key + ".op" : key;
  std::string name = c.text(*nameNode, opKey);
  auto it = std::find_if(std::begin(kOpNames), std::end(kOpNames),
                         [&](const OpNameEntry& e) { return sameText(name, e.name); });
  if (it == std::end(kOpNames))
    c.fail(nameNode->source(), opKey,
           "unknown operation \"" + name +
               "\" (expected power up, ID check, blank check, erase, program, verify, read or power down; with "
               "an OTP area also OTP blank check, OTP program, OTP verify or OTP read)");
  op.kind = it->kind;
  if (isOtp(op.kind)) {
    if (!c.hasOtp()) c.fail(nameNode->source(), opKey, "the device has no OTP area (see device.otp)");
    if (t) c.onlyKeys(*t, key, op.kind == OpKind::OtpRead ? std::initializer_list<std::string_view>{"op", "socket", "output"}
                                                          : std::initializer_list<std::string_view>{"op"});
    if (t && op.kind == OpKind::OtpRead) parseReadTarget(c, *t, key, baseDir, op);
    return op;
  }

  const bool windowed = op.kind == OpKind::Program || op.kind == OpKind::Verify || op.kind == OpKind::Read;
  // Windows may cover the whole device: past the image the host offers 0xFF.
  const uint32_t limit = c.geometry().blocks;
  if (t) {
    if (op.kind == OpKind::Read)
      c.onlyKeys(*t, key, {"op", "first_block", "blocks", "socket", "output"});
    else if (windowed)
      c.onlyKeys(*t, key, {"op", "first_block", "blocks"});
    else
      c.onlyKeys(*t, key, {"op"});
  }
  if (!windowed) return op;

  const toml::node* first = t ? t->get("first_block") : nullptr;
  const toml::node* blocks = t ? t->get("blocks") : nullptr;
  if (first) op.firstBlock = uint32_t(c.number(*first, key + ".first_block", 0, limit - 1));
  // By default program and verify run to the device's end (a scheme may
  // write past the image: control, re-mark and table blocks), a read to the
  // end of the image (of the device for one that starts past the image).
  op.blocks = (op.kind == OpKind::Read && imageBlocks > op.firstBlock ? imageBlocks : limit) - op.firstBlock;
  if (blocks) {
    op.blocks = uint32_t(c.number(*blocks, key + ".blocks", 1, limit));
    if (uint64_t(op.firstBlock) + op.blocks > limit)
      c.fail(blocks->source(), key + ".blocks",
             "window of blocks " + std::to_string(op.firstBlock) + " to " +
                 std::to_string(uint64_t(op.firstBlock) + op.blocks - 1) + " goes past the device's " +
                 std::to_string(limit) + " blocks");
  }
  if (t && op.kind == OpKind::Read) parseReadTarget(c, *t, key, baseDir, op);
  return op;
}

Job parseTable(Checker& c, const toml::table& root, const std::string& baseDir) {
  Job job;
  job.source = c.file();
  c.onlyKeys(root, "", {"device", "programmer", "settings", "image", "sockets", "operations"});
  if (auto* n = root.get("device")) parseDevice(c, c.table(*n, "device"), job.device);
  c.setGeometry(job.device.geometry);
  c.setOtp(job.device.otpBytes());
  job.image.geometry = job.device.geometry;
  job.image.generatedBlocks = job.device.geometry.blocks;
  job.programmer = defaultJob().programmer;
  if (auto* n = root.get("programmer")) parseProgrammer(c, c.table(*n, "programmer"), job.programmer);
  if (smallEngineBuffers(job.programmer.version) && job.device.geometry.pageBytes() > kSmallEngineBufferBytes) {
    const toml::node* n = root.get("programmer")->as_table()->get("fpga");
    c.fail(n->source(), "programmer.fpga",
           "the page engine of " + hex(job.programmer.version) + " holds pages of at most " +
               std::to_string(kSmallEngineBufferBytes) + " bytes (its second buffer starts 4 KiB into the first); "
               "the device's pages have " + std::to_string(job.device.geometry.pageBytes()));
  }
  if (auto* n = root.get("settings")) parseSettings(c, c.table(*n, "settings"), job.settings);
  const toml::table* image = nullptr;
  if (auto* n = root.get("image")) image = &c.table(*n, "image");
  const uint32_t imageBlocks = parseImage(c, image, baseDir, job.image);
  if (auto* n = root.get("sockets")) parseSockets(c, c.table(*n, "sockets"), job.sockets);

  const toml::node* ops = root.get("operations");
  if (!ops) c.fail(root.source(), "operations", "missing: the job needs a list of operations (a top-level key, before the first [table])");
  const toml::array& list = c.array(*ops, "operations");
  if (list.empty()) c.fail(ops->source(), "operations", "empty: the job needs at least one operation");
  for (size_t i = 0; i < list.size(); ++i)
    job.operations.push_back(
        parseOperation(c, list[i], "operations[" + std::to_string(i) + "]", imageBlocks, baseDir));
  auto scheme = std::find_if(job.settings.begin(), job.settings.end(),
                             [](const Setting& s) { return s.name == kSchemeSetting; });
  if (scheme == job.settings.end())
    c.fail(toml::source_region{}, std::string("settings.\"") + kSchemeSetting + "\"",
           "missing: the module needs it to choose the bad-block scheme (1 = \"Skip Bad Blocks\", as in the "
           "built-in job)");
  if (scheme->isText) {
    const toml::node* n = root.get("settings")->as_table()->get(kSchemeSetting);
    c.fail(n->source(), std::string("settings.\"") + kSchemeSetting + "\"",
           "wrong type: expected a number, found a text");
  }
  return job;
}

// A dotted key or table header of many parts nests tables as deep inside
// the TOML parser, which recurses on them: such keys are refused before
// parsing. A job's keys have at most four parts.
constexpr unsigned kMaxKeyParts = 16;

bool bareKeyChar(char ch) {
  return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-';
}

// Index just past the string that starts at i (a quote), or text.size().
size_t skipString(std::string_view text, size_t i) {
  const char q = text[i];
  const bool multi = text.compare(i, 3, std::string(3, q)) == 0;
  size_t k = i + (multi ? 3 : 1);
  while (k < text.size()) {
    if (q == '"' && text[k] == '\\') {
      k += 2;
      continue;
    }
    if (multi ? text.compare(k, 3, std::string(3, q)) == 0 : text[k] == q) return k + (multi ? 3 : 1);
    if (!multi && text[k] == '\n') return k;
    ++k;
  }
  return k;
}

void checkKeyParts(const Checker& c, std::string_view text) {
  unsigned parts = 1, line = 1;
  bool afterPart = false;
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    if (ch == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (ch == '"' || ch == '\'') {
      const size_t end = skipString(text, i);
      for (size_t k = i; k < end; ++k) line += text[k] == '\n';
      i = end;
      afterPart = true;
    } else if (bareKeyChar(ch)) {
      while (i < text.size() && bareKeyChar(text[i])) ++i;
      afterPart = true;
    } else if (ch == '.' && afterPart) {
      if (++parts > kMaxKeyParts) {
        toml::source_region where;
        where.begin.line = toml::source_index(line);
        c.fail(where, "", "a dotted key or table header of more than " + std::to_string(kMaxKeyParts) + " parts");
      }
      afterPart = false;
      ++i;
    } else {
      if (ch != ' ' && ch != '\t') {
        parts = 1;
        afterPart = false;
      }
      line += ch == '\n';
      ++i;
    }
  }
}

// The parser quotes a key it cannot redefine with its quoted parts garbled
// ('sockets."1"1"'): the key is put back as the file writes it.
std::string keyAsWritten(const std::string& description, std::string_view text, const toml::source_region& where) {
  const size_t open = description.find('\'');
  const size_t close = description.rfind('\'');
  if (description.find("cannot redefine existing") == std::string::npos || open == close || where.begin.line == 0)
    return description;
  // The line of the error.
  size_t start = 0;
  for (toml::source_index l = 1; l < where.begin.line && start != std::string_view::npos; ++l) {
    start = text.find('\n', start);
    if (start != std::string_view::npos) ++start;
  }
  if (start == std::string_view::npos) return description;
  const std::string_view line = text.substr(start, text.find('\n', start) - start);
  const size_t column = std::min<size_t>(where.begin.column ? where.begin.column - 1 : 0, line.size());
  std::string key;
  auto trim = [](std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    return std::string(v);
  };
  // Positions of the line's quoted parts, to skip them while looking for
  // brackets, commas and equal signs.
  auto unquotedFind = [&](size_t from, size_t to, const char* chars, bool last) {
    size_t found = std::string_view::npos;
    for (size_t k = from; k < to && k < line.size();) {
      if (line[k] == '"' || line[k] == '\'') {
        k = skipString(line, k);
        continue;
      }
      if (std::strchr(chars, line[k])) {
        found = k;
        if (!last) return found;
      }
      ++k;
    }
    return found;
  };
  if (description.find("table header") != std::string::npos) {
    size_t b = unquotedFind(column, line.size(), "[", false);
    if (b == std::string_view::npos) return description;
    while (b < line.size() && line[b] == '[') ++b;
    const size_t e = unquotedFind(b, line.size(), "]", false);
    if (e == std::string_view::npos) return description;
    key = trim(line.substr(b, e - b));
  } else {
    // The value starts at the column; the key ends at the '=' before it and
    // starts after the last '{' or ',' before that (or at the line start).
    const size_t eq = unquotedFind(0, column, "=", true);
    if (eq == std::string_view::npos) return description;
    const size_t sep = unquotedFind(0, eq, "{,", true);
    const size_t b = sep == std::string_view::npos ? 0 : sep + 1;
    key = trim(line.substr(b, eq - b));
  }
  if (key.empty()) return description;
  return description.substr(0, open + 1) + key + description.substr(close);
}

std::string dirOf(const std::string& path) {
  // "jobs/a.toml" gives "jobs"; a bare "a.toml" gives an empty string, which joinPath() takes as
  // no folder.
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

const char* opName(OpKind kind) {
  for (const auto& e : kOpNames)
    if (e.kind == kind) return e.name;
  return "?";
}

// FpgaKind::Version matches no row and would yield a default Programmer with version 0 and an
// empty name; parseProgrammer() fills that kind itself.
Programmer programmerOf(FpgaKind kind) {
  Programmer p;
  for (const auto& e : kFpgaKinds) {
    if (e.kind == kind) {
      p.kind = kind;
      p.version = e.version;
      p.name = e.name;
    }
  }
  return p;
}

Job parseJobText(std::string_view text, const std::string& name, const std::string& baseDir) {
  Checker c(name);
  checkKeyParts(c, text);
  toml::table root;
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    c.fail(e.source(), "", keyAsWritten(std::string(e.description()), text, e.source()));
  }
  return parseTable(c, root, baseDir);
}

Job parseJobFile(const std::string& path) {
  // Non-blocking, so that a FIFO does not hold the command before it is
  // seen for what it is.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw Error("cannot open job file " + path + ": " + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) throw Error("cannot read job file " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw Error("job file " + path + " is not a regular file");
  if (uint64_t(st.st_size) > kMaxJobFileBytes)
    throw Error("job file " + path + " is larger than 1 MiB (" + std::to_string(st.st_size) + " bytes)");
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error("cannot read job file " + path + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
    // The file grew while it was read.
    if (text.size() > kMaxJobFileBytes) throw Error("job file " + path + " is larger than 1 MiB");
  }
  return parseJobText(text, path, dirOf(path));
}

Job defaultJob() {
  Job job;
  job.source = "built-in default job";
  job.programmer = programmerOf(FpgaKind::PageEngine);
  job.settings.push_back(Setting{kSchemeSetting, false, 1, ""});
  job.image.generated = true;
  // What "Skip Bad Blocks" programs on this device: its blocks less the
  // record's reserve for bad blocks.
  job.image.generatedBlocks = Geometry::kBlocks - alg_params.blk_bad_max;
  job.sockets[1].factoryBad = {10, 1234};
  job.sockets[2].factoryBad = {57, 2048, 4000};
  for (OpKind k : {OpKind::PowerUp, OpKind::IdCheck, OpKind::BlankCheck, OpKind::Erase, OpKind::Program,
                   OpKind::Verify, OpKind::Read, OpKind::PowerDown}) {
    Operation op;
    op.kind = k;
    // Program and verify the whole device, read the image back, as a job
    // file does by default.
    if (k == OpKind::Program || k == OpKind::Verify) op.blocks = Geometry::kBlocks;
    if (k == OpKind::Read) op.blocks = job.image.generatedBlocks;
    job.operations.push_back(op);
  }
  return job;
}

}  // namespace nandjob
