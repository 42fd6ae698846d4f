/*
 * Turns a command line into one finished nandjob run and an exit status. runCommand drives the
 * rest: it parses the options, settles what interrupted commands left, reads the job and the
 * image, and checks the output paths before runJob starts. What the run writes gathers in one
 * Outputs object, which is prepared, and committed after the text report has reached the output
 * stream. That order must hold, since a report that cannot be printed has to leave the old files
 * in place. Problems travel as exceptions, which runCommand turns into one message and a status.
 */
#include "cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include <CLI/CLI.hpp>

#include "devices.h"
#include "error.h"
#include "image.h"
#include "job.h"
#include "outputs.h"
#include "report.h"
#include "runner.h"

namespace nandjob {

// Returns a string literal, so the pointer stays valid for the whole program and nobody frees it.
const char* helpText() {
  // The figures are plain text, not computed from the geometry, so a change of device, limits or
  // defaults has to be carried in by hand. The 31775 blocks, for one, come from 2112 x 64 = 135168
  // bytes a block: 31775 of them take 4294963200 bytes, and one more would pass 4294967295.
  return R"(usage: nandjob [options] [JOB.toml]

Runs a programming job on the simulated four-socket programmer: the host
firmware's part is played by nandjob, the load module is the real one. Without
a job file the built-in default job runs: four sockets, a generated image of
the 4016 blocks "Skip Bad Blocks" programs on this device (its 4096 blocks
less the 80 its record keeps for bad blocks), "Bad block handling type" 1,
factory bad blocks on sockets 2 and 3, and power up, ID check, blank check,
erase, program, verify, read and power down in that order.

The report gives each operation's result code and name (program and verify
also the blocks the bad-block scheme took), each socket's final state (passed,
or failed with the operation, the address as block and page, and the data;
for a failed socket also the job's step it failed in and the event-log lines
the module posted about that socket then), each socket's bad blocks (those
the module's last power-up scan found on it, wherever the scheme has the
scan look for marks; "not scanned" without a power up), the event log, and
warnings: per socket that passed, the image blocks holding data (not all
0xFF) of the job's program windows that the job put on no block of that
socket (a block the scheme writes transformed, with codes or with its bytes
swapped or moved, counts as placed), and job-file settings the module never
read (misspelt, or not used on that job's path).

options:
  --json FILE   also write the report as JSON to FILE
  --state DIR   keep the four devices in DIR between runs: devices saved there
                by an earlier run are loaded before the job and the devices are
                saved there after it (DIR is created when missing), so a later
                job can verify or read what an earlier one programmed; the
                report names the sockets that started blank because DIR held
                no saved device for them. DIR/socketN.nand is "NANDSTA2", then
                five big-endian 32-bit words (the device's pages, e.g. 262144;
                the bytes of a page, e.g. 2112; the number of saved pages; the
                pages of a block; the bus width), then each saved page: its
                page number (a big-endian word), its program count since its
                erase (a byte) and its bytes ("NANDSTA1" files, without the
                last two words, still load). A file of another [device]
                geometry, or whose length is not what its header gives, is
                refused; a page's bytes may be changed by hand
  --dump DIR    after the job, write each present socket's contents to
                DIR/socketN.bin: every page's main, then spare bytes (2112 =
                2048 + 64 on this build's device) in page order (DIR is
                created when missing)
  --debug       add the module's debug channel to the report
  -h, --help    show this text

No output is written unless every one can be, and all of them switch as one:
each goes to a temporary beside it, and once all are complete (and the
report is on standard output) they are put in place together. A command
stopped by Ctrl-C (SIGINT), SIGTERM or SIGHUP before then removes its
temporaries; after a kill, the next command writing to the same places
first completes the outputs that had begun to be put in place (all of them
new) or removes the temporaries of those that had not (all of them old);
it touches only files of nandjob's own naming and of the same user
(.NAME.njPID-XXXXXXXX.tmp beside each output, .nandjob.njPID-XXXXXXXX.pending
and .commit in its directory), never a link or FIFO named so. An output
that is the job file, the image or another output is refused, and an
option given twice is bad usage.

