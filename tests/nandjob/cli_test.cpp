// The command line: options, help, and bad input that stops the command
// with exit status 2 and a one-line message before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "cli.h"
#include "devices.h"
#include "error.h"
#include "run_binary.h"
#include "common/tempdir.h"

namespace nandjob {
namespace {

// Covers both ways to give a value, as the next argument and after an equals sign. After a bare --
// even a name that starts with dashes is the job file, and no arguments at all are accepted with
// the job file left empty.
TEST(Options, ParsedAsGiven) {
  Options o = parseOptions({"--json", "r.json", "--state=st", "--dump", "d", "--debug", "job.toml"});
  EXPECT_EQ(o.jsonFile, "r.json");
  EXPECT_EQ(o.stateDir, "st");
  EXPECT_EQ(o.dumpDir, "d");
  EXPECT_TRUE(o.debug);
  EXPECT_EQ(o.jobFile, "job.toml");
  EXPECT_FALSE(o.help);
  EXPECT_TRUE(parseOptions({"-h"}).help);
  EXPECT_EQ(parseOptions({"--", "--odd-name.toml"}).jobFile, "--odd-name.toml");
  EXPECT_TRUE(parseOptions({}).jobFile.empty());
}

TEST(Options, BadUsage) {
  const std::vector<std::vector<std::string>> bad = {
      {"--jsn", "x"}, {"--json"}, {"--state="}, {"--state=", "job.toml"},
      {"a.toml", "b.toml"}, {"-x"},
      // A repeated option, and an empty job-file argument.
      {"--json=a.json", "--json", "b.json"}, {"--state", "a", "--state", "a"}, {"--debug", "--debug"},
      {"--state", "st", ""}, {""},
  };
  // Every entry must make the parser throw; getting past the call is the failure. Each list has at
  // least one element, so its first can name the case.
  for (const auto& args : bad) {
    try {
      parseOptions(args);
      ADD_FAILURE() << args[0];
    } catch (const Error& e) {
      EXPECT_EQ(e.status(), kExitUsage);
    }
  }
}

// Looks for phrases, not the whole text, so the help can be reworded around them. A new option or
// exit status needs its phrase added here to be covered.
TEST(Options, HelpExplainsEveryOptionAndTheExitStatuses) {
  std::ostringstream out, err;
  EXPECT_EQ(runCommand({"--help"}, out, err, false), 0);
  for (const char* word : {"--json FILE", "--state DIR", "--dump DIR", "--debug", "--help", "JOB.toml", "2112",
                           "exit status", "  3  the module reported a fatal error", "work_space",
                           "factory_mark_bytes", "factory_mark_pages", "0xFF past", "[device]", "main_bytes",
                           "spare_bytes", "pages_per_block", "bus_width", "4096 and 224", "16777216 pages",
                           "\"NANDSTA2\"", "power-up scan", "switch as one", "written to standard output",
                           "option given twice", "[device.otp]", "OTP program", "otp_file"})
    EXPECT_NE(out.str().find(word), std::string::npos) << word;
  EXPECT_TRUE(err.str().empty());
}

struct BadInput {
  const char* job;   // in tests/nandjob/jobs, or "" for the generated cases below
  const char* message;  // after "nandjob: <job file>"
};

// The messages start with the line number in the job file. Operations are counted from 0, so
// operations[1] is the second one. Blocks run from 0 to 4095, which is why a window ending at 4096
// is refused.
const BadInput kBadJobs[] = {
    {"bad_unknown_key.toml", ":4: sockets.2.factory_bad: unknown key"},
    {"bad_wrong_type.toml",
     ":4: settings.\"Bad block handling type\": wrong type: expected a number or a text, found true/false"},
    {"bad_socket_number.toml", ":3: sockets.5: socket number outside 1-4"},
    {"bad_setting_range.toml", ":4: settings.\"Error bits allowed in one page\": 4294967296 does not fit 32 bits"},
    {"bad_missing_image.toml", ":4: image.file: cannot open image "},
    {"bad_window.toml", ":1: operations[1].blocks: window of blocks 4092 to 4096 goes past the device's 4096 blocks"},
};

// A job that would write everything: state, dumps, JSON report.
struct Targets {
  TempDir dir;
  std::string state() const { return dir.path() + "/state"; }
  std::string dump() const { return dir.path() + "/dump"; }
  std::string json() const { return dir.path() + "/report.json"; }
  // The outputs sit in the test's own directory, and the job file comes last. Asking for all three
  // lets a case show that a refused job wrote none of them.
  std::vector<std::string> args(const std::string& job) const {
    return {"--state", state(), "--dump", dump(), "--json", json(), job};
  }
  void expectNothingWritten() const {
    EXPECT_FALSE(std::filesystem::exists(state()));
    EXPECT_FALSE(std::filesystem::exists(dump()));
    EXPECT_FALSE(std::filesystem::exists(json()));
  }
};

// A search from the back limited to position 0 is a test for the start of the text. The first line
// break must also be the last character, so a second line of output fails the check.
void expectOneLine(const BinaryRun& r, const std::string& start, const std::string& message) {
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_EQ(r.err.rfind("nandjob: " + start, 0), 0u) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

TEST(BadInputs, JobFilesExitTwoWithOneLineAndWriteNothing) {
  for (const BadInput& c : kBadJobs) {
    SCOPED_TRACE(c.job);
    // New for each job, so that something written by one case cannot be blamed on the next.
    Targets o;
    const std::string job = jobsDir() + "/" + c.job;
    expectOneLine(runNandjob(o.args(job), o.dir.path()), job, c.message);
    o.expectNothingWritten();
  }
}

TEST(BadInputs, ImageLargerThanTheDevice) {
  Targets o;
  const std::string img = o.dir.path() + "/big.bin";
  { std::ofstream(img, std::ios::binary); }
  // Stretches the empty file without writing its bytes. 4097 blocks of 64 pages are 262,208 pages,
  // one block more than the 262,144 pages of the device.
  ASSERT_EQ(::truncate(img.c_str(), off_t(4097) * 64 * 2112), 0);
  const std::string job = o.dir.path() + "/big.toml";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // command runs. The image name is the third line, which is the number expected in the message.
  std::ofstream(job) << "operations = [\"power up\", \"program\"]\n[image]\nfile = \"big.bin\"\n";

  expectOneLine(runNandjob(o.args(job), o.dir.path()), job,
                ":3: image.file: image " + img + " is larger than the device (262208 pages, the device has 262144)");
  o.expectNothingWritten();
}

TEST(BadInputs, UsageAndUnwritableOutputs) {
  Targets o;
  // A job that is good by itself, so what is refused below is the command line and not the job.
  const std::string pass = jobsDir() + "/pass.toml";
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{pass, pass}, "more than one job file"},
      {{"--json", o.dir.path() + "/no/such/dir/r.json", pass}, "no directory"},
      {{"--state", o.dir.path() + "/no/state", pass}, "no directory"},
      {{"--dump", pass, pass}, "is not a directory"},
      {{o.dir.path() + "/missing.toml"}, "cannot open job file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    BinaryRun r = runNandjob(c.args, o.dir.path());
    expectOneLine(r, "", c.message);
  }
}

// Hostile job files and paths: each case sets up its files in the test's
// directory and gives the command line; the command must end with the exit
// status and the first line expected, leave every input as it was and write
// none of the outputs (no JSON, no state, no dump, no read window, no
// temporary file left behind).
struct Hostile {
  const char* what;
  // Sets up the case in dir; returns the arguments (after the output options
  // of Targets, which each case may leave out) and the first line expected.
  std::function<std::pair<std::vector<std::string>, std::string>(const std::string& dir)> setup;
  bool withOutputs = true;  // add --state, --dump and --json of Targets
  const char* stdoutTo = "";  // where standard output goes ("": captured)
};

// Replaces the file if it exists; its directory must be there already. The stream is closed before
// the path is returned, so a command can read the file at once.
std::string writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Opens a table, so top-level keys have to come before it in a job text, and what follows it has
// to open a table of its own.
const std::string kScheme = "[settings]\n\"Bad block handling type\" = 1\n";
const std::string kOps = "operations = [\"power up\", \"erase\", \"program\", \"power down\"]\n";

std::string smallJob(const std::string& dir, const std::string& extra = "") {
  return writeFile(dir + "/job.toml", kOps + extra + kScheme + "[image]\nblocks = 2\n");
}

// A saved device of this build's geometry holding the given pages (row,
// bytes), in the state file layout --help gives; extra bytes appended.
std::string savedDevice(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& pages, uint32_t rows = 262144,
                        const std::string& extra = "", uint32_t pagesPerBlock = 64) {
  std::string s = "NANDSTA2";
  // Four bytes, high byte first: 262144 is written as 00 04 00 00.
  auto word = [&](uint32_t v) {
    for (int k = 3; k >= 0; --k) s += char(v >> (8 * k));
  };
  word(rows);
  word(2112);
  word(uint32_t(pages.size()));
  word(pagesPerBlock);
  word(8);
  // A page takes 4 + 1 + 2112 = 2117 bytes after a header of 8 + 5 * 4 = 28. A file with one page
  // is therefore 2145 bytes long, the length the cases below rely on.
  for (const auto& [row, bytes] : pages) {
    word(row);
    s += char(1);
    s.append(bytes.begin(), bytes.end());
  }
  return s + extra;
}

// Makes the state directory and puts the given bytes in the file of socket 2. Returns that file's
// path, which the expected message has to name.
std::string stateWith(const std::string& dir, const std::string& socket2) {
  std::filesystem::create_directory(dir + "/state");
  writeFile(dir + "/state/socket2.nand", socket2);
  return dir + "/state/socket2.nand";
}

// Writes an image of two full blocks, 270,336 bytes, next to the job. The job names it without a
// directory, so the command has to resolve it against the job's own place.
std::string fileImageJob(const std::string& dir, const std::string& ops) {
  std::vector<char> page(2112 * 64 * 2, 0x3C);
  std::ofstream(dir + "/image.bin", std::ios::binary).write(page.data(), std::streamsize(page.size()));
  return writeFile(dir + "/job.toml", ops + kScheme + "[image]\nfile = \"image.bin\"\n");
}

// What an interrupted command of generation kGen would have left: its
// record, in the layout nandjob writes.
const std::string kGen = "nj4194303-0000abcd";
std::string recordOf(const std::string& anchor, const std::vector<std::string>& targets,
                     const std::vector<std::string>& dirs) {
  // Writes the length before the text, so a path may hold any character: notes becomes 5:notes and
  // a line break.
  auto field = [](const std::string& s) { return std::to_string(s.size()) + ":" + s + "\n"; };
  std::string r = "nandjob outputs 1\n" + field(anchor) + std::to_string(targets.size()) + "\n";
  for (const std::string& t : targets) r += field(t);
  r += std::to_string(dirs.size()) + "\n";
  for (const std::string& d : dirs) r += field(d);
  return r;
}

// The job file does not exist, so the command ends right after its cleaning up. Whatever has
// changed in the tree by then was changed by that cleaning, which is what the first cases test.
std::pair<std::vector<std::string>, std::string> missingJob(const std::string& d) {
  return {{d + "/missing.toml"}, "nandjob: cannot open job file " + d + "/missing.toml: No such file or directory"};
}

// Setups run when the test loops over the table, not when the table is built. The second member of
// each result is how the error output must begin.
const Hostile kHostile[] = {
    // What a command cleans up before it starts: only the temporaries and
    // records of its own kind; a user's files named like them stay.
    {"a commit record naming a file in another directory", [](const std::string& d) {
       std::filesystem::create_directories(d + "/state");
       std::filesystem::create_directories(d + "/other");
       writeFile(d + "/other/notes", "kept");
       // Obeying the record would move this file over notes. Both have to stay as they are, since
       // the record lies in one directory and names another.
       writeFile(d + "/other/.notes." + kGen + ".tmp", "not put in place");
       writeFile(d + "/state/.nandjob." + kGen + ".commit",
                 recordOf(d + "/other", {d + "/other/notes"}, {d + "/other"}));
       return missingJob(d);
     }},
    {"a commit record naming a target outside its directories", [](const std::string& d) {
       std::filesystem::create_directories(d + "/state/sub");
       writeFile(d + "/state/sub/notes", "kept");
       writeFile(d + "/state/sub/.notes." + kGen + ".tmp", "not put in place");
       writeFile(d + "/state/.nandjob." + kGen + ".commit",
                 recordOf(d + "/state", {d + "/state/sub/notes", d + "/state/../state/sub/notes"}, {d + "/state"}));
       return missingJob(d);
     }},
    {"a FIFO named like a record", [](const std::string& d) {
       // Opening a FIFO to read waits until someone writes to it, so the command must look at the
       // kind of file before it opens a record.
       std::filesystem::create_directories(d + "/state");
       ::mkfifo((d + "/state/.nandjob." + kGen + ".pending").c_str(), 0600);
       return missingJob(d);
     }},
    {"a link named like a record", [](const std::string& d) {
       writeFile(d + "/notes", "kept");
       // The name fits a record, but the link leads to a user's file, which must be neither read
       // as a record nor removed.
       std::filesystem::create_symlink(d + "/notes", d + "/.nandjob." + kGen + ".pending");
       return missingJob(d);
     }},
    {"directories named like temporaries", [](const std::string& d) {
       std::filesystem::create_directories(d + "/.notes.njab.tmp");
       writeFile(d + "/.notes.njab.tmp/a", "kept");
       // This name has the full form of a temporary, unlike the one above, but it is a directory
       // with contents. The name alone must not be enough for a removal.
       std::filesystem::create_directories(d + "/.tree." + kGen + ".tmp/sub");
       writeFile(d + "/.tree." + kGen + ".tmp/sub/a", "kept");
       return missingJob(d);
     }},
    {"a FIFO and a link named like temporaries", [](const std::string& d) {
       ::mkfifo((d + "/.fifo." + kGen + ".tmp").c_str(), 0600);
       std::filesystem::create_directories(d + "/tree");
       writeFile(d + "/tree/a", "kept");
       // A removal that went through this link would empty the tree directory behind it.
       std::filesystem::create_directory_symlink(d + "/tree", d + "/.link." + kGen + ".tmp");
       return missingJob(d);
     }},
    {"/dev/zero as the job file", [](const std::string&) {
       // Reading it never comes to an end, so the kind of file has to be checked before the
       // contents are read.
       return std::make_pair(std::vector<std::string>{"/dev/zero"},
                             std::string("nandjob: job file /dev/zero is not a regular file"));
     }},
    {"a directory as the job file", [](const std::string& d) {
       std::filesystem::create_directory(d + "/job.toml");
       return std::make_pair(std::vector<std::string>{d + "/job.toml"},
                             "nandjob: job file " + d + "/job.toml is not a regular file");
     }},
    {"a FIFO as the job file", [](const std::string& d) {
       ::mkfifo((d + "/job.toml").c_str(), 0600);
       return std::make_pair(std::vector<std::string>{d + "/job.toml"},
                             "nandjob: job file " + d + "/job.toml is not a regular file");
     }},
    {"a job file over 1 MiB", [](const std::string& d) {
       // The filler is a comment, so the text is valid TOML and only its size can be the reason to
       // refuse it.
       const std::string text = kOps + kScheme + "# " + std::string(1 << 20, 'x') + "\n";
       const std::string job = writeFile(d + "/job.toml", text);
       return std::make_pair(std::vector<std::string>{job}, "nandjob: job file " + job + " is larger than 1 MiB (" +
                                                                std::to_string(text.size()) + " bytes)");
     }},
    {"a dotted key of 200,000 parts", [](const std::string& d) {
       std::string key = "a";
       // Starts at 1 because the first part is there already, which makes 200,000 parts in all.
       // The limit of 16 has to stop the key before a table is nested for each part.
       for (int i = 1; i < 200000; ++i) key += ".a";
       const std::string job = writeFile(d + "/job.toml", kOps + key + " = 1\n");
       return std::make_pair(std::vector<std::string>{job},
                             "nandjob: " + job + ":2: a dotted key or table header of more than 16 parts");
     }},
    {"a table header of 150,000 quoted parts", [](const std::string& d) {
       std::string key = "\"a\"";
       for (int i = 1; i < 150000; ++i) key += " . \"a\"";
       const std::string job = writeFile(d + "/job.toml", kOps + "\n[" + key + "]\n");
       return std::make_pair(std::vector<std::string>{job},
                             "nandjob: " + job + ":3: a dotted key or table header of more than 16 parts");
     }},
    {"socket 1 given twice, once quoted", [](const std::string& d) {
       const std::string job = smallJob(d, "[sockets.1]\npresent = true\n[sockets.\"1\"]\npresent = false\n");
       return std::make_pair(std::vector<std::string>{job},
                             "nandjob: " + job +
                                 ":4: Error while parsing table header: cannot redefine existing table 'sockets.\"1\"'");
     }},
    {"no \"Bad block handling type\"", [](const std::string& d) {
       const std::string job = writeFile(d + "/job.toml", kOps);
       return std::make_pair(std::vector<std::string>{job},
                             "nandjob: " + job +
                                 ": settings.\"Bad block handling type\": missing: the module needs it to choose the "
                                 "bad-block scheme (1 = \"Skip Bad Blocks\", as in the built-in job)");
     }},
    {"a FIFO in the state directory", [](const std::string& d) {
       std::filesystem::create_directory(d + "/state");
       ::mkfifo((d + "/state/socket2.nand").c_str(), 0600);
       // The message must come without the file being opened, as a FIFO without a writer would
       // hold the command up.
       return std::make_pair(std::vector<std::string>{smallJob(d)},
                             "nandjob: --state: " + d + "/state/socket2.nand is not a regular file");
     }},
    {"a directory as a state file", [](const std::string& d) {
       std::filesystem::create_directories(d + "/state/socket3.nand");
       return std::make_pair(std::vector<std::string>{smallJob(d)},
                             "nandjob: --state: " + d + "/state/socket3.nand is not a regular file");
     }},
    {"--json to a device", [](const std::string& d) {
       // The case gives its own outputs, and the usual ones are left out: a second --json would be
       // refused as a repeated option before this path is looked at.
       return std::make_pair(std::vector<std::string>{"--state", d + "/state", "--dump", d + "/dump", "--json",
                                                      "/dev/full", smallJob(d)},
                             std::string("nandjob: --json /dev/full is not a regular file"));
     },
     false},
    {"--json where no file can be made", [](const std::string& d) {
       const std::string job = writeFile(d + "/job.toml", "operations = [\"power up\", \"erase\", \"program\","
                                         " { op = \"read\", output = \"read.bin\" }]\n" + kScheme + "[image]\nblocks = 2\n");
       // The proc file system takes no new files, whoever runs the test. The expected text stops
       // before the system's reason, which is not the same everywhere. Neither the state nor the
       // read window may be left behind.
       return std::make_pair(std::vector<std::string>{"--state", d + "/state", "--json", "/proc/nandjob-report.json", job},
                             std::string("nandjob: cannot write /proc/nandjob-report.json: "));
     },
     false},
    {"--dump where no directory can be made", [](const std::string& d) {
       return std::make_pair(std::vector<std::string>{"--state", d + "/state", "--json", d + "/report.json", "--dump",
                                                      "/proc/nandjob-dump", smallJob(d)},
                             std::string("nandjob: cannot create dump directory /proc/nandjob-dump: "));
     },
     false},
    {"a read's output is the image", [](const std::string& d) {
       const std::string job =
           fileImageJob(d, "operations = [\"power up\", { op = \"read\", output = \"image.bin\" }]\n");
       return std::make_pair(std::vector<std::string>{job}, "nandjob: " + job + ": operations[1].output " + d +
                                                                "/image.bin is the image " + d + "/image.bin");
     }},
    {"a read's output is a hard link to the image", [](const std::string& d) {
       const std::string job =
           fileImageJob(d, "operations = [\"power up\", { op = \"read\", output = \"copy.bin\" }]\n");
       // Two names for one file. Comparing paths would not find this, so the command has to
       // compare the files themselves.
       std::filesystem::create_hard_link(d + "/image.bin", d + "/copy.bin");
       return std::make_pair(std::vector<std::string>{job}, "nandjob: " + job + ": operations[1].output " + d +
                                                                "/copy.bin is the image " + d + "/image.bin");
     }},
    {"--json is the job file", [](const std::string& d) {
       const std::string job = smallJob(d);
       // The extra dot step makes the path differ as text while it still leads to the job file,
       // which the report would overwrite.
       return std::make_pair(std::vector<std::string>{"--json", d + "/./job.toml", job},
                             "nandjob: --json " + d + "/./job.toml is the job file " + job);
     },
     false},
    {"two reads to one file not there yet", [](const std::string& d) {
       // Neither file exists yet, so there is nothing on disk to compare, and the two spellings
       // have to be recognised as one path.
       const std::string job = writeFile(
           d + "/job.toml", "operations = [\"power up\", { op = \"read\", output = \"r.bin\" },"
                            " { op = \"read\", socket = 2, output = \"./r.bin\" }]\nimage.blocks = 1\n" + kScheme);
       return std::make_pair(std::vector<std::string>{job}, "nandjob: " + job + ": operations[2].output " + d +
                                                                "/./r.bin is the same file as " + job +
                                                                ": operations[1].output " + d + "/r.bin");
     }},
    {"an empty job-file argument", [](const std::string&) {
       return std::make_pair(std::vector<std::string>{""},
                             std::string("nandjob: the job file argument is empty (see nandjob --help)"));
     }},
    {"--json given twice", [](const std::string& d) {
       return std::make_pair(std::vector<std::string>{"--json", d + "/a.json", "--json", d + "/b.json", smallJob(d)},
                             std::string("nandjob: --json given more than once (see nandjob --help)"));
     },
     false},
    {"--json onto a dump of a dump directory not there yet", [](const std::string& d) {
       // The dump of socket 1 would get exactly this name. The clash must be seen although the
       // directory is not there, and without creating it.
       return std::make_pair(std::vector<std::string>{"--json", d + "/dump/socket1.bin", "--dump", d + "/dump", smallJob(d)},
                             "nandjob: --dump " + d + "/dump/socket1.bin is the same file as --json " + d +
                                 "/dump/socket1.bin");
     },
     false},
    {"a report that cannot be written to standard output", [](const std::string& d) {
       // Every write to /dev/full fails for lack of space. The job itself is good, so this shows
       // that a lost report also keeps the state, dumps and JSON from being written.
       return std::make_pair(std::vector<std::string>{smallJob(d)},
                             std::string("nandjob: cannot write the report to standard output: No space left on device"));
     },
     true, "/dev/full"},
    {"a saved device with a byte appended", [](const std::string& d) {
       // The header promises one page, 2145 bytes, and the extra byte makes 2146. The next case is
       // one byte short instead, at 2144.
       const std::string file = stateWith(d, savedDevice({{70, std::vector<uint8_t>(2112, 0x42)}}, 262144, "x"));
       return std::make_pair(std::vector<std::string>{smallJob(d)},
                             "nandjob: --state: " + file + " is 2146 bytes long; its header gives 1 saved pages, "
                             "which take 2145 bytes");
     }},
    {"a saved device cut short", [](const std::string& d) {
       std::string saved = savedDevice({{70, std::vector<uint8_t>(2112, 0x42)}});
       saved.resize(saved.size() - 1);
       const std::string file = stateWith(d, saved);
       return std::make_pair(std::vector<std::string>{smallJob(d)},
                             "nandjob: --state: " + file + " is 2144 bytes long; its header gives 1 saved pages, "
                             "which take 2145 bytes");
     }},
    {"a saved device of another geometry", [](const std::string& d) {
       // No pages are saved, so the length agrees with the header and only the number of pages is
       // wrong.
       const std::string file = stateWith(d, savedDevice({}, 65536));
       return std::make_pair(std::vector<std::string>{smallJob(d)},
                             "nandjob: --state: " + file + " is a saved device of 65536 pages of 2112 bytes, 64 a "
                             "block, 8-bit bus; this job's device has 262144 pages of 2112 bytes, 64 a block, 8-bit bus");
     }},
    {"a saved device of blocks of another size", [](const std::string& d) {
       // The page count and page size both match the job's device; only the 128 pages in a block
       // give the difference away.
       const std::string file = stateWith(d, savedDevice({}, 262144, "", 128));
       return std::make_pair(std::vector<std::string>{smallJob(d)},
                             "nandjob: --state: " + file + " is a saved device of 262144 pages of 2112 bytes, 128 a "
                             "block, 8-bit bus; this job's device has 262144 pages of 2112 bytes, 64 a block, 8-bit bus");
     }},
    {"a dump onto the image", [](const std::string& d) {
       std::filesystem::create_directory(d + "/dump");
       const std::string job = writeFile(d + "/job.toml", kOps + kScheme + "[image]\nfile = \"dump/socket1.bin\"\n");
       // The image lies where the dump of socket 1 would go. It must be refused before the dump
       // replaces the data the job is to program.
       std::ofstream(d + "/dump/socket1.bin", std::ios::binary) << std::string(2112, '\x11');
       return std::make_pair(std::vector<std::string>{"--dump", d + "/dump", job},
                             "nandjob: --dump " + d + "/dump/socket1.bin is the image " + d + "/dump/socket1.bin");
     },
     false},
};

// A file's size and a digest of its bytes, read a piece at a time (dumps
// are whole devices).
std::string digestOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 16);
  uint64_t h = 1469598103934665603ull, size = 0;
  // The last piece is usually shorter than the buffer, which makes the read report failure. The
  // count of bytes read keeps that piece from being lost.
  while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
    const size_t n = size_t(in.gcount());
    // Each byte is mixed in before the multiplication, so the order of the bytes matters. The
    // product wraps at 64 bits, which is well defined for unsigned numbers.
    for (size_t i = 0; i < n; ++i) h = (h ^ uint8_t(buf[i])) * 1099511628211ull;
    size += n;
  }
  return std::to_string(size) + ":" + std::to_string(h);
}

