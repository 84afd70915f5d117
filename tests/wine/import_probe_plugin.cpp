// A DLL that does, through its own imports, what plug-ins for other applications do: looks for
// windows in every way the hooks know, asks for the foreground window, sends keys from the
// thread that calls it and from threads it starts, and from a thread of such a thread, and posts
// and sends window messages to the window it is given. Only F13 to F20, each released, and no
// private message broadcast: harmless on the test desktop.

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

constexpr const char* ProbeMessageName = "ImportProbe.Command";

DWORD WINAPI PostingThread(LPVOID window) {
  PostMessageW(static_cast<HWND>(window), WM_APP + 4, 0, 0);
  return 0;
}

VOID CALLBACK Answered(HWND /*window*/, UINT /*message*/, ULONG_PTR /*data*/, LRESULT /*result*/) {}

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

// Every way of sending the hooks know, to `window` (a window of the caller's thread) and to every
// window, with pointers into this DLL, its stack and its heap, and a post to the window `gone`,
// which is no more. Returns what the window answered WM_APP+7, and what it answered WM_COPYDATA
// in `copyDataAnswer`.
PROBE_EXPORT LRESULT ProbeMessages(HWND window, HWND gone, DWORD_PTR* copyDataAnswer) {
  const UINT registered = RegisterWindowMessageA(ProbeMessageName);
  PostMessageA(window, registered, 1, 2);
  const LRESULT answer = SendMessageW(window, WM_APP + 7, 37, 1);
  char hello[] = "hello";
  COPYDATASTRUCT carried{3, sizeof hello - 1, hello};
  SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&carried), SMTO_ABORTIFHUNG,
                      1000, copyDataAnswer);
  static const char inTheDll[] = "text in the DLL";
  PostMessageA(window, WM_APP + 1, 0, reinterpret_cast<LPARAM>(inTheDll));
  void* onTheHeap = HeapAlloc(GetProcessHeap(), 0, 16);
  PostMessageA(window, WM_APP + 2, reinterpret_cast<WPARAM>(hello),
               reinterpret_cast<LPARAM>(onTheHeap));
  HeapFree(GetProcessHeap(), 0, onTheHeap);
  SendMessageCallbackW(window, WM_APP + 3, 0, 0, Answered, 0);
  Join(CreateThread(nullptr, 0, PostingThread, window, 0, nullptr));
  PostMessageA(gone, WM_APP + 5, 0, 0);
  SendNotifyMessageA(HWND_BROADCAST, registered, 0, 0);
  return answer;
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
    case 5:
      // To this thread's queue, through no window: the hook's asking whose window it is fails,
      // unseen.
      PostMessageA(nullptr, RegisterWindowMessageA(ProbeMessageName), 0, 0);
      break;
    default:
      SendInput(0, nullptr, sizeof(INPUT));
      break;
  }
  return GetLastError();
}
