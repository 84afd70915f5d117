#include "tools/hostkit/worker/message_hooks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tools/hostkit/words/message_text.h"
#include "tools/hostkit/worker/call_cause.h"
#include "tools/hostkit/worker/call_message_tally.h"
#include "tools/hostkit/worker/held_back.h"
#include "tools/hostkit/worker/import_log_writer.h"
#include "tools/hostkit/worker/last_error_kept.h"
#include "tools/hostkit/worker/module_range.h"
#include "tools/hostkit/worker/safe_text.h"
#include "tools/hostkit/worker/send_attribution.h"
#include "tools/hostkit/worker/served_messages.h"

namespace hostkit {
namespace {

// Null while nothing is recorded; set after `pluginRange`.
ImportLog* volatile messageLog = nullptr;
ModuleRange pluginRange;

constexpr std::uint32_t SmallestPointer = 0x10000;  // below it, no memory is ever mapped

// The process a thread belongs to, 0 where it cannot be told (no such thread).
DWORD ProcessOfThread(DWORD threadId) {
  HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, threadId);
  if (thread == nullptr) return 0;
  const DWORD process = GetProcessIdOfThread(thread);
  CloseHandle(thread);
  return process;
}

std::uint32_t Word(std::uintptr_t value) {
  return static_cast<std::uint32_t>(value);
}

template <typename Handle>
std::uint32_t HandleWord(Handle handle) {
  return Word(reinterpret_cast<std::uintptr_t>(handle));
}

// The stack is one allocation, from its reserved end to its base: a region of it has the same
// allocation base as this function's own frame. Only its live part counts, from this frame up:
// what lies below is no frame of the caller's.
bool OnThisThreadsStack(const void* address, const MEMORY_BASIC_INFORMATION& region) {
  const int local = 0;
  MEMORY_BASIC_INFORMATION stack{};
  return VirtualQuery(&local, &stack, sizeof stack) != 0 &&
         stack.AllocationBase == region.AllocationBase &&
         reinterpret_cast<std::uintptr_t>(address) > reinterpret_cast<std::uintptr_t>(&local);
}

// Where a private message's argument leads in this process. The system marshals or refuses the
// pointers of its own messages; a private message's reach the receiver as bare numbers.
PointerPlace PlaceOf(std::uint32_t value) {
  if (value < SmallestPointer) return PointerPlace::None;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): an argument that may be a pointer, only asked about.
  const auto* address = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(value));
  // A window handle, or the DLL's own instance handle, passed as a number: no pointer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the same value asked about as a window.
  if (IsWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value))) ||
      reinterpret_cast<std::uintptr_t>(address) == pluginRange.base) {
    return PointerPlace::None;
  }
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(address, &region, sizeof region) == 0 || region.State != MEM_COMMIT) {
    return PointerPlace::None;
  }
  if (pluginRange.Contains(address)) return PointerPlace::PluginImage;
  if (OnThisThreadsStack(address, region)) return PointerPlace::Stack;
  return PointerPlace::OtherMemory;
}

// The COPYDATASTRUCT at `lParam` and the start of its data, as far as they can be read.
void ReadCarried(LPARAM lParam, SentMessage& sent) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_COPYDATA's lParam is the structure's address.
  const auto* carried = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (carried == nullptr) return;
  sent.carried = static_cast<std::uint32_t>(CarriedData::Unreadable);
  if (ReadableBytes(carried, sizeof *carried) < sizeof *carried) return;
  const COPYDATASTRUCT copy = *carried;
  sent.dataTag = Word(copy.dwData);
  sent.dataSize = copy.cbData;
  const std::size_t wanted = std::min<std::size_t>(copy.cbData, MessageDataBytes);
  if (wanted != 0) {
    if (copy.lpData == nullptr || ReadableBytes(copy.lpData, wanted) < wanted) return;
    std::memcpy(sent.data, copy.lpData, wanted);
  }
  sent.carried = static_cast<std::uint32_t>(CarriedData::Read);
}

