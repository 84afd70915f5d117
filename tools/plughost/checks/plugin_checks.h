#pragma once

// The checks of plughost check that call the loaded plug-in's exports, by the file each group is
// in (the HandleKey sweeps and the event sequences have headers of their own).

#include "tools/plughost/checks/context.h"

namespace plughost {

// load_checks.cpp
void CheckLoad(CheckContext& context);
void CheckTarget(CheckContext& context);
void CheckReload(CheckContext& context);
void CheckUnload(CheckContext& context);
// convention_check.cpp
void CheckCallingConvention(CheckContext& context);
// answer_checks.cpp
void CheckWantedKeys(CheckContext& context);
void CheckProgrammableFunctions(CheckContext& context);
void CheckFocus(CheckContext& context);
// configure_check.cpp
void CheckConfigure(CheckContext& context);
void CheckHeldButtons(CheckContext& context);
// window_messages_check.cpp
void CheckWindowMessages(CheckContext& context);
// call_times_check.cpp
void CheckCallTimes(CheckContext& context);
// effects_check.cpp
void CheckEffects(CheckContext& context);

}  // namespace plughost
