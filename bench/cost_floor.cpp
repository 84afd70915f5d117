/*
 * Times a plug-in's HandleKey called directly in this process, as the floor that plughost's
 * figures are set against. MeasureFloor opens the plug-in's window in another process when it has
 * one and installs a swallowing keyboard hook. It then loads the DLL through Library and builds
 * the sweep's calls from the count MappedFunctions finds. TimeCalls times the sweep and the press
 * calls in alternating order, and the keys the plug-in sent are drained from the hook after each
 * timing.
 */
#include "bench/cost_floor.h"

#include <cstdint>

#include "bench/application_window.h"
#include "tools/hostkit/supervisor/keyboard_capture.h"
#include "tools/plughost/host/host_buttons.h"
#include "tools/plughost/host/sweep_plan.h"

namespace cost_bench {
namespace {

using HandleKeyFunction = std::int32_t(__cdecl*)(std::uint32_t, std::uint32_t, std::uint32_t);
using NoArguments = std::int32_t(__cdecl*)();
using EnumerateFunction = const char*(__cdecl*)(std::uint32_t);

template <typename Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// As plughost counts them for its sweep: only where the plug-in asks for the mapped letters,
// and only a list that ends within the 16-bit indices.
std::uint32_t MappedFunctions(HMODULE module) {
  const auto whatKeys = Export<NoArguments>(module, "WhatKeysDoYouWant");
  const auto enumerate = Export<EnumerateFunction>(module, "EnumerateProgrammableFunction");
  if (whatKeys == nullptr || enumerate == nullptr ||
      (static_cast<std::uint32_t>(whatKeys()) & plughost::MappedLettersGroup) == 0) {
    return 0;
  }
  for (std::uint32_t index = 0; index < plughost::FunctionIndexCount; ++index) {
    // The count is the first index with no name: names at 0 to 5 and null at 6 gives 6. A name at
    // every index up to FunctionIndexCount counts 0, like a plug-in that does not ask.
    if (enumerate(index) == nullptr) return index;
  }
  return 0;
}

class Library {
 public:
  explicit Library(const char* path) : module_(LoadLibraryA(path)) {}
  ~Library() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  [[nodiscard]] HMODULE module() const { return module_; }

 private:
  HMODULE module_;
};

// Seconds per call; counts the calls that returned non-zero in `handled`.
double TimeCalls(HandleKeyFunction handleKey, const std::vector<plughost::HandleKeyCall>& calls,
                 std::size_t& handled) {
  const double start = Seconds();
  for (const plughost::HandleKeyCall& call : calls)
    handled += handleKey(call.first, call.keyCode, call.keyState) != 0 ? 1 : 0;
  return (Seconds() - start) / static_cast<double>(calls.size());
}

}  // namespace

std::optional<Floor> MeasureFloor(const Plugin& plugin, std::size_t sweepCap,
                                  const std::vector<plughost::HandleKeyCall>& pressCalls,
                                  int rounds, std::string& error) {
  ApplicationWindow window;
  if (plugin.windowClass != nullptr && !window.Open(plugin.windowClass, error)) return {};
  hostkit::KeyboardCapture capture(hostkit::KeyboardCapture::Delivery::Swallow);
  if (!capture.active()) {
    error = "cannot install the keyboard hook";
    return {};
  }
  // It is declared after the window and the hook, so it is freed first, before the hook is removed
  // and the window closed.
  const Library library(plugin.dll);
  if (library.module() == nullptr) {
    error = std::string("cannot load ") + plugin.dll;
    return {};
  }
  const auto handleKey = Export<HandleKeyFunction>(library.module(), "HandleKey");
  if (handleKey == nullptr) {
    error = std::string(plugin.dll) + " does not export HandleKey";
    return {};
  }
  std::vector<plughost::HandleKeyCall> sweep =
      plughost::SweepCalls(MappedFunctions(library.module()));
  const std::size_t wholeSweep = sweep.size();
  // The cut keeps the sweep's first sweepCap calls. wholeSweep still holds the uncut size, which
  // is handed to the check run as its call count.
  if (sweep.size() > sweepCap) sweep.resize(sweepCap);

  std::vector<double> sweepTimes;
  std::vector<double> pressTimes;
  std::size_t handled = 0;
  // What the plug-in sent is taken out of the hook between the timings, untimed.
  std::vector<hostkit::CapturedKey> sent;
  const auto drain = [&] {
    capture.Sync(sent);
    sent.clear();
  };
  const auto time = [&](bool sweepNext) {
    if (sweepNext) {
      sweepTimes.push_back(TimeCalls(handleKey, sweep, handled));
    } else {
      pressTimes.push_back(TimeCalls(handleKey, pressCalls, handled));
    }
    drain();
  };
  for (int round = 0; round < rounds; ++round) {
    // Neither list always goes first.
    time(round % 2 == 0);
    // Round 0 times the sweep then press, round 1 press then the sweep, and so on.
    time(round % 2 != 0);
  }
  // This is checked only with a window open: a plug-in without one may decline every call and is
  // still timed.
  if (plugin.windowClass != nullptr && handled == 0) {
    error = std::string(plugin.dll) + " handled none of the calls with its window open";
    return {};
  }
  return Floor{Median(sweepTimes), Median(pressTimes), sweep.size(), wholeSweep};
}

}  // namespace cost_bench
