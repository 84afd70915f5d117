// FunctionsPlugin: a jukebox's plug-in with programmable functions, which the user maps to the
// buttons A to F in the host; the host then sends the function's index as the key, with custom
// set. Play, Stop and OK work as they are. Compiled as is, it keeps the host's contract; each
// FUNCTIONS_* definition below breaks exactly one part of the list of functions:
//   FUNCTIONS_UNREADABLE_NAME    the description of function 2 is at address 0x10
//   FUNCTIONS_UNTERMINATED_NAME  the description of function 2 is 64 KiB of 'x' with no NUL,
//                                right before memory that cannot be read
//   FUNCTIONS_ENDLESS_LIST       there is a description for every index: the list never ends
//   FUNCTIONS_CHANGING_LIST      from the second time through the list on, function 4 reads
//                                differently

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

constexpr const char* Functions[] = {"Play|Start", "Play|Stop", "View|Cover", "View|Lyrics",
                                     "Quit"};
constexpr std::uint16_t FunctionCount = sizeof Functions / sizeof Functions[0];
// F5 for function 0, F6 for function 1, and so on.
constexpr BYTE FirstFunctionKey = VK_F5;

bool JukeboxOpen() {
  return FindWindowA("JukeboxWindow", nullptr) != nullptr;
}

#if defined(FUNCTIONS_UNREADABLE_NAME)
constexpr std::uintptr_t UnreadableAddress = 0x10;
#endif

#if defined(FUNCTIONS_UNTERMINATED_NAME)
constexpr SIZE_T UnterminatedLength = 64 * 1024;
char* unterminated = nullptr;

// The text fills its committed pages exactly; the page after them is reserved but not
// committed, so a read past the text faults.
const char* Unterminated() {
  if (unterminated == nullptr) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    void* region =
        VirtualAlloc(nullptr, UnterminatedLength + system.dwPageSize, MEM_RESERVE, PAGE_NOACCESS);
    if (region == nullptr) return nullptr;
    unterminated =
        static_cast<char*>(VirtualAlloc(region, UnterminatedLength, MEM_COMMIT, PAGE_READWRITE));
    if (unterminated == nullptr) return nullptr;
    std::memset(unterminated, 'x', UnterminatedLength);
  }
  return unterminated;
}
#endif

#if defined(FUNCTIONS_CHANGING_LIST)
int enumerations = 0;
#endif

}  // namespace

extern "C" {

#if defined(FUNCTIONS_UNTERMINATED_NAME)
BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_DETACH && unterminated != nullptr) {
    VirtualFree(unterminated, 0, MEM_RELEASE);
  }
  return TRUE;
}
#endif

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::FunctionGroup | kit::PlaybackGroup | kit::OkGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t argument) {
  const auto index = static_cast<std::uint16_t>(argument);
#if defined(FUNCTIONS_UNREADABLE_NAME)
  if (index == 2) return reinterpret_cast<const char*>(UnreadableAddress);  // NOLINT: the fault
#elif defined(FUNCTIONS_UNTERMINATED_NAME)
  if (index == 2) return Unterminated();
#elif defined(FUNCTIONS_ENDLESS_LIST)
  return Functions[index % FunctionCount];
#elif defined(FUNCTIONS_CHANGING_LIST)
  if (index == 0) ++enumerations;
  if (index == 4 && enumerations > 1) return "Quit|Now";
#endif
  return index < FunctionCount ? Functions[index] : nullptr;
}

std::int32_t __cdecl Configure(HWND /*owner*/) {
  return 0;
}

std::int32_t __cdecl AreYouInFocus() {
  return JukeboxOpen() ? 1 : 0;
}

std::int32_t __cdecl HandleKey(std::uint32_t custom, std::uint32_t key, std::uint32_t state) {
  const auto code = static_cast<std::uint16_t>(key);
  if (static_cast<std::uint16_t>(state) != kit::Pressed || !JukeboxOpen()) return 0;
  BYTE vk = 0;
  if (static_cast<std::uint16_t>(custom) != 0) {
    if (code < FunctionCount) vk = static_cast<BYTE>(FirstFunctionKey + code);
  } else if (code == kit::Play) {
    vk = 'P';
  } else if (code == kit::Stop) {
    vk = 'S';
  } else if (code == kit::Ok) {
    vk = VK_RETURN;
  }
  if (vk == 0) return 0;
  kit::Tap(vk);
  return 1;
}

}  // extern "C"
