/*
 * Creates plain top-level windows that record the keys they receive. Process-wide settings from
 * Behave decide how a window comes to the front and which messages get fixed answers. Each window
 * finds its StandInWindow through the pointer stored at WM_NCCREATE. At WM_NCDESTROY that pointer
 * and window_ are cleared, so the object no longer holds a destroyed handle.
 */
#include "tools/hostkit/supervisor/stand_in_window.h"

namespace hostkit {
namespace {

bool RegisterWindowClass(const char* name, WNDPROC procedure) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // Windows takes a system colour index + 1 in place of a brush here.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = name;
  // Registering a class twice fails with ERROR_CLASS_ALREADY_EXISTS. That failure counts as
  // success, so windows and calls can share a class.
  return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Read at each BringForward, so a call to Behave also changes how windows already created come
// forward.
StandInWindow::Front frontWay = StandInWindow::Front::Itself;
std::vector<std::pair<UINT, LRESULT>> givenAnswers;
constexpr const char* OwnedClass = "PlughostStandInDialog";

// The window a stand-in owns, made once, in front of it.
HWND OwnedBy(HWND owner) {
  // Looks for an existing window of the class owned by owner, so repeated calls reuse one dialog
  // instead of making more.
  for (HWND window = FindWindowExA(nullptr, nullptr, OwnedClass, nullptr); window != nullptr;
       window = FindWindowExA(nullptr, window, OwnedClass, nullptr)) {
    if (GetWindow(window, GW_OWNER) == owner) return window;
  }
  if (!RegisterWindowClass(OwnedClass, &DefWindowProcA)) return nullptr;
  return CreateWindowExA(0, OwnedClass, "plughost stand-in's dialog", WS_POPUP | WS_CAPTION, 80, 80,
                         240, 120, owner, nullptr, GetModuleHandleA(nullptr), nullptr);
}

void ToFront(HWND window) {
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(window);
}

}  // namespace

void StandInWindow::Behave(StandInWindow::Front front,
                           std::vector<std::pair<UINT, LRESULT>> answers) {
  frontWay = front;
  givenAnswers = std::move(answers);
}

void StandInWindow::BringForward(HWND window) {
  switch (frontWay) {
    case Front::Itself:
      ToFront(window);
      break;
    case Front::Never:
      // SW_SHOWNOACTIVATE shows the window without activating it, so it does not take the front.
      ShowWindow(window, SW_SHOWNOACTIVATE);
      break;
    case Front::ThroughOwned:
      ShowWindow(window, SW_SHOWNOACTIVATE);
      // The owned window is brought to the front instead of its owner.
      if (HWND owned = OwnedBy(window); owned != nullptr) ToFront(owned);
      break;
  }
}

StandInWindow::StandInWindow(const char* title, const char* windowClass, bool inFront) {
  if (windowClass == nullptr) windowClass = StandInClass;
  if (!RegisterWindowClass(windowClass, &WindowProcedure)) return;
  // The creation parameter this is what WindowProcedure stores at WM_NCCREATE.
  window_ = CreateWindowExA(0, windowClass, title, WS_OVERLAPPEDWINDOW, 40, 40, 320, 200, nullptr,
                            nullptr, GetModuleHandleA(nullptr), this);
  if (inFront && window_ != nullptr) BringToFront();
}

StandInWindow::~StandInWindow() {
  // After the window has been destroyed, WM_NCDESTROY has already set window_ to null, so it is
  // not destroyed twice.
  if (window_ != nullptr) DestroyWindow(window_);
}

void StandInWindow::BringToFront() {
  BringForward(window_);
}

LRESULT CALLBACK StandInWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_NCCREATE passes its CREATESTRUCTA so.
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the pointer stored above, read back.
  auto* self = reinterpret_cast<StandInWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // Fixed answers come before everything else. An answered message skips the handling below,
  // including key recording, the clearing at WM_NCDESTROY and DefWindowProcA.
  for (const auto& [asked, answer] : givenAnswers) {
    if (asked == message) return answer;
  }
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // Messages that arrive before WM_NCCREATE find no stored pointer yet, so self can be null.
      if (self != nullptr) {
        const ReceivedKey key{message, static_cast<std::uint8_t>(wParam)};
        self->received_.push_back(key);
        if (self->onKey) self->onKey(key);
      }
      // Key messages are answered with 0 and never reach DefWindowProcA.
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      if (self != nullptr) {
        self->window_ = nullptr;
        if (self->onDestroyed) self->onDestroyed();
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace hostkit
