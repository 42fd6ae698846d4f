// The host firmware's wiring to the FPGA stand-in: what host::Host needs of
// the hardware (register addresses and ports, supplies, pins, outputs, time
// and the image stream), answered by one fpga::Fpga. Build the link, then
// the host on it, then attachStream(host) so that the mass-storage loader
// reads the host's image.
#pragma once

#include "fpga.h"
#include "host/host.h"

namespace fpga {

class HostLink : public host::HostHardware {
 public:
  explicit HostLink(Fpga& fpga) : f_(fpga) {}

  // The stream the mass-storage engine loads from is the host's image.
  void attachStream(host::Host& h);

  uintptr_t regAddr(u32 id) override { return f_.regAddress(id); }
  uintptr_t baseAddr() override { return kBase; }
  uintptr_t gangPort() override { return f_.gangPortAddress(); }
  uintptr_t compareDataAddr() override { return f_.expectedAddress(); }
  uintptr_t compareMaskAddr() override { return f_.compareMaskAddress(); }
  uintptr_t singlePort() override { return f_.singlePortAddress(); }
  void supplySet(int n, u16 value, bool) override { f_.setSupply(n, value); }
  void pinSet(PIN_NAME_E pin, PIN_LEVEL_E level) override { f_.setPin(pin, level); }
  void outputsEnable(bool on) override { f_.setOutputsEnabled(on); }
  // Any host delay ends the devices' busy periods.
  void elapsed(u32) override { f_.hostDelay(); }
  void streamSeek(u64 bytePosition) override { f_.streamSeek(bytePosition); }

 private:
  Fpga& f_;
};

}  // namespace fpga
