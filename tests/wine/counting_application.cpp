// An application beside plughost, with top-level windows of the classes and titles given on its
// command line (`CLASS TITLE ...`), that counts every message meant for an application which
// reaches them or its thread: private and registered numbers, WM_COPYDATA, WM_CLOSE, WM_COMMAND,
// WM_APPCOMMAND, and keyboard and mouse buttons. Posting it the registered "CountingApplication.
// Report" to any of its windows ends it, its exit code the count, the first few listed on its
// standard output.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int ListedAtMost = 8;

UINT reportMessage = 0;
DWORD received = 0;

bool IsForAnApplication(UINT message) {
  switch (message) {
    case WM_COPYDATA:
    case WM_CLOSE:
    case WM_COMMAND:
    case WM_APPCOMMAND:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return true;
    default:
      return message >= WM_USER;
  }
}

void Count(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == reportMessage || !IsForAnApplication(message)) return;
  if (received < ListedAtMost) {
    std::printf("received 0x%04X (%lu, %ld) at %p\n", message, static_cast<unsigned long>(wParam),
                static_cast<long>(lParam), static_cast<void*>(window));
  }
  ++received;
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Count(window, message, wParam, lParam);
  if (message == reportMessage) {
    PostQuitMessage(0);
    return 0;
  }
  // Closed only by its report: a plug-in's WM_CLOSE must not end the count.
  if (message == WM_CLOSE) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  reportMessage = RegisterWindowMessageA("CountingApplication.Report");
  for (int i = 1; i + 1 < argc; i += 2) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    const std::string name = argv[i];
    windowClass.lpszClassName = name.c_str();
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, name.c_str(), argv[i + 1], WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) return -1;
    ShowWindow(window, SW_SHOWNOACTIVATE);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // A thread message reaches no window procedure.
    if (message.hwnd == nullptr) Count(nullptr, message.message, message.wParam, message.lParam);
    DispatchMessageA(&message);
  }
  std::fflush(stdout);
  return static_cast<int>(received);
}
