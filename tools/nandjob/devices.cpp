#include "devices.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "error.h"

namespace nandjob {

namespace {

uint8_t busyBits(const std::vector<BusyKind>& kinds) {
  uint8_t bits = 0;
  for (BusyKind k : kinds) {
    switch (k) {
      case BusyKind::Reset: bits |= nand::bit(nand::OpKind::Reset); break;
      case BusyKind::Read: bits |= nand::bit(nand::OpKind::Read); break;
      case BusyKind::Program: bits |= nand::bit(nand::OpKind::Program); break;
      case BusyKind::Erase: bits |= nand::bit(nand::OpKind::Erase); break;
      case BusyKind::All:
        bits |= nand::bit(nand::OpKind::Reset) | nand::bit(nand::OpKind::Read) | nand::bit(nand::OpKind::Program) |
                nand::bit(nand::OpKind::Erase);
        break;
    }
  }
  return bits;
}

void makeDir(const std::string& dir, const std::string& what) {
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    throw Error("cannot create " + what + " " + dir + ": " + std::strerror(errno));
}

// Writes through a temporary file and renames it, so that an interrupted run
// never leaves half a device behind.
template <typename WriteFn>
void writeWhole(const std::string& path, WriteFn write) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw Error("cannot write " + tmp + ": " + std::strerror(errno));
    write(out);
    out.flush();
    if (!out) throw Error("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0)
    throw Error("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace

nand::Config deviceConfig(const SocketSpec& s) {
  nand::Config c;
  if (s.id.size() >= 2) {
    c.makerId = s.id[0];
    c.deviceId = s.id[1];
    c.extraId.assign(s.id.begin() + 2, s.id.end());
  }
  c.badMarkBytes = s.factoryMarkBytes;
  if (!s.factoryMarkPages.empty()) {
    c.badMarkPages = 0;
    for (uint32_t p : s.factoryMarkPages) c.badMarkPages |= 1u << p;
  }
  nand::Faults& f = c.faults;
  f.factoryBad = s.factoryBad;
  f.grownBad = s.grownBad;
  f.eraseFail = s.eraseFail;
  for (const ProgramFault& p : s.programFail) f.programFail.push_back({p.block, p.page, p.partial});
  for (const BitFlip& b : s.bitFlips) f.bitFlips.push_back({b.block, b.page, b.byte, b.mask, b.stored});
  f.stuckBusy = busyBits(s.stuckBusy);
  f.empty = !s.present;
  f.writeProtected = s.writeProtect;
  return c;
}

fpga::ProgrammerConfig programmerConfig(const Job& job) {
  fpga::ProgrammerConfig pc;
  pc.fpga.version = job.programmer.version;
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) pc.sockets[size_t(socketIndex(s))] = deviceConfig(job.sockets[s - 1]);
  return pc;
}

std::string stateFile(const std::string& dir, unsigned socket) {
  return dir + "/socket" + std::to_string(socket) + ".nand";
}

void loadState(fpga::Programmer& prog, const Job& job, const std::string& dir) {
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) {
    if (!job.sockets[s - 1].present) continue;
    const std::string path = stateFile(dir, s);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      if (errno == ENOENT) continue;
      throw Error("--state: cannot read " + path + ": " + std::strerror(errno));
    }
    nand::Device& dev = prog.socket(socketIndex(s));
    if (!dev.load(in)) throw Error("--state: " + path + " is not a saved device");
    dev.applyFactoryMarks();
  }
}

void saveState(fpga::Programmer& prog, const Job& job, const std::string& dir) {
  makeDir(dir, "state directory");
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) {
    if (!job.sockets[s - 1].present) continue;
    const nand::Device& dev = prog.socket(socketIndex(s));
    writeWhole(stateFile(dir, s), [&](std::ostream& out) { dev.save(out); });
  }
}

void writeDumps(fpga::Programmer& prog, const Job& job, const std::string& dir) {
  makeDir(dir, "dump directory");
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) {
    if (!job.sockets[s - 1].present) continue;
    const nand::Device& dev = prog.socket(socketIndex(s));
    writeWhole(dir + "/socket" + std::to_string(s) + ".bin", [&](std::ostream& out) { dev.dump(out); });
  }
}

std::vector<uint32_t> markedBadBlocks(const nand::Device& dev) {
  std::vector<uint32_t> bad;
  if (!dev.present()) return bad;
  for (uint32_t b = 0; b < nand::Geometry::kBlocks; ++b) {
    for (uint32_t p = 0; p < 2; ++p) {
      const uint8_t* page = dev.pageData(nand::Geometry::row(b, p));
      if (page && page[nand::Geometry::kMainBytes] != 0xFF) {
        bad.push_back(b);
        break;
      }
    }
  }
  return bad;
}

}  // namespace nandjob
