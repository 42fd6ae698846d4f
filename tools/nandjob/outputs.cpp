#include "outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <utility>

#include "error.h"

namespace nandjob {

namespace {

std::string trimmed(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string nameOf(const std::string& path) {
  const std::string p = trimmed(path);
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A target gets the modes a plain create would give it.
mode_t createMask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(trimmed(path), ec);
  return ec ? trimmed(path) : trimmed(p.lexically_normal().string());
}

// ---- temporaries the signal handler removes ----
//
// Paths are kept as C strings in fixed slots that the handler only reads;
// a slot is published by the count after it is complete.
constexpr size_t kMaxTemps = 64;
char* g_tempFiles[kMaxTemps];
char* g_tempDirs[kMaxTemps];
std::atomic<size_t> g_fileCount{0}, g_dirCount{0};

extern "C" void onStopSignal(int sig) {
  // Files first: a directory made by the command holds some of them.
  const size_t files = g_fileCount.load(), dirs = g_dirCount.load();
  for (size_t i = 0; i < files; ++i)
    if (g_tempFiles[i]) ::unlink(g_tempFiles[i]);
  for (size_t i = 0; i < dirs; ++i)
    if (g_tempDirs[i]) ::rmdir(g_tempDirs[i]);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void watchSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
  for (int s : kStopSignals) {
    struct sigaction old {};
    // A signal the caller ignores (nohup) stays ignored.
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &sa, nullptr);
  }
}

void track(char** slots, std::atomic<size_t>& count, const std::string& path) {
  const size_t n = count.load();
  if (n >= kMaxTemps) return;
  slots[n] = ::strdup(path.c_str());
  count.store(n + 1);
}

void untrackAll() {
  const size_t files = g_fileCount.exchange(0), dirs = g_dirCount.exchange(0);
  for (size_t i = 0; i < files; ++i) std::free(std::exchange(g_tempFiles[i], nullptr));
  for (size_t i = 0; i < dirs; ++i) std::free(std::exchange(g_tempDirs[i], nullptr));
}

// Holds the stop signals back while the outputs switch.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStopSignals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Test hook: NANDJOB_TEST_KILL_AT=N kills the command with SIGKILL before
// the N-th change of the file system in the switch (1 = the first record).
void switchStep() {
  static int step = 0;
  static const char* at = std::getenv("NANDJOB_TEST_KILL_AT");
  ++step;
  if (at && std::atoi(at) == step) ::raise(SIGKILL);
}

// ---- a file written through its descriptor, keeping the first error ----

class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd), buf_(size_t(1) << 16) { reset(); }
  ~FdBuf() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // Writes what is buffered and closes; false with error() set.
  bool finish() {
    drain();
    if (fd_ >= 0 && ::close(fd_) != 0 && !error_) error_ = errno;
    fd_ = -1;
    return error_ == 0;
  }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n < epptr() - pptr()) {
      std::memcpy(pptr(), s, size_t(n));
      pbump(int(n));
      return n;
    }
    if (!drain() || !writeAll(s, size_t(n))) return 0;
    return n;
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  void reset() { setp(buf_.data(), buf_.data() + buf_.size()); }
  bool writeAll(const char* p, size_t n) {
    if (error_) return false;
    while (n > 0) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        error_ = errno;  // read at once: nothing after the write may change it
        return false;
      }
      p += w;
      n -= size_t(w);
    }
    return true;
  }
  bool drain() {
    const size_t n = size_t(pptr() - pbase());
    const bool ok = writeAll(pbase(), n);
    reset();
    return ok;
  }

  int fd_;
  int error_ = 0;
  std::vector<char> buf_;
};

// ---- generation records ----

constexpr const char* kRecordHead = "nandjob outputs 1";

void putField(std::ostream& out, const std::string& s) { out << s.size() << ':' << s << '\n'; }

bool getField(std::istream& in, std::string& s) {
  size_t n = 0;
  char colon = 0;
  if (!(in >> n) || !in.get(colon) || colon != ':' || n > 65536) return false;
  s.assign(n, '\0');
  if (!in.read(s.data(), std::streamsize(n))) return false;
  return in.get() == '\n';
}

struct Record {
  std::string anchor;  // the directory whose record is renamed to commit
  std::vector<std::string> targets, dirs;
};

std::string recordName(const std::string& generation, bool committed) {
  return ".nandjob." + generation + (committed ? ".commit" : ".pending");
}

std::string tempName(const std::string& target, const std::string& generation) {
  return join(parentOf(target), "." + nameOf(target) + "." + generation + ".tmp");
}

