/*
 * Reads the inherited handles the supervisor wrote as decimal numbers, and starts a thread that
 * ends the worker with exit code 1 as soon as the supervisor process ends.
 */
#include "tools/hostkit/worker/supervisor_link.h"

#include <cstdlib>

namespace hostkit {
namespace {

DWORD WINAPI WaitForSupervisor(LPVOID supervisor) {
  WaitForSingleObject(supervisor, INFINITE);
  TerminateProcess(GetCurrentProcess(), 1);
  return 0;
}

}  // namespace

HANDLE HandleArgument(const std::string& text) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): inherited handles arrive as numbers.
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::strtoul(text.c_str(), nullptr, 10)));
}

void EndWithSupervisor(HANDLE supervisor) {
  // The thread's own handle is closed at once; the thread runs on without it.
  if (HANDLE watcher = CreateThread(nullptr, 0, &WaitForSupervisor, supervisor, 0, nullptr)) {
    CloseHandle(watcher);
  }
}

}  // namespace hostkit