A job file is TOML (examples in tests/nandjob/jobs/), a regular file of at
most 1 MiB. Every key but operations and the setting "Bad block handling
type" is optional (the module chooses its bad-block scheme by that setting;
a job file without it is refused, where the built-in job uses 1, "Skip Bad
Blocks"); top-level keys go before the first [table]:
  operations = ["power up", "ID check", "blank check", "erase", "program",
                "verify", "read", "power down"]   any of them, in any order;
      program, verify and read also as { op = "program", first_block = 0,
      blocks = 16 } (default: program and verify the whole device, 0xFF past
      the image, as a scheme may write past it; read the whole image), a
      read also with socket = 1-4 and output = "FILE" (the window as read);
      on a device with an OTP area also "OTP blank check" (the host's blank
      check with only the OTP sectors in its program map), "OTP program",
      "OTP verify" and "OTP read" (windows over the OTP sectors alone; the
      read also with socket and output); "blank check" checks the OTP
      sectors too, as the module does
  [device] the device in the four sockets (default: this build's, 2048 + 64
      bytes a page, 64 pages a block, 4096 blocks, 8-bit bus); the module
      runs with this build's device record given the device's sizes:
      main_bytes and spare_bytes = 512 and 16, 1024 and 32 (16-bit bus
      only), 2048 and 64, 4096 and 128, or 4096 and 224 (spare_bytes may be
      left out where one size goes with the page); pages_per_block = 32, 64
      or 128; bus_width = 8 or 16; blocks = 1 up to what both the 3-cycle
      row address (16777216 pages) and the device record's 32-bit size
      (4294967295 bytes with spare) hold, e.g. 31775 of this build's
      blocks. These are the NAND stand-in's devices; the FPGA's page
      buffers (8 KiB, the Hyper-Flow page RAM 18 KiB) hold a page of each,
      but for page engines before revision 4 (0x0300F111): their second
      buffer starts 4 KiB into the first, so pages above 4096 bytes are
      refused with them.
      Block, page and byte numbers elsewhere in the job, the image's pages,
      dumps and state files follow the device.
      [device.otp] entry = [bytes] (1-14 command bytes that open the OTP
      area, none a command of the device: 0x00, 0x01, 0x10, 0x30, 0x50,
      0x60, 0x70, 0x80, 0x90, 0xD0, 0xFF), sectors = [{ block, page,
      column, words }] (1-64 sectors, host sectors after the array's: the
      logical block (default 0) and page of the OTP page, the byte column
      (a whole bus word, default 0) and the size in bus words, inside the
      page). The OTP contents are not kept with --state nor dumped
  [programmer] fpga = "standard", "page engine" (default), "hyper-flow", or
      a version register value such as 0x0300F111; work_space = bytes of the
      host's work space (default: none)
  [settings] "Display name" = number (0 to 4294967295) or "text"
  [image] file = "FILE" (relative to the job file), spare = true (pages of
      main and spare bytes, 2112 on this build's device) or false (main
      bytes only, 2048 a page here; spare reads 0xFF); without a
      file, blocks = N gives a generated image (default: the whole device);
      overlay = [{ block, page, file }] lays small files (at most a block
      each) over the image from the start of those pages; otp_file =
      "FILE" holds the OTP sectors' bytes in order (at most the area's,
      0xFF after the file; default: generated)
  [sockets.N] (N = 1-4) present = false (empty socket),
      factory_bad_blocks = [..], factory_mark_bytes = [..] (byte positions
      of the factory mark in the page, main bytes first, 0-2111 here;
      default: spare byte 0, and 1 on a 16-bit bus; e.g. [2048, 2053] for
      spare bytes 0 and 5, [512] for a main-area byte), factory_mark_pages
      = [..] (pages of the block with the mark, 0-31, default [0]),
      grown_bad_blocks = [..] (marked at the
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
  2  bad usage, a bad job file, a file nandjob could not read or write (the
     message gives the system's reason, e.g. "No space left on device"), or
     a report that could not be written to standard output (a full disk,
     a reader that went away); nothing is written then (no state, dump or
     JSON report)
  3  the module reported a fatal error (its code, line, file and message are
     printed), or the simulated programmer itself failed
)";
}

