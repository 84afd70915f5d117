// A DLL that does, through its own imports, what plug-ins for other applications do: looks for
// windows in every way the hooks know, asks for the foreground window, and sends keys from the
// thread that calls it and from threads it starts, and from a thread of such a thread. Only
// F13 to F20, each released: harmless on the test desktop.

#include <process.h>
#include <windows.h>

#include <cstdint>
#include <string>

#define PROBE_EXPORT extern "C" __declspec(dllexport)

namespace {

constexpr WORD DialogClassAtom = 32770;

void Tap(BYTE vk) {
  keybd_event(vk, 0, 0, 0);
  keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
}

void Join(HANDLE thread) {
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

DWORD WINAPI GrandchildThread(LPVOID /*unused*/) {
  Tap(VK_F16);
  return 0;
}

DWORD WINAPI ChildThread(LPVOID /*unused*/) {
  Tap(VK_F15);
  Join(CreateThread(nullptr, 0, GrandchildThread, nullptr, 0, nullptr));
  return 0;
}

unsigned __stdcall CrtThreadEx(void* /*unused*/) {
  Tap(VK_F18);
  return 0;
}

void __cdecl CrtThread(void* done) {
  Tap(VK_F20);
  SetEvent(static_cast<HANDLE>(done));
}

DWORD WINAPI NoOpThread(LPVOID /*unused*/) {
  return 0;
}

DWORD WINAPI LateThread(LPVOID go) {
  WaitForSingleObject(static_cast<HANDLE>(go), INFINITE);
  Tap(VK_F19);
  return 0;
}

void SendF17() {
  INPUT inputs[3] = {};
  inputs[0].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = VK_F17;
  inputs[1].type = INPUT_MOUSE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_MOVE;
  inputs[2] = inputs[0];
  inputs[2].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(3, inputs, sizeof(INPUT));
}

}  // namespace

// The window FindWindowA found, to show its arguments and result went through.
PROBE_EXPORT HWND ProbeLookups() {
  HWND found = FindWindowA("ImportProbeClass", "Import probe");
  FindWindowA("ImportProbeClass", "Import probe");
  FindWindowW(nullptr, L"Probe \u00E9");
  FindWindowExA(nullptr, nullptr, MAKEINTATOM(DialogClassAtom), nullptr);
  FindWindowExW(nullptr, nullptr, L"ImportProbeClass", nullptr);
  const std::string longTitle(300, 'T');
  FindWindowA("ImportProbeClass", longTitle.c_str());
  GetForegroundWindow();
  GetForegroundWindow();
  return found;
}

PROBE_EXPORT void ProbeKeys() {
  Tap(VK_F14);
  Join(CreateThread(nullptr, 0, ChildThread, nullptr, 0, nullptr));
  SendF17();
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the CRT returns the handle as a number.
  Join(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CrtThreadEx, nullptr, 0, nullptr)));
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  _beginthread(CrtThread, 0, done);
  WaitForSingleObject(done, INFINITE);
  CloseHandle(done);
}

// A thread that sends F19 once `go` is set, for keys that come after the call returned.
PROBE_EXPORT HANDLE ProbeStartLateKey(HANDLE go) {
  return CreateThread(nullptr, 0, LateThread, go, 0, nullptr);
}

// GetLastError after one of the hooked functions, which was set before it.
PROBE_EXPORT DWORD ProbeLastError(int which, DWORD before) {
  SetLastError(before);
  switch (which) {
    case 0:
      Tap(VK_F13);
      break;
    case 1:
      GetForegroundWindow();
      break;
    case 2:
      FindWindowA("NoSuchProbeClass", nullptr);
      break;
    case 3:
      FindWindowW(nullptr, L"No such probe");
      break;
    case 4:
      Join(CreateThread(nullptr, 0, NoOpThread, nullptr, 0, nullptr));
      break;
    default:
      SendInput(0, nullptr, sizeof(INPUT));
      break;
  }
  return GetLastError();
}
