// The outputs of a command switch as one: a command killed at any point
// of putting them in place leaves, once the next command in the same places
// has started, every one of them old or every one new; a command stopped
// by SIGINT or SIGTERM removes its temporaries, and one killed outright has
// them removed by the next; a full file system is named as such.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "devices.h"
#include "run_binary.h"
#include "common/tempdir.h"

extern char** environ;

namespace nandjob {
namespace {

namespace fs = std::filesystem;

// Runs nandjob with an extra environment entry ("" for none); returns the
// process, its output thrown away (standard output to out when given).
pid_t spawn(const std::vector<std::string>& args, const std::string& env = "", int out = -1) {
  std::vector<std::string> all = {nandjobBinary()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.push_back(*e);
  if (!env.empty()) envs.push_back(env);
  std::vector<char*> envp;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&fa, out, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The stop signals as a terminal gives them, whatever the test runner set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// The wait status of the process.
int reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Entries an interrupted command leaves: temporaries and generation records.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".nandjob.", 0) == 0 || (name[0] == '.' && name.size() > 4 && name.substr(name.size() - 4) == ".tmp"))
      found.push_back(e.path().string());
  }
  return found;
}

// Socket 1 alone (the others are empty, and fail: exit 1), a generated
// image of `blocks` blocks programmed; read: block 2 read into w/read.bin.
std::string writeJob(const std::string& path, unsigned blocks, bool read = false) {
  std::ofstream(path) << "operations = [\"power up\", { op = \"program\", first_block = 0, blocks = 3 }"
                      << (read ? ", { op = \"read\", first_block = 2, blocks = 1, output = \"w/read.bin\" }" : "")
                      << "]\n[settings]\n\"Bad block handling type\" = 1\n[image]\nblocks = " << blocks
                      << "\n[sockets.2]\npresent = false\n[sockets.3]\npresent = false\n"
                         "[sockets.4]\npresent = false\n";
  return path;
}

// Whether block 2 of the file (a dump, or a read of block 2 alone) holds data.
bool holdsData(const std::string& file, std::streamoff block) {
  std::ifstream d(file, std::ios::binary);
  d.seekg(block * 64 * 2112);
  char c = char(0xFF);
  d.get(c);
  return uint8_t(c) != 0xFF;
}

// The outputs in w/ of one command: JSON report, state of socket 1, its
// dump, a read window.
struct Set {
  std::string job;  // the job the JSON report names
  std::string state;
  int dump = -1, read = -1;  // -1: no such file, else whether it holds image block 2
  bool operator==(const Set& o) const { return job == o.job && state == o.state && dump == o.dump && read == o.read; }
};

Set setIn(const std::string& w) {
  Set s;
  if (fs::exists(w + "/r.json")) s.job = nlohmann::json::parse(slurp(w + "/r.json"))["job"];
  s.state = slurp(stateFile(w + "/state", 1));
  if (fs::exists(w + "/dump/socket1.bin")) s.dump = holdsData(w + "/dump/socket1.bin", 2);
  if (fs::exists(w + "/read.bin")) s.read = holdsData(w + "/read.bin", 0);
  return s;
}