// Works in three passes: the raw arguments are searched for "--json=" and its like, CLI11 parses
// them, and the counts, values and leftovers are then judged here. All checks run even when --help
// was given, so bad usage next to --help is still an error and runCommand never gets to print the
// help.
Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  CLI::App app("nandjob");
  // The help is this tool's own text (helpText), and every complaint is one
  // line of this tool's own.
  app.set_help_flag();
  // Arguments the parser does not know are collected instead of failing the parse. The loop over
  // remaining() below decides which are unknown options and which are job files.
  app.allow_extras();
  app.add_flag("-h,--help", o.help);
  CLI::Option* debug = app.add_flag("--debug", o.debug);
  // Ties each option that takes a value to its field in o and to the parser's handle for it, so
  // the checks below are written once for all three. The pointers lead into the local o, so the
  // table must not outlive this function.
  struct Valued {
    const char* name;
    std::string* value;
    CLI::Option* option;
  } valued[] = {{"--json", &o.jsonFile, nullptr}, {"--state", &o.stateDir, nullptr}, {"--dump", &o.dumpDir, nullptr}};
  // A repeated option is refused below: which of its values was meant is
  // not for nandjob to guess.
  for (Valued& v : valued)
    v.option = app.add_option(v.name, *v.value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Takes any number of positionals, so that a second job file is reported with both names by the
  // check below rather than by the parser.
  std::vector<std::string> jobs;
  app.add_option("job", jobs);
  // "--json=" names no file; the parser would take the next argument for it.
  for (const std::string& a : args) {
    // Past "--" an argument is a file name, so "-- --json=" names a job file called "--json=" and
    // is not a missing value.
    if (a == "--") break;
    for (const Valued& v : valued)
      if (a == std::string(v.name) + "=") throw Error(std::string(v.name) + " needs a value (see nandjob --help)");
  }
  // This overload of CLI11's parse takes the arguments from the back of the vector, so they are
  // handed over last first; in their natural order an option would be paired with the wrong value.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // A valued option without its value is the only way this parse fails.
    for (const Valued& v : valued)
      if (std::string(e.what()).rfind(v.name, 0) == 0) throw Error(std::string(v.name) + " needs a value (see nandjob --help)");
    // Any other parser message is passed on as a usage error, so that no CLI11 exception type
    // leaves this function.
    throw Error(std::string(e.what()) + " (see nandjob --help)");
  }
  for (const Valued& v : valued) {
    // The TakeLast policy let the repeat through the parser without complaint; only the count
    // still shows it.
    if (v.option->count() > 1) throw Error(std::string(v.name) + " given more than once (see nandjob --help)");
    // Catches an empty value given as its own argument, as in --state "". Left alone, it would
    // look the same as an option not given, because an empty string in Options means exactly that.
    if (v.option->count() && v.value->empty()) throw Error(std::string(v.name) + " needs a value (see nandjob --help)");
  }
  if (debug->count() > 1) throw Error("--debug given more than once (see nandjob --help)");
  // After "--" every argument is a job file, whatever it starts with.
  bool options = true;
  // The leftovers hold "--" itself as well as what the parser could not place. The first "--" only
  // switches the mode; a second one is then a job file name.
  for (const std::string& a : app.remaining()) {
    if (options && a == "--") {
      options = false;
    } else if (options && a.size() > 1 && a[0] == '-') {
      // The size test above lets a lone "-" through as a job file name; it is not standard input.
      throw Error("unknown option " + a + " (see nandjob --help)");
    } else {
      // Leftover names join the positionals the parser has already put in jobs, so the limit of
      // one job file below covers both.
      jobs.push_back(a);
    }
  }
  if (jobs.size() > 1) throw Error("more than one job file: " + jobs[0] + " and " + jobs[1] + " (see nandjob --help)");
  // An empty argument names no file; it is not a request for the built-in job.
  if (!jobs.empty() && jobs[0].empty()) throw Error("the job file argument is empty (see nandjob --help)");
  if (!jobs.empty()) o.jobFile = jobs[0];
  return o;
}

