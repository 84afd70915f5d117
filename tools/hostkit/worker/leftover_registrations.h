#pragma once

// What the hooks saw an unloaded plug-in register and not undo (registration_log.h): each
// undone now, and reported where it was still there and could call into the plug-in.

#include "tools/hostkit/channel/leftover_report.h"
#include "tools/hostkit/worker/leftover_recorder.h"
#include "tools/hostkit/worker/scan_depth.h"

namespace hostkit {

// The records of `recorder`'s module but its threads, which are looked for on their own.
void UndoRegistrations(const LeftoverRecorder& recorder, ScanDepth depth);

// Adds to `report` what the record of registrations could not keep since the last look: unseen,
// so not known to be gone.
void NoteUnseenRegistrations(LeftoverReport& report);

}  // namespace hostkit
