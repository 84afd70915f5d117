// What a plug-in posts or sends to windows, judged as a seasoned Windows developer would: a
// private number sent to every window, an address in its own memory sent to another process,
// and a call that waits on an application that has stopped answering, holding up the host.

#include <algorithm>
#include <string>
#include <vector>

#include "tools/hostkit/words/message_text.h"
#include "tools/plughost/checks/plugin_checks.h"
#include "tools/strings/join.h"

namespace plughost {
namespace {

// How long plughost's windows stop answering in the round that plays a hung application: long
// next to any answer, short of the time limit, so that a call that waits for them returns.
constexpr DWORD LongestUnansweredMs = 2000;

DWORD UnansweredMs(std::uint32_t timeoutMs) {
  return std::min<DWORD>(LongestUnansweredMs, timeoutMs / 2);
}

// The send of `call` that waited for a window of plughost's while it did not answer, with no
// limit of its own short of the host's, in words; nothing when none did.
std::optional<std::string> WaitedSend(const std::vector<hostkit::SentMessage>& messages,
                                      DWORD unansweredMs, std::uint32_t timeoutMs,
                                      const PluginSession& plugin) {
  for (const hostkit::SentMessage& message : messages) {
    if (message.windowProcessId != GetCurrentProcessId()) continue;
    const bool unlimited = hostkit::WaitsWithoutLimit(message.sender);
    const bool tooLong = !unlimited && message.timeoutMs >= timeoutMs;
    if ((!unlimited && !tooLong) || message.waitedMs < unansweredMs / 2) continue;
    std::string text = "waited " + std::to_string(message.waitedMs) + " ms in " +
                       std::string(hostkit::SenderName(message.sender)) + " (" +
                       plugin.MessageText(message) + ")";
    if (tooLong) text += ", whose time-out of " + std::to_string(message.timeoutMs) + " ms";
    return text;
  }
  return std::nullopt;
}

constexpr const char* Instead =
    ": an application that stops answering holds up the host's key handling for every plug-in; "
    "post the message (PostMessage), or send it with a short time-out (SendMessageTimeout with "
    "SMTO_ABORTIFHUNG)";

// plughost's windows stop answering while it lives, as a hung application's, whatever is
// thrown meanwhile.
class Unanswered {
 public:
  Unanswered(PluginSession& plugin, DWORD ms) : plugin_(plugin) { plugin_.SetUnansweredMs(ms); }
  ~Unanswered() { plugin_.SetUnansweredMs(0); }
  Unanswered(const Unanswered&) = delete;
  Unanswered& operator=(const Unanswered&) = delete;

