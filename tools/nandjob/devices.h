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
// saved form). A socket without a file gets a fresh device.
std::string stateFile(const std::string& dir, unsigned socket);
// Raw dump of a socket: "socketN.bin".
std::string dumpFile(const std::string& dir, unsigned socket);
// Loads the saved devices of the present sockets into prog; the job's
// factory marks are written again on top. Returns the present sockets that
// had no saved device (they start blank). Throws Error (nothing written)
// when a file is there but is not a regular file or not a saved device.
std::vector<unsigned> loadState(fpga::Programmer& prog, const Job& job, const std::string& dir);
// Saves the present sockets' devices. Empty sockets keep whatever the
// directory held for them.
void saveState(fpga::Programmer& prog, const Job& job, const std::string& dir, Outputs& outputs);
// Raw dumps of the present sockets.
void writeDumps(fpga::Programmer& prog, const Job& job, const std::string& dir, Outputs& outputs);

// Blocks whose mark pages (0 and 1) do not read 0xFF at the mark byte
// (spare byte 0) of the device's geometry.
std::vector<uint32_t> markedBadBlocks(const nand::Device& dev);

}  // namespace nandjob