namespace {

// stat follows links, so a link to a directory counts as one. Every failure of stat, a missing
// path as well as a forbidden one, gives false.
bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Checked before the job runs, so that a path that cannot be written stops
// the command before anything is written.
void checkFileTarget(const std::string& path, const std::string& what) {
  struct stat st;
  // A path that does not exist yet is fine, and then only its directory matters.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Error(what + " " + path + " is a directory");
    // A device or a FIFO would be replaced by a file, or block the command.
    if (!S_ISREG(st.st_mode)) throw Error(what + " " + path + " is not a regular file");
  }
  const std::string parent = parentOf(path);
  if (!isDir(parent)) throw Error(what + " " + path + ": no directory " + parent);
  // Write permission is asked of the directory, not of an existing file, because outputs are made
  // as temporaries beside their target and then put in its place.
  if (::access(parent.c_str(), W_OK) != 0) throw Error(what + " " + path + ": cannot write in " + parent);
}

// Accepts a directory that exists and can be written in, or one that is still to be created. Only
// the last part of the path may be missing: for "a/b" without "a" the command stops here.
void checkDirTarget(const std::string& path, const std::string& what) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw Error(what + " " + path + " is not a directory");
    if (::access(path.c_str(), W_OK) != 0) throw Error(what + " " + path + ": cannot write in it");
    // An existing directory needs nothing from its parent, so the checks below are only for one
    // that must be created.
    return;
  }
  const std::string parent = parentOf(path);
  if (!isDir(parent)) throw Error(what + " " + path + ": no directory " + parent);
  if (::access(parent.c_str(), W_OK) != 0) throw Error(what + " " + path + ": cannot create it in " + parent);
}

// No output may land on the job file, the image or another output.
void checkOutputsApart(const Options& o, const Job& job) {
  // The label is what the user reads in the message; the identity from fileIdentity is what gets
  // compared, so the wording of a label never affects the result.
  struct Named {
    std::string label, identity;
  };
  std::vector<Named> inputs, outputs;
  if (!o.jobFile.empty()) inputs.push_back({"the job file " + o.jobFile, fileIdentity(o.jobFile)});
  // A generated image has no file behind it, so there is nothing an output could overwrite.
  if (!job.image.generated) inputs.push_back({"the image " + job.image.path, fileIdentity(job.image.path)});
  auto output = [&](const std::string& label, const std::string& path) { outputs.push_back({label + " " + path, fileIdentity(path)}); };
  if (!o.jsonFile.empty()) output("--json", o.jsonFile);
  // The index in the label is zero-based, so the job's first operation appears as operations[0].
  for (size_t i = 0; i < job.operations.size(); ++i)
    if (!job.operations[i].output.empty())
      output(job.source + ": operations[" + std::to_string(i) + "].output", job.operations[i].output);
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) {
    // An empty socket gets neither a state file nor a dump, so its names cannot clash with
    // anything.
    if (!job.sockets[s - 1].present) continue;
    // One directory may serve both --state and --dump, as the file names differ: socket1.nand and
    // socket1.bin.
    if (!o.stateDir.empty()) output("--state", stateFile(o.stateDir, s));
    if (!o.dumpDir.empty()) output("--dump", dumpFile(o.dumpDir, s));
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (const Named& in : inputs)
      if (outputs[i].identity == in.identity) throw Error(outputs[i].label + " is " + in.label);
    // Looking only at earlier outputs tests each pair once and keeps an output from being compared
    // with itself. The message names the later one first.
    for (size_t k = 0; k < i; ++k)
      if (outputs[i].identity == outputs[k].identity)
        throw Error(outputs[i].label + " is the same file as " + outputs[k].label);
  }
}