 private:
  PluginSession& plugin_;
};

// What `call` (a request of one export call, made by `make`) waited for when plughost's windows
// did not answer, from a fresh load with the targets open; nothing when it did not wait.
template <typename Make>
std::optional<std::string> WaitedWhenUnanswered(CheckContext& context, DWORD unansweredMs,
                                                const Make& make) {
  PluginSession& plugin = context.plugin();
  context.FreshLoad();
  const TargetStandIns target = context.OpenTargetStandIn();
  {
    const Unanswered unanswered(plugin, unansweredMs);
    make();
  }
  return WaitedSend(plugin.MessagesOfLastCall(), unansweredMs, context.options().timeoutMs, plugin);
}

// Each call that sent with a waiting function, made again from a fresh load with plughost's
// windows not answering for a while; and AreYouInFocus, which the host asks before every event,
// where it sends so. A FAIL for the first that waited for them, and false.
bool PlayHungApplication(CheckContext& context, std::size_t& tried) {
  const DWORD unansweredMs = UnansweredMs(context.options().timeoutMs);
  PluginSession& plugin = context.plugin();
  const auto fail = [&](const std::string& call, const std::string& waited) {
    context.Fail(call + " " + waited + ", while the window did not answer for " +
                 std::to_string(unansweredMs) + " ms" + Instead);
    return false;
  };
  // What the budget left unplayed is said, so that the PASS speaks for what was played.
  const auto cut = [&](const std::string& left) {
    context.Note("cut by the budget after " + std::to_string(tried) +
                 " calls made again with its windows not answering, before " + left +
                 "; --budget widens it");
    return true;
  };
  try {
    std::size_t unplayed = 0;
    for (const HandleKeyCall& call : context.messages.waitingCalls()) {
      if (context.LostAWorker(call)) continue;
      if (context.OutOfTime()) {
        ++unplayed;
        continue;
      }
      ++tried;
      try {
        const auto waited =
            WaitedWhenUnanswered(context, unansweredMs, [&] { plugin.HandleKeys({call}); });
        if (waited) return fail(Describe(call), *waited);
        // The host's release of the button, so that nothing is left held.
        plugin.HandleKeys({{call.first, call.keyCode, call.keyState & 0xFFFF0000}});
        PluginSession::Injected ignored;
        plugin.Collect(ignored);
      } catch (const PluginLost&) {
        context.lostIn.push_back(call);
        throw;
      }
    }
    if (unplayed > 0) return cut(std::to_string(unplayed) + " more that send and wait");
    if (context.OutOfTime()) return cut("AreYouInFocus");
    context.FreshLoad();
    const TargetStandIns target = context.OpenTargetStandIn();
    if (!SendsAndWaits(plugin.dll().AreYouInFocus().messages.senders)) return true;
    ++tried;
    const auto waited =
        WaitedWhenUnanswered(context, unansweredMs, [&] { plugin.dll().AreYouInFocus(); });
    if (waited) return fail("AreYouInFocus()", *waited);
  } catch (const PluginLost& lost) {
    context.Fail(std::string(lost.what()) + ", with its windows not answering" + Instead);
    return false;
  }
  return true;
}

// The calls the sweeps made, with what the budget cut of them.
std::string Swept(const CheckContext& context) {
  const std::string made = std::to_string(context.sweepCallsMade) + " calls";
  if (context.sweepCallsMade >= context.sweepCallsPlanned) return "the sweeps' " + made;
  return "the " + made + " the budget let the sweeps make (of " +
         std::to_string(context.sweepCallsPlanned) + ")";
}

}  // namespace

void CheckWindowMessages(CheckContext& context) {
  context.HandledWithTarget();
  const MessageRecord& record = context.messages;
  if (context.sweepCallsMade == 0) {
    return context.Skip("cut by the budget before the sweeps made a call; --budget widens it");
  }
  if (record.callsThatSent() == 0) {
    context.Pass("it posts or sends no window messages in " + Swept(context));
    return;
  }
  bool failed = false;
  if (const auto& broadcast = record.privateBroadcast()) {
    failed = true;
    context.Fail(*broadcast +
                 ": a private message number reaches every program's windows, each of which "
                 "reads it as its own; register the message (RegisterWindowMessage), or post it "
                 "to the application's window");
  }
  if (const auto& pointer = record.pointerSent()) {
    failed = true;
    context.Fail(*pointer);
  }
  std::size_t tried = 0;
  if (!PlayHungApplication(context, tried) || failed) return;
  std::vector<std::string> examples;
  for (const PluginReport::SentMessage& example : record.examples()) {
    if (examples.size() == 3) break;
    examples.push_back(example.call + " " + example.message);
  }
  std::string text = std::to_string(record.callsThatSent()) + " of " + Swept(context) +
                     " posted or sent window messages (" + strings::Join(examples) +
                     (record.examples().size() > 3 ? ", ..." : "") +
                     "): none of a private number to every window, no address in its own memory";
  if (tried > 0) {
    text += "; " + std::to_string(tried) + " that send made again with its windows not answering " +
            "for " + std::to_string(UnansweredMs(context.options().timeoutMs)) +
            " ms: none waited for them";
  }
  context.Pass(text);
}

}  // namespace plughost
