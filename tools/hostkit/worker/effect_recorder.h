#pragma once

// The one way every kind of effect beyond keys and messages is recorded: put down to its call as
// keys are, counted when held back, written into the import log's ring.

#include <windows.h>

#include "tools/hostkit/channel/import_log.h"

namespace hostkit {

// Records into `log` from now on; null stops recording.
void RecordEffectsInto(ImportLog* log);
[[nodiscard]] bool RecordingEffects();

// A record begun: its kind and action, then its values and text.
[[nodiscard]] Effect NewEffect(EffectKind kind, std::uint32_t action);

// `text` at the end of the effect's text (after `separator` when it holds some already): the A
// functions' bytes from the ANSI code page, the W functions' from UTF-16, both as UTF-8, read
// without faulting. A null or unreadable pointer adds nothing.
void AddText(Effect& effect, const char* text, char separator = '\n');
void AddText(Effect& effect, const wchar_t* text, char separator = '\n');

// Keeps `effect` with the call it is put down to; `heldBack`, not passed on. The thread's last
// error is kept. Nothing while nothing is recorded.
void Record(Effect& effect, bool heldBack, bool succeeded);

}  // namespace hostkit