// A generation's name as this tool makes it: "nj", the process ID, "-" and
// eight hexadecimal digits. Nothing else is taken for one.
bool isGeneration(const std::string& g) {
  const auto dash = g.find('-');
  if (g.compare(0, 2, "nj") != 0 || dash == std::string::npos || dash < 3 || dash > 12 || g.size() != dash + 9)
    return false;
  for (size_t i = 2; i < dash; ++i)
    if (!std::isdigit(static_cast<unsigned char>(g[i]))) return false;
  for (size_t i = dash + 1; i < g.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(g[i])) && (g[i] < 'a' || g[i] > 'f')) return false;
  return true;
}

// What a command of this user may have made: a regular file (or, where
// allowed, a directory) of its own, not a link, FIFO or device.
bool ownEntry(const std::string& path, bool directoryToo) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  return S_ISREG(st.st_mode) || (directoryToo && S_ISDIR(st.st_mode));
}

// An absolute path as the records give them: no "." or ".." parts, no
// doubled or trailing slash, no NUL.
bool plainPath(const std::string& p) {
  if (p.empty() || p[0] != '/' || p.find('\0') != std::string::npos || p.size() > 4096) return false;
  return p == "/" || (p.back() != '/' && std::filesystem::path(p).lexically_normal().string() == p &&
                      p.find("/./") == std::string::npos && p.find("/../") == std::string::npos);
}

bool readRecord(const std::string& path, Record& r) {
  // Not a FIFO (it would block), a link or another user's file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  std::string bytes;
  const bool fits = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                    st.st_size <= (off_t(1) << 22);
  if (fits) {
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  if (!fits) return false;
  std::istringstream in(bytes);
  std::string head;
  if (!std::getline(in, head) || head != kRecordHead) return false;
  size_t n = 0;
  if (!getField(in, r.anchor) || !(in >> n) || in.get() != '\n' || n > 4096) return false;
  r.targets.resize(n);
  for (std::string& t : r.targets)
    if (!getField(in, t)) return false;
  if (!(in >> n) || in.get() != '\n' || n > 4096) return false;
  r.dirs.resize(n);
  for (std::string& d : r.dirs)
    if (!getField(in, d)) return false;
  return true;
}

// A record names only what a switch has: plain absolute paths, the
// directory it lies in (here) among its directories, the anchor one of
// them, and each target a name in one of them.
bool wellFormed(const Record& r, const std::string& here) {
  const std::string hereId = fileIdentity(here);
  bool hereListed = false, anchorListed = false;
  for (const std::string& d : r.dirs) {
    if (!plainPath(d)) return false;
    if (d == r.anchor) anchorListed = true;
    if (fileIdentity(d) == hereId) hereListed = true;
  }
  if (!hereListed || !anchorListed) return false;
  for (const std::string& t : r.targets) {
    const std::string name = nameOf(t);
    if (!plainPath(t) || t == "/" || name == "." || name == ".." ||
        std::find(r.dirs.begin(), r.dirs.end(), parentOf(t)) == r.dirs.end())
      return false;
  }
  return true;
}

// The process of a generation ("nj<pid>-<random>") is still running.
// The program a process runs, by the name of its file ("" when the system
// does not say).
std::string programOf(const std::string& proc) {
  char buf[4096];
  const ssize_t n = ::readlink((proc + "/exe").c_str(), buf, sizeof buf);
  if (n <= 0 || size_t(n) >= sizeof buf) return "";
  std::string path(buf, size_t(n));
  const std::string deleted = " (deleted)";  // the file was replaced since
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return nameOf(path);
}

// The process of a generation is still running: a process of that number
// runs this program (the number alone may have been given to another
// process since, e.g. after a restart).
bool generationRunning(const std::string& generation) {
  const long pid = std::strtol(generation.c_str() + 2, nullptr, 10);
  if (pid <= 0) return false;
  if (pid == long(::getpid())) return true;
  if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
  const std::string self = programOf("/proc/self");
  if (self.empty()) return true;  // no way to tell: taken as running
  return programOf("/proc/" + std::to_string(pid)) == self;
}

void removeAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Removes a temporary an interrupted command left: a file of this user's,
// or a directory of this user's holding only such files (what a command
// puts in a directory it creates); anything else stays.
void removeLeftTemporary(const std::string& path) {
  struct stat st;
  if (!ownEntry(path, true) || ::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  std::vector<std::string> files;
  DIR* d = ::opendir(path.c_str());
  if (!d) return;
  bool plain = true;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    files.push_back(join(path, name));
    if (!ownEntry(files.back(), false)) plain = false;
  }
  ::closedir(d);
  if (!plain) return;
  for (const std::string& f : files) ::unlink(f.c_str());
  ::rmdir(path.c_str());
}

// The directory holds a record of the generation: the command of that
// generation wrote there.
bool holdsRecord(const std::string& dir, const std::string& generation) {
  return ownEntry(join(dir, recordName(generation, false)), false) ||
         ownEntry(join(dir, recordName(generation, true)), false);
}

// Completes (committed) or undoes a generation from its record. Only
// temporaries of that generation, in directories holding one of its
// records, are renamed or removed.
void settle(const std::string& generation, const Record& r) {
  const bool committed = ownEntry(join(r.anchor, recordName(generation, true)), false);
  for (const std::string& target : r.targets) {
    const std::string temp = tempName(target, generation);
    if (!ownEntry(temp, true) || !holdsRecord(parentOf(target), generation)) continue;
    struct stat st;
    // A directory goes in place only where none has appeared since.
    const bool dir = ::lstat(temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!committed)
      removeLeftTemporary(temp);
    else if (!dir || ::lstat(target.c_str(), &st) != 0)
      std::rename(temp.c_str(), target.c_str());
  }
  for (const std::string& d : r.dirs)
    if (ownEntry(join(d, recordName(generation, false)), false)) ::unlink(join(d, recordName(generation, false)).c_str());
  if (committed) ::unlink(join(r.anchor, recordName(generation, true)).c_str());
}

// GEN of ".nandjob.GEN.pending" / ".nandjob.GEN.commit", or of ".NAME.GEN.tmp".
std::string generationOfRecord(const std::string& name) {
  for (const char* tail : {".pending", ".commit"}) {
    const std::string t = tail;
    if (name.size() > 9 + t.size() && name.compare(0, 9, ".nandjob.") == 0 &&
        name.compare(name.size() - t.size(), t.size(), t) == 0) {
      const std::string gen = name.substr(9, name.size() - 9 - t.size());
      return isGeneration(gen) ? gen : "";
    }
  }
  return "";
}

std::string generationOfTemp(const std::string& name) {
  if (name.size() < 8 || name[0] != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0) return "";
  const std::string rest = name.substr(0, name.size() - 4);
  const auto dot = rest.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  const std::string gen = rest.substr(dot + 1);
  return isGeneration(gen) ? gen : "";
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) names.push_back(e->d_name);
  ::closedir(d);
  return names;
}

}  // namespace

