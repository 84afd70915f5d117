// ConfigureDialogPlugin: a clock's plug-in whose Configure shows a settings dialog of its own,
// modal to the host's window, and is declared with no result, as many plug-ins declare it: the
// host ignores whatever is left in EAX. OK starts and stops the clock while its window (class
// "ClockWindow") exists.
//   CLOCK_SLOW_KEYS   every HandleKey call takes 20 ms: no short budget lets a sweep reach OK
//   CLOCK_MODELESS    the dialog is modeless: Configure returns with it open, and the host's
//                     thread serves it until the user closes it

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

HINSTANCE module = nullptr;

[[maybe_unused]] constexpr DWORD SlowKeyMs = 20;

// A dialog with one OK button, laid out as DialogBoxIndirect reads it: the plug-in has no
// resources. Each string is exactly as long as its text, since the next field follows it.
struct alignas(DWORD) SettingsTemplate {
  DLGTEMPLATE dialog;
  WORD menu;
  WORD windowClass;
  WCHAR title[15];
  DLGITEMTEMPLATE ok;
  WORD okClass[2];
  WCHAR okText[3];
  WORD okCreationData;
};
static_assert(offsetof(SettingsTemplate, ok) % sizeof(DWORD) == 0,
              "each item of a dialog template starts on a DWORD");

constexpr WORD ButtonClass[2] = {0xFFFF, 0x0080};  // a predefined class, by its atom
constexpr DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;

const SettingsTemplate Settings = {
    {DialogStyle, 0, 1, 0, 0, 160, 60},
    0,
    0,
    L"Clock Settings",
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 55, 35, 50, 14, IDOK},
    {ButtonClass[0], ButtonClass[1]},
    L"OK",
    0,
};

HWND modeless = nullptr;

INT_PTR CALLBACK SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
#if defined(CLOCK_MODELESS)
    DestroyWindow(dialog);
    modeless = nullptr;
#else
    EndDialog(dialog, LOWORD(wParam));
#endif
    return TRUE;
  }
  return FALSE;
}

bool ClockOpen() {
  return FindWindowA("ClockWindow", nullptr) != nullptr;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) module = instance;
  if (reason == DLL_PROCESS_DETACH && modeless != nullptr) DestroyWindow(modeless);
  return TRUE;
}

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::OkGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

void __cdecl Configure(HWND owner) {
#if defined(CLOCK_MODELESS)
  if (modeless == nullptr) {
    modeless = CreateDialogIndirectParamW(module, &Settings.dialog, owner, &SettingsProc, 0);
  }
  ShowWindow(modeless, SW_SHOW);
#else
  DialogBoxIndirectParamW(module, &Settings.dialog, owner, &SettingsProc, 0);
#endif
}

std::int32_t __cdecl AreYouInFocus() {
  return ClockOpen() ? 1 : 0;
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
#if defined(CLOCK_SLOW_KEYS)
  Sleep(SlowKeyMs);
#endif
  if (static_cast<std::uint16_t>(key) != kit::Ok ||
      static_cast<std::uint16_t>(state) != kit::Pressed || !ClockOpen()) {
    return 0;
  }
  kit::Tap(VK_SPACE);
  return 1;
}

}  // extern "C"