// One call of a message function: what is known of it before it is made, completed and kept as
// it returns. Nothing while no log is set.
class MessageRecord {
 public:
  MessageRecord(MessageSender sender, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
      : log_(messageLog) {
    const LastErrorKept kept;
    sent_.sender = static_cast<std::uint32_t>(sender);
    sent_.window = HandleWord(window);
    sent_.message = message;
    sent_.wParam = Word(wParam);
    sent_.lParam = Word(lParam);
    // Before the call, which may destroy the window (WM_CLOSE); whether it is held back needs it,
    // recorded or not.
    if (!IsEveryWindow(sent_.window)) {
      DWORD processId = 0;
      sent_.windowThreadId = GetWindowThreadProcessId(window, &processId);
      sent_.windowProcessId = sent_.windowThreadId != 0 ? processId : 0;
    }
    if (log_ == nullptr) return;
    if (IsRegisteredMessage(message)) {
      // Registered messages and clipboard formats share one atom table.
      GetClipboardFormatNameA(message, sent_.registeredName, MessageNameSize);
      sent_.registeredName[MessageNameSize - 1] = '\0';
    }
    if (message >= WM_USER) {
      sent_.wParamPlace = static_cast<std::uint32_t>(PlaceOf(sent_.wParam));
      sent_.lParamPlace = static_cast<std::uint32_t>(PlaceOf(sent_.lParam));
    }
    if (message == WM_COPYDATA) ReadCarried(lParam, sent_);
    Attribute(*log_, sent_);
    sent_.sentAt = GetTickCount();
  }

  // To a thread's queue, not a window's.
  void ToThread(DWORD threadId) {
    sent_.window = threadId;
    sent_.windowThreadId = threadId;
    sent_.windowProcessId = ProcessOfThread(threadId);
  }

  void Limit(UINT flags, UINT timeoutMs) {
    sent_.timeoutFlags = flags;
    sent_.timeoutMs = timeoutMs;
  }

  // Not to be passed on, and counted: to a window or thread outside this process and the
  // supervisor's, or to every window, while messages are held back; recorded or not, as a thread
  // of an unloaded plug-in's drives nothing either.
  [[nodiscard]] bool HeldBack() const {
    const DWORD supervisor = HeldBackFor();
    if (supervisor == 0) return false;
    const DWORD owner = sent_.windowProcessId;
    const bool held = IsEveryWindow(sent_.window) ||
                      (owner != 0 && owner != supervisor && owner != GetCurrentProcessId());
    if (held) CountHeldBackMessage();
    return held;
  }

  // SendMessage tells no failure: it reached its receiver when the window was there.
  [[nodiscard]] bool Delivered() const {
    return IsEveryWindow(sent_.window) || sent_.windowThreadId != 0;
  }

  void Finish(bool succeeded) {
    if (log_ == nullptr) return;
    const LastErrorKept kept;
    sent_.waitedMs = GetTickCount() - sent_.sentAt;
    sent_.succeeded = succeeded ? 1 : 0;
    RecordSentMessage(*log_, sent_);
    // The call's own tally, beside its probe: a sweep sends more than the log's ring keeps. Only
    // what leaves this process: a message to no window, or to one of its own, does nothing to its
    // application.
    const bool leaves =
        IsEveryWindow(sent_.window) ||
        (sent_.windowProcessId != 0 && sent_.windowProcessId != GetCurrentProcessId());
    if (leaves && OnCallingThread()) TallyCallMessage(sent_);
  }

 private:
  ImportLog* log_;
  SentMessage sent_{};
};

// The address the plug-in's import table held for each function.
template <MessageSender Sender>
void* original = nullptr;

template <MessageSender Sender, typename Function>
Function Original() {
  return reinterpret_cast<Function>(original<Sender>);
}

template <MessageSender Sender>
BOOL WINAPI PostHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MessageRecord record(Sender, window, message, wParam, lParam);
  if (record.HeldBack()) return record.Finish(true), TRUE;
  const BOOL posted = Original<Sender, decltype(&PostMessageA)>()(window, message, wParam, lParam);
  record.Finish(posted != FALSE);
  if (posted != FALSE) NotePosted(window, GetCurrentThreadId(), message);
  return posted;
}

template <MessageSender Sender>
LRESULT WINAPI SendHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MessageRecord record(Sender, window, message, wParam, lParam);
  if (record.HeldBack()) return record.Finish(true), 0;
  const LRESULT result =
      Original<Sender, decltype(&SendMessageA)>()(window, message, wParam, lParam);
  record.Finish(record.Delivered());
  return result;
}

template <MessageSender Sender>
LRESULT WINAPI SendTimeoutHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                               UINT timeoutMs, PDWORD_PTR result) {
  MessageRecord record(Sender, window, message, wParam, lParam);
  record.Limit(flags, timeoutMs);
  if (record.HeldBack()) {
    if (result != nullptr) *result = 0;
    return record.Finish(true), TRUE;
  }
  const LRESULT answered = Original<Sender, decltype(&SendMessageTimeoutA)>()(
      window, message, wParam, lParam, flags, timeoutMs, result);
  record.Finish(answered != 0);
  return answered;
}

template <MessageSender Sender>
BOOL WINAPI SendNotifyHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MessageRecord record(Sender, window, message, wParam, lParam);
  if (record.HeldBack()) return record.Finish(true), TRUE;
  const BOOL sent =
      Original<Sender, decltype(&SendNotifyMessageA)>()(window, message, wParam, lParam);
  record.Finish(sent != FALSE);
  return sent;
}

