/*
 * Checks and words the report in which a worker lists what a plug-in left behind. ReadLeftovers
 * validates the shared LeftoverReport: its count, module text, and each finding's kind, flags,
 * cause and detail. It stops at the first bad field with a reading that holds only the complaint.
 * LeftoverText turns each accepted finding into a sentence, with its place in the module and, if
 * given, the call that caused it. RunsPluginCode and IsOwnerChange classify kinds by their
 * position in LeftoverKind, so they depend on the enum's order.
 */
#include "tools/hostkit/leftover_report.h"

#include <cstdio>
#include <cstring>

#include "tools/strings/hex.h"

namespace hostkit {
namespace {

// memchr searches only within the buffer, so a text from the other process is known to end inside
// it before it is used as a C string.
bool Terminated(const char* text, std::size_t size) {
  return std::memchr(text, '\0', size) != nullptr;
}

// What it is, after who made it: "started a thread (X.dll+0x10) still running ...".
std::string Account(const Leftover& leftover, const std::string& at) {
  std::string detail = leftover.detail;
  const std::string unloaded = " after the DLL was unloaded";
  const std::string notUndone = ", not removed when the DLL was unloaded";
  // `at` is empty or a place such as " (X.dll+0x20)"; a Timer with that place reads "set a timer
  // (X.dll+0x20) still running after the DLL was unloaded".
  switch (static_cast<LeftoverKind>(leftover.kind)) {
    case LeftoverKind::Thread:
      return "started a thread" + at + " still running" + unloaded;
    case LeftoverKind::WindowsHook:
      return "installed a " + detail + " hook" + at + notUndone;
    case LeftoverKind::WinEventHook:
      return "set a WinEvent hook" + at + notUndone;
    case LeftoverKind::Timer:
      return "set a timer" + at + " still running" + unloaded;
    case LeftoverKind::Window:
      return "created a window of class " + detail + at + " still there" + unloaded;
    case LeftoverKind::OwnerSubclassed:
      return "subclassed plughost's owner window" + at + ", still so" + unloaded;
    case LeftoverKind::WindowClass:
      return "registered the window class " + detail + at + ", not unregistered when the DLL " +
             "was unloaded";
    case LeftoverKind::VectoredHandler:
      return "added a vectored exception handler" + at + notUndone;
    case LeftoverKind::ExceptionFilter:
      return "set the unhandled-exception filter" + at + ", still set" + unloaded;
    case LeftoverKind::TimerQueueTimer:
      return "created a timer-queue timer" + at + ", not deleted when the DLL was unloaded";
    case LeftoverKind::WaitCallback:
      return "registered a wait callback" + at + ", not unregistered when the DLL was unloaded";
    case LeftoverKind::FlsCallback:
      return "allocated a fiber-local slot with a callback" + at +
             ", not freed when the DLL was unloaded";
    case LeftoverKind::ConsoleHandler:
      return "added a console control handler" + at + notUndone;
    // The detail is added in parentheses only when there is one; LeftoverText returns this
    // sentence without a subject before it.
    case LeftoverKind::StillLoaded:
      return "the DLL is still loaded after the host's FreeLibrary: it keeps itself loaded" +
             (detail.empty() ? "" : " (" + detail + ")");
    case LeftoverKind::CurrentDirectory:
      return "changed the current directory, " + detail + ", and did not restore it";
    case LeftoverKind::Environment:
      return "changed the environment, " + detail + ", and did not restore it";
    case LeftoverKind::ErrorMode:
      return "changed the process's error mode, " + detail + ", and did not restore it";
    case LeftoverKind::FilterChanged:
      return "replaced the unhandled-exception filter, " + detail + ", and did not restore it";
    case LeftoverKind::PriorityClass:
      return "changed the process's priority class, " + detail + ", and did not restore it";
    case LeftoverKind::DllDirectory:
      return "changed the DLL search directory (SetDllDirectory), " + detail +
             ", and did not restore it";
    case LeftoverKind::ThreadPriority:
      return "changed the priority of the host's thread, " + detail + ", and did not restore it";
    case LeftoverKind::ThreadLocale:
      return "changed the locale of the host's thread, " + detail + ", and did not restore it";
    case LeftoverKind::OwnerDestroyed:
      return "destroyed the owner window the host gave it";
    case LeftoverKind::OwnerDisabled:
      return "left the owner window the host gave it disabled after it returned";
    case LeftoverKind::OwnerSubclassedByCall:
      return "subclassed the owner window the host gave it" + at + " and left it so";
    // Both kinds share one wording, and the detail says what was left.
    case LeftoverKind::OwnerChildren:
    case LeftoverKind::OwnerProperties:
      return "left " + detail + " on the owner window the host gave it";
    case LeftoverKind::OwnerTitle:
      return "changed the title of the owner window the host gave it to " + detail;
    // None, and any value outside the enum, fall through to the bare detail.
    case LeftoverKind::None:
      break;
  }
  return detail;
}

}  // namespace

// True for every kind declared from Thread through ConsoleHandler, so a kind added between them is
// included too.
bool RunsPluginCode(LeftoverKind kind) {
  return kind >= LeftoverKind::Thread && kind <= LeftoverKind::ConsoleHandler;
}

// True for OwnerDestroyed and for every kind declared after it.
bool IsOwnerChange(LeftoverKind kind) {
  return kind >= LeftoverKind::OwnerDestroyed;
}

LeftoverReading ReadLeftovers(const LeftoverReport& shared, std::uint32_t exportCount) {
  LeftoverReading reading;
  // A fresh reading is built for a complaint, so no findings already checked go out with it.
  const auto wrong = [&](std::string text) {
    LeftoverReading bad;
    bad.wrong = std::move(text);
    return bad;
  };
  // The count is checked before the loop, so indexing items stays inside the array.
  if (shared.count > LeftoverCapacity) {
    return wrong("the report of what the plug-in left counts " + std::to_string(shared.count) +
                 " findings");
  }
  if (!Terminated(shared.module, sizeof shared.module)) {
    return wrong("the report of what the plug-in left names a module with no end");
  }
  for (std::uint32_t i = 0; i < shared.count; ++i) {
    const Leftover& item = shared.items[i];
    // Kind 0, and any kind at or past LeftoverKindCount, is refused.
    if (item.kind == 0 || item.kind >= LeftoverKindCount) {
      return wrong("a finding of what the plug-in left is of kind " + std::to_string(item.kind) +
                   ", which the worker has not");
    }
    // Each flag must be 0 or 1; the complaint shows both flags ORed together, as 8 hex digits.
    if (item.hasAddress > 1 || item.hasCause > 1) {
      return wrong("a finding of what the plug-in left has a flag of " +
                   strings::Hex(item.hasAddress | item.hasCause, 8));
    }
    // The cause is checked only when it is flagged: its function must index one of exportCount
    // exports, and it may have at most LeftoverCauseArguments arguments.
    if (item.hasCause == 1 &&
        (item.causeFunction >= exportCount || item.causeCount > LeftoverCauseArguments)) {
      return wrong("a finding of what the plug-in left names a call of nothing");
    }
    if (!Terminated(item.detail, sizeof item.detail)) {
      return wrong("a finding of what the plug-in left has a text with no end");
    }
    reading.items.push_back(item);
  }
  // The dropped count is copied as it stands, without any check.
  reading.dropped = shared.dropped;
  reading.module = shared.module;
  return reading;
}

std::string LeftoverText(const Leftover& leftover, const std::string& module,
                         const std::string& cause) {
  // As the worker names a crash's place: "X.dll+0x155e".
  char offset[16];
  // Sixteen bytes hold "+0x" and up to 8 hex digits of a 32-bit offset, giving for example
  // "+0x155e".
  std::snprintf(offset, sizeof offset, "+0x%x", static_cast<unsigned>(leftover.offset));
  const std::string at = leftover.hasAddress == 1 ? " (" + module + offset + ")" : std::string();
  const auto kind = static_cast<LeftoverKind>(leftover.kind);
  std::string account = Account(leftover, at);
  // The StillLoaded sentence already names "the DLL" as its subject.
  if (kind == LeftoverKind::StillLoaded) return account;
  // The cause, if given, names the call that did it; otherwise the subject is "the plug-in".
  if (!cause.empty()) return cause + " " + account;
  return "the plug-in " + account;
}

}  // namespace hostkit