struct Outputs::File {
  std::string target, temp;
  bool inNewDir = false;
  std::unique_ptr<FdBuf> buf;
  std::unique_ptr<std::ostream> out;
};

std::string parentOf(const std::string& path) {
  const std::string p = trimmed(path);
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string fileIdentity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const std::string parent = parentOf(path);
  if (parent == trimmed(path)) return path;  // "/" or "." that cannot be read
  return fileIdentity(parent) + "/" + nameOf(path);
}

Outputs::Outputs() {
  std::random_device rd;
  char g[32];
  std::snprintf(g, sizeof g, "nj%ld-%08x", long(::getpid()), unsigned(rd()));
  generation_ = g;
}

Outputs::~Outputs() {
  if (!committed_) removeTemporaries();
}

void Outputs::removeTemporaries() {
  for (auto& f : files_) {
    f->out.reset();
    f->buf.reset();
    if (!f->inNewDir) ::unlink(f->temp.c_str());
  }
  for (const Dir& d : dirs_)
    if (!d.temp.empty()) removeAll(d.temp);
  untrackAll();
}

std::string Outputs::tempFor(const std::string& target) const { return tempName(target, generation_); }

const Outputs::Dir* Outputs::dirOf(const std::string& path) const {
  const std::string parent = fileIdentity(parentOf(path));
  for (const Dir& d : dirs_)
    if (fileIdentity(d.target) == parent) return &d;
  return nullptr;
}

void Outputs::directory(const std::string& dir, const std::string& what) {
  Dir d{absolute(dir), "", what};
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    watchSignals();
    const std::string t = tempFor(d.target);
    {
      // Made and tracked with the stop signals held, so that a signal
      // between the two cannot leave it behind.
      SignalsHeld held;
      if (::mkdir(t.c_str(), 0700) != 0) {
        const int e = errno;
        throw Error("cannot create " + what + " " + dir + ": " + std::strerror(e));
      }
      track(g_tempDirs, g_dirCount, t);
    }
    d.temp = t;
  } else if (!S_ISDIR(st.st_mode)) {
    throw Error(what + " " + dir + " is not a directory");
  }
  dirs_.push_back(d);
}

std::ostream& Outputs::file(const std::string& path) {
  auto f = std::make_unique<File>();
  f->target = path;
  const Dir* d = dirOf(path);
  f->inNewDir = d && !d->temp.empty();
  f->temp = f->inNewDir ? join(d->temp, nameOf(path)) : tempFor(absolute(path));
  watchSignals();
  int fd;
  {
    // Created and tracked with the stop signals held (see directory()).
    SignalsHeld held;
    fd = ::open(f->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int e = errno;
      throw Error("cannot write " + path + ": " + std::strerror(e));
    }
    track(g_tempFiles, g_fileCount, f->temp);
  }
  f->buf = std::make_unique<FdBuf>(fd);
  f->out = std::make_unique<std::ostream>(f->buf.get());
  files_.push_back(std::move(f));
  return *files_.back()->out;
}

