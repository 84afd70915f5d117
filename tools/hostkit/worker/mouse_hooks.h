#pragma once

// The mouse input a plug-in makes (mouse_event, SendInput's mouse inputs, SetCursorPos,
// ClipCursor), recorded as keys are and, while held back, not passed on: the cursor stays where
// it was and nothing is clicked.

#include <windows.h>

#include <vector>

#include "tools/hostkit/worker/iat_patch.h"

namespace hostkit {

void AddMousePatches(std::vector<ImportPatch>& patches);

// Records one mouse input of SendInput's; true when it is to be held back.
bool RecordMouseInput(const MOUSEINPUT& input);

}  // namespace hostkit