// Two commands write the same places (job a: a 2-block image, b: 3 blocks);
// b is killed before each change of the file system of its switch in turn.
TEST(OutputsSwitch, AKillAtAnyStepLeavesTheOldOrTheNewSetWhole) {
  const struct {
    const char* what;
    bool dump, read;
    const char* removed;  // made by the command: not there before it ("": none)
  } cases[] = {
      {"a dump directory made by the command", true, false, "dump"},
      {"a state directory made by the command, a read window", false, true, "state"},
      {"state, dump and read window each renamed in a directory of its own", true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string d = dir.path(), w = d + "/w";
    fs::create_directory(w);
    const std::string jobA = writeJob(d + "/a.toml", 2, c.read), jobB = writeJob(d + "/b.toml", 3, c.read);
    auto with = [&](const std::string& job) {
      std::vector<std::string> a = {"--state", w + "/state", "--json", w + "/r.json"};
      if (c.dump) a.insert(a.end(), {"--dump", w + "/dump"});
      a.push_back(job);
      return a;
    };
    ASSERT_EQ(runNandjob(with(jobA), d).status, 1);
    if (*c.removed) fs::remove_all(w + "/" + c.removed);
    const Set setA = setIn(w);
    // The old set kept by hard links: a command replaces files, it does not
    // write into them.
    ASSERT_EQ(std::system(("cp -al " + shellQuote(w) + " " + shellQuote(d + "/old")).c_str()), 0);
    ASSERT_EQ(runNandjob(with(jobB), d).status, 1);
    const Set setB = setIn(w);
    ASSERT_FALSE(setA == setB);
    bool finished = false;
    for (int step = 1; step < 30 && !finished; ++step) {
      SCOPED_TRACE("killed before step " + std::to_string(step));
      fs::remove_all(w);
      ASSERT_EQ(std::system(("cp -al " + shellQuote(d + "/old") + " " + shellQuote(w)).c_str()), 0);
      const int status = reap(spawn(with(jobB), "NANDJOB_TEST_KILL_AT=" + std::to_string(step)));
      finished = WIFEXITED(status);
      if (!finished) {
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      }
      // The next command in the same places finishes what was begun, even
      // one that then stops at a job file it cannot read.
      BinaryRun next = runNandjob(with(d + "/missing.toml"), d);
      ASSERT_EQ(next.status, 2) << next.err;
      const Set now = setIn(w);
      EXPECT_TRUE(now == setA || now == setB) << "a mix: the report of " << now.job;
      EXPECT_EQ(leftovers(d), std::vector<std::string>{});
    }
    EXPECT_TRUE(finished) << "the command never ran to its end";
    EXPECT_TRUE(setIn(w) == setB);
  }
}

// A generation whose process number now belongs to another program (given
// again after the kill, e.g. after a restart) is finished all the same: the
// number of this test's own process stands for it here.
TEST(OutputsSwitch, AGenerationWhoseNumberWasGivenAgainIsFinished) {
  TempDir dir;
  const std::string d = dir.path(), st = d + "/state";
  const std::string jobA = writeJob(d + "/a.toml", 2), jobB = writeJob(d + "/b.toml", 3);
  ASSERT_EQ(runNandjob({"--state", st, jobA}, d).status, 1);
  ASSERT_EQ(std::system(("cp -al " + shellQuote(st) + " " + shellQuote(d + "/old")).c_str()), 0);
  ASSERT_EQ(runNandjob({"--state", st, jobB}, d).status, 1);
  const std::string stateB = slurp(stateFile(st, 1));
  fs::remove_all(st);
  fs::rename(d + "/old", st);
  ASSERT_FALSE(slurp(stateFile(st, 1)) == stateB);
  // Killed right after its commit (record 1, commit 2): nothing renamed yet.
  const int status = reap(spawn({"--state", st, jobB}, "NANDJOB_TEST_KILL_AT=3"));
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::string mine = "nj" + std::to_string(getpid()) + "-";
  size_t moved = 0;
  for (const auto& e : fs::directory_iterator(st)) {
    std::string name = e.path().filename().string();
    const auto at = name.find(".nj");
    if (at == std::string::npos) continue;
    const auto dash = name.find('-', at);
    fs::rename(e.path(), st + "/" + name.replace(at + 1, dash + 1 - (at + 1), mine));
    ++moved;
  }
  ASSERT_EQ(moved, 2u) << "a commit record and the state's temporary";
  EXPECT_EQ(runNandjob({"--state", st, d + "/missing.toml"}, d).status, 2);
  EXPECT_TRUE(slurp(stateFile(st, 1)) == stateB) << "the state is not the new one";
  EXPECT_EQ(leftovers(d), std::vector<std::string>{});
}

// A state directory that is there and gets no file (every socket empty).
TEST(OutputsSwitch, NothingToPutInPlace) {
  TempDir dir;
  const std::string d = dir.path();
  fs::create_directory(d + "/state");
  std::ofstream(d + "/empty.toml") << "operations = [\"power up\"]\n[settings]\n\"Bad block handling type\" = 1\n"
                                      "[sockets.1]\npresent = false\n[sockets.2]\npresent = false\n"
                                      "[sockets.3]\npresent = false\n[sockets.4]\npresent = false\n";
  BinaryRun r = runNandjob({"--state", d + "/state", d + "/empty.toml"}, d);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(fs::is_empty(d + "/state"));
  EXPECT_EQ(leftovers(d), std::vector<std::string>{});
}

// A record is acted on only in the directories its generation wrote a
// record into: one naming a temporary in a directory without such a record
// leaves that directory alone, and is itself removed.
TEST(OutputsSwitch, ARecordActsOnlyWhereItsGenerationLeftARecord) {
  TempDir dir;
  const std::string d = dir.path(), gen = "nj4194303-0000abcd";
  fs::create_directories(d + "/state");
  fs::create_directories(d + "/other");
  std::ofstream(d + "/other/notes") << "kept";
  std::ofstream(d + "/other/.notes." + gen + ".tmp") << "not put in place";
  auto field = [](const std::string& s) { return std::to_string(s.size()) + ":" + s + "\n"; };
  std::ofstream(d + "/state/.nandjob." + gen + ".commit")
      << "nandjob outputs 1\n" << field(d + "/state") << "1\n" << field(d + "/other/notes") << "2\n"
      << field(d + "/state") << field(d + "/other");
  EXPECT_EQ(runNandjob({"--state", d + "/state", d + "/missing.toml"}, d).status, 2);
  EXPECT_EQ(slurp(d + "/other/notes"), "kept");
  EXPECT_TRUE(fs::exists(d + "/other/.notes." + gen + ".tmp"));
  EXPECT_TRUE(fs::is_empty(d + "/state"));
}

// A command stopped during the job removes its temporaries (a dump of the
// whole device is being written); one killed outright leaves them to the
// next command in the same places.
TEST(OutputsSwitch, TemporariesOfAStoppedCommandAreRemoved) {
  for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    const std::string d = dir.path();
    const std::string job = writeJob(d + "/a.toml", 2);
    fs::create_directory(d + "/dump");
    const pid_t pid = spawn({"--dump", d + "/dump", "--json", d + "/r.json", job});
    // Until the dump's temporary appears.
    for (int i = 0; i < 3000 && leftovers(d).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(leftovers(d).empty()) << "no temporary seen";
    kill(pid, sig);
    const int status = reap(pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    if (sig == SIGKILL) {
      EXPECT_FALSE(leftovers(d).empty());
      EXPECT_EQ(runNandjob({"--dump", d + "/dump", "--json", d + "/r.json", d + "/missing.toml"}, d).status, 2);
    }
    EXPECT_EQ(leftovers(d), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(d + "/dump"));
    EXPECT_FALSE(fs::exists(d + "/r.json"));
  }
}

// A report whose reader went away (standard output a pipe closed at its
// other end) cannot be written: exit 2, and nothing is left.
TEST(OutputsSwitch, AReportToAReaderGoneAwayIsExitTwoAndLeavesNothing) {
  TempDir dir;
  const std::string d = dir.path();
  const std::string job = writeJob(d + "/a.toml", 2);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  const pid_t pid = spawn({"--state", d + "/state", "--json", d + "/r.json", job}, "", p[1]);
  close(p[1]);
  const int status = reap(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(leftovers(d), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(d + "/state"));
  EXPECT_FALSE(fs::exists(d + "/r.json"));
}

// A write the system refuses is named with the system's reason as the
// failing write gave it: here a file size limit (ulimit -f) stops the dump.
TEST(OutputsSwitch, AFailedWriteNamesTheSystemsReason) {
  TempDir dir;
  const std::string d = dir.path();
  const std::string job = writeJob(d + "/a.toml", 2);
  const std::string script = "ulimit -f 1024; trap '' XFSZ; exec " + shellQuote(nandjobBinary()) + " --dump " +
                             shellQuote(d + "/dump") + " --json " + shellQuote(d + "/r.json") + " " + shellQuote(job) +
                             " >/dev/null 2>" + shellQuote(d + "/err");
  const int rc = std::system(("sh -c " + shellQuote(script)).c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  const std::string err = slurp(d + "/err");
  EXPECT_EQ(err, "nandjob: cannot write " + d + "/dump/socket1.bin: File too large\n");
  EXPECT_FALSE(fs::exists(d + "/dump"));
  EXPECT_FALSE(fs::exists(d + "/r.json"));
  EXPECT_EQ(leftovers(d), std::vector<std::string>{});
}

// A full file system (a small tmpfs in a mount namespace of the test's own)
// is named with the system's reason, and nothing is left there.
TEST(OutputsSwitch, AFullFileSystemIsNamedAsSuch) {
  TempDir dir;
  const std::string d = dir.path();
  const std::string job = writeJob(d + "/a.toml", 2);
  fs::create_directory(d + "/full");
  const std::string full = d + "/full";
  const struct {
    const char* what;
    std::string fill;  // shell commands run on the mounted file system first
    std::vector<std::string> args;
    std::string firstLine;
  } cases[] = {
      {"a dump too large", "", {"--dump", full + "/dump", "--json", full + "/r.json", job},
       "nandjob: cannot write " + full + "/dump/socket1.bin: No space left on device"},
      {"a report on a full file system", "dd if=/dev/zero of=" + shellQuote(full + "/fill") + " bs=4096 2>/dev/null;",
       {"--json", full + "/r.json", job}, "nandjob: cannot write " + full + "/r.json: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string cmd = shellQuote(nandjobBinary());
    for (const std::string& a : c.args) cmd += " " + shellQuote(a);
    const std::string script = "mount -t tmpfs -o size=1m tmpfs " + shellQuote(full) + " || exit 99; " + c.fill +
                               cmd + " >/dev/null 2>" + shellQuote(d + "/err") + "; echo $? >" +
                               shellQuote(d + "/rc") + "; rm -f " + shellQuote(full + "/fill") + "; ls -A " +
                               shellQuote(full) + " >" + shellQuote(d + "/left");
    const int rc = std::system(("unshare -m sh -c " + shellQuote(script) + " 2>/dev/null").c_str());
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(slurp(d + "/rc"), "2\n");
    const std::string err = slurp(d + "/err");
    EXPECT_EQ(err.substr(0, err.find('\n')), c.firstLine) << err;
    EXPECT_EQ(slurp(d + "/left"), "");
  }
}

}  // namespace
}  // namespace nandjob
