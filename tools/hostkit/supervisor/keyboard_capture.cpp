/*
 * Records injected key events through a low-level keyboard hook, installed on a thread the
 * constructor starts; that thread runs a message loop until the destructor posts WM_QUIT. The hook
 * procedure finds the live capture through a file-level pointer. Under the mutex, it appends each
 * injected key to a list, tagged with a CallClock reading when TagWith gave one, and notes each
 * marker release. Sync injects a numbered marker, waits on the condition variable until the hook
 * has noted its release, and then takes the list.
 */
#include "tools/hostkit/supervisor/keyboard_capture.h"

#include <cstdio>
#include <cstdlib>

namespace hostkit {
namespace {

// A low-level hook procedure gets no context pointer: the one capture alive is found here.
KeyboardCapture* activeCapture = nullptr;

bool IsMarker(const KBDLLHOOKSTRUCT& key) {
  // Only the upper half of the extra information is compared, because the lower half carries the
  // marker's number.
  return key.vkCode == KeyboardCapture::MarkerKey &&
         (key.dwExtraInfo & 0xFFFF0000) == KeyboardCapture::MarkerTag;
}

void Tag(CapturedKey& captured, const ClockReading& clock, DWORD since) {
  if (clock.state != ClockState::Read) {
    captured.clockUnknown = true;
    captured.clockDamaged = clock.state == ClockState::Damaged;
    return;
  }
  captured.serial = clock.time.serialInCall;
  captured.lastSerial = clock.time.lastSerial;
  // The subtraction is unsigned, so a return after the key, or before since, yields a gap larger
  // than the key's time since since. For example, with since 1000, the key at 5000 and a return at
  // 900, the gap is 4100, which exceeds 4000, so both figures become 0.
  captured.msAfterReturn = captured.time - clock.time.lastReturnedAt;
  if (captured.msAfterReturn > captured.time - since) {
    captured.lastSerial = 0;
    captured.msAfterReturn = 0;
  }
}

}  // namespace

std::vector<keytrace::KeyEvent> AsKeyEvents(const std::vector<CapturedKey>& keys) {
  std::vector<keytrace::KeyEvent> events;
  events.reserve(keys.size());
  for (const CapturedKey& key : keys) events.push_back({key.vk, key.down});
  return events;
}

KeyboardCapture::KeyboardCapture(Delivery delivery, Markers markers)
    : delivery_(delivery), markers_(markers) {
  // A second capture would take over the one pointer the hook uses, so the process aborts instead.
  if (activeCapture != nullptr) {
    std::fputs("KeyboardCapture: only one may be alive at a time\n", stderr);
    std::abort();
  }
  activeCapture = this;
  thread_ = std::thread([this] { Run(); });
  std::unique_lock lock(mutex_);
  // Waiting here until Run has stored its thread id and hook result means active() and the
  // destructor's WM_QUIT have what they need.
  changed_.wait(lock, [this] { return started_; });
}

KeyboardCapture::~KeyboardCapture() {
  // WM_QUIT ends Run's GetMessageA loop, which removes the hook before the thread ends. The
  // pointer is cleared only after join.
  PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
  thread_.join();
  activeCapture = nullptr;
}

void KeyboardCapture::Run() {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue
  // A low-level hook is called on the thread that installed it, which is why this thread must keep
  // pumping messages below.
  HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, &HookProcedure, GetModuleHandleA(nullptr), 0);
  {
    std::lock_guard lock(mutex_);
    threadId_ = GetCurrentThreadId();
    hookInstalled_ = hook != nullptr;
    started_ = true;
  }
  changed_.notify_all();
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (hook != nullptr) UnhookWindowsHookEx(hook);
}

LRESULT CALLBACK KeyboardCapture::HookProcedure(int code, WPARAM wParam, LPARAM lParam) {
  KeyboardCapture* self = activeCapture;
  if (code != HC_ACTION || self == nullptr) return CallNextHookEx(nullptr, code, wParam, lParam);

  // NOLINTNEXTLINE(performance-no-int-to-ptr): a low-level hook gets its KBDLLHOOKSTRUCT so.
  const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  // The user's own typing is neither recorded nor blocked.
  if ((key.flags & LLKHF_INJECTED) == 0 || key.dwExtraInfo == ReleaseTag) {
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  const bool down = wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN;
  const bool marker = IsMarker(key);
  {
    std::lock_guard lock(self->mutex_);
    if (marker) {
      // Only the release is noted. It is the second of the two events Sync injects, so by then the
      // press has passed as well.
      if (!down) self->markerSeen_ = key.dwExtraInfo;
    } else {
      CapturedKey captured{};
      captured.vk = static_cast<std::uint8_t>(key.vkCode);
      captured.down = down;
      captured.scanCode = key.scanCode;
      captured.flags = key.flags;
      captured.extraInfo = key.dwExtraInfo;
      captured.time = GetTickCount();
      captured.clock = self->clock_;
      if (const CallClock* clock = self->clock_)
        Tag(captured, ReadClock(*clock), self->clockSince_);
      self->captured_.push_back(captured);
    }
  }
  // Wakes Sync, whose wait checks markerSeen_.
  self->changed_.notify_all();
  const bool swallow =
      marker ? self->markers_ == Markers::Hidden : self->delivery_ == Delivery::Swallow;
  return swallow ? 1 : CallNextHookEx(nullptr, code, wParam, lParam);
}

void KeyboardCapture::TagWith(const CallClock* clock, DWORD since) {
  const std::lock_guard lock(mutex_);
  clock_ = clock;
  clockSince_ = since;
}

void KeyboardCapture::Release(std::uint8_t vk) {
  keybd_event(vk, 0, KEYEVENTF_KEYUP, ReleaseTag);
}

bool KeyboardCapture::Sync(std::vector<CapturedKey>& events, DWORD timeoutMs) {
  // markerCount_ is 16 bits, so the number fits in the tag's lower half and wraps after 65535
  // markers.
  const ULONG_PTR tag = MarkerTag | ++markerCount_;
  keybd_event(MarkerKey, 0, 0, tag);
  keybd_event(MarkerKey, 0, KEYEVENTF_KEYUP, tag);
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return markerSeen_ == tag; })) {
    // On timeout the captured keys stay in captured_ for the next Sync.
    return false;
  }
  events = std::move(captured_);
  // The vector is cleared after the move to leave it in a known empty state.
  captured_.clear();
  return true;
}

}  // namespace hostkit
