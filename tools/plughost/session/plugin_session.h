#pragma once

// A plug-in as one plughost command drives it: loaded and called only in a worker process that
// this one supervises, every key it injects seen by this process's keyboard hook, and every key
// it leaves down released, so that nothing the plug-in does can crash or hang plughost or leave
// a key held on the desktop.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/hostkit/channel/import_log.h"
#include "tools/hostkit/supervisor/guarded_exports.h"
#include "tools/hostkit/supervisor/keyboard_capture.h"
#include "tools/hostkit/supervisor/worker_process.h"
#include "tools/hostkit/words/exception_text.h"
#include "tools/hostkit/words/plugin_text.h"
#include "tools/keytrace/key_trace.h"
#include "tools/plughost/host/call_text.h"
#include "tools/plughost/host/target_window.h"
#include "tools/plughost/reports/call_times.h"

namespace plughost {

using hostkit::FileName;
using hostkit::GuardedResult;

// The plug-in's worker crashed, hung or ended: what() is the one-line account. The keys it left
// down have been released.
class PluginLost : public std::runtime_error {
 public:
  PluginLost(const std::string& account, std::vector<std::uint8_t> released,
             std::optional<HandleKeyCall> call = std::nullopt,
             std::optional<std::size_t> index = std::nullopt)
      : std::runtime_error(account), released(std::move(released)), call(call), index(index) {}
  std::vector<std::uint8_t> released;
  std::optional<HandleKeyCall> call;  // the HandleKey call in progress, if it was one
  // Its place among the calls asked for; for PlayFromFreshLoads, within its series, which is
  // `series`.
  std::optional<std::size_t> index;
  std::optional<std::size_t> series;
};

// The check's time budget is spent: `step` (a call, a load) was not made. Nothing of the
// plug-in's doing.
class BudgetSpent : public std::runtime_error {
 public:
  explicit BudgetSpent(const std::string& step) : std::runtime_error(step) {}
};

// A description of a programmable function longer than this has no end the host would find.
inline constexpr std::size_t DescriptionLimit = 4096;

// A quiet pause in which keys a plug-in sends late, from another thread, arrive before the next
// call: before a call is blamed for keys, between calls whose keys are compared, and before a
// session that plays the host unloads the plug-in.
inline constexpr DWORD SettleMs = 1000;

class PluginSession {
 public:
  // `path` is made full, so that the worker loads this very file and not one on its search path.
  PluginSession(const std::string& path, std::uint32_t timeoutMs,
                hostkit::KeyboardCapture::Delivery delivery);
  // Several plug-ins driven in turn, as the host drives them, share the one hook a process can
  // have: each call tags it with this session's worker, and each call's keys are collected
  // before another session makes one.
  PluginSession(const std::string& path, std::uint32_t timeoutMs,
                std::shared_ptr<hostkit::KeyboardCapture> capture);
  ~PluginSession();
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  // Every call below throws PluginLost when the worker is lost; the next Load starts another.

  // False, with `error`, when the hook is missing or the DLL cannot be loaded. Loads afresh in
  // the running worker, or in a new one when there is none.
  bool Load(std::string& error);
  // `quick`: only what the worker's hooks saw and the process's settings are looked at after it,
  // for a run of many unloads; the threads and windows of the process at the next full look.
  void Unload(bool quick = false);
  // Ends the worker, so that the next Load starts a fresh process; forgets its handled calls.
  void EndWorker();
  [[nodiscard]] const std::string& path() const { return path_; }
  // The worker's process, starting one if none runs: where the plug-in's windows appear.
  DWORD WorkerProcessId() { return Worker().processId(); }
  // The same, 0 when none runs.
  [[nodiscard]] DWORD WorkerProcessIdIfAny() const { return worker_ ? worker_->processId() : 0; }

