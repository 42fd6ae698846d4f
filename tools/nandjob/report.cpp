/*
 * Turns a finished job's Report into plain text and into JSON, and judges it. Both outputs take
 * the Report as const and name results, failed steps and devices through the same helpers, so they
 * agree on the wording. The exit status and the warnings are not stored: they are worked out from
 * the sockets, operations and settings whenever they are asked for. Apart from that,
 * lineNamesSocket decides whether a log line speaks of a given socket, using small parsers that
 * pull numbers out of free text.
 */
#include "report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <nlohmann/json.hpp>

#include "error.h"

namespace nandjob {

namespace {

// digits is a least width, padded with zeros, so a larger value is never cut: 0x12345 with 4
// digits prints 0x12345. The buffer holds the prefix and the 8 digits a 32-bit value can need.
std::string hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

// The bracketed note after an operation's result. An empty string means there is nothing to say,
// and printText then leaves the brackets out.
std::string windowText(const OpResult& r) {
  if (r.kind == OpKind::OtpRead) {
    std::string s = r.op.socket ? "socket " + std::to_string(r.op.socket) : "";
    if (!r.op.output.empty()) s += (s.empty() ? "to " : ", to ") + r.op.output;
    return s;
  }
  if (r.kind != OpKind::Program && r.kind != OpKind::Verify && r.kind != OpKind::Read) return "";
  // The range includes its last block: first 100 with 50 blocks reads "blocks 100-149". The sum is
  // made in 64 bits so that a window ending near the top of the 32-bit range does not wrap.
  std::string s = "blocks " + std::to_string(r.op.firstBlock) + "-" +
                  std::to_string(uint64_t(r.op.firstBlock) + r.op.blocks - 1);
  if (r.kind == OpKind::Read && r.op.socket) s += ", socket " + std::to_string(r.op.socket);
  if (r.kind == OpKind::Read && !r.op.output.empty()) s += ", to " + r.op.output;
  return s;
}

// Chooses between three wordings: the raw address for an OTP step, block and page for an address
// that splits sensibly, and the raw address with its fields when the page field is out of range.
// during is the step's name, and its "OTP " prefix alone selects the first.
std::string failureText(const SocketFailure& f, const nand::Geometry& g, const std::string& during) {
  // The OTP steps give the sector's page and byte on the first socket's
  // block: the address word as it stands.
  if (during.rfind("OTP ", 0) == 0)
    return failureOpName(f.op) + " at OTP address " + hex(f.address, 8) + ", data " + hex(f.data, 4);
  // The low 12 bits are the page and the rest is the block: 0x0000503F is block 5, page 63. With
  // 64 pages a block, 0x00005040 has page field 64 and takes the second wording below.
  const uint32_t page = f.address & 0xFFF;
  const bool image = failureAddressIsImageBlock(f.op);
  const std::string block = image ? "image block " : "block ";
  std::string where = page < g.pagesPerBlock
                          ? "at " + block + std::to_string(f.address >> 12) + " page " + std::to_string(page) +
                                " (address " + hex(f.address, 8) +
                                (image ? ", in the image's block numbering: the scheme may hold the block on "
                                         "another device block"
                                       : "") +
                                ")"
                          // Not a page of a block: the address word is all there is to go by.
                          : "at address " + hex(f.address, 8) + " (" + block + std::to_string(f.address >> 12) +
                                ", page field " + std::to_string(page) + " beyond the " +
                                std::to_string(g.pagesPerBlock) + " pages of a block)";
  return failureOpName(f.op) + " " + where + ", data " + hex(f.data, 4);
}

std::string rangeText(uint32_t first, uint32_t last) {
  return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

// The number right after text at pos, or -1.
long numberAt(const std::string& line, size_t pos, int base) {
  size_t end = pos;
  // The cast matters because log text can hold bytes above 0x7F, and passing a negative char to
  // these functions is undefined.
  while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end])) &&
         (base == 16 || std::isdigit(static_cast<unsigned char>(line[end]))))
    ++end;
  // Callers take a negative value as "no number here". A run of more than 8 digits is refused
  // whole, not shortened to a number the line never contained.
  if (end == pos || end - pos > 8) return -1;
  return std::stol(line.substr(pos, end - pos), nullptr, base);
}

