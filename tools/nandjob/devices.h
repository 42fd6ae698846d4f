// The four sockets' devices as a job sets them up and leaves them: the
// device configuration from the job's socket table, the state directory
// (--state), the raw dumps (--dump) and the bad blocks a device carries.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "fpga.h"
#include "job.h"
#include "nand_device.h"
#include "outputs.h"

namespace nandjob {

// Socket number (1-4) to the FPGA's socket index (mask bit) and back.
constexpr int socketIndex(unsigned socket) { return int(Geometry::kSockets - socket); }

// The device of one socket of the job, faults included.
nand::Config deviceConfig(const SocketSpec& socket, const DeviceSpec& device = DeviceSpec());
// The whole programmer of the job.
fpga::ProgrammerConfig programmerConfig(const Job& job);

// State directory layout: one file per socket, "socketN.nand" (the device's
// saved form: "NANDSTA2", then big-endian 32-bit words: the device's pages,
// the bytes of a page, the number of saved pages, the pages of a block and
// the bus width; then each saved page: its page number as a big-endian
// word, its program count since its erase as one byte, and its bytes; the
// earlier form "NANDSTA1" has only the first three words). A socket
// without a file gets a fresh device.
constexpr uint32_t kStateHeaderBytes = 28;
constexpr uint32_t kStateHeaderBytesRowsOnly = 20;
constexpr uint32_t kStatePageHeadBytes = 5;
std::string stateFile(const std::string& dir, unsigned socket);
// Raw dump of a socket: "socketN.bin".
std::string dumpFile(const std::string& dir, unsigned socket);
// Loads the saved devices of the present sockets into prog; the job's
// factory marks are written again on top. Returns the present sockets that
// had no saved device (they start blank). Throws Error (nothing written)
// when a file is there but is not a regular file or not a saved device of
// the device's geometry and of the length its header gives.
std::vector<unsigned> loadState(fpga::Programmer& prog, const Job& job, const std::string& dir);
// Saves the present sockets' devices. Empty sockets keep whatever the
// directory held for them.
void saveState(fpga::Programmer& prog, const Job& job, const std::string& dir, Outputs& outputs);
// Raw dumps of the present sockets.
void writeDumps(fpga::Programmer& prog, const Job& job, const std::string& dir, Outputs& outputs);

}  // namespace nandjob