  // The exports of the loaded plug-in, every call made by the worker.
  hostkit::GuardedExports dll();
  // HandleKey for each of `calls` in one go, up to the first that `stopAt` (StopAt bits) names.
  std::vector<GuardedResult> HandleKeys(const std::vector<HandleKeyCall>& calls,
                                        std::uint32_t stopAt = hostkit::worker::StopAt::Never);
  // Each series played from a fresh load of the DLL in the running worker, all in one request,
  // with the keys each call sent. Throws PluginLost, too, when a load fails. Fewer than asked
  // (the complete ones) when the deadline ended the request.
  struct Played {
    std::vector<GuardedResult> results;                 // one per call
    std::vector<std::vector<keytrace::KeyEvent>> keys;  // one per call
    // One per call: CallMessagesText, comparable (empty for none).
    std::vector<std::string> messages;
  };
  std::vector<Played> PlayFromFreshLoads(const std::vector<std::vector<HandleKeyCall>>& series);
  // From this time on (GetTickCount64) a run of many calls ends early, after the call in
  // progress: HandleKeys and PlayFromFreshLoads then return what was made. A single call is
  // always made. None: no end.
  void SetDeadline(std::optional<ULONGLONG> deadline) { deadline_ = deadline; }
  [[nodiscard]] std::optional<ULONGLONG> deadline() const { return deadline_; }
  // The end of the whole time budget (GetTickCount64), past every deadline: after it no call
  // and no load is started (they throw BudgetSpent), and a run with no deadline of its own ends
  // there. The call in progress keeps its own time limit. None: no end.
  void SetBudgetEnd(std::optional<ULONGLONG> end) { budgetEnd_ = end; }
  [[nodiscard]] std::optional<ULONGLONG> budgetEnd() const { return budgetEnd_; }
  [[nodiscard]] bool BudgetSpent() const { return budgetEnd_ && GetTickCount64() >= *budgetEnd_; }
  // The deadline, or the budget's end, has passed.
  [[nodiscard]] bool PastDeadline() const {
    return BudgetSpent() || (deadline_ && GetTickCount64() >= *deadline_);
  }

  // The host's enumeration of the programmable functions: EnumerateProgrammableFunction(0), (1),
  // ... up to the first null, at most `indexes` calls, each description read from the worker's
  // memory (at most `textBytes` bytes). It stops at the first call that breaks the convention
  // or returns a description that cannot be read whole, or reads on past `brokenAllowed` of
  // those, for the readable ones after them. Texts are kept up to a total of `keptBytes`, and
  // each one's digest: a long list of long descriptions costs little.
  struct Described {
    std::uint32_t pointer = 0;
    bool readable = false;  // something could be read there
    bool ended = false;     // a NUL came within the limit
    bool kept = false;      // `text` holds what was read
    std::string text;
    std::uint64_t digest = 0;  // of what was read
  };
  struct Enumeration {
    std::vector<Described> functions;  // every non-null answer, in order
    bool reachedNull = false;
    std::string breach;  // of the call that ended it
  };
  Enumeration EnumerateFunctions(std::uint32_t indexes, std::size_t textBytes,
                                 std::size_t keptBytes, std::uint32_t brokenAllowed = 0);

  // The windows the plug-in has looked for in this session, each once, in order, those its ended
  // or lost workers saw included; whether it asked for the foreground window.
  [[nodiscard]] std::vector<WindowLookup> WindowLookups() const;
  [[nodiscard]] bool AskedForForeground() const;
  // Lookups of other windows made once the worker's record of them was full: not seen.
  [[nodiscard]] std::int32_t LookupsNotKept() const;

  // What the plug-in left behind after its unloads (threads, hooks, timers, windows, changed
  // process state, ...), each once for the session, since this was last asked: every unload the
  // worker makes is followed by a look, EndWorker unloads before it ends the worker.
  std::vector<hostkit::LeftBehind> TakeLeftBehind();
  // Unloads the plug-in, its worker kept, and gives what it left behind: what a session that
  // plays the host (press, host) calls as it ends.
  std::vector<hostkit::LeftBehind> UnloadAndFindLeftovers();
  // Configure given plughost's stand-in for the host's window, made in the worker, and what it
  // did to that window (left it disabled, destroyed, subclassed, with children, properties or
  // another title).
  struct Configured {
    GuardedResult result;
    std::vector<hostkit::LeftBehind> ownerChanges;
  };
  Configured ConfigureWithOwner();
  // Why plughost's keyboard hook saw nothing: a keyboard hook of the plug-in's, installed in the
  // worker and holding up every key, where there is one; else the machine's.
  std::string NoHookAccount();

  // An exception raised while the plug-in was last loaded or unloaded; empty when none was.
  [[nodiscard]] std::string LoaderException() const;
  hostkit::ResourceSample SampleResources();
  // Whether the last call wrote through a pointer to a scratch buffer it was given
  // (hostkit::worker::ScratchBufferArgument).
  [[nodiscard]] bool ScratchWritten() const { return worker_ && worker_->ScratchWritten(); }
  // The plug-in has given the calling thread timers, windows or messages to serve.
  [[nodiscard]] bool Servable() const { return worker_ && worker_->Servable(); }
  // Some call of this session set a timer, made a window, posted to the calling thread or
  // started a thread: something that may act once its call has returned.
  [[nodiscard]] bool SetSomethingGoing() const { return setGoing_; }

