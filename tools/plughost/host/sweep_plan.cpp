#include "tools/plughost/host/sweep_plan.h"

#include "tools/plughost/host/host_buttons.h"

namespace plughost {
namespace {

constexpr std::uint32_t SpreadCodes = 512;
// Key codes are 16-bit.
constexpr std::uint32_t KeyCodeCount = 0x10000;

// Each key code pressed, repeated and released, as the host sends a button.
void AddButtons(std::vector<HandleKeyCall>& calls, std::uint32_t first, std::uint32_t from,
                std::uint32_t to) {
  for (std::uint32_t keyCode = from; keyCode < to; ++keyCode) {
    for (const std::uint16_t keyState : {KeyState::Pressed, KeyState::Repeated, KeyState::Released})
      calls.push_back({first, keyCode, keyState});
  }
}

}  // namespace

std::size_t HostCallCount(std::uint32_t functions) {
  return (std::size_t{HostKeyCodeCount} + functions) * 3;
}

std::vector<HandleKeyCall> SweepCalls(std::uint32_t functions) {
  std::vector<HandleKeyCall> calls;
  AddButtons(calls, 0, 0, HostKeyCodeCount);
  AddButtons(calls, MappedFunction, 0, functions);
  // No button sends the rest: a press and a repeat each, their release made only where a press
  // holds keys (the sweep makes it then), so that the sweep costs what it did before it knew
  // the host's buttons.
  for (std::uint32_t keyCode = HostKeyCodeCount; keyCode < KeyCodeCount; ++keyCode) {
    calls.push_back({0, keyCode, KeyState::Pressed});
    calls.push_back({0, keyCode, KeyState::Repeated});
  }
  // States between and around them, bits 8 to 15 included.
  for (const std::uint32_t keyState : {0u, 3u, 0x100u, 0x101u, 0x102u, 0x7FFFu, 0x8000u, 0xFFFFu}) {
    for (std::uint32_t keyCode = 0; keyCode < SpreadCodes; ++keyCode)
      calls.push_back({0, keyCode, keyState});
  }
  // Upper halves, which the host may fill with anything, and other first arguments.
  for (const std::uint32_t upper : {0x0001'0000u, 0xFFFF'0000u}) {
    for (const std::uint32_t keyState : {1u, 2u}) {
      for (std::uint32_t keyCode = 0; keyCode < SpreadCodes; ++keyCode) {
        calls.push_back({0, upper | keyCode, keyState});
        calls.push_back({0, keyCode, upper | keyState});
      }
    }
  }
  for (const std::uint32_t first : {1u, 0xFFFF'FFFFu, 0x1234'5678u}) {
    for (std::uint32_t keyCode = 0; keyCode < 64; ++keyCode) calls.push_back({first, keyCode, 1});
  }
  return calls;
}

}  // namespace plughost
