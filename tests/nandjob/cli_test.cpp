// The command line: options, help, and bad input that stops the command
// with exit status 2 and a one-line message before anything is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "error.h"
#include "run_binary.h"
#include "tempdir.h"

namespace nandjob {
namespace {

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
      {"--jsn", "x"}, {"--json"}, {"--state="}, {"a.toml", "b.toml"}, {"-x"},
  };
  for (const auto& args : bad) {
    try {
      parseOptions(args);
      ADD_FAILURE() << args[0];
    } catch (const Error& e) {
      EXPECT_EQ(e.status(), kExitUsage);
    }
  }
}

TEST(Options, HelpExplainsEveryOptionAndTheExitStatuses) {
  std::ostringstream out, err;
  EXPECT_EQ(runCommand({"--help"}, out, err, false), 0);
  for (const char* word : {"--json FILE", "--state DIR", "--dump DIR", "--debug", "--help", "JOB.toml", "2112",
                           "exit status", "  3  the module reported a fatal error", "work_space",
                           "factory_mark_bytes", "factory_mark_pages", "0xFF past"})
    EXPECT_NE(out.str().find(word), std::string::npos) << word;
  EXPECT_TRUE(err.str().empty());
}

struct BadInput {
  const char* job;   // in tests/nandjob/jobs, or "" for the generated cases below
  const char* message;  // after "nandjob: <job file>"
};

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
struct Outputs {
  TempDir dir;
  std::string state() const { return dir.path() + "/state"; }
  std::string dump() const { return dir.path() + "/dump"; }
  std::string json() const { return dir.path() + "/report.json"; }
  std::vector<std::string> args(const std::string& job) const {
    return {"--state", state(), "--dump", dump(), "--json", json(), job};
  }
  void expectNothingWritten() const {
    EXPECT_FALSE(std::filesystem::exists(state()));
    EXPECT_FALSE(std::filesystem::exists(dump()));
    EXPECT_FALSE(std::filesystem::exists(json()));
  }
};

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
    Outputs o;
    const std::string job = jobsDir() + "/" + c.job;
    expectOneLine(runNandjob(o.args(job), o.dir.path()), job, c.message);
    o.expectNothingWritten();
  }
}

TEST(BadInputs, ImageLargerThanTheDevice) {
  Outputs o;
  const std::string img = o.dir.path() + "/big.bin";
  { std::ofstream(img, std::ios::binary); }
  ASSERT_EQ(::truncate(img.c_str(), off_t(4097) * 64 * 2112), 0);
  const std::string job = o.dir.path() + "/big.toml";
  std::ofstream(job) << "operations = [\"power up\", \"program\"]\n[image]\nfile = \"big.bin\"\n";

  expectOneLine(runNandjob(o.args(job), o.dir.path()), job,
                ":3: image.file: image " + img + " is larger than the device (262208 pages, the device has 262144)");
  o.expectNothingWritten();
}

TEST(BadInputs, UsageAndUnwritableOutputs) {
  Outputs o;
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

}  // namespace
}  // namespace nandjob