// Every number that follows word in line.
std::vector<long> numbersAfter(const std::string& line, const std::string& word, int base = 10) {
  std::vector<long> out;
  // The search goes on past each hit whether or not a number followed it, so one line can name
  // several sockets: "Skt 1, Skt3" gives 1 and 3.
  for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
    size_t pos = at + word.size();
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const long n = numberAt(line, pos, base);
    if (n >= 0) out.push_back(n);
  }
  return out;
}

std::string listText(const std::vector<uint32_t>& v) {
  if (v.empty()) return "none";
  std::string s;
  for (uint32_t b : v) s += (s.empty() ? "" : ", ") + std::to_string(b);
  return s;
}

// The system's error codes, as the fatal-error line explains them.
const char* errorCodeMeaning(uint32_t code) {
  // An unlisted code gives nullptr, and printText then shows the number without an explanation.
  switch (code) {
    case 31: return "object pool exhausted";
    case 32: return "internal assertion";
    case 33: return "operation not implemented";
    case 37: return "controller board not recognised";
    case 39: return "value out of range";
    case 40: return "image does not fit the device";
    case 41: return "image larger than the capacity";
    case 545: return "host work space too small";
    case 552: return "set-up or parameter error";
    case 553: return "algorithm or bad-block error";
    case 689: return "mass-storage seek refused";
    default: return nullptr;
  }
}

// An event-log entry's lines; a final line feed ends the last line.
std::vector<std::string> linesOf(const std::string& entry) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = entry.find('\n', start);
    std::string line = entry.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // Stopping when the line feed is the last character drops one final empty line only:
    // "a\r\nb\n" gives "a" and "b", while "a\n\n" gives "a" and an empty line. An empty entry
    // still gives one empty line.
    if (nl == std::string::npos || nl + 1 == entry.size()) break;
    start = nl + 1;
  }
  return lines;
}

// A skipped operation is not a failed one, and one cut short by a fatal error is not counted here
// either: result is looked at only when the operation ran to its end.
bool opFailed(const OpResult& r) {
  return r.outcome == OpResult::Outcome::Ran && !opPassed(r.kind, r.result);
}

}  // namespace

// Tries each way a line can refer to a socket and returns true at the first match. The forms
// number the sockets differently, so a number means nothing without the word before it.
bool lineNamesSocket(const std::string& line, unsigned socket, const std::vector<unsigned>& reportedAfter) {
  // The index counts down as the socket number goes up: with four sockets, socket 4 has index 0
  // and socket 1 has index 3.
  const long index = long(Geometry::kSockets - socket);
  auto has = [](const std::vector<long>& v, long n) { return std::find(v.begin(), v.end(), n) != v.end(); };
  for (const char* word : {"Skt", "SKT", "skt "})
    if (has(numbersAfter(line, word), long(socket))) return true;
  if (has(numbersAfter(line, "Dut#"), index)) return true;
  for (long n : numbersAfter(line, "DUT")) {
    // "DUT" is used with two numberings. A number listed in reportedAfter is the socket number
    // itself, any other is the index plus one. With four sockets, "DUT2" means socket 2 when 2 is
    // listed, and otherwise index 1, which is socket 3.
    const bool reportedByNumber =
        std::find(reportedAfter.begin(), reportedAfter.end(), unsigned(n)) != reportedAfter.end();
    if (reportedByNumber ? n == long(socket) : n == index + 1) return true;
  }
  // A line giving a mask before and after names the sockets whose bit changed, in either
  // direction. From 0xF to 0xB the difference is 0x4, bit 2, which is socket 2 of four. The
  // offsets 6 and 11 below are the lengths of the two search texts and must change with them.
  const size_t was = line.find("was 0x"), now = line.find("now it's 0x");
  if (was != std::string::npos && now != std::string::npos) {
    const long a = numberAt(line, was + 6, 16), b = numberAt(line, now + 11, 16);
    if (a >= 0 && b >= 0 && ((a ^ b) >> index & 1)) return true;
  }
  return false;
}

