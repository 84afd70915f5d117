/*
 * Words for what a plug-in left in the process, found after its calls or its unload. LeftoverText
 * builds the location suffix with ModulePlace, asks Account for the sentence body by kind, and
 * puts the cause, or "the plug-in", in front. UnseenText reports registrations that plughost's
 * full record missed, naming their kinds through Noun. RunsPluginCode and IsOwnerChange sort kinds
 * by their position in LeftoverKind, so both depend on that enum's order.
 */
#include "tools/hostkit/words/leftover_text.h"

#include "tools/hostkit/words/module_place.h"

namespace hostkit {
namespace {

// What it is, after who made it: "started a thread (X.dll+0x10) still running ...".
std::string Account(const Leftover& leftover, const std::string& at) {
  // at is either empty or " (place)" with its leading space, so each sentence below reads
  // correctly with or without it.
  std::string detail = leftover.detail;
  // Two shared endings: unloaded is for things that keep running, and notUndone is for
  // registrations that stayed in place.
  const std::string unloaded = " after the DLL was unloaded";
  const std::string notUndone = ", not removed when the DLL was unloaded";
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
    // This sentence begins with "the DLL" because LeftoverText returns it without a subject in
    // front.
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
    // Children and properties share one wording; detail supplies the whole noun phrase.
    case LeftoverKind::OwnerChildren:
    case LeftoverKind::OwnerProperties:
      return "left " + detail + " on the owner window the host gave it";
    case LeftoverKind::OwnerTitle:
      return "changed the title of the owner window the host gave it to " + detail;
    // None, and any value outside the enum, fall out of the switch and return detail unchanged.
    case LeftoverKind::None:
      break;
  }
  return detail;
}

// Short names used in UnseenText's list. Kinds without a case return nullptr, and UnseenText
// leaves them out.
const char* Noun(LeftoverKind kind) {
  switch (kind) {
    case LeftoverKind::Thread:
      return "thread";
    case LeftoverKind::WindowsHook:
      return "windows hook";
    case LeftoverKind::WinEventHook:
      return "WinEvent hook";
    case LeftoverKind::Timer:
      return "timer";
    case LeftoverKind::Window:
      return "window";
    case LeftoverKind::WindowClass:
      return "window class";
    case LeftoverKind::VectoredHandler:
      return "vectored exception handler";
    case LeftoverKind::TimerQueueTimer:
      return "timer-queue timer";
    case LeftoverKind::WaitCallback:
      return "wait callback";
    case LeftoverKind::FlsCallback:
      return "fiber-local callback";
    case LeftoverKind::ConsoleHandler:
      return "console control handler";
    default:
      return nullptr;
  }
}

}  // namespace

// Walks bit positions 0 to LeftoverKindCount-1, so names appear in enum order, whatever their
// counts; bits at or above LeftoverKindCount are ignored. If no set bit has a noun, the
// parenthesis is dropped.
std::string UnseenText(std::uint32_t count, std::uint32_t kinds) {
  std::string listed;
  for (std::uint32_t kind = 0; kind < LeftoverKindCount; ++kind) {
    const char* noun =
        (kinds & (1u << kind)) != 0 ? Noun(static_cast<LeftoverKind>(kind)) : nullptr;
    if (noun == nullptr) continue;
    listed += (listed.empty() ? "" : ", ") + std::string(noun);
  }
  return "plughost's record of what it registers was full, so " + std::to_string(count) +
         " of its registrations" + (listed.empty() ? "" : " (" + listed + ")") +
         " went unseen: whether they are left after the unload is not known";
}

// Relies on Thread through ConsoleHandler being contiguous in the enum, so any kind added inside
// that range counts as one that runs plug-in code.
bool RunsPluginCode(LeftoverKind kind) {
  return kind >= LeftoverKind::Thread && kind <= LeftoverKind::ConsoleHandler;
}

// Every kind from OwnerDestroyed to the end of the enum counts, so a new kind appended after it is
// treated as an owner change.
bool IsOwnerChange(LeftoverKind kind) {
  return kind >= LeftoverKind::OwnerDestroyed;
}

std::string LeftoverText(const Leftover& leftover, const std::string& module,
                         const std::string& cause) {
  // hasAddress must be exactly 1; any other value leaves the place out.
  const std::string at =
      leftover.hasAddress == 1 ? " (" + ModulePlace(module, leftover.offset) + ")" : std::string();
  const auto kind = static_cast<LeftoverKind>(leftover.kind);
  std::string account = Account(leftover, at);
  // StillLoaded gets no subject, since its sentence already names the DLL.
  if (kind == LeftoverKind::StillLoaded) return account;
  // With no known cause, the subject is "the plug-in".
  if (!cause.empty()) return cause + " " + account;
  return "the plug-in " + account;
}

}  // namespace hostkit
