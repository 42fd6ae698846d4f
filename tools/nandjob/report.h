// What a job did, as nandjob prints it (text) and writes it (--json).
// Nothing in it depends on timing, so two runs of one job give equal reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "job.h"

namespace nandjob {

struct OpResult {
  OpKind kind = OpKind::PowerUp;
  Operation op;  // the job's entry (window, socket, output)
  enum class Outcome {
    Ran,       // result holds the operation's value
    Skipped,   // not run: no socket was left, or an earlier fatal error ended the job
    Fatal,     // the module reported a fatal error during this operation
  } outcome = Outcome::Ran;
  uint32_t result = 0;
  std::string note;  // why it was skipped
  // Program and verify: the window's blocks the module asked the host's
  // program map about, i.e. the blocks the scheme took.
  bool counted = false;
  uint32_t blocksTaken = 0;
};

// A socket failure report from the module (the first one for that socket).
struct SocketFailure {
  uint32_t op = 0;  // AlgorithmTypes::DEV_OP_E
  uint32_t address = 0;
  uint16_t data = 0;
};

struct SocketResult {
  unsigned socket = 0;  // 1-4
  bool present = true;
  std::optional<SocketFailure> failure;
  // The operation during which the failure was reported ("initialize" or an
  // operation's name; its number in the job, 0 for initialize) and the
  // event-log lines the module posted about this socket during it.
  std::string failedDuring;
  size_t failedOperation = 0;
  std::vector<std::string> reasons;
  // The bad blocks the module's last power-up scan found on the socket
  // (scanned: a power up of the job scanned it).
  bool scanned = false;
  std::vector<uint32_t> badBlocks;
  // A socket that passed: the image blocks with data of the job's program
  // windows that the job put on no block of the socket (first, last).
  std::vector<std::pair<uint32_t, uint32_t>> leftOut;
};

// An error report of the module (or a failure of the programmer itself,
// code 0), and where in the job it came.
struct FatalError {
  uint32_t code = 0;
  uint32_t line = 0;
  std::string file;
  std::string message;
  std::string during;  // "initialize", an operation's name, or empty
};

struct Report {
  std::string job;
  std::string programmer;  // "page engine (0x0600F111)"
  nand::Geometry geometry;  // the device in the sockets
  std::string image;
  // --state: the directory and the present sockets that had no saved
  // device there (they started blank).
  std::string stateDir;
  std::vector<unsigned> startedBlank;
  std::vector<OpResult> operations;
  std::array<SocketResult, Geometry::kSockets> sockets;
  std::vector<std::string> eventLog;
  bool withDebug = false;
  std::vector<std::string> debug;
  std::optional<FatalError> fatal;
  // Job-file settings the module never asked for.
  std::vector<std::string> unreadSettings;
  // Image blocks left out and unread settings, as one line each.
  std::vector<std::string> warnings() const;

  // The command's exit status: 3 fatal error, 1 a socket or an operation
  // failed, 0 all passed.
  int exitStatus() const;
};

// Whether an operation's value means it passed (ID check: 1; power up and
// power down return values, not results; the others: 0).
bool opPassed(OpKind kind, uint32_t result);
// The name of an operation's value: "OP_OK", "OP_VERIFY_FAIL", "passed", ...
std::string resultName(OpKind kind, uint32_t result);
// Name of a failure report's operation code (DEV_OP_E): "verify", "ID check", ...
std::string failureOpName(uint32_t op);
// Whether a failure report's address names its block as the image numbers
// it (program, verify and blank check: the host's block, which the scheme
// may hold on another device block of the socket).
bool failureAddressIsImageBlock(uint32_t op);
// "2048 + 64 bytes a page, 64 pages a block, 4096 blocks, 8-bit bus"
std::string deviceText(const nand::Geometry& g);
// Whether an event-log line is about this socket (1-4): "Skt2", "SKT 2"
// (the socket number), "Dut#2" (socket index), "DUT3" (index + 1, or the
// socket number: schemes differ), or a socket-index mask that changed ("was
// 0x0, now it's 0x8"). reportedAfter: the sockets of the failure report the
// module made right after the line, which tells the two "DUT" numberings
// apart: a line naming one of them by its number is about that socket.
bool lineNamesSocket(const std::string& line, unsigned socket, const std::vector<unsigned>& reportedAfter = {});

void printText(const Report& report, std::ostream& out);
std::string toJson(const Report& report);

}  // namespace nandjob
