#pragma once

// The HandleKey calls of plughost's sweeps, in the order they are made. No Windows in it, so
// the benchmark that makes the same calls directly shares it, and it is tested natively.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/plughost/host/call_text.h"

namespace plughost {

// The calls of one sweep, in the order they are made: every button the host has (key codes 0 to
// 59) pressed, repeated and released, then every other key code pressed and repeated (the
// sweep releases those that hold keys), then a spread of
// other states, upper halves and first arguments. The host's come first, so that a sweep the
// budget ends has covered them.
// With `functions`, each of that many programmable functions is pressed too, with `custom` set,
// right after the host's buttons.
std::vector<HandleKeyCall> SweepCalls(std::uint32_t functions);
// How many calls at the start of SweepCalls() are the host's buttons and functions.
std::size_t HostCallCount(std::uint32_t functions);

}  // namespace plughost
