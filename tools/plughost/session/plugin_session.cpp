// The worker's lifetime in a session: started when first needed, ended on request or when lost,
// and the plug-in loaded and unloaded in it.

#include "tools/plughost/session/plugin_session.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace plughost {
namespace {

constexpr DWORD LostSyncTimeoutMs = 1000;

std::string FullPath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::string(full, length) : path;
}

}  // namespace

const char* const NoHookMessage =
    "the low-level keyboard hook could not be installed or saw nothing; is there a desktop (an "
    "X display under Wine)?";

PluginSession::PluginSession(const std::string& path, std::uint32_t timeoutMs,
                             hostkit::KeyboardCapture::Delivery delivery)
    : path_(FullPath(path)),
      timeoutMs_(timeoutMs),
      capture_(std::make_shared<hostkit::KeyboardCapture>(delivery)),
      sharedCapture_(false) {}

PluginSession::PluginSession(const std::string& path, std::uint32_t timeoutMs,
                             std::shared_ptr<hostkit::KeyboardCapture> capture)
    : path_(FullPath(path)),
      timeoutMs_(timeoutMs),
      capture_(std::move(capture)),
      sharedCapture_(true) {}

PluginSession::~PluginSession() {
  for (PluginSession* peer : peers_) std::erase(peer->peers_, this);
  try {
    EndWorker();
  } catch (const std::exception&) {
    // Ending is all that was asked for.
  }
  try {
    Injected injected;
    CollectAndRelease(injected, LostSyncTimeoutMs);
  } catch (const std::exception&) {
    // No worker is left to be lost: nothing else can be thrown but a want of memory.
  }
}

hostkit::WorkerProcess& PluginSession::Worker() {
  if (!worker_) {
    worker_ = AbandonIfLost(
        [this] { return std::make_unique<hostkit::WorkerProcess>(timeoutMs_, nextSerial_); });
    capture_->TagWith(worker_->clock(), worker_->startedAt());
    worker_->SetPath(path_);
    worker_->SetUnansweredMs(unansweredMs_);
    worker_->HoldBackMessages(holdBackMessages_);
    logCursor_ = 0;
    messageCursor_ = 0;
    effectCursor_ = 0;
    placeCursor_ = 0;
    heldBackSeen_ = {};
  } else if (sharedCapture_) {
    capture_->TagWith(worker_->clock(), worker_->startedAt());
  }
  return *worker_;
}

void PluginSession::Abandon(const hostkit::WorkerLost& lost, std::vector<std::uint8_t> released) {
  capture_->TagWith(nullptr);
  GatherLeftBehind();
  KeepLookups();
  if (worker_) nextSerial_ = worker_->nextSerial();
  worker_.reset();
  recentlyHandled_.clear();
  startingCalls_.clear();
  Injected injected;
  CollectAndRelease(injected, LostSyncTimeoutMs);
  for (const std::uint8_t vk : injected.released) {
    if (std::ranges::find(released, vk) == released.end()) released.push_back(vk);
  }
  // Found while a peer collected keys, the real account; this one says only that it ended.
  const hostkit::WorkerLost account = keptLoss_.value_or(lost);
  keptLoss_.reset();
  throw PluginLost(account.what(), std::move(released), AsHandleKey(account.call), account.index);
}

void PluginSession::EndWorker() {
  recentlyHandled_.clear();
  startingCalls_.clear();
  if (!worker_) return;
  // Unloaded first, for the look at what it leaves: a worker that quits reports nothing.
  if (worker_->alive() && worker_->loaded()) {
    try {
      worker_->Unload();
    } catch (const hostkit::WorkerLost& lost) {
      // One on another thread is a thread of the plug-in that ran on into the unloaded DLL: a
      // leftover, whose crash ended the look for it. Any other loss ended the look too: what it
      // would have found is not known, and said so (a fault of the unload itself is the load
      // check's to name).
      if (lost.otherThread) {
        NoteThreadCrashedAfterUnload(lost);
      } else {
        NoteLostWhileUnloading(lost);
      }
    }
  }
  GatherLeftBehind();
  KeepLookups();
  capture_->TagWith(nullptr);
  nextSerial_ = worker_->nextSerial();
  worker_.reset();
  keptLoss_.reset();
}

bool PluginSession::Load(std::string& error) {
  if (!capture_->active()) {
    error = NoHookMessage;
    return false;
  }
  RefuseAfterBudget("a load of " + FileName(path_));
  return AbandonIfLost([&] {
    const bool loaded = Worker().Load(path_, error);
    // The log starts again with each load.
    logCursor_ = 0;
    messageCursor_ = 0;
    effectCursor_ = 0;
    placeCursor_ = 0;
    return loaded;
  });
}

void PluginSession::Unload(bool quick) {
  if (!worker_) return;
  AbandonIfLost([&] { worker_->Unload(quick); });
}

std::string PluginSession::LoaderException() const {
  return worker_ ? worker_->LoaderException() : std::string();
}

hostkit::ResourceSample PluginSession::SampleResources() {
  return AbandonIfLost([this] { return Worker().Sample(); });
}

}  // namespace plughost