  // A HandleKey call that returned non-zero, and when it did (GetTickCount(); for a call of a
  // run, when the run began).
  struct Returned {
    HandleKeyCall call;
    DWORD at;
  };
  // What the worker's log says of keys a thread of the plug-in sent after the call that started
  // it (or the first of its line) returned.
  struct StartedBy {
    LONG serial = 0;
    std::string call;                        // "HandleKey(0, 2, 1)"
    std::optional<HandleKeyCall> handleKey;  // when it was one
    std::optional<DWORD> msAfterReturn;  // of the first; none where the times are not believable
    // What of the call's: a thread it started, its timer, window or posted message, run as the
    // calling thread served its messages.
    hostkit::KeyOrigin by = hostkit::KeyOrigin::StartedThread;
  };
  // Keys that came while no call was running, or that the worker's log puts down to a thread an
  // earlier call started.
  struct LateKeys {
    std::vector<keytrace::KeyEvent> events;
    // From the log: all of `events` came from one such thread. None: keys the log does not
    // know, found late by the hook's timing.
    std::optional<StartedBy> startedBy;
    std::string lastCall;  // the call that had returned last before the first of them
    DWORD msAfterReturn = 0;
    DWORD arrivedAt = 0;  // GetTickCount() when the first came
    // They came while a call ran, yet that call did not send them again when made once more.
    bool duringOtherCall = false;
    // The handled calls that had returned before they came, most recent first: where to look
    // for their cause.
    std::vector<Returned> handledBefore;
    // Window messages a thread of the plug-in posted or sent after its call returned, or
    // between calls, and its other effects so, in words (MessageText, DescribeEffect); with
    // `startedBy` when the log knows whose they are.
    std::vector<std::string> messages;
  };
  struct Injected {
    std::vector<keytrace::KeyEvent> events;  // in order, since the last Collect, during calls
    // Pressed and not released, but for keys the log puts down to a thread of an earlier call:
    // released by Collect, as are those, all in `released`.
    std::vector<std::uint8_t> leftDown;
    std::vector<std::uint8_t> released;
    // Every one of `events` is, by the worker's log, its call's own: sent while it ran, by the
    // calling thread or one it started.
    bool allLogged = false;
    DWORD firstEventAt = 0;  // GetTickCount() when the first of `events` came
    // The HandleKey calls of the last request during which `events` came, each once, in order;
    // and for each event, the place in that request of the call it came in.
    std::vector<HandleKeyCall> during;
    std::vector<std::size_t> callIndex;
    // The window messages the calls of the last request posted or sent, from the calling thread
    // or threads they started while they ran, in words (MessageText), in order, then their other
    // effects (mouse input, the registry, files, programs started); and for each, the place in
    // that request of its call.
    std::vector<std::string> messages;
    std::vector<std::size_t> messageCallIndex;
    // The mouse buttons those calls pressed and let go, as keys (VK_LBUTTON, ...), in order:
    // held and left down as keys are, and in `leftDown` and `released` with them.
    std::vector<keytrace::KeyEvent> buttons;
    // They moved the mouse, its wheel or the cursor, or confined the cursor.
    bool mouseMoved = false;
    LateKeys late;
  };
  // False when the hook never caught up.
  bool Collect(Injected& injected);
  // The same, but the keys the plug-in holds stay down (nothing in `leftDown` or `released`): for
  // the events of a button before its release, as a plug-in may hold a key from a press to the
  // release. The next Collect releases what is still down.
  bool CollectHolding(Injected& injected);

  // `posted WM_APP+7 (37, 1) to "Studio Remote Port"`: what the message is, and the window it
  // went to as this desktop names it.
  [[nodiscard]] std::string MessageText(const hostkit::SentMessage& message) const;
  [[nodiscard]] std::string MessageText(const hostkit::MessageBrief& message) const;
  // The same without the arguments that lead into the plug-in's memory, which differ from one
  // load to the next: for telling whether two runs did the same.
  [[nodiscard]] std::string ComparableText(const hostkit::MessageBrief& message) const;
  // What one call sent, by its tally: its first message, and how many more; `comparable`, as
  // ComparableText gives it.
  [[nodiscard]] std::string CallMessagesText(const hostkit::CallMessages& messages,
                                             bool comparable = false) const;

  // The window messages the last call made sent from the calling thread, as the worker's log
  // keeps them (each with how long its function took).
  [[nodiscard]] std::vector<hostkit::SentMessage> MessagesOfLastCall() const;
  // For the first `ms` of each call from now on, plughost's windows do not answer, as an
  // application that has stopped responding; 0 (the default): they answer at once.
  void SetUnansweredMs(DWORD ms) {
    unansweredMs_ = ms;
    if (worker_) worker_->SetUnansweredMs(ms);
  }

