#pragma once

// The window messages one call sent from the calling thread to other processes' windows (or to
// every window), as the worker tallies them beside
// the call's probe: how many, the first, and the first that a host must look at twice (one to
// every window, or with an argument that leads into the sender's own memory). Plain data: a
// sweep makes thousands of calls a request, more than the import log's ring keeps.

#include <cstdint>

namespace hostkit {

// HWND_BROADCAST, as a message's window: every top-level window.
inline constexpr std::uint32_t BroadcastWindow = 0xFFFF;
// (HWND)-1, which the message functions take for every top-level window too.
inline constexpr std::uint32_t EveryWindowMinusOne = 0xFFFFFFFF;

constexpr bool IsEveryWindow(std::uint32_t window) {
  return window == BroadcastWindow || window == EveryWindowMinusOne;
}

struct MessageBrief {
  std::uint32_t sender;  // a MessageSender
  std::uint32_t window;
  std::uint32_t message;
  std::uint32_t wParam;
  std::uint32_t lParam;
  std::uint32_t windowProcessId;  // 0: none, or a broadcast
  std::uint32_t wParamPlace;      // a PointerPlace
  std::uint32_t lParamPlace;      // a PointerPlace
};

struct CallMessages {
  std::uint32_t count;
  std::uint32_t senders;    // bit n set: MessageSender n was used
  MessageBrief first;       // with count > 0
  std::uint32_t flagged;    // 1: `remarkable` holds one
  MessageBrief remarkable;  // the first to HWND_BROADCAST, or with a pointer place
};

}  // namespace hostkit
