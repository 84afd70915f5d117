#pragma once

// Whether what a plug-in does is held back from the desktop (plughost's check, keymap and its
// search for windows) or passed on (press and host, the user's own sessions), and how much was
// held back since the worker started.

#include <windows.h>

#include <cstdint>
#include <string>

#include "tools/hostkit/channel/import_log.h"

namespace hostkit {

// From now on, while `supervisor` is not 0: messages to windows of any process but this one and
// `supervisor`'s are held back, and so are every other effect's (mouse input, the registry and
// files, programs started). 0 passes everything on.
void HoldBack(DWORD supervisor);
[[nodiscard]] DWORD HeldBackFor();
[[nodiscard]] inline bool HoldingBack() {
  return HeldBackFor() != 0;
}

// This worker's name for its scratch places (scratch_places.h).
[[nodiscard]] const std::string& OwnScratchName();

void CountHeldBackMessage();
void CountHeldBack(EffectKind kind);
// The counts since the worker started.
[[nodiscard]] std::uint32_t MessagesHeldBack();
[[nodiscard]] std::uint32_t EffectsHeldBack(std::uint32_t kind);

}  // namespace hostkit