  // From now on, for every worker: what the plug-in posts or sends reaches only plughost's own
  // windows (the stand-ins) and the worker's; messages to any other program's, and to every
  // window, are recorded and held back, as its keys are swallowed.
  void HoldBackMessages() {
    holdBackMessages_ = true;
    if (worker_) worker_->HoldBackMessages(true);
  }

  // What its workers held back in this session (HoldBackMessages): window messages, and each
  // hostkit::EffectKind's at its value.
  struct HeldBack {
    std::uint32_t messages = 0;
    std::uint32_t effects[hostkit::EffectKindEnd] = {};
  };
  [[nodiscard]] HeldBack heldBack() const;
  // Each of its registry and file writes and programs started, in words, by place, with the
  // first call that made it (empty where that is not known): as many as were seen, in the order
  // they came.
  struct EffectPlace {
    std::string words;
    std::string call;
  };
  [[nodiscard]] const std::vector<EffectPlace>& effectPlaces() const { return effectPlaces_; }
  // Writes and starts at other places than those, once they are as many as are kept.
  [[nodiscard]] std::uint32_t effectPlacesNotKept() const { return effectPlacesNotKept_; }

  // The plug-in's own time in every call this session made, in all its workers; but for calls
  // made while plughost's windows played a hung application, whose wait is plughost's doing.
  CallTimes& callTimes() { return callTimes_; }

  // Whether a call of the running worker was seen to start a thread: one that may still send
  // keys, for which a session that ends waits SettleMs.
  [[nodiscard]] bool StartedThreads() const { return !startingCalls_.empty(); }

  // The sessions sharing this one's hook: a key the hook saw that this plug-in's log does not
  // have, and one of theirs does, is theirs, taken in at their next Collect.
  void ShareHookWith(const std::vector<PluginSession*>& sessions);

  // The first keys that came while no call was running since the last time this was asked.
  std::optional<LateKeys> TakeLateKeys() { return std::exchange(firstLate_, std::nullopt); }
  // Some came since it was last asked.
  [[nodiscard]] bool SawLateKeys() const { return firstLate_.has_value(); }
  // Keys found late by other means: kept when they are the first, or added to the first when
  // the log puts both down to the same call's thread.
  void NoteLateKeys(const LateKeys& late);

 private:
  hostkit::WorkerProcess& Worker();
  // Gives up the lost worker: what it left is gathered, every key still down released, and
  // PluginLost thrown. `released`: keys already released that the account should name too.
  [[noreturn]] void Abandon(const hostkit::WorkerLost& lost,
                            std::vector<std::uint8_t> released = {});
  // What `request` returns; a worker lost on the way is abandoned.
  template <typename Request>
  auto AbandonIfLost(const Request& request) -> decltype(request()) {
    try {
      return request();
    } catch (const hostkit::WorkerLost& lost) {
      Abandon(lost);
    }
  }
  static hostkit::worker::Call ExportCall(std::size_t index,
                                          std::initializer_list<std::uint32_t> arguments);
  // The HandleKey call `call` is, if it is one.
  static std::optional<HandleKeyCall> AsHandleKey(const std::optional<hostkit::worker::Call>& call);
  // Syncs, takes in what was injected, and releases every key still down unless `holding`.
  bool CollectAndRelease(Injected& injected, DWORD syncTimeoutMs, bool holding = false);
  // Keys the calls left down that the plug-in's timers or windows, served meanwhile as the host's
  // thread serves them, let go within SettleMs: taken off `own` as the calls' own releases, and
  // said in `injected`'s late keys where it has none.
  void AwaitServedReleases(Injected& injected, keytrace::HeldKeys& own);
  // Where the worker's log puts each key the hook saw.
  struct Logged {
    bool known = false;
    LONG serial = 0;  // the call whose key it is, or whose thread sent it late
    bool late = false;
    std::optional<DWORD> msAfterReturn;
    bool elsewhere = false;  // another plug-in's, by its log: handed to its session
    // What of the call's sent it late: its thread, timer, window or posted message (a KeyOrigin).
    std::uint32_t origin = static_cast<std::uint32_t>(hostkit::KeyOrigin::StartedThread);
  };
  // The first `handed` of `keys` came from another session: the hook's tags on them are its.
  std::vector<Logged> FromLog(const std::vector<hostkit::CapturedKey>& keys, std::size_t handed);
  // Of `keys`, those this plug-in's log has and no key matched yet, kept for the next Collect.
  std::vector<bool> ClaimKeys(const std::vector<hostkit::CapturedKey>& keys);
  std::vector<PluginSession*> peers_;
  // A loss of its worker found while a peer collected keys: the account its next step gives.
  std::optional<hostkit::WorkerLost> keptLoss_;
  // The worker whose clock `clock` is, this session's or a peer's, is lost to its damage.
  void ClockDamagedIn(const hostkit::CallClock* clock);
  std::vector<hostkit::CapturedKey> handedOver_;
  [[nodiscard]] std::optional<StartedBy> StartedByOf(const Logged& logged) const;
  // A call that started a thread, by its serial: the thread may send keys long after it.
  [[nodiscard]] std::optional<hostkit::worker::Call> StartingCall(LONG serial) const;
  std::vector<GuardedResult> CallWorker(const std::vector<hostkit::worker::Call>& calls,
                                        std::uint32_t stopAt);

