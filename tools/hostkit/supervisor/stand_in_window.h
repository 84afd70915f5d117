#pragma once

// A top-level window of an application's class and title standing in for the application: the
// plug-in finds it exactly as it would find the application. It records the key messages it
// gets.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace hostkit {

// The class of a stand-in for an application looked for by its title alone.
inline constexpr const char* StandInClass = "PlughostStandIn";
// The title of a stand-in for an application looked for by its class alone.
inline constexpr const char* StandInTitle = "plughost stand-in";

struct ReceivedKey {
  UINT message;  // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP
  std::uint8_t vk;
};

class StandInWindow {
 public:
  // How every stand-in of this process comes to the front where it is asked to: itself, not at
  // all (open, another window in front), or through a window it owns (its dialog).
  enum class Front : std::uint8_t { Itself, Never, ThroughOwned };
  // And what each answers to a message sent to it: `answers` by message number; 0 for others.
  static void Behave(Front front, std::vector<std::pair<UINT, LRESULT>> answers);
  // Brings `window`, a stand-in, to the front as Behave says.
  static void BringForward(HWND window);

  // Creates the window on the calling thread, which must pump its messages; a null class, one of
  // its own. `inFront` brings it to the front at once.
  StandInWindow(const char* title, const char* windowClass, bool inFront = false);
  ~StandInWindow();
  StandInWindow(const StandInWindow&) = delete;
  StandInWindow& operator=(const StandInWindow&) = delete;

  [[nodiscard]] HWND handle() const { return window_; }
  [[nodiscard]] bool valid() const { return window_ != nullptr; }

  // Shows the window and asks for the foreground and the keyboard focus.
  void BringToFront();

  [[nodiscard]] const std::vector<ReceivedKey>& received() const { return received_; }
  void ClearReceived() { received_.clear(); }

  // Called for every key message as it arrives.
  std::function<void(const ReceivedKey& key)> onKey;
  // Called when the window has been destroyed (closed by the user or by WM_CLOSE).
  std::function<void()> onDestroyed;

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  std::vector<ReceivedKey> received_;
};

}  // namespace hostkit
