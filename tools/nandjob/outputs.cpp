#include "outputs.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

// mkstemp and mkdtemp make private files; a target gets the modes a plain
// create would give it.
mode_t createMask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace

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

Outputs::~Outputs() {
  if (committed_) return;
  for (File& f : files_) {
    f.out.reset();
    if (!f.inNewDir) ::unlink(f.temp.c_str());
  }
  for (const Dir& d : dirs_) {
    if (d.temp.empty()) continue;
    std::error_code ec;
    std::filesystem::remove_all(d.temp, ec);
  }
}

const Outputs::Dir* Outputs::dirOf(const std::string& path) const {
  const std::string parent = fileIdentity(parentOf(path));
  for (const Dir& d : dirs_)
    if (fileIdentity(d.target) == parent) return &d;
  return nullptr;
}

void Outputs::directory(const std::string& dir, const std::string& what) {
  Dir d{dir, "", what};
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    std::string t = join(parentOf(dir), "." + nameOf(dir) + ".XXXXXX");
    if (!::mkdtemp(t.data())) throw Error("cannot create " + what + " " + dir + ": " + std::strerror(errno));
    d.temp = t;
  } else if (!S_ISDIR(st.st_mode)) {
    throw Error(what + " " + dir + " is not a directory");
  }
  dirs_.push_back(d);
}

std::ostream& Outputs::file(const std::string& path) {
  File f;
  f.target = path;
  const Dir* d = dirOf(path);
  if (d && !d->temp.empty()) {
    f.inNewDir = true;
    f.temp = join(d->temp, nameOf(path));
  } else {
    std::string t = join(parentOf(path), "." + nameOf(path) + ".XXXXXX");
    const int fd = ::mkstemp(t.data());
    if (fd < 0) throw Error("cannot write " + path + ": " + std::strerror(errno));
    ::close(fd);
    f.temp = t;
  }
  f.out = std::make_unique<std::ofstream>(f.temp, std::ios::binary | std::ios::trunc);
  if (!*f.out) {
    const std::string why = std::strerror(errno);
    if (!f.inNewDir) ::unlink(f.temp.c_str());
    throw Error("cannot write " + path + ": " + why);
  }
  files_.push_back(std::move(f));
  return *files_.back().out;
}

void Outputs::commit() {
  for (File& f : files_) {
    f.out->flush();
    f.out->close();
    if (!*f.out) throw Error("cannot write " + f.target + ": " + std::strerror(errno ? errno : EIO));
  }
  // Every file is complete: only renames are left.
  for (const Dir& d : dirs_) {
    if (d.temp.empty()) continue;
    ::chmod(d.temp.c_str(), 0777 & ~createMask());
    if (std::rename(d.temp.c_str(), d.target.c_str()) != 0)
      throw Error("cannot create " + d.what + " " + d.target + ": " + std::strerror(errno));
  }
  committed_ = true;
  for (File& f : files_) {
    if (f.inNewDir) continue;
    ::chmod(f.temp.c_str(), 0666 & ~createMask());
    if (std::rename(f.temp.c_str(), f.target.c_str()) != 0)
      throw Error("cannot write " + f.target + ": " + std::strerror(errno));
  }
}

}  // namespace nandjob
