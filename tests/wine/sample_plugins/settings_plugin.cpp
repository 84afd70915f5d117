// SettingsPlugin: a plug-in that keeps settings and a log, and starts its application. Each digit
// it is given is kept in HKCU\Software\PlughostSample\LastKey, read back from there, and
// appended to %APPDATA%\PlughostSample\log.txt; OK starts a command that makes the folder
// %TEMP%\PlughostSampleStarted, in place of its application. It looks for no window and is
// always in focus.

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

constexpr char SettingsKey[] = "Software\\PlughostSample";
constexpr char Application[] = R"(cmd.exe /c mkdir "%TEMP%\PlughostSampleStarted")";

bool KeepLastKey(DWORD key) {
  HKEY settings = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &settings,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  RegSetValueExA(settings, "LastKey", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&key),
                 sizeof key);
  DWORD kept = 0;
  DWORD size = sizeof kept;
  const bool readBack = RegQueryValueExA(settings, "LastKey", nullptr, nullptr,
                                         reinterpret_cast<BYTE*>(&kept), &size) == ERROR_SUCCESS &&
                        kept == key;
  RegCloseKey(settings);
  return readBack;
}

void Log(DWORD key) {
  char folder[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("APPDATA", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH - 32) return;
  lstrcatA(folder, "\\PlughostSample");
  CreateDirectoryA(folder, nullptr);
  lstrcatA(folder, "\\log.txt");
  HANDLE log = CreateFileA(folder, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  char line[32];
  const int written = wsprintfA(line, "key %lu\r\n", key);
  DWORD done = 0;
  WriteFile(log, line, static_cast<DWORD>(written), &done, nullptr);
  CloseHandle(log);
}

void StartApplication() {
  char commandLine[sizeof Application];
  lstrcpyA(commandLine, Application);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                     nullptr, &startup, &started)) {
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
}

}  // namespace

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::DigitGroup | kit::OkGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

std::int32_t __cdecl Configure(HWND /*owner*/) {
  return 0;
}

std::int32_t __cdecl AreYouInFocus() {
  return 1;
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
  const auto code = static_cast<std::uint16_t>(key);
  if (static_cast<std::uint16_t>(state) != kit::Pressed) return 0;
  if (code <= kit::Digit9) {
    // Handled only once it reads back what it kept, as a plug-in that trusts its settings does.
    const bool kept = KeepLastKey(code);
    Log(code);
    return kept ? 1 : 0;
  }
  if (code == kit::Ok) {
    StartApplication();
    return 1;
  }
  return 0;
}

}  // extern "C"