// Warnings do not affect exitStatus(): a job with blocks left out can still end as passed. Ranges
// come first, socket by socket, then the settings.
std::vector<std::string> Report::warnings() const {
  std::vector<std::string> w;
  for (const SocketResult& s : sockets)
    for (const auto& [first, last] : s.leftOut)
      w.push_back("socket " + std::to_string(s.socket) + ": image block" + (first == last ? " " : "s ") +
                  rangeText(first, last) + " left out: " + (first == last ? "it holds" : "they hold") +
                  " data the job put on no block of the socket");
  for (const std::string& name : unreadSettings)
    w.push_back("setting \"" + name + "\" was never read by the module (a misspelt name, or one this job's path does not use)");
  return w;
}

// The ID check is the odd one out: 1 is its success, while 1 from a program or verify is a failure
// (OP_STOPPED). Power steps pass whatever number they returned.
bool opPassed(OpKind kind, uint32_t result) {
  switch (kind) {
    case OpKind::PowerUp:
    case OpKind::PowerDown: return true;
    case OpKind::IdCheck: return result == 1;
    default: return result == 0;
  }
}

// Must stay in step with opPassed on the ID check and the power steps. The empty name of a power
// step makes printText drop the parentheses; the JSON carries it as an empty string.
std::string resultName(OpKind kind, uint32_t result) {
  switch (kind) {
    case OpKind::PowerUp:
    case OpKind::PowerDown: return "";
    case OpKind::IdCheck: return result == 1 ? "passed" : "no socket left";
    default: break;
  }
  switch (result) {
    case 0: return "OP_OK";
    case 1: return "OP_STOPPED";
    case 2: return "OP_ADDRESS_FAIL";
    case 3: return "OP_BLANK_FAIL";
    case 6: return "OP_PROGRAM_FAIL";
    case 10: return "OP_ERASE_FAIL";
    case 11: return "OP_VERIFY_FAIL";
    case 12: return "OP_READ_FAIL";
    default: return "unknown result";
  }
}

// These codes are not the result codes of resultName: 3 is "program" here and OP_BLANK_FAIL there.
// An unlisted code keeps its number in the text.
std::string failureOpName(uint32_t op) {
  switch (op) {
    case 0: return "ID check";
    case 1: return "blank check";
    case 2: return "erase";
    case 3: return "program";
    case 5: return "verify";
    case 6: return "read";
    case 7: return "bad-block detection";
    case 22: return "none";
    default: return "operation " + std::to_string(op);
  }
}

// Blank check, program and verify give the block in the image's numbering. For the other codes
// both outputs present the block without that remark.
bool failureAddressIsImageBlock(uint32_t op) { return op == 1 || op == 3 || op == 5; }

std::string deviceText(const nand::Geometry& g) {
  return std::to_string(g.mainBytes) + " + " + std::to_string(g.spareBytes) + " bytes a page, " +
         std::to_string(g.pagesPerBlock) + " pages a block, " + std::to_string(g.blocks) + " blocks, " +
         std::to_string(g.busWidth) + "-bit bus";
}

// The order is the precedence: a fatal error outranks any failure. An operation that ran and
// failed gives the failure status even when no socket has a failure recorded.
int Report::exitStatus() const {
  if (fatal) return kExitFatal;
  for (const auto& s : sockets)
    if (s.failure) return kExitSocketFailed;
  for (const auto& r : operations)
    if (opFailed(r)) return kExitSocketFailed;
  return kExitPassed;
}

