#pragma once

// What a plug-in's intercepted imports show about it: the windows it looks for, how often it asks
// for the foreground window, and every key, window message and other effect (mouse input, the
// registry, files, programs started) with the call that caused it. Plain data of
// fixed size, 32-bit fields only: it lives in memory shared with a supervisor, which reads it as
// untrusted (ReadImportLog). No Windows here, so the writing and reading are tested natively.

#include <cstddef>
#include <cstdint>

namespace hostkit {

inline constexpr std::size_t LookupCapacity = 16;
inline constexpr std::size_t LookupTextSize = 256;  // bytes, the NUL included
inline constexpr std::size_t SentKeyCapacity = 64;
inline constexpr std::size_t StartingCallCapacity = 32;
inline constexpr std::size_t SentMessageCapacity = 64;
inline constexpr std::size_t MessageNameSize = 64;  // bytes, the NUL included
inline constexpr std::size_t MessageDataBytes = 16;
// Few: the log is copied and digested with every reply, and a call with mouse input ends its run
// of calls as one with keys does; a path of MAX_PATH, and a little.
inline constexpr std::size_t EffectCapacity = 16;
inline constexpr std::size_t EffectTextSize = 272;  // bytes, the NUL included
// The first write or start at each place, kept whatever the ring does meanwhile: a run of calls
// with no stop writes more than the ring keeps.
inline constexpr std::size_t NewPlaceCapacity = 8;

enum class WindowFinder : std::uint32_t {
  FindWindowA = 1,
  FindWindowW,
  FindWindowExA,
  FindWindowExW
};

enum class TextKind : std::uint32_t {
  Null = 0,    // a null pointer: any class, or any title
  Text,        // `text` holds it
  Atom,        // a class given as MAKEINTATOM(atom)
  Unreadable,  // the pointer leads to memory that cannot be read before a NUL
  Truncated,   // longer than LookupTextSize - 1 bytes: `text` holds its start
};

// A class or title as the plug-in passed it: the A functions' bytes as they are (the ANSI code
// page), the W functions' converted to UTF-8. NUL-terminated whatever the kind.
struct LookupText {
  std::uint32_t kind;  // a TextKind
  std::uint32_t atom;  // with TextKind::Atom
  char text[LookupTextSize];
};

struct WindowLookup {
  std::int32_t published;  // 1 once every other field is written
  std::uint32_t finder;    // a WindowFinder
  LookupText windowClass;
  LookupText title;
};

enum class KeyOrigin : std::uint32_t {
  CallingThread = 1,  // the thread that calls the plug-in's exports
  StartedThread,      // a thread the plug-in started, or one such a thread started
  OtherThread,  // any other thread: one started before the hooks, or through an API not hooked
  // The calling thread between calls, serving its messages as the host's window thread does:
  // `serial` is the call that set the timer, made the window or posted the message.
  Timer,            // a timer's callback, or its WM_TIMER
  WindowProcedure,  // a window the plug-in made, handling what no call posted to it
  PostedMessage,    // a message a call posted to the calling thread or one of its windows
};

// What a call set going that may act once it has returned: with these, `originState` says where
// that call stood.
constexpr bool IsDeferredOrigin(std::uint32_t origin) {
  return origin == static_cast<std::uint32_t>(KeyOrigin::StartedThread) ||
         origin >= static_cast<std::uint32_t>(KeyOrigin::Timer);
}

// With a deferred origin, where the call that set it going stood as the key was sent.
enum class OriginState : std::uint32_t {
  Unknown = 0,  // not known: too many calls have started threads since
  Running,      // it had not returned
  Returned,     // it had returned, at `originReturnedAt`
};

struct SentKey {
  std::int32_t sequence;  // 1, 2, ... in the order the keys were sent; 0 while being written
  std::uint32_t vk;
  std::uint32_t scanCode;
  std::uint32_t flags;     // KEYEVENTF_* as the plug-in passed them
  std::uint32_t released;  // 1 for a key-up
  std::uint32_t origin;    // a KeyOrigin
  // With CallingThread, the call in progress; with StartedThread, the one in progress when the
  // first of its line of threads was started. 0 for none (between calls, or OtherThread).
  std::int32_t serial;
  std::uint32_t threadId;
  std::uint32_t sentAt;            // the worker's GetTickCount() as it was sent
  std::uint32_t originState;       // an OriginState
  std::uint32_t originReturnedAt;  // the worker's GetTickCount(), with OriginState::Returned
};

// A call during which the plug-in started a thread, and when it returned.
struct StartingCall {
  std::int32_t serial;       // 0 while being written
  std::uint32_t returned;    // 1 once `returnedAt` is written
  std::uint32_t returnedAt;  // the worker's GetTickCount()
};

// The functions a plug-in posts or sends a window message with.
enum class MessageSender : std::uint32_t {
  PostMessageA = 1,
  PostMessageW,
  SendMessageA,
  SendMessageW,
  SendMessageTimeoutA,
  SendMessageTimeoutW,
  SendNotifyMessageA,
  SendNotifyMessageW,
  SendMessageCallbackA,
  SendMessageCallbackW,
  // To a thread's queue: `SentMessage::window` and `windowThreadId` are the thread's id.
  PostThreadMessageA,
  PostThreadMessageW,
  // To every top-level window, whatever its flags ask: `window` is BroadcastWindow.
  BroadcastSystemMessageA,
  BroadcastSystemMessageW,
  BroadcastSystemMessageExA,
  BroadcastSystemMessageExW,
};

// Where an argument of a message leads in the sender's own process: a pointer that means
// nothing in another process.
enum class PointerPlace : std::uint32_t {
  None = 0,     // no readable memory of the sender's there (or too small a value to be a pointer)
  PluginImage,  // into the plug-in's own DLL
  Stack,        // into the sending thread's stack
  OtherMemory,  // into other committed memory of the sender's (its heap, ...)
};

// What a WM_COPYDATA message carries, read from the sender's COPYDATASTRUCT.
enum class CarriedData : std::uint32_t {
  None = 0,    // not a WM_COPYDATA, or a null lParam
  Read,        // `dataTag`, `dataSize` and the first min(dataSize, MessageDataBytes) bytes
  Unreadable,  // the COPYDATASTRUCT or its data cannot be read
};

// A message the plug-in posted or sent, recorded as the call it made returned, with who sent it
// as for a key.
struct SentMessage {
  std::int32_t sequence;  // 1, 2, ... in the order they were recorded; 0 while being written
  std::uint32_t sender;   // a MessageSender
  // As the plug-in passed it: HWND_BROADCAST (0xFFFF) or (HWND)-1 for every window; the thread's
  // id for PostThreadMessage.
  std::uint32_t window;
  std::uint32_t message;
  std::uint32_t wParam;
  std::uint32_t lParam;
  std::uint32_t timeoutMs;     // SendMessageTimeout's
  std::uint32_t timeoutFlags;  // SendMessageTimeout's SMTO_* flags
  std::uint32_t succeeded;     // 1: the function returned success
  std::uint32_t waitedMs;      // how long the function took, by GetTickCount()
  // The process and thread that own `window` as it was sent, 0 for none (no such window, or a
  // broadcast).
  std::uint32_t windowProcessId;
  std::uint32_t windowThreadId;
  std::uint32_t wParamPlace;  // a PointerPlace
  std::uint32_t lParamPlace;  // a PointerPlace
  std::uint32_t carried;      // a CarriedData
  std::uint32_t dataTag;      // COPYDATASTRUCT::dwData
  std::uint32_t dataSize;     // COPYDATASTRUCT::cbData
  std::uint8_t data[MessageDataBytes];
  // A registered message (0xC000 to 0xFFFF): the name it was registered by, as the system gives
  // it; empty otherwise or when the system knows none. NUL-terminated.
  char registeredName[MessageNameSize];
  // As SentKey's.
  std::uint32_t origin;
  std::int32_t serial;
  std::uint32_t threadId;
  std::uint32_t sentAt;
  std::uint32_t originState;
  std::uint32_t originReturnedAt;
};

// What a plug-in does beyond keys and messages, each kind seen through hooks of its own and kept
// in one record: a new kind is a hook, a value here, and its words.
enum class EffectKind : std::uint32_t {
  // mouse_event, or a mouse input of SendInput: `action` its MOUSEEVENTF_* flags, `values` dx,
  // dy and mouseData.
  MouseInput = 1,
  CursorMove,  // SetCursorPos: `values` x and y
  CursorClip,  // ClipCursor: `values` left, top, right and bottom; `action` 0 for a release
  // `action` a RegistryAction; `text` the key as the plug-in named it from its root
  // (`HKCU\Software\Vendor`), then `\` and the value's name for a value; `values[0]` its type.
  RegistryWrite,
  FileWrite,     // `action` a FileAction; `text` the path, a rename's as "FROM\nTO"
  ProgramStart,  // `action` a ProgramStarter; `text` the command line, or file and parameters
};
inline constexpr std::uint32_t EffectKindEnd = 7;  // one past the last kind

enum class RegistryAction : std::uint32_t {
  CreateKey = 1,
  SetValue,
  DeleteKey,
  DeleteValue,
  DeleteTree,
};

enum class FileAction : std::uint32_t {
  Create = 1,  // a new file, or one emptied (CREATE_ALWAYS, TRUNCATE_EXISTING, fopen "w")
  Write,       // opened to write in place
  Append,      // opened to append (FILE_APPEND_DATA alone, fopen "a")
  Delete,
  Rename,  // or moved
  Copy,    // `text` "FROM\nTO"
  CreateFolder,
  DeleteFolder,
};

enum class ProgramStarter : std::uint32_t {
  CreateProcessA = 1,
  CreateProcessW,
  ShellExecuteA,
  ShellExecuteW,
  ShellExecuteExA,
  ShellExecuteExW,
  WinExec,
};

struct Effect {
  std::int32_t sequence;  // 1, 2, ... in the order they were recorded; 0 while being written
  std::uint32_t kind;     // an EffectKind
  std::uint32_t action;
  std::int32_t values[4];
  std::uint32_t heldBack;     // 1: recorded and not passed on
  std::uint32_t succeeded;    // 1: what the plug-in was told
  char text[EffectTextSize];  // UTF-8, NUL-terminated
  // As SentKey's.
  std::uint32_t origin;
  std::int32_t serial;
  std::uint32_t threadId;
  std::uint32_t sentAt;
  std::uint32_t originState;
  std::uint32_t originReturnedAt;
};

struct ImportLog {
  std::int32_t lookupsClaimed;  // slots taken, which can pass LookupCapacity
  std::int32_t lookupsDropped;  // lookups not kept for want of a slot
  WindowLookup lookups[LookupCapacity];
  std::int32_t foregroundQueries;
  std::int32_t keysSent;  // the last sequence number given out
  // A ring: key n in keys[(n - 1) % SentKeyCapacity], overwritten SentKeyCapacity keys later.
  SentKey keys[SentKeyCapacity];
  std::int32_t startingCallsNoted;
  // A ring as `keys` is: call n in startingCalls[(n - 1) % StartingCallCapacity].
  StartingCall startingCalls[StartingCallCapacity];
  std::int32_t messagesSent;  // the last sequence number given out
  // A ring as `keys` is: message n in messages[(n - 1) % SentMessageCapacity].
  SentMessage messages[SentMessageCapacity];
  std::int32_t effectsRecorded;  // the last sequence number given out
  // A ring as `keys` is: effect n in effects[(n - 1) % EffectCapacity].
  Effect effects[EffectCapacity];
  std::int32_t newPlacesClaimed;  // slots taken, which can pass NewPlaceCapacity
  // Effect n's `sequence` is n + 1 once it is written whole, 0 before.
  Effect newPlaces[NewPlaceCapacity];
};

}  // namespace hostkit