// Every entry under dir with its kind and, for files, their digest.
std::map<std::string, std::string> filesUnder(const std::string& dir) {
  // Sorted by path, so two snapshots can be compared directly, whatever order the directory is
  // listed in.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // These two hold the output of the command under test and change with every run, so they are
    // not part of the comparison.
    if (name == "stdout.txt" || name == "stderr.txt") continue;
    // A link to a file is followed and gets the digest of its target. FIFOs and directories are
    // only noted by name, since reading a FIFO here would hang the test.
    files[e.path().string()] = e.is_regular_file() ? digestOf(e.path().string()) : std::string("(not a file)");
  }
  return files;
}

TEST(BadInputs, HostileFilesAndPathsExitTwoAndLeaveEverythingAsItWas) {
  for (const Hostile& c : kHostile) {
    SCOPED_TRACE(c.what);
    Targets o;
    auto [args, firstLine] = c.setup(o.dir.path());
    if (c.withOutputs) {
      std::vector<std::string> all = {"--state", o.state(), "--dump", o.dump(), "--json", o.json()};
      all.insert(all.end(), args.begin(), args.end());
      // The output options go in front, so the arguments of the case stay together at the end.
      args = all;
    }
    // Taken after the setup, so that the files the case made count as inputs. A changed, missing
    // or added entry then shows in the comparison after the run.
    const auto before = filesUnder(o.dir.path());
    BinaryRun r = runNandjob(args, o.dir.path(), c.stdoutTo);
    EXPECT_EQ(r.status, kExitUsage) << r.out << r.err;
    // Only the first line is compared, and only its beginning, since some expected texts leave out
    // the system's reason at the end.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')).rfind(firstLine, 0), 0u) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(filesUnder(o.dir.path()), before) << "an input changed or an output was written";
  }
}

