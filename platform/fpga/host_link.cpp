/*
 * Routes the FPGA's stream reads to the host.
 */
#include "host_link.h"

namespace fpga {

void HostLink::attachStream(host::Host& h) {
  // The FPGA keeps this reference, so h must outlive its use.
  f_.setStream([&h](uint64_t position, uint8_t* dst, size_t n) { return h.imageRead(position, dst, n); });
}

}  // namespace fpga
