/*
 * Installs an unhandled-exception filter that, when plughost itself faults, writes one line with
 * the exception code and the described code address to stderr and ends the process with
 * OwnFailure. ReportOwnFaults also turns off the system's fault dialog, and only faults after it
 * is called are caught this way.
 */
#include "tools/plughost/own_fault.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "tools/hostkit/worker/code_location.h"
#include "tools/plughost/command_line.h"

namespace plughost {
namespace {

constexpr std::size_t PlaceSize = 96;
constexpr std::size_t LineSize = 256;

// As little as possible here, and nothing that allocates: the heap or the stack may be the
// damage.
LONG WINAPI OnOwnFault(EXCEPTION_POINTERS* pointers) {
  static LONG reported = 0;
  // Only the first faulting thread reports; any later one sleeps forever, so the line is written
  // once before TerminateProcess ends every thread.
  if (InterlockedExchange(&reported, 1) != 0) {
    for (;;) Sleep(INFINITE);
  }
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  char place[PlaceSize];
  hostkit::DescribeCodeAddress(record.ExceptionAddress, place, sizeof place);
  char line[LineSize];
  const int length = std::snprintf(line, sizeof line,
                                   "plughost: plughost's own failure, not the plug-in's: exception "
                                   "0x%08lX at %s\n",
                                   static_cast<unsigned long>(record.ExceptionCode), place);
  DWORD written = 0;
  if (length > 0) {
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(std::strlen(line)), &written,
              nullptr);
  }
  TerminateProcess(GetCurrentProcess(), OwnFailure);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void ReportOwnFaults() {
  SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&OnOwnFault);
}

}  // namespace plughost