  const std::string path_;
  const std::uint32_t timeoutMs_;
  std::shared_ptr<hostkit::KeyboardCapture> capture_;
  const bool sharedCapture_;
  keytrace::HeldKeys held_;
  // `at`: when it returned, or, for a call of a run, when the run began.
  void NoteHandled(const HandleKeyCall& call, DWORD at);

  std::unique_ptr<hostkit::WorkerProcess> worker_;
  LONG nextSerial_ = 1;
  std::optional<LateKeys> firstLate_;
  std::optional<ULONGLONG> deadline_;
  std::optional<ULONGLONG> budgetEnd_;
  // Throws BudgetSpent, naming `step`, once the budget's end has passed.
  void RefuseAfterBudget(const std::string& step) const;
  // Makes `calls` in the worker, under the deadline when there are several.
  std::vector<GuardedResult> Run(const std::vector<hostkit::worker::Call>& calls,
                                 std::uint32_t stopAt);
  std::vector<Returned> recentlyHandled_;
  // The last calls the worker's log says started threads, latest last.
  std::deque<std::pair<LONG, hostkit::worker::Call>> startingCalls_;
  // The last key of the worker's log matched to one the hook saw, and the last message taken.
  std::int32_t logCursor_ = 0;
  std::int32_t messageCursor_ = 0;
  std::int32_t effectCursor_ = 0;
  std::int32_t placeCursor_ = 0;
  // The held-back counts of every worker, and of the running one as last read.
  HeldBack heldBackTotal_;
  HeldBack heldBackSeen_;
  std::vector<EffectPlace> effectPlaces_;
  bool setGoing_ = false;
  std::uint32_t effectPlacesNotKept_ = 0;
  // A message or effect that came late, or from no call, in words: the first one's cause and
  // time kept, and a few.
  struct LateOne {
    LONG serial;
    bool returned;  // its call had returned when it was sent
    std::uint32_t returnedAt;
    std::uint32_t sentAt;
    std::uint32_t origin;  // a KeyOrigin
  };
  void NoteLateOne(Injected& injected, const LateOne& one, std::string words);
  // The registry and file writes and program starts of the worker's log since the last time, by
  // place, and what it held back: after every request, while its calls are known by name.
  void NotePlaces();
  // The effects of the worker's log since the last time, into `injected`: in words with the
  // messages', and the mouse buttons they press and let go in `buttons`.
  void TakeEffects(Injected& injected);
  DWORD unansweredMs_ = 0;
  bool holdBackMessages_ = false;
  CallTimes callTimes_;
  // The messages of the worker's log since the last time, into `injected`.
  void TakeMessages(Injected& injected);
  // Left behind and not yet taken; and what was given already, by identity.
  std::vector<hostkit::LeftBehind> leftBehind_;
  std::vector<std::string> leftReported_;
  void GatherLeftBehind();
  // What the plug-in looked for in workers now gone: kept as each goes.
  std::vector<WindowLookup> keptLookups_;
  bool keptForeground_ = false;
  std::int32_t keptLookupsNotKept_ = 0;
  void KeepLookups();
  // A thread of the plug-in ran on into the unloaded DLL, and its crash ended the worker.
  void NoteThreadCrashedAfterUnload(const hostkit::WorkerLost& lost);
  // The worker was lost as it unloaded the plug-in and looked for what it left.
  void NoteLostWhileUnloading(const hostkit::WorkerLost& lost);
};

// "the low-level keyboard hook could not be installed ...": for every command that needs it.
extern const char* const NoHookMessage;

}  // namespace plughost
