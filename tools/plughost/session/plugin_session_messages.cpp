// The window messages a plug-in posts or sends, as the worker's log and each call's tally show
// them, put into words with the window each went to.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/hostkit/supervisor/stand_in_window.h"
#include "tools/hostkit/words/effect_text.h"
#include "tools/hostkit/words/message_text.h"
#include "tools/plughost/session/plugin_session.h"
#include "tools/stand_in_morlune/morlune_window.h"
#include "tools/strings/hex.h"

namespace plughost {
namespace {

constexpr std::size_t WindowTextLimit = 256;
// Late messages kept of one read: a thread that posts in a loop must not fill the memory.
constexpr std::size_t LateMessagesKept = 16;
// Places written kept: a plug-in that writes a new file on every call must not fill it either.
constexpr std::size_t EffectPlacesKept = 32;

hostkit::SentMessage FromBrief(const hostkit::MessageBrief& brief) {
  hostkit::SentMessage message{};
  message.sender = brief.sender;
  message.window = brief.window;
  message.message = brief.message;
  message.wParam = brief.wParam;
  message.lParam = brief.lParam;
  message.windowProcessId = brief.windowProcessId;
  message.wParamPlace = brief.wParamPlace;
  message.lParamPlace = brief.lParamPlace;
  return message;
}

// A registered message's name as this desktop knows it: registered messages and clipboard
// formats share the one atom table.
std::string RegisteredName(std::uint32_t message) {
  if (message < hostkit::RegisteredMessageBase || message > 0xFFFF) return {};
  char name[hostkit::MessageNameSize] = {};
  const int length = GetClipboardFormatNameA(message, name, sizeof name);
  return length > 0 ? std::string(name, static_cast<std::size_t>(length)) : std::string();
}

// The window as a user would know it: its title, else its class. The title is read without a
// message (InternalGetWindowText), so a hung application cannot hold plughost up here.
// A program by its file's name, as a task manager lists it.
std::string ProgramName(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return {};
  char path[MAX_PATH] = {};
  DWORD size = sizeof path;
  const bool named = QueryFullProcessImageNameA(process, 0, path, &size) != 0;
  CloseHandle(process);
  if (!named) return {};
  const std::string_view full(path, size);
  return std::string(full.substr(full.find_last_of("\\/") + 1));
}

std::string ThreadWords(std::uint32_t thread, std::uint32_t processId, DWORD workerProcessId) {
  const std::string text = "thread " + std::to_string(thread);
  if (processId == 0) return text + ", which did not exist";
  if (processId == workerProcessId) return text + " (a thread of its own)";
  const std::string program = ProgramName(processId);
  return text + (program.empty() ? " of another program" : " of " + program);
}

std::string WindowWords(const hostkit::SentMessage& message, DWORD workerProcessId) {
  const std::uint32_t window = message.window;
  const std::uint32_t processId = message.windowProcessId;
  if (hostkit::ToThread(message.sender)) return ThreadWords(window, processId, workerProcessId);
  if (hostkit::SentVerb(message.sender) == "broadcast") return "every window";
  if (window == hostkit::BroadcastWindow) return "every window (HWND_BROADCAST)";
  if (window == hostkit::EveryWindowMinusOne) return "every window ((HWND)-1)";
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a window handle as the plug-in passed it.
  auto* const handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
  if (processId == 0) return "window " + strings::Hex(window) + ", which did not exist";
  std::string text;
  wchar_t title[WindowTextLimit] = {};
  char bytes[WindowTextLimit * 3] = {};
  if (IsWindow(handle) && InternalGetWindowText(handle, title, WindowTextLimit) > 0) {
    WideCharToMultiByte(CP_UTF8, 0, title, -1, bytes, sizeof bytes, nullptr, nullptr);
  }
  // A stand-in's own title says nothing of the window the plug-in looked for by its class.
  const std::string_view shown = bytes;
  if (!shown.empty() && shown != hostkit::StandInTitle && shown != morlune_window::StandInTitle) {
    text = "\"" + std::string(shown) + "\"";
  } else if (char className[WindowTextLimit] = {};
             IsWindow(handle) && GetClassNameA(handle, className, sizeof className) > 0) {
    text = "a \"" + std::string(className) + "\" window";
  } else {
    text = "window " + strings::Hex(window) + ", closed since";
  }
  if (processId == workerProcessId) text += " (a window of its own)";
  return text;
}

bool IsMouse(hostkit::EffectKind kind) {
  return kind == hostkit::EffectKind::MouseInput || kind == hostkit::EffectKind::CursorMove ||
         kind == hostkit::EffectKind::CursorClip;
}

std::string Utf8(const wchar_t* wide) {
  char bytes[MAX_PATH * 4] = {};
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, bytes, sizeof bytes, nullptr, nullptr);
  return bytes;
}

// The user's folders a path is shown from, by the names a Windows user knows them by: the
// deepest first.
const hostkit::FolderNames& UserFolders() {
  static const hostkit::FolderNames folders = [] {
    hostkit::FolderNames found;
    for (const wchar_t* name : {L"TEMP", L"LOCALAPPDATA", L"APPDATA", L"USERPROFILE"}) {
      wchar_t value[MAX_PATH * 2] = {};
      const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
      wchar_t full[MAX_PATH * 2] = {};
      if (length == 0 || length >= MAX_PATH * 2 ||
          GetLongPathNameW(value, full, MAX_PATH * 2) == 0) {
        continue;
      }
      std::string path = Utf8(full);
      while (!path.empty() && path.back() == '\\') path.pop_back();
      found.emplace_back(path, "%" + Utf8(name) + "%");
    }
    std::ranges::sort(found,
                      [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return found;
  }();
  return folders;
}

}  // namespace

std::string PluginSession::MessageText(const hostkit::SentMessage& message) const {
  hostkit::SentMessage named = message;
  if (named.registeredName[0] == '\0') {
    const std::string name = RegisteredName(named.message);
    name.copy(named.registeredName, sizeof named.registeredName - 1);
  }
  const DWORD worker = worker_ ? worker_->processId() : 0;
  return hostkit::DescribeMessage(named) + " to " + WindowWords(named, worker);
}

std::string PluginSession::MessageText(const hostkit::MessageBrief& message) const {
  return MessageText(FromBrief(message));
}

std::string PluginSession::ComparableText(const hostkit::MessageBrief& message) const {
  hostkit::MessageBrief kept = message;
  const auto none = static_cast<std::uint32_t>(hostkit::PointerPlace::None);
  if (kept.wParamPlace != none) kept.wParam = 0;
  if (kept.lParamPlace != none) kept.lParam = 0;
  return MessageText(kept);
}

std::string PluginSession::CallMessagesText(const hostkit::CallMessages& messages,
                                            bool comparable) const {
  if (messages.count == 0) return {};
  std::string text = comparable ? ComparableText(messages.first) : MessageText(messages.first);
  if (messages.count > 1) text += " and " + std::to_string(messages.count - 1) + " more";
  return text;
}

std::vector<hostkit::SentMessage> PluginSession::MessagesOfLastCall() const {
  std::vector<hostkit::SentMessage> messages;
  if (!worker_) return messages;
  const LONG last = worker_->nextSerial() - 1;
  for (const hostkit::SentMessage& message : worker_->Imports(INT32_MAX, 0).messages) {
    if (message.serial == last &&
        static_cast<hostkit::KeyOrigin>(message.origin) == hostkit::KeyOrigin::CallingThread) {
      messages.push_back(message);
    }
  }
  return messages;
}

void PluginSession::TakeMessages(Injected& injected) {
  if (!worker_) return;
  // The cursor starts again with each load, as the log does.
  const hostkit::ImportLogReading log = worker_->Imports(INT32_MAX, messageCursor_);
  for (const hostkit::SentMessage& message : log.messages) {
    messageCursor_ = std::max(messageCursor_, message.sequence);
    const auto origin = static_cast<hostkit::KeyOrigin>(message.origin);
    const bool returned =
        hostkit::IsDeferredOrigin(message.origin) &&
        static_cast<hostkit::OriginState>(message.originState) == hostkit::OriginState::Returned;
    // A call's own, whichever request it was made in: SIZE_MAX for an earlier one's.
    if (message.serial != 0 && origin != hostkit::KeyOrigin::OtherThread && !returned) {
      injected.messages.push_back(MessageText(message));
      injected.messageCallIndex.push_back(worker_->IndexOf(message.serial).value_or(SIZE_MAX));
      continue;
    }
    NoteLateOne(
        injected,
        {message.serial, returned, message.originReturnedAt, message.sentAt, message.origin},
        MessageText(message));
  }
}

void PluginSession::NoteLateOne(Injected& injected, const LateOne& one, std::string words) {
  if (injected.late.messages.empty() && injected.late.events.empty()) {
    const auto delay = one.returned ? hostkit::PlausibleDelay(worker_->startedAt(), one.returnedAt,
                                                              one.sentAt, GetTickCount())
                                    : std::nullopt;
    Logged logged;
    logged.known = true;
    logged.serial = one.serial;
    logged.late = one.returned;
    logged.msAfterReturn = delay;
    logged.origin = one.origin;
    injected.late.startedBy = StartedByOf(logged);
    injected.late.arrivedAt = GetTickCount();
  }
  if (injected.late.messages.size() < LateMessagesKept) {
    injected.late.messages.push_back(std::move(words));
  }
}

void PluginSession::TakeEffects(Injected& injected) {
  if (!worker_) return;
  hostkit::ImportLogReading log = worker_->Effects(effectCursor_);
  // Fewer than already taken: the log was started again by a load.
  if (log.effectsRecorded < effectCursor_) {
    effectCursor_ = 0;
    log = worker_->Effects(0);
  }
  for (const hostkit::Effect& effect : log.effects) {
    effectCursor_ = std::max(effectCursor_, effect.sequence);
    const std::string words = hostkit::DescribeEffect(effect, UserFolders());
    const auto origin = static_cast<hostkit::KeyOrigin>(effect.origin);
    const bool returned =
        hostkit::IsDeferredOrigin(effect.origin) &&
        static_cast<hostkit::OriginState>(effect.originState) == hostkit::OriginState::Returned;
    const auto kind = static_cast<hostkit::EffectKind>(effect.kind);
    if (effect.serial != 0 && origin != hostkit::KeyOrigin::OtherThread && !returned) {
      injected.messages.push_back(words);
      injected.messageCallIndex.push_back(worker_->IndexOf(effect.serial).value_or(SIZE_MAX));
      bool buttons = false;
      for (const bool down : {true, false}) {
        for (const std::uint8_t vk : hostkit::MouseButtons(effect, down)) {
          injected.buttons.push_back({vk, down});
          buttons = true;
        }
      }
      injected.mouseMoved = injected.mouseMoved || (IsMouse(kind) && !buttons);
      continue;
    }
    // After "a thread that": the mouse's words name a state, the others' a deed.
    NoteLateOne(injected,
                {effect.serial, returned, effect.originReturnedAt, effect.sentAt, effect.origin},
                IsMouse(kind) ? "made mouse input (" + words + ")" : words);
  }
}

void PluginSession::NotePlaces() {
  if (!worker_) return;
  const hostkit::ImportLogReading log = worker_->Effects(INT32_MAX);
  // The log starts again with each load, its places with it.
  if (static_cast<std::int32_t>(log.newPlaces.size()) < placeCursor_) placeCursor_ = 0;
  for (auto i = static_cast<std::size_t>(placeCursor_); i < log.newPlaces.size(); ++i) {
    const hostkit::Effect& effect = log.newPlaces[i];
    const std::string words = hostkit::DescribeEffect(effect, UserFolders());
    const auto same = [&](const EffectPlace& place) { return place.words == words; };
    if (std::ranges::any_of(effectPlaces_, same)) continue;
    if (effectPlaces_.size() < EffectPlacesKept) {
      effectPlaces_.push_back({words, worker_->DescribeSerial(effect.serial)});
    } else {
      ++effectPlacesNotKept_;
    }
  }
  placeCursor_ = static_cast<std::int32_t>(log.newPlaces.size());
  const auto seen = [&](std::uint32_t now, std::uint32_t& last, std::uint32_t& total) {
    // A count that went back is the worker's damage, never the plug-in's held-back effects.
    if (now > last) total += now - last;
    last = std::max(last, now);
  };
  seen(worker_->MessagesHeldBack(), heldBackSeen_.messages, heldBackTotal_.messages);
  for (std::uint32_t kind = 0; kind < hostkit::EffectKindEnd; ++kind) {
    seen(worker_->EffectsHeldBack(kind), heldBackSeen_.effects[kind], heldBackTotal_.effects[kind]);
  }
}

PluginSession::HeldBack PluginSession::heldBack() const {
  return heldBackTotal_;
}

}  // namespace plughost
