// The files a command writes (JSON report, state, dumps, read windows),
// written first beside their targets and put in place only once every one
// of them is complete: a command that fails at any point leaves every
// target as it was. Also the identity of files, so that no output is
// allowed to land on an input or on another output.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace nandjob {

class Outputs {
 public:
  Outputs() = default;
  ~Outputs();  // removes whatever was not put in place
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // A directory the command writes into, created when missing (in place only
  // at commit, as a whole).
  void directory(const std::string& dir, const std::string& what);
  // A file to write: the stream goes to a temporary file beside path (in a
  // directory given to directory(), or in an existing one). Throws Error when
  // the temporary file cannot be made.
  std::ostream& file(const std::string& path);
  // Completes every file and puts all of them in place; throws Error (nothing
  // replaced) when any of them could not be written.
  void commit();

 private:
  struct Dir {
    std::string target, temp, what;  // temp empty: the directory was there
  };
  struct File {
    std::string target, temp;
    bool inNewDir = false;
    std::unique_ptr<std::ofstream> out;
  };
  const Dir* dirOf(const std::string& path) const;

  std::vector<Dir> dirs_;
  std::vector<File> files_;
  bool committed_ = false;
};

// The parent directory of a path ("." for a bare name).
std::string parentOf(const std::string& path);
// What tells two paths apart as files: device and inode of an existing file;
// for one not there yet, its directory's identity and its name.
std::string fileIdentity(const std::string& path);

}  // namespace nandjob
