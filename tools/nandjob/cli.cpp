#include "cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "error.h"
#include "image.h"
#include "job.h"
#include "report.h"
#include "runner.h"

namespace nandjob {

const char* helpText() {
  return R"(usage: nandjob [options] [JOB.toml]

Runs a programming job on the simulated four-socket programmer: the host
firmware's part is played by nandjob, the load module is the real one. Without
a job file the built-in default job runs: four sockets, a generated image that
fills the device, "Bad block handling type" 1, factory bad blocks on sockets 2
and 3, and power up, ID check, blank check, erase, program, verify, read and
power down in that order.

The report gives each operation's result code and name, each socket's final
state (passed, or failed with the operation, the address as block and page,
and the data), each socket's bad blocks and the event log.

options:
  --json FILE   also write the report as JSON to FILE
  --state DIR   keep the four devices in DIR between runs: devices saved there
                by an earlier run are loaded before the job and the devices are
                saved there after it (DIR is created when missing), so a later
                job can verify or read what an earlier one programmed
  --dump DIR    after the job, write each present socket's contents to
                DIR/socketN.bin: every page's 2112 bytes (2048 main, then 64
                spare) in page order (DIR is created when missing)
  --debug       add the module's debug channel to the report
  -h, --help    show this text

A job file is TOML (examples in tests/nandjob/jobs/). Every key but
operations is optional; top-level keys go before the first [table]:
  operations = ["power up", "ID check", "blank check", "erase", "program",
                "verify", "read", "power down"]   any of them, in any order;
      program, verify and read also as { op = "program", first_block = 0,
      blocks = 16 } (default: program and verify the whole device, 0xFF past
      the image, as a scheme may write past it; read the whole image), a
      read also with socket = 1-4 and output = "FILE" (the window as read)
  [programmer] fpga = "standard", "page engine" (default), "hyper-flow", or
      a version register value such as 0x0300F111; work_space = bytes of the
      host's work space (default: none)
  [settings] "Display name" = number (0 to 4294967295) or "text"
  [image] file = "FILE" (relative to the job file), spare = true (2112-byte
      pages) or false (2048 data bytes a page, spare reads 0xFF); without a
      file, blocks = N gives a generated image (default: the whole device)
  [sockets.N] (N = 1-4) present = false (empty socket),
      factory_bad_blocks = [..], factory_mark_bytes = [..] (byte positions
      of the factory mark in the page, 0-2111, default [2048]: spare byte 0;
      e.g. [2048, 2053] for spare bytes 0 and 5, [512] for a main-area byte),
      factory_mark_pages = [..] (pages of the block with the mark, 0-31,
      default [0]), grown_bad_blocks = [..] (marked at the
      block's first erase or program), erase_fail = [..],
      program_fail = [{ block, page, partial }],
      bit_flips = [{ block, page, byte, mask, stored }] (stored = false: the
      next read only; true: every read), stuck_busy = ["reset", "read",
      "program", "erase" or "all"], id = [maker, device, extra..],
      write_protect = true

While an operation runs, a progress line is shown on standard error when it is
a terminal.

exit status:
  0  every operation passed on every socket
  1  a socket or an operation failed
  2  bad usage, a bad job file, or a file nandjob could not read or write;
     nothing is written then (no state, dump or JSON report)
  3  the module reported a fatal error (its code, line, file and message are
     printed), or the simulated programmer itself failed
)";
}

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  auto value = [&](size_t& i, const std::string& opt) -> std::string {
    const std::string& a = args[i];
    if (a.size() > opt.size() && a[opt.size()] == '=') {
      std::string v = a.substr(opt.size() + 1);
      if (v.empty()) throw Error(opt + " needs a value (see nandjob --help)");
      return v;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) throw Error(opt + " needs a value (see nandjob --help)");
    return args[++i];
  };
  auto is = [](const std::string& a, const std::string& opt) {
    return a == opt || (a.size() > opt.size() && a.compare(0, opt.size() + 1, opt + "=") == 0);
  };
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "-h" || a == "--help")) {
      o.help = true;
    } else if (options && a == "--debug") {
      o.debug = true;
    } else if (options && is(a, "--json")) {
      o.jsonFile = value(i, "--json");
    } else if (options && is(a, "--state")) {
      o.stateDir = value(i, "--state");
    } else if (options && is(a, "--dump")) {
      o.dumpDir = value(i, "--dump");
    } else if (options && a.size() > 1 && a[0] == '-') {
      throw Error("unknown option " + a + " (see nandjob --help)");
    } else if (o.jobFile.empty()) {
      o.jobFile = a;
    } else {
      throw Error("more than one job file: " + o.jobFile + " and " + a + " (see nandjob --help)");
    }
  }
  return o;
}

namespace {

bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// Checked before the job runs, so that a path that cannot be written stops
// the command before anything is written.
void checkFileTarget(const std::string& path, const std::string& what) {
  if (isDir(path)) throw Error(what + " " + path + " is a directory");
  const std::string parent = parentOf(path);
  if (!isDir(parent)) throw Error(what + " " + path + ": no directory " + parent);
  if (::access(parent.c_str(), W_OK) != 0) throw Error(what + " " + path + ": cannot write in " + parent);
}

void checkDirTarget(const std::string& path, const std::string& what) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw Error(what + " " + path + " is not a directory");
    if (::access(path.c_str(), W_OK) != 0) throw Error(what + " " + path + ": cannot write in it");
    return;
  }
  const std::string parent = parentOf(path);
  if (!isDir(parent)) throw Error(what + " " + path + ": no directory " + parent);
  if (::access(parent.c_str(), W_OK) != 0) throw Error(what + " " + path + ": cannot create it in " + parent);
}

}  // namespace

int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
  try {
    Options o = parseOptions(args);
    if (o.help) {
      out << helpText();
      return kExitPassed;
    }
    Job job = o.jobFile.empty() ? defaultJob() : parseJobFile(o.jobFile);
    Image image(job.image);
    if (!o.jsonFile.empty()) checkFileTarget(o.jsonFile, "--json");
    if (!o.stateDir.empty()) checkDirTarget(o.stateDir, "--state");
    if (!o.dumpDir.empty()) checkDirTarget(o.dumpDir, "--dump");
    for (size_t i = 0; i < job.operations.size(); ++i)
      if (!job.operations[i].output.empty())
        checkFileTarget(job.operations[i].output, job.source + ": operations[" + std::to_string(i) + "].output");
    RunOptions ro;
    ro.debug = o.debug;
    ro.stateDir = o.stateDir;
    ro.dumpDir = o.dumpDir;
    ro.progress = progress ? &err : nullptr;
    Report report = runJob(job, image, ro);
    if (!o.jsonFile.empty()) {
      std::ofstream j(o.jsonFile, std::ios::binary | std::ios::trunc);
      j << toJson(report);
      j.close();
      if (!j) throw Error("cannot write " + o.jsonFile);
    }
    printText(report, out);
    return report.exitStatus();
  } catch (const Error& e) {
    err << "nandjob: " << e.what() << "\n";
    return e.status();
  } catch (const std::exception& e) {
    // The simulated programmer could not be set up or the module not loaded.
    err << "nandjob: the programmer failed: " << e.what() << "\n";
    return kExitFatal;
  }
}

}  // namespace nandjob
