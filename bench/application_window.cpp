/*
 * Keeps a plug-in's application window open in a second run of this program for as long as an
 * ApplicationWindow lives. Open starts the child with WindowOption and the class, then polls until
 * a window of that class appears. The child, in RunApplicationWindow, pumps messages until that
 * window is destroyed. The destructor finds the window by class and posts it WM_CLOSE.
 */
#include "bench/application_window.h"

#include "tools/hostkit/supervisor/stand_in_window.h"

namespace cost_bench {
namespace {

constexpr DWORD PollMs = 10;
constexpr DWORD WaitMs = 10000;

std::string ThisProgram() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return {path, length};
}

}  // namespace

int RunApplicationWindow(const char* windowClass) {
  hostkit::StandInWindow window(hostkit::StandInTitle, windowClass);
  if (!window.valid()) return 1;
  // GetMessageA returns 0 only on WM_QUIT, so this quit message is what ends the loop, and the
  // child exits with 0.
  window.onDestroyed = [] { PostQuitMessage(0); };
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

ApplicationWindow::~ApplicationWindow() {
  if (process_.hProcess == nullptr) return;
  if (HWND window = FindWindowA(class_.c_str(), nullptr)) PostMessageA(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process_.hProcess, WaitMs) != WAIT_OBJECT_0) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

bool ApplicationWindow::Open(const char* windowClass, std::string& error) {
  // One of another's would be found in its place, and be closed at the end.
  if (FindWindowA(windowClass, nullptr) != nullptr) {
    error = std::string("a window of class \"") + windowClass + "\" is open already";
    return false;
  }
  class_ = windowClass;
  std::string commandLine = "\"" + ThisProgram() + "\" " + WindowOption + " " + class_;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process_)) {
    process_ = {};
    error = "cannot start " + commandLine;
    return false;
  }
  // This makes at most 1000 polls of 10 ms. A child that exits first stops the wait, and process_
  // keeps its handles for the destructor.
  for (DWORD waited = 0; waited < WaitMs; waited += PollMs) {
    if (FindWindowA(windowClass, nullptr) != nullptr) return true;
    if (WaitForSingleObject(process_.hProcess, PollMs) == WAIT_OBJECT_0) break;
  }
  error = "the window of class \"" + class_ + "\" did not open";
  return false;
}

}  // namespace cost_bench