void Outputs::prepare() {
  if (prepared_) return;
  for (auto& f : files_) {
    f->out->flush();
    if (!f->buf->finish()) throw Error("cannot write " + f->target + ": " + std::strerror(f->buf->error()));
    ::chmod(f->temp.c_str(), 0666 & ~createMask());
  }
  for (const Dir& d : dirs_)
    if (!d.temp.empty()) ::chmod(d.temp.c_str(), 0777 & ~createMask());
  prepared_ = true;
}

void Outputs::commit() {
  prepare();
  // What is renamed: each new directory as a whole, each other file alone.
  Record r;
  std::vector<std::pair<std::string, std::string>> renames;  // temp, target
  for (const Dir& d : dirs_)
    if (!d.temp.empty()) renames.emplace_back(d.temp, d.target);
  for (const auto& f : files_)
    if (!f->inNewDir) renames.emplace_back(f->temp, absolute(f->target));
  if (renames.empty()) {
    committed_ = true;
    return;
  }
  std::set<std::string> seen;
  for (const auto& [temp, target] : renames) {
    r.targets.push_back(target);
    if (seen.insert(parentOf(target)).second) r.dirs.push_back(parentOf(target));
  }
  r.anchor = r.dirs.front();
  std::ostringstream text;
  text << kRecordHead << '\n';
  putField(text, r.anchor);
  text << r.targets.size() << '\n';
  for (const std::string& t : r.targets) putField(text, t);
  text << r.dirs.size() << '\n';
  for (const std::string& d : r.dirs) putField(text, d);

  SignalsHeld held;
  // The records; a command stopped before the commit rename is undone.
  for (const std::string& d : r.dirs) {
    switchStep();
    const std::string path = join(d, recordName(generation_, false));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FdBuf buf(fd);
    std::ostream out(&buf);
    if (fd >= 0) out << text.str() << std::flush;
    const int why = fd < 0 ? errno : buf.finish() ? 0 : buf.error();
    if (why != 0) {
      for (const std::string& done : r.dirs) ::unlink(join(done, recordName(generation_, false)).c_str());
      throw Error("cannot write " + path + ": " + std::strerror(why));
    }
  }
  switchStep();
  if (std::rename(join(r.anchor, recordName(generation_, false)).c_str(),
                  join(r.anchor, recordName(generation_, true)).c_str()) != 0) {
    const int why = errno;
    for (const std::string& d : r.dirs) ::unlink(join(d, recordName(generation_, false)).c_str());
    throw Error("cannot write in " + r.anchor + ": " + std::strerror(why));
  }
  // In place from here on: what a kill leaves undone the next command
  // finishes.
  committed_ = true;
  untrackAll();
  std::string failed;
  for (const auto& [temp, target] : renames) {
    switchStep();
    if (std::rename(temp.c_str(), target.c_str()) != 0 && failed.empty())
      failed = "cannot put " + target + " in place: " + std::strerror(errno);
  }
  if (!failed.empty()) throw Error(failed);
  for (const std::string& d : r.dirs) {
    if (d == r.anchor) continue;
    switchStep();
    ::unlink(join(d, recordName(generation_, false)).c_str());
  }
  switchStep();
  ::unlink(join(r.anchor, recordName(generation_, true)).c_str());
}

void Outputs::recover(const std::vector<std::string>& dirs) {
  std::set<std::string> places;
  for (const std::string& d : dirs)
    if (!d.empty()) places.insert(absolute(d));
  for (const std::string& dir : places) {
    for (const std::string& name : entriesOf(dir)) {
      const std::string gen = generationOfRecord(name);
      if (gen.empty() || generationRunning(gen)) continue;
      const std::string path = join(dir, name);
      // One cut short by a kill is removed; one that reads whole but names
      // what no switch has is not this tool's, and stays.
      Record r;
      if (!readRecord(path, r)) {
        if (ownEntry(path, false)) ::unlink(path.c_str());
      } else if (wellFormed(r, dir)) {
        settle(gen, r);
      }
    }
    // Temporaries of a command killed before it wrote its records.
    for (const std::string& name : entriesOf(dir)) {
      const std::string gen = generationOfTemp(name);
      if (gen.empty() || generationRunning(gen) || holdsRecord(dir, gen)) continue;
      removeLeftTemporary(join(dir, name));
    }
  }
}

}  // namespace nandjob
