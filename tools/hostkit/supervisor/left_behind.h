#pragma once

// What a plug-in left behind, in the words plughost reports it in: made from the worker's report,
// which was read as untrusted first (leftover_reader.h). No Windows in it, so it builds natively
// too.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/hostkit/channel/leftover_report.h"
#include "tools/hostkit/supervisor/leftover_reader.h"

namespace hostkit {

// Something a plug-in left behind, in words: "HandleKey(0, 5, 1) started a thread
// (LeftOver.dll+0x1234) still running after the DLL was unloaded".
struct LeftBehind {
  LeftoverKind kind = LeftoverKind::None;
  std::string text;
  // Kind, place and detail, without the call: the same leftover found at another unload.
  std::string identity;
  // "reloading LeftOver.dll" where a reload call's unload found it; empty for an unload asked for
  // or a call's owner window.
  std::string unload;
  std::string cause;   // "HandleKey(0, 5, 1)", or empty
  std::string place;   // "LeftOver.dll+0x1234", or empty
  std::string detail;  // "WH_KEYBOARD_LL", a class's name, ...
};

// Every leftover `found` lists, in words, then a line for those it had no room for.
// `describeSerial` names a call of the last request by its serial, empty for any other: the
// reload whose unload found a leftover.
std::vector<LeftBehind> DescribeLeftBehind(
    const LeftoverReading& found, const std::function<std::string(std::int32_t)>& describeSerial);

}  // namespace hostkit
