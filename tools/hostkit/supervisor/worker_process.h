#pragma once

// The supervisor's side of a plug-in worker: a process of this very program started in worker
// mode, which alone loads the plug-in. Every request waits for the worker's reply, for its end,
// or for the time limit, whichever comes first: the limit runs on this process's clock, from
// the last time the worker was seen to go on. What the worker writes is checked before it is
// believed (worker_reply.h). The worker's output is kept, never shown, so no runtime's report
// reaches the user.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/hostkit/channel/worker_channel.h"
#include "tools/hostkit/supervisor/guarded_result.h"
#include "tools/hostkit/supervisor/import_log_reader.h"
#include "tools/hostkit/supervisor/left_behind.h"
#include "tools/hostkit/supervisor/worker_lost.h"
#include "tools/hostkit/supervisor/worker_reply.h"

namespace hostkit {

struct ResourceSample {
  DWORD handles;
  bool handlesCounted;
  ULONGLONG privateBytes;
};

class WorkerProcess {
 public:
  static constexpr DWORD NoLimit = INFINITE;

  // Starts the worker; throws WorkerLost when it cannot be started. Calls are numbered from
  // `firstSerial` on, so that numbers stay unique across the workers of one session.
  WorkerProcess(DWORD timeoutMs, LONG firstSerial);
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // False, with the reason, when the plug-in does not load.
  bool Load(const std::string& path, std::string& error);
  // The plug-in a reload call loads, where no Load named it.
  void SetPath(const std::string& path);
  // `quick`: the worker's look at what the plug-in left is the quick one (leftover_scan.h), for a
  // run of many unloads.
  void Unload(bool quick = false);

  // Makes the calls in order, up to the first that `stopAt` names, or the first after the
  // deadline has passed. One result per call made. Throws NotExported, after the calls before
  // it, at a call of an optional export the plug-in lacks: the worker refuses it.
  std::vector<GuardedResult> Calls(const std::vector<worker::Call>& calls,
                                   std::uint32_t stopAt = worker::StopAt::Never);
  ResourceSample Sample();
  // Whether a call of the last request wrote into a scratch buffer it was given.
  [[nodiscard]] bool ScratchWritten() const { return lastReply_.scratchWritten; }
  // The plug-in has given the calling thread timers, windows or messages to serve.
  [[nodiscard]] bool Servable() const { return lastReply_.servable; }

  // A time (plughost's own GetTickCount64()) after which Calls() makes no further call; the call
  // in progress then still has its own time limit. nullopt: none.
  void SetDeadline(std::optional<ULONGLONG> tick64) { deadline_ = tick64; }
  // For the first `ms` of each request from now on, this thread's windows (the stand-ins) do
  // not answer: as an application that has stopped responding. 0: they answer at once.
  void SetUnansweredMs(DWORD ms) { unansweredMs_ = ms; }
  // From the next request on, the plug-in's messages reach only this process's windows and the
  // worker's; the rest are recorded and held back.
  void HoldBackMessages(bool holdBack) { sent_->holdBackMessages = holdBack ? 1 : 0; }
  // The last Calls() ended early because the deadline passed.
  [[nodiscard]] bool CutShort() const { return cutShort_; }

  // The NUL-terminated text at `address` in the worker, read from outside it, so that no address
  // can fault: nothing when it cannot be read; `ended` false when no NUL comes within `limit`
  // bytes (`text` then holds those read).
  struct TextAt {
    std::string text;
    bool ended = false;
  };
  [[nodiscard]] std::optional<TextAt> ReadText(std::uint32_t address, std::size_t limit) const;

  // What the plug-in's intercepted imports showed, as of the last reply (or the worker's end by
  // a fault, which copies them out): read as untrusted. Keys from `afterSequence` on.
  [[nodiscard]] ImportLogReading Imports(std::int32_t afterSequence = 0,
                                         std::int32_t afterMessage = 0) const;
  // The effects alone of Imports, from `afterEffect` on.
  [[nodiscard]] ImportLogReading Effects(std::int32_t afterEffect) const;
  // What the worker held back since it started, as of the last reply: window messages, and
  // effects by their EffectKind.
  [[nodiscard]] std::uint32_t MessagesHeldBack() const { return lastReply_.messagesHeldBack; }
  [[nodiscard]] std::uint32_t EffectsHeldBack(std::uint32_t kind) const {
    return kind < EffectKindEnd ? lastReply_.effectsHeldBack[kind] : 0;
  }
  // A request of no calls, for a fresh copy of the import log: keys a thread of the plug-in sent
  // since the last reply.
  void RefreshImports();

