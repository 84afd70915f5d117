// The cdecl check: every export called with several argument values, the CPU state each leaves.

#include <map>
#include <string>

#include "tools/plughost/checks/plugin_checks.h"

namespace plughost {
namespace {

// Pointers to zeroed buffers of the worker's.
constexpr std::uint32_t Buffer(std::uint32_t index) {
  // The index is combined with ScratchBufferArgument by bitwise OR, so it must stay clear of that
  // flag's bits; Buffer(2) is the flag with 2 in the low bits.
  return hostkit::worker::ScratchBufferArgument | index;
}

// The first breach of the cdecl contract seen for each export.
class BreachLog {
 public:
  void Note(const char* function, const GuardedResult& result) {
    ++calls_;
    // emplace keeps only the first breach per export name, so the repeated
    // EnumerateProgrammableFunction and HandleKey calls give at most one failure each, while
    // calls_ counts every call, breached or not.
    if (!result.breach.empty()) breaches_.emplace(function, result.breach);
  }
  void Report(CheckContext& context, int exports) const {
    // Failures come out in the map's order, sorted by export name rather than by call order; the
    // pass is given only when no export breached.
    for (const auto& [function, breach] : breaches_) context.Fail(breach);
    if (breaches_.empty()) {
      context.Pass(std::to_string(exports) + " exports in " + std::to_string(calls_) +
                   " calls: arguments left to the caller; EBX, ESI, EDI, EBP, the direction "
                   "flag, the x87 stack and control word, MXCSR and the handler chain kept");
    }
  }

 private:
  int calls_ = 0;
  std::map<std::string, std::string> breaches_;
};

}  // namespace

void CheckCallingConvention(CheckContext& context) {
  PluginSession& plugin = context.plugin();
  BreachLog breaches;
  // The object is held until the function returns, so every call below runs with the target open.
  const TargetStandIns target = context.OpenTargetStandIn();
  breaches.Note("WhatKeysDoYouWant", plugin.dll().WhatKeysDoYouWant());
  breaches.Note("AreYouInFocus", plugin.dll().AreYouInFocus());
  // The four exports always called are WhatKeysDoYouWant, AreYouInFocus,
  // EnumerateProgrammableFunction and HandleKey; the optional one makes five, for 11 or 12 calls
  // in all.
  int exports = 4;
  if (const auto unfocused = plugin.dll().UseWhenNotInFocusIfExported()) {
    breaches.Note("UseWhenNotInFocus", *unfocused);
    ++exports;
  }
  // The lists hold zero to four values, mixing plain numbers with worker buffers, so the export is
  // called with several counts of stack arguments, each of which the caller must find left for it
  // to pop.
  for (const std::initializer_list<std::uint32_t> arguments :
       {std::initializer_list<std::uint32_t>{},
        {0},
        {Buffer(0), 0},
        {1, Buffer(1), 0x100},
        {0xFFFFFFFF, Buffer(2), Buffer(3), 0}}) {
    breaches.Note("EnumerateProgrammableFunction",
                  plugin.dll().EnumerateProgrammableFunction(arguments));
  }
  // The four calls run from all zeros to all ones, with upper and lower halves set apart.
  for (const HandleKeyCall call : {HandleKeyCall{0, 0, 0}, HandleKeyCall{0, 0xFFFF, 3},
                                   HandleKeyCall{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                                   HandleKeyCall{0x12345678, 0xFFFF0000, 0x00010000}}) {
    breaches.Note("HandleKey", plugin.dll().HandleKey(call.first, call.keyCode, call.keyState));
  }
  // The keys the calls injected are gathered and dropped: this check judges only the CPU state
  // each call leaves.
  PluginSession::Injected ignored;
  plugin.Collect(ignored);
  breaches.Report(context, exports);
}

}  // namespace plughost
