// The files a command writes (JSON report, state, dumps, read windows),
// written first beside their targets and put in place together once every
// one of them is complete: a command that fails at any point, or is stopped
// or killed at any point, leaves every target as it was, and one that ends
// leaves all of them new. Also the identity of files, so that no output is
// allowed to land on an input or on another output.
//
// How the outputs switch as one: each output goes to a temporary beside its
// target (".NAME.GEN.tmp", GEN naming this command's generation: "nj", the
// process ID and a random part); a directory the command creates is one
// such temporary holding its files. When all are complete, a record of the
// generation (".nandjob.GEN.pending": the targets and the directories
// involved) is written into every directory that holds a temporary, and the
// first directory's record is renamed to ".nandjob.GEN.commit": from that
// rename on the generation is in place, before it nothing is. The
// temporaries are then renamed onto their targets and the records removed.
// A later command finishes what a killed one left in the directories it
// writes (recover): a generation with its commit record is completed, any
// other one's temporaries are removed. Recovery touches only what has the
// names above (GEN as this tool makes it) and is a regular file of this
// user's, or a directory of this user's holding only such files: a record
// is read only from such a file, is acted on only when it names plain
// absolute paths, its own directory among its directories and each target
// in one of them, and only in the directories that hold a record of its
// generation; a record that reads whole but is not of that form stays, as
// do links, FIFOs and anything else named like these. SIGINT, SIGTERM and
// SIGHUP remove the temporaries of a command before its commit, and wait
// for the renames after it.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace nandjob {

class Outputs {
 public:
  Outputs();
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
  // Completes every file; throws Error naming the file and the system's
  // reason (nothing replaced) when any of them could not be written.
  void prepare();
  // Puts every output in place as one (prepare() first when it was not
  // called); throws Error when the switch could not be started (nothing
  // replaced).
  void commit();

  // Finishes or removes what interrupted commands left in these
  // directories (see above). Generations of commands still running are left
  // alone.
  static void recover(const std::vector<std::string>& dirs);

 private:
  struct Dir {
    std::string target, temp, what;  // temp empty: the directory was there
  };
  struct File;
  const Dir* dirOf(const std::string& path) const;
  std::string tempFor(const std::string& target) const;
  void removeTemporaries();

  std::string generation_;
  std::vector<Dir> dirs_;
  std::vector<std::unique_ptr<File>> files_;
  bool prepared_ = false, committed_ = false;
};

// The parent directory of a path ("." for a bare name).
std::string parentOf(const std::string& path);
// What tells two paths apart as files: device and inode of an existing file;
// for one not there yet, its directory's identity and its name.
std::string fileIdentity(const std::string& path);

}  // namespace nandjob