// A job that fails at its last output replaces none of the earlier ones.
TEST(BadInputs, AFailedOutputReplacesNoneOfTheOthers) {
  Targets o;
  const std::string dir = o.dir.path();
  const std::string job = writeFile(dir + "/job.toml", "operations = [\"power up\", \"erase\", \"program\","
                                    " { op = \"read\", output = \"read.bin\" }]\n" + kScheme + "[image]\nblocks = 2\n");
  // A good first run leaves a state and a read window, so the failing run has earlier outputs that
  // it could damage.
  ASSERT_EQ(runNandjob({"--state", o.state(), job}, dir).status, 0);
  const auto before = filesUnder(dir);
  ASSERT_EQ(before.count(dir + "/read.bin"), 1u);
  // Another job over the same devices: the state and the read window would change.
  const std::string other = writeFile(dir + "/other.toml", "operations = [\"power up\", \"erase\","
                                      " { op = \"read\", output = \"read.bin\" }]\n" + kScheme + "[image]\nblocks = 2\n");
  // The JSON path cannot be created. This job erases without programming, so a state file or read
  // window replaced too early would have other bytes.
  BinaryRun r = runNandjob({"--state", o.state(), "--json", "/proc/nandjob-report.json", other}, dir);
  EXPECT_EQ(r.status, kExitUsage);
  auto after = filesUnder(dir);
  // The second job file was written after the snapshot, so it has to be taken out before the two
  // are compared.
  after.erase(other);
  EXPECT_EQ(after, before);
  // The same job with an output that can be written replaces them all.
  EXPECT_EQ(runNandjob({"--state", o.state(), "--json", o.json(), other}, dir).status, 0);
  // The counterpart of the check above: with a report that can be written, the same job does
  // change the files. Without this, the equality above could hold just because the job changes
  // nothing.
  EXPECT_NE(digestOf(dir + "/read.bin"), before.at(dir + "/read.bin"));
  EXPECT_NE(digestOf(stateFile(o.state(), 1)), before.at(stateFile(o.state(), 1)));
  EXPECT_TRUE(std::filesystem::exists(o.json()));
  // The finished report must be readable by its owner, whatever mode the file had while it was
  // being written.
  EXPECT_EQ(std::filesystem::status(o.json()).permissions() & std::filesystem::perms::owner_read,
            std::filesystem::perms::owner_read);
}

}  // namespace
}  // namespace nandjob
