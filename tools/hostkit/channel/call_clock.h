#pragma once

#include <cstdint>

namespace hostkit {

// What a plug-in worker publishes about its calls as it makes them, so that a keyboard hook in
// another process can tell which call, if any, each key came in. Written by the worker, whose
// plug-in can write here too: a reader believes none of it without checking.
struct CallClock {
  volatile std::int32_t serialInCall;     // the call running now; 0 between calls
  volatile std::int32_t lastSerial;       // the last call that returned; 0 before the first
  volatile std::uint32_t lastReturnedAt;  // GetTickCount() when it did
};

}  // namespace hostkit
