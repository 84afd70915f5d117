#pragma once

// A plug-in's application window in a process of its own, as it is in real use: this program
// started again with `--window CLASS`, which opens a window of that class and pumps its messages
// until the window is closed.

#include <windows.h>

#include <string>

namespace cost_bench {

inline constexpr const char* WindowOption = "--window";

// The child's side: returns its exit code once the window is closed.
int RunApplicationWindow(const char* windowClass);

class ApplicationWindow {
 public:
  ApplicationWindow() = default;
  // Closes the window and waits for its process to end.
  ~ApplicationWindow();
  ApplicationWindow(const ApplicationWindow&) = delete;
  ApplicationWindow& operator=(const ApplicationWindow&) = delete;

  // Starts the process and waits until its window can be found. False, with `error`, when a
  // window of the class is open already or the new one does not come.
  bool Open(const char* windowClass, std::string& error);

 private:
  PROCESS_INFORMATION process_{};
  std::string class_;
};

}  // namespace cost_bench
