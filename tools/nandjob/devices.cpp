/*
 * Translates a job's sockets into the simulated programmer's configuration, and moves device
 * contents between the programmer and files. programmerConfig builds the set-up through
 * deviceConfig; on a prepared programmer loadState brings in saved devices, and saveState and
 * writeDumps hand contents to an Outputs object, whose owner decides when the files take their
 * place. Jobs count sockets from 1 while the programmer uses its own index, so every access to it
 * goes through socketIndex.
 */
#include "devices.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "error.h"

namespace nandjob {

namespace {

// Kinds are combined with OR, so duplicates or "all" beside a single kind do no harm, and an empty
// list gives 0, no operation stuck.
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

uint32_t bigEndian32(const unsigned char* b) {
  // For example 00 04 00 00 gives 4 << 16 = 262144. The casts come before the shifts because a
  // plain byte would become a signed int, which a first byte of 0x80 or more would overflow.
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The header and the length a saved device of this geometry has; in is
// left at the start.
void checkSavedDevice(std::istream& in, uint64_t size, const nand::Geometry& g, const std::string& path) {
  // Zeroed, so that a file shorter than the header leaves defined bytes for the comparisons.
  unsigned char head[kStateHeaderBytes] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const size_t got = size_t(in.gcount());
  // A file in the earlier form without saved pages has only 20 bytes, so asking for 28 sets the
  // fail state. Without the clear, seekg would do nothing and the later load would not begin at
  // the header.
  in.clear();
  in.seekg(0);
  // "NANDSTA1": an earlier form, without pages a block and bus width.
  const bool current = got >= kStateHeaderBytes && std::memcmp(head, "NANDSTA2", 8) == 0;
  const bool earlier = got >= kStateHeaderBytesRowsOnly && std::memcmp(head, "NANDSTA1", 8) == 0;
  if (!current && !earlier) throw Error("--state: " + path + " is not a saved device");
  const uint32_t rows = bigEndian32(head + 8), pageBytes = bigEndian32(head + 12), pages = bigEndian32(head + 16);
  // The earlier form does not record pages a block or bus width, so for it only the page count and
  // page size can be compared.
  const bool sameGeometry = rows == g.rows() && pageBytes == g.pageBytes() &&
                            (!current || (bigEndian32(head + 20) == g.pagesPerBlock && bigEndian32(head + 24) == g.busWidth));
  if (!sameGeometry) {
    std::string saved = std::to_string(rows) + " pages of " + std::to_string(pageBytes) + " bytes";
    if (current)
      saved += ", " + std::to_string(bigEndian32(head + 20)) + " a block, " + std::to_string(bigEndian32(head + 24)) +
               "-bit bus";
    throw Error("--state: " + path + " is a saved device of " + saved + "; this job's device has " +
                std::to_string(g.rows()) + " pages of " + std::to_string(g.pageBytes()) + " bytes, " +
                std::to_string(g.pagesPerBlock) + " a block, " + std::to_string(g.busWidth) + "-bit bus");
  }
  // Three saved pages of 2112 bytes need 28 + 3 x (5 + 2112) = 6379 bytes, or 6371 in the earlier
  // form. The product is taken in 64 bits because a large device passes 32: 2033600 pages x 2117
  // is 4305131200.
  const uint64_t want = (current ? kStateHeaderBytes : kStateHeaderBytesRowsOnly) +
                        uint64_t(pages) * (kStatePageHeadBytes + pageBytes);
  if (pages > rows || size != want)
    throw Error("--state: " + path + " is " + std::to_string(size) + " bytes long; its header gives " +
                std::to_string(pages) + " saved pages, which take " + std::to_string(want) + " bytes");
}

}  // namespace

nand::Config deviceConfig(const SocketSpec& s, const DeviceSpec& device) {
  nand::Config c;
  c.geometry = device.geometry;
  if (!device.otp.empty()) {
    // The OTP pages lie in the row space of the device's blocks.
    c.otp.entry = device.otp.entry;
    c.otp.rows = device.geometry.rows();
  }
  // With fewer than two ID bytes the configuration keeps its own IDs; bytes after the second
  // become the extra ID.
  if (s.id.size() >= 2) {
    c.makerId = s.id[0];
    c.deviceId = s.id[1];
    c.extraId.assign(s.id.begin() + 2, s.id.end());
  }
  c.badMarkBytes = s.factoryMarkBytes;
  if (!s.factoryMarkPages.empty()) {
    // The preset mask must go first, or its pages would stay marked beside the job's. Pages 0 and
    // 2 give binary 101, that is 5; page numbers must stay below 32 for the shift.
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
  // Two numberings meet here: job.sockets is in socket order from 0, pc.sockets in index order.
  // With four sockets, socket 1 is job entry 0 but index 3.
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) pc.sockets[size_t(socketIndex(s))] = deviceConfig(job.sockets[s - 1], job.device);
  return pc;
}

// The one place that forms this name, so the clash check in cli.cpp, loadState and saveState agree
// on it.
std::string stateFile(const std::string& dir, unsigned socket) {
  return dir + "/socket" + std::to_string(socket) + ".nand";
}

std::string dumpFile(const std::string& dir, unsigned socket) {
  return dir + "/socket" + std::to_string(socket) + ".bin";
}

std::vector<unsigned> loadState(fpga::Programmer& prog, const Job& job, const std::string& dir) {
  std::vector<unsigned> blank;
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) {
    // An empty socket is neither loaded nor listed as blank, so a file left for it is not even
    // looked at.
    if (!job.sockets[s - 1].present) continue;
    const std::string path = stateFile(dir, s);
    // A FIFO or a device would block the job or never end: only regular
    // files are opened.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      // Only a missing file means a fresh device. Any other failure stops the job, because
      // starting blank would later replace the saved device.
      if (errno != ENOENT) throw Error("--state: cannot read " + path + ": " + std::strerror(errno));
      blank.push_back(s);
      continue;
    }
    if (!S_ISREG(st.st_mode)) throw Error("--state: " + path + " is not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("--state: cannot read " + path + ": " + std::strerror(errno));
    nand::Device& dev = prog.socket(socketIndex(s));
    // Checked before loading because load answers only yes or no, while this names the geometry or
    // length that does not fit.
    checkSavedDevice(in, uint64_t(st.st_size), dev.geometry(), path);
    if (!dev.load(in)) throw Error("--state: " + path + " is not a saved device");
    dev.applyFactoryMarks();
  }
  return blank;
}

void saveState(fpga::Programmer& prog, const Job& job, const std::string& dir, Outputs& outputs) {
  // The directory is registered before the files that go into it, as it may not exist yet.
  outputs.directory(dir, "state directory");
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) {
    if (!job.sockets[s - 1].present) continue;
    prog.socket(socketIndex(s)).save(outputs.file(stateFile(dir, s)));
  }
}

void writeDumps(fpga::Programmer& prog, const Job& job, const std::string& dir, Outputs& outputs) {
  outputs.directory(dir, "dump directory");
  for (unsigned s = 1; s <= Geometry::kSockets; ++s) {
    if (!job.sockets[s - 1].present) continue;
    prog.socket(socketIndex(s)).dump(outputs.file(dumpFile(dir, s)));
  }
}

}  // namespace nandjob
