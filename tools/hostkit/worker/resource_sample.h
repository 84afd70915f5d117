#pragma once

#include "tools/hostkit/channel/worker_channel.h"

namespace hostkit {

// The worker's handles and committed private memory, into `reply`: what reload compares across
// many loads.
void SampleResources(worker::ReplyHeader& reply);

}  // namespace hostkit