void printText(const Report& r, std::ostream& out) {
  out << "job:        " << r.job << "\n";
  out << "programmer: " << r.programmer << "\n";
  out << "device:     " << deviceText(r.geometry) << "\n";
  out << "image:      " << r.image << "\n";
  if (!r.stateDir.empty()) {
    out << "state:      " << r.stateDir;
    if (!r.startedBlank.empty()) {
      out << " (socket";
      if (r.startedBlank.size() > 1) out << "s";
      // Sockets 1, 2 and 4 come out as "1, 2 and 4". The test for the first comes before the one
      // for the last, so a single socket gets no "and".
      for (size_t i = 0; i < r.startedBlank.size(); ++i)
        out << (i == 0 ? " " : i + 1 == r.startedBlank.size() ? " and " : ", ") << r.startedBlank[i];
      out << " started blank: no saved device there)";
    }
    out << "\n";
  }
  out << "\noperations\n";
  for (size_t i = 0; i < r.operations.size(); ++i) {
    const OpResult& o = r.operations[i];
    char head[64];
    std::snprintf(head, sizeof head, "  %2zu  %-12s", i + 1, opName(o.kind));
    out << head;
    // A name of 12 characters or more leaves no padding, and the result would run straight into
    // it.
    if (std::strlen(opName(o.kind)) >= 12) out << ' ';
    std::string window = windowText(o);
    if (o.outcome == OpResult::Outcome::Ran) {
      std::string name = resultName(o.kind, o.result);
      out << "result " << o.result;
      if (!name.empty()) out << " (" << name << ")";
    } else if (o.outcome == OpResult::Outcome::Fatal) {
      out << "fatal error";
    } else {
      out << "skipped: " << o.note;
    }
    if (o.counted) window += "; the scheme took " + std::to_string(o.blocksTaken);
    if (!window.empty()) out << "  [" << window << "]";
    out << "\n";
  }
  out << "\nsockets\n";
  for (const auto& s : r.sockets) {
    out << "  socket " << s.socket << "  ";
    if (!s.present) out << "(empty) ";
    if (s.failure) {
      out << "FAILED " << failureText(*s.failure, r.geometry, s.failedDuring);
      out << "\n            during " << s.failedDuring;
      // The number matches the list printed above, which starts at 1, so 0 stands for no operation
      // and is not shown.
      if (s.failedOperation) out << " (operation " << s.failedOperation << ")";
      // Declared outside both loops so that the label appears once per socket, and later lines of
      // any entry are only indented under it.
      bool first = true;
      for (const std::string& entry : s.reasons) {
        for (const std::string& piece : linesOf(entry)) {
          out << (first ? "\n            event log: " : "\n                       ") << piece;
          first = false;
        }
      }
    } else if (r.fatal)
      out << "no failure reported before the fatal error";
    else
      out << "passed";
    out << "\n            bad blocks: " << (s.scanned ? listText(s.badBlocks) : "not scanned (no power up)") << "\n";
  }
  out << "\nevent log (" << r.eventLog.size() << " lines)\n";
  // Lines may carry the module's own line feeds: one printed line each.
  for (const auto& entry : r.eventLog)
    for (const std::string& piece : linesOf(entry)) out << "  " << piece << "\n";
  if (r.withDebug) {
    out << "\ndebug channel (" << r.debug.size() << " lines)\n";
    for (const auto& l : r.debug) out << "  " << l << "\n";
  }
  if (r.fatal) {
    out << "\nfatal error";
    if (!r.fatal->during.empty()) out << " during " << r.fatal->during;
    // A fatal error with neither code nor file has no place to show, and only its message follows.
    if (r.fatal->code || !r.fatal->file.empty()) {
      out << ": code " << r.fatal->code;
      if (const char* meaning = errorCodeMeaning(r.fatal->code)) out << " (" << meaning << ")";
      out << ", " << r.fatal->file << " line " << r.fatal->line;
    }
    if (!r.fatal->message.empty()) out << ": " << r.fatal->message;
    out << "\n";
  }
  const std::vector<std::string> warnings = r.warnings();
  if (!warnings.empty()) {
    out << "\nwarnings (" << warnings.size() << ")\n";
    for (const std::string& w : warnings) out << "  " << w << "\n";
  }
  // Can be 0 although the status is a failure, when only an operation's own result was bad. The
  // default case below then words it as a failed operation.
  unsigned failed = 0;
  for (const auto& s : r.sockets) failed += s.failure ? 1 : 0;
  out << "\nresult: ";
  switch (r.exitStatus()) {
    case kExitPassed: out << "all sockets passed"; break;
    case kExitFatal: out << "the module reported a fatal error"; break;
    default:
      if (failed)
        out << failed << " of " << r.sockets.size() << " sockets failed";
      else
        out << "an operation failed";
  }
  out << " (exit " << r.exitStatus() << ")\n";
}