// Standard output takes the report (or the help); a report that cannot be
// written fails the command.
void writeOut(std::ostream& out, const std::string& text) {
  // Cleared so that a value left by some earlier call is not given as the reason for this failure.
  errno = 0;
  out << text;
  // A stream may hold the text in its buffer, where a full disk would not show yet. Flushing
  // brings the failure out now, while runCommand can still give up the outputs.
  out.flush();
  // Copied at once, because building the message below may itself change errno. If it is still 0,
  // the stream failed without a system reason and the text falls back to "write error".
  const int why = errno;
  if (!out)
    throw Error(std::string("cannot write the report to standard output: ") +
                (why ? std::strerror(why) : "write error"));
}

// Where the options write: the directories an interrupted command may have
// left temporaries in.
std::vector<std::string> optionPlaces(const Options& o) {
  std::vector<std::string> places;
  if (!o.jsonFile.empty()) places.push_back(parentOf(o.jsonFile));
  for (const std::string& dir : {o.stateDir, o.dumpDir}) {
    if (dir.empty()) continue;
    places.push_back(dir);
    // The parent is searched too, since a directory that did not exist yet would have been created
    // there.
    places.push_back(parentOf(dir));
  }
  return places;
}

}  // namespace

// Errors found before outputs.commit() leave the user's targets as they were. A failed socket is
// not such an error: its report is printed, the outputs are committed, and only the returned
// status tells the difference.
int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
  try {
    Options o = parseOptions(args);
    // Help returns before any recovery, so asking for it touches no files.
    if (o.help) {
      writeOut(out, helpText());
      return kExitPassed;
    }
    // What an interrupted command left where this one writes: completed when
    // it had been put in place, removed when not (whatever becomes of this
    // command). The state is read only after this.
    Outputs::recover(optionPlaces(o));
    // An empty jobFile can only mean that no job was named, since parseOptions refuses an empty
    // argument.
    Job job = o.jobFile.empty() ? defaultJob() : parseJobFile(o.jobFile);
    // The files named by the operations are known only once the job is parsed, so their
    // directories need a second recovery. It comes before the image is opened and the targets are
    // checked, so both see the settled files.
    std::vector<std::string> readPlaces;
    for (const Operation& op : job.operations)
      if (!op.output.empty()) readPlaces.push_back(parentOf(op.output));
    Outputs::recover(readPlaces);
    // Opens the image and loads the overlays now, so an unreadable one ends the command before the
    // run.
    Image image(job.image);
    // Two outputs on one file are named as such, before whatever else is
    // wrong with that file.
    checkOutputsApart(o, job);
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
    // A null pointer turns the progress line off; otherwise it shares err with the error messages.
    ro.progress = progress ? &err : nullptr;
    // Lives here and not inside runJob, so that the files of the run and the JSON report, which
    // can be made only after it, are switched by the same commit.
    Outputs outputs;
    Report report = runJob(job, image, ro, outputs);
    if (!o.jsonFile.empty()) outputs.file(o.jsonFile) << toJson(report);
    // Every output complete, then the report, then the switch: a report
    // that cannot be written leaves every target as it was.
    outputs.prepare();
    // The text is built in memory first, so output starts only when the whole report exists and
    // one writeOut call answers for all of it.
    std::ostringstream text;
    printText(report, text);
    writeOut(out, text.str());
    outputs.commit();
    return report.exitStatus();
  } catch (const Error& e) {
    // Error derives from std::runtime_error, so its handler has to stand before the general one;
    // otherwise its own status would be lost and bad usage would end with kExitFatal.
    err << "nandjob: " << e.what() << "\n";
    return e.status();
  } catch (const std::exception& e) {
    // The simulated programmer could not be set up or the module not loaded.
    err << "nandjob: the programmer failed: " << e.what() << "\n";
    return kExitFatal;
  }
}

}  // namespace nandjob
