/*
 * Hooks three of a plug-in's user32 mouse imports. Each hook records the call as an effect and,
 * while holding back is on, returns without calling the real function. The hook for mouse_event
 * and the SendInput path through RecordMouseInput both go through RecordMouse. AddMousePatches
 * gives each hook's address together with the slot its original address is kept in, and the hooks
 * call through that slot.
 */
#include "tools/hostkit/worker/mouse_hooks.h"

#include "tools/hostkit/worker/effect_recorder.h"
#include "tools/hostkit/worker/held_back.h"
#include "tools/hostkit/worker/import_hooks.h"
#include "tools/hostkit/worker/safe_text.h"

namespace hostkit {
namespace {

// Set through the pointers given in AddMousePatches; each hook calls the real function through its
// own slot.
void* originalMouseEvent = nullptr;
void* originalSetCursorPos = nullptr;
void* originalClipCursor = nullptr;

template <typename Function>
Function Original(void* address) {
  return reinterpret_cast<Function>(address);
}

// Held back whether or not it is recorded: a thread of an unloaded plug-in clicks nothing either.
bool RecordMouse(DWORD flags, LONG dx, LONG dy, DWORD data) {
  const bool held = HoldingBack();
  if (!RecordingEffects()) return held;
  Effect effect = NewEffect(EffectKind::MouseInput, flags);
  effect.values[0] = dx;
  effect.values[1] = dy;
  // A wheel delta such as -120 arrives as a DWORD, and the cast back to signed keeps it negative
  // in the record.
  effect.values[2] = static_cast<std::int32_t>(data);
  Record(effect, held, true);
  CountSentInput(effect.origin, effect.serial);
  return held;
}

VOID WINAPI MouseEventHook(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo) {
  if (RecordMouse(flags, static_cast<LONG>(dx), static_cast<LONG>(dy), data)) return;
  Original<decltype(&mouse_event)>(originalMouseEvent)(flags, dx, dy, data, extraInfo);
}

BOOL WINAPI SetCursorPosHook(int x, int y) {
  const bool held = HoldingBack();
  if (RecordingEffects()) {
    Effect effect = NewEffect(EffectKind::CursorMove, 0);
    effect.values[0] = x;
    effect.values[1] = y;
    Record(effect, held, true);
    CountSentInput(effect.origin, effect.serial);
  }
  // When held back, the call still reports success, so the plug-in goes on as if the cursor had
  // moved.
  if (held) return TRUE;
  return Original<decltype(&SetCursorPos)>(originalSetCursorPos)(x, y);
}

BOOL WINAPI ClipCursorHook(const RECT* area) {
  const bool held = HoldingBack();
  if (RecordingEffects()) {
    RECT copy{};
    // The rectangle is copied only when all of its bytes are readable; a null or unreadable
    // pointer is recorded as zeros with flag 0.
    const bool given = area != nullptr && ReadableBytes(area, sizeof copy) == sizeof copy;
    if (given) copy = *area;
    Effect effect = NewEffect(EffectKind::CursorClip, given ? 1 : 0);
    effect.values[0] = copy.left;
    effect.values[1] = copy.top;
    effect.values[2] = copy.right;
    effect.values[3] = copy.bottom;
    Record(effect, held, true);
    CountSentInput(effect.origin, effect.serial);
  }
  // The original gets the caller's own pointer, null included, and for ClipCursor a null pointer
  // frees the cursor.
  if (held) return TRUE;
  return Original<decltype(&ClipCursor)>(originalClipCursor)(area);
}

}  // namespace

bool RecordMouseInput(const MOUSEINPUT& input) {
  return RecordMouse(input.dwFlags, input.dx, input.dy, input.mouseData);
}

void AddMousePatches(std::vector<ImportPatch>& patches) {
  patches.push_back(
      {"user32.dll", "mouse_event", reinterpret_cast<void*>(&MouseEventHook), &originalMouseEvent});
  patches.push_back({"user32.dll", "SetCursorPos", reinterpret_cast<void*>(&SetCursorPosHook),
                     &originalSetCursorPos});
  patches.push_back(
      {"user32.dll", "ClipCursor", reinterpret_cast<void*>(&ClipCursorHook), &originalClipCursor});
}

}  // namespace hostkit