// Parts that do not apply are absent, not null: "state" without a state directory, "debug" unless
// asked for, "fatal_error" without one. Readers must test for the key. This json type sorts its
// keys by name, so the order of the assignments does not show in the text.
std::string toJson(const Report& r) {
  using nlohmann::json;
  json j;
  j["job"] = r.job;
  j["programmer"] = r.programmer;
  j["device"] = {{"main_bytes", r.geometry.mainBytes},
                 {"spare_bytes", r.geometry.spareBytes},
                 {"pages_per_block", r.geometry.pagesPerBlock},
                 {"blocks", r.geometry.blocks},
                 {"bus_width", r.geometry.busWidth}};
  j["image"] = r.image;
  if (!r.stateDir.empty()) j["state"] = {{"dir", r.stateDir}, {"started_blank", r.startedBlank}};
  // Made an array from the start because a default json value is null, which is what a job without
  // operations would otherwise print in place of [].
  json ops = json::array();
  for (const auto& o : r.operations) {
    json e;
    e["operation"] = opName(o.kind);
    if (o.kind == OpKind::Program || o.kind == OpKind::Verify || o.kind == OpKind::Read) {
      e["first_block"] = o.op.firstBlock;
      e["blocks"] = o.op.blocks;
      if (o.kind == OpKind::Read) {
        e["socket"] = o.op.socket;
        if (!o.op.output.empty()) e["output"] = o.op.output;
      }
      if (o.counted) e["blocks_taken"] = o.blocksTaken;
    }
    if (o.kind == OpKind::OtpRead) {
      e["socket"] = o.op.socket;
      if (!o.op.output.empty()) e["output"] = o.op.output;
    }
    // The fields depend on the outcome: result, result_name and passed exist only for an operation
    // that ran, note only for a skipped one.
    switch (o.outcome) {
      case OpResult::Outcome::Ran:
        e["outcome"] = "ran";
        e["result"] = o.result;
        e["result_name"] = resultName(o.kind, o.result);
        e["passed"] = opPassed(o.kind, o.result);
        break;
      case OpResult::Outcome::Fatal: e["outcome"] = "fatal error"; break;
      case OpResult::Outcome::Skipped:
        e["outcome"] = "skipped";
        e["note"] = o.note;
        break;
    }
    ops.push_back(e);
  }
  j["operations"] = ops;
  json sockets = json::array();
  for (const auto& s : r.sockets) {
    json e;
    e["socket"] = s.socket;
    e["present"] = s.present;
    // After a fatal error no socket counts as passed, as in the text form. An empty socket without
    // a failure does, so this has to be read together with "present".
    e["passed"] = !s.failure && !r.fatal;
    if (s.failure) {
      // Block and page are split from the address without the page range check the text form
      // makes, and for OTP steps too. The full address stands beside them.
      e["failure"] = {{"operation", failureOpName(s.failure->op)}, {"op_code", s.failure->op},
                      {"address", s.failure->address},            {"block", s.failure->address >> 12},
                      {"page", s.failure->address & 0xFFF},       {"data", s.failure->data},
                      {"during", s.failedDuring},                  {"during_operation", s.failedOperation},
                      {"event_log", s.reasons}};
      // The same two conditions as in failureText: for an OTP step the address is no image block,
      // whatever the operation code. The key is added only when the block is in the image's
      // numbering.
      if (failureAddressIsImageBlock(s.failure->op) && s.failedDuring.rfind("OTP ", 0) != 0)
        e["failure"]["block_numbering"] = "image";
    }
    e["bad_blocks_scanned"] = s.scanned;
    e["bad_blocks"] = s.badBlocks;
    json left = json::array();
    for (const auto& [first, last] : s.leftOut) left.push_back({{"first_block", first}, {"last_block", last}});
    e["blocks_left_out"] = left;
    sockets.push_back(e);
  }
  j["sockets"] = sockets;
  j["event_log"] = r.eventLog;
  if (r.withDebug) j["debug"] = r.debug;
  if (r.fatal)
    j["fatal_error"] = {{"code", r.fatal->code},       {"line", r.fatal->line},
                        {"file", r.fatal->file},       {"message", r.fatal->message},
                        {"during", r.fatal->during}};
  j["unread_settings"] = r.unreadSettings;
  j["warnings"] = r.warnings();
  j["exit_status"] = r.exitStatus();
  // Texts from the module may hold any byte: replace what is not UTF-8
  // rather than fail the report.
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace nandjob
