#pragma once

// Every check of plughost check, in the order they run: adding one is an entry here and its
// function.

#include <span>

#include "tools/plughost/checks/context.h"

namespace plughost {

// What a check needs before it can run; without it, it is a SKIP.
enum class Needs {
  Nothing,
  Dll,       // the file is a 32-bit Windows DLL
  Loading,   // the check of loading itself: a load that fails is its FAIL
  Loaded,    // the plug-in is loaded, fresh, in a worker of its own
  Target,    // the window it looks for, found from a load of its own: no other load is needed
  Loadable,  // it loads, where a check before tried: the check makes the loads it needs itself
};

struct CheckEntry {
  const char* name;
  const char* description;  // one line
  Needs needs;
  void (*run)(CheckContext& context);
  // Its share of the plug-in's time budget, against the shares of the checks still to run; 0
  // for a check whose calls are few and fixed.
  unsigned budgetShare = 0;
};

std::span<const CheckEntry> CheckRegistry();

}  // namespace plughost