  // What the plug-in left behind, found at the unloads (and in the owner windows of calls)
  // since this was last asked; taken, so each is given once.
  std::vector<LeftBehind> TakeLeftBehind() { return std::exchange(leftBehind_, {}); }
  // The keyboard hooks the plug-in had installed as of the last reply.
  [[nodiscard]] const std::vector<LeftBehind>& keyboardHooks() const { return keyboardHooks_; }
  // Whether the worker still runs: false once it was lost.
  [[nodiscard]] bool alive() const { return alive_; }
  // Whether the plug-in is loaded, as of the last reply.
  [[nodiscard]] bool loaded() const { return lastReply_.loaded; }
  // Why the last load, or the reload that ended the last run of calls, failed.
  [[nodiscard]] const std::string& loadError() const { return lastReply_.error; }

  // An exception raised while the plug-in was last loaded or unloaded, in words; empty when
  // none was.
  [[nodiscard]] std::string LoaderException() const;

  // Which call runs now and which returned last, as the worker writes it: for telling which call
  // a key came in. Read it with ReadClock: the plug-in can write there.
  [[nodiscard]] const CallClock* clock() const { return &channel_->live.clock; }
  // A key was seen while the clock failed its check: the worker is lost to the damage.
  [[noreturn]] void ClockDamaged() {
    Overwritten("the call clock did not match its check as a key came");
  }
  // GetTickCount() when the worker was started: no call of it returned before.
  [[nodiscard]] DWORD startedAt() const { return startedAt_; }
  [[nodiscard]] LONG nextSerial() const { return nextSerial_; }
  [[nodiscard]] DWORD processId() const { return GetProcessId(process_); }
  // A call of the last request, by its serial, and its place in the request; nothing for any
  // other.
  [[nodiscard]] std::optional<worker::Call> CallOf(LONG serial) const;
  [[nodiscard]] std::optional<std::size_t> IndexOf(LONG serial) const;
  // "HandleKey(0, 7, 1)" for a call of the last request; empty for any other serial.
  [[nodiscard]] std::string DescribeSerial(LONG serial) const;

 private:
  void Exchange(worker::Command command);
  void Send(worker::Command command);
  [[nodiscard]] worker::LiveState ReadLive();
  // `counted`: the performance counter's counts from the request's sending to its reply.
  void TakeReply(LONGLONG counted);
  // In worker_accounts.cpp: the accounts of a worker lost, each of which ends it if it still
  // runs and throws WorkerLost, and what they name the worker's doings by.
  [[noreturn]] void Ended();
  [[noreturn]] void Lose(const std::string& account, LONG serial = 0);
  [[noreturn]] void Overwritten(const std::string& wrong);
  void KeepImportsOfFault();
  [[nodiscard]] std::string InProgress(const worker::LiveState& live) const;
  [[nodiscard]] LONG KnownSerial() const;

  [[nodiscard]] bool DeadlinePassed() const;
  void DrainOutput();

  const DWORD timeoutMs_;
  std::uint64_t countsPerSecond_ = 1;
  const LONG firstSerial_;
  LONG nextSerial_;
  DWORD startedAt_ = 0;
  std::string path_;
  HANDLE mapping_ = nullptr;
  worker::Channel* channel_ = nullptr;
  HANDLE request_ = nullptr;
  HANDLE reply_ = nullptr;
  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
  std::string outputText_;
  bool alive_ = false;
  // The request as sent, and private copies of what the worker wrote: the plug-in cannot change
  // them while they are read.
  std::unique_ptr<worker::Request> sent_;
  std::unique_ptr<worker::Channel> snapshot_;
  worker::Reply lastReply_;
  // The import log as of the last reply, its digest checked; none before the first.
  std::unique_ptr<ImportLog> imports_;
  std::optional<worker::Fault> loaderException_;
  std::optional<ULONGLONG> deadline_;
  bool endRunAsked_ = false;
  DWORD unansweredMs_ = 0;
  bool cutShort_ = false;
  // The call seen in progress, and the last seen returned, the last time the worker went on in
  // the current request.
  LONG seenInCall_ = 0;
  LONG seenReturned_ = 0;
  // The clock as ReadLive last read it.
  ClockReading clock_;
  // What calls the last request made, to name any serial among them.
  std::vector<worker::Call> lastCalls_;
  LONG lastFirstSerial_ = 0;
  std::vector<LeftBehind> leftBehind_;
  std::vector<LeftBehind> keyboardHooks_;
};

}  // namespace hostkit
