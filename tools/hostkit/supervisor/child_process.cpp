/*
 * Starts a child with inheritable standard handles and reads from a pipe only as much as it holds
 * at that moment.
 */
#include "tools/hostkit/supervisor/child_process.h"

namespace hostkit {

bool StartChild(std::string commandLine, HANDLE input, HANDLE output, HANDLE error, DWORD flags,
                PROCESS_INFORMATION& process) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  // commandLine is taken by value, because CreateProcessA may write into the buffer it is given.
  return CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup, &process) != 0;
}

void DrainPipe(HANDLE pipe, std::string& into) {
  DWORD available = 0;
  char buffer[4096];
  // The peek comes before each read, so ReadFile is called only when data is waiting and never
  // blocks.
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return;
    into.append(buffer, got);
  }
}

}  // namespace hostkit