template <MessageSender Sender>
BOOL WINAPI SendCallbackHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             SENDASYNCPROC callback, ULONG_PTR data) {
  MessageRecord record(Sender, window, message, wParam, lParam);
  if (record.HeldBack()) return record.Finish(true), TRUE;
  const BOOL sent = Original<Sender, decltype(&SendMessageCallbackA)>()(window, message, wParam,
                                                                        lParam, callback, data);
  record.Finish(sent != FALSE);
  return sent;
}

template <MessageSender Sender>
BOOL WINAPI PostThreadHook(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  MessageRecord record(Sender, nullptr, message, wParam, lParam);
  record.ToThread(threadId);
  if (record.HeldBack()) return record.Finish(true), TRUE;
  const BOOL posted =
      Original<Sender, decltype(&PostThreadMessageA)>()(threadId, message, wParam, lParam);
  record.Finish(posted != FALSE);
  if (posted != FALSE) NotePosted(nullptr, threadId, message);
  return posted;
}

// Every top-level window (of the desktop, or more with BSM_ALLDESKTOPS) whatever the recipients
// asked for: a positive answer is a success. `More`: the Ex function's BSMINFO.
template <MessageSender Sender, typename Function, typename... More>
long WINAPI BroadcastSystemHook(DWORD flags, LPDWORD recipients, UINT message, WPARAM wParam,
                                LPARAM lParam, More... more) {
  MessageRecord record(Sender, HWND_BROADCAST, message, wParam, lParam);
  record.Limit(flags, 0);
  if (record.HeldBack()) return record.Finish(true), 1;
  const long answered =
      Original<Sender, Function>()(flags, recipients, message, wParam, lParam, more...);
  record.Finish(answered > 0);
  return answered;
}

template <MessageSender Sender, typename Hook>
ImportPatch Row(const char* function, Hook hook) {
  return {"user32.dll", function, reinterpret_cast<void*>(hook), &original<Sender>};
}

}  // namespace

void AddMessagePatches(std::vector<ImportPatch>& patches) {
  using enum MessageSender;
  const ImportPatch added[] = {
      Row<PostMessageA>("PostMessageA", &PostHook<PostMessageA>),
      Row<PostMessageW>("PostMessageW", &PostHook<PostMessageW>),
      Row<SendMessageA>("SendMessageA", &SendHook<SendMessageA>),
      Row<SendMessageW>("SendMessageW", &SendHook<SendMessageW>),
      Row<SendMessageTimeoutA>("SendMessageTimeoutA", &SendTimeoutHook<SendMessageTimeoutA>),
      Row<SendMessageTimeoutW>("SendMessageTimeoutW", &SendTimeoutHook<SendMessageTimeoutW>),
      Row<SendNotifyMessageA>("SendNotifyMessageA", &SendNotifyHook<SendNotifyMessageA>),
      Row<SendNotifyMessageW>("SendNotifyMessageW", &SendNotifyHook<SendNotifyMessageW>),
      Row<SendMessageCallbackA>("SendMessageCallbackA", &SendCallbackHook<SendMessageCallbackA>),
      Row<SendMessageCallbackW>("SendMessageCallbackW", &SendCallbackHook<SendMessageCallbackW>),
      Row<PostThreadMessageA>("PostThreadMessageA", &PostThreadHook<PostThreadMessageA>),
      Row<PostThreadMessageW>("PostThreadMessageW", &PostThreadHook<PostThreadMessageW>),
      Row<BroadcastSystemMessageA>(
          "BroadcastSystemMessageA",
          &BroadcastSystemHook<BroadcastSystemMessageA, decltype(&::BroadcastSystemMessageA)>),
      Row<BroadcastSystemMessageW>(
          "BroadcastSystemMessageW",
          &BroadcastSystemHook<BroadcastSystemMessageW, decltype(&::BroadcastSystemMessageW)>),
      Row<BroadcastSystemMessageExA>(
          "BroadcastSystemMessageExA",
          &BroadcastSystemHook<BroadcastSystemMessageExA, decltype(&::BroadcastSystemMessageExA),
                               PBSMINFO>),
      Row<BroadcastSystemMessageExW>(
          "BroadcastSystemMessageExW",
          &BroadcastSystemHook<BroadcastSystemMessageExW, decltype(&::BroadcastSystemMessageExW),
                               PBSMINFO>),
  };
  patches.insert(patches.end(), std::begin(added), std::end(added));
}

void RecordMessagesInto(ImportLog* log, HMODULE plugin) {
  InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&messageLog), nullptr);
  if (log == nullptr) return;
  pluginRange = RangeOf(plugin);
  InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&messageLog), log);
}

}  // namespace hostkit
