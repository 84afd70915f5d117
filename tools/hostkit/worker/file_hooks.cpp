// The files a plug-in writes: every file or folder it creates, writes, appends to, renames,
// copies or deletes recorded with its path; while held back, each write goes to a copy in a
// scratch folder of the worker's own (made from the user's file where one exists), which the
// plug-in's later opens of that path read, so that the user's files stay as they were.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>
#include <utility>

#include "tools/hostkit/channel/scratch_places.h"
#include "tools/hostkit/worker/effect_hooks.h"
#include "tools/hostkit/worker/effect_recorder.h"
#include "tools/hostkit/worker/held_back.h"
#include "tools/hostkit/worker/last_error_kept.h"
#include "tools/hostkit/worker/safe_text.h"

namespace hostkit {
namespace {

// Any of these rights makes an open a write, DELETE included, so an open for deletion is routed
// and recorded as well.
constexpr DWORD WritingAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | DELETE;

// Serializes Route's test for a scratch copy and its making, so only one thread at a time checks
// and creates a given copy.
std::mutex lock;

// ANSI path to UTF-16, reading no further than ReadableBytes allows and at most EffectTextSize
// bytes; null or unconvertible input gives an empty string.
std::wstring Wide(const char* text) {
  if (text == nullptr) return {};
  const std::size_t readable = ReadableBytes(text, EffectTextSize);
  const std::string_view bytes(text, std::find(text, text + readable, '\0') - text);
  // One byte never yields more than one UTF-16 unit, so as many units as bytes always suffice.
  std::wstring wide(bytes.size(), L'\0');
  const int units = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                        wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(std::max(units, 0)));
  return wide;
}

std::wstring Wide(const wchar_t* text) {
  if (text == nullptr) return {};
  // At most 32768 units are read, ending at the first terminator inside the readable part, or at
  // its end when there is none.
  const std::size_t readable = ReadableBytes(text, 32768 * sizeof(wchar_t)) / sizeof(wchar_t);
  return {text, static_cast<std::size_t>(std::find(text, text + readable, L'\0') - text)};
}

std::string Ansi(const std::wstring& wide) {
  // Two bytes per unit plus a terminator covers a double-byte code page; with -1 as the input
  // length the returned count includes the terminator, hence written - 1.
  std::string bytes(wide.size() * 2 + 1, '\0');
  const int written = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, bytes.data(),
                                          static_cast<int>(bytes.size()), nullptr, nullptr);
  bytes.resize(written > 0 ? static_cast<std::size_t>(written - 1) : 0);
  return bytes;
}

// Devices, pipes and consoles are no files of the user's.
bool IsFile(const std::wstring& path) {
  if (path.empty() || path.rfind(L"\\\\.\\", 0) == 0) return false;
  // Compared whole and ignoring case: "nul" matches, "C:\x\nul" does not.
  constexpr const wchar_t* Devices[] = {L"CON", L"NUL", L"CONIN$", L"CONOUT$", L"PRN", L"AUX"};
  return std::ranges::none_of(
      Devices, [&](const wchar_t* device) { return _wcsicmp(path.c_str(), device) == 0; });
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH * 4];
  // 0 is failure and a result at or past the buffer size is the size needed; either way the path
  // is kept as given.
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
  return length == 0 || length >= MAX_PATH * 4 ? path : std::wstring(full, length);
}

std::wstring ScratchFolder() {
  wchar_t temporary[MAX_PATH + 1];
  // The worker's scratch name is appended straight after the temporary path and widened byte by
  // byte.
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  const std::string& name = OwnScratchName();
  return std::wstring(temporary, length) + std::wstring(name.begin(), name.end());
}

// The scratch copy's path of a full path: its drive a folder (C:\x -> SCRATCH\C\x; a share's
// \\server\share\x -> SCRATCH\UNC\server\share\x).
std::wstring ScratchOf(const std::wstring& full) {
  std::wstring rest = full;
  if (rest.rfind(L"\\\\", 0) == 0) {
    rest = L"UNC\\" + rest.substr(2);
  } else if (rest.size() >= 2 && rest[1] == L':') {
    rest = std::wstring(1, rest[0]) + rest.substr(2);
  }
  return ScratchFolder() + L"\\" + rest;
}

bool InScratch(const std::wstring& full) {
  const std::wstring scratch = ScratchFolder();
  // A case-insensitive prefix test, so a path already under the scratch folder is used as it is
  // and no copy of a copy is made.
  return _wcsnicmp(full.c_str(), scratch.c_str(), scratch.size()) == 0;
}

// Every folder above `path`, made as far as it goes.
void MakeFoldersAbove(const std::wstring& path) {
  // The search starts past the scratch folder's own length, so only folders below it are made, top
  // first; the last part, the file itself, has no backslash after it and is not made, and a folder
  // already there is simply passed over.
  for (std::size_t at = path.find(L'\\', ScratchFolder().size()); at != std::wstring::npos;
       at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
}

bool Exists(const std::wstring& path) {
  // Files and folders both count; a path whose attributes cannot be read counts as absent.
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Where the plug-in's `path` is to be opened now: the scratch copy while held back, made ready for
// a write (its folders, and the user's file copied in where the write keeps what is there), or
// read where one was made; else the path itself.
std::wstring Route(const std::wstring& path, bool writes, bool keepsContent) {
  // Not held back, or a device: the path goes to the system untouched.
  if (!HoldingBack() || !IsFile(path)) return path;
  // Kept so that the probing calls below leave the plug-in's last error as it was.
  const LastErrorKept kept;
  const std::wstring full = FullPath(path);
  if (InScratch(full)) return path;
  std::wstring copy = ScratchOf(full);
  const std::lock_guard held(lock);
  // A read goes to the scratch copy only once a write has made one; until then the user's file is
  // read.
  if (!writes) return Exists(copy) ? copy : path;
  // An existing copy is reused as it is, so the user's file is copied in once at the first write,
  // and the TRUE flag keeps CopyFileW from overwriting a copy.
  if (!Exists(copy)) {
    MakeFoldersAbove(copy);
    // Only for writes that keep content, so a truncating open starts empty instead of copying a
    // file it would discard.
    if (keepsContent && Exists(full)) CopyFileW(full.c_str(), copy.c_str(), TRUE);
  }
  return copy;
}

// Only what was done: a folder made again, or a file not found, changed nothing.
template <typename Char>
void RecordFile(FileAction action, const Char* path, const Char* second, bool succeeded) {
  // Returns before any conversion while nothing is recorded, so unrecorded runs pay only for
  // routing.
  if (!RecordingEffects() || !succeeded) return;
  Effect effect = NewEffect(EffectKind::FileWrite, static_cast<std::uint32_t>(action));
  // Recorded as the full path the plug-in named, not the scratch copy it was routed to; a second
  // path, for renames and copies, follows after a newline.
  const std::wstring full = FullPath(Wide(path));
  AddText(effect, full.c_str());
  if (second != nullptr) AddText(effect, FullPath(Wide(second)).c_str());
  Record(effect, HoldingBack(), succeeded);
}

// CREATE_ALWAYS with any access gives Create; OPEN_ALWAYS with FILE_APPEND_DATA alone gives
// Append; OPEN_EXISTING with GENERIC_WRITE gives Write.
FileAction OpeningAction(DWORD access, DWORD disposition) {
  if (disposition == CREATE_ALWAYS || disposition == CREATE_NEW ||
      disposition == TRUNCATE_EXISTING) {
    return FileAction::Create;
  }
  const DWORD writes = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA;
  // Append only when no full-write right comes with it: FILE_APPEND_DATA with GENERIC_WRITE counts
  // as Write.
  if ((access & FILE_APPEND_DATA) != 0 && (access & writes) == 0) return FileAction::Append;
  return FileAction::Write;
}

// One slot per tag: each patch row stores the original function's address here, and Original casts
// it back to the hooked function's type.
template <typename Tag>
void* original = nullptr;

template <typename Tag, typename Function>
Function Original() {
  return reinterpret_cast<Function>(original<Tag>);
}

// The tags only pick slots of original, one per imported function, A and W kept apart.
struct CreateFileATag {};
struct CreateFileWTag {};
struct DeleteFileATag {};
struct DeleteFileWTag {};
struct MoveFileATag {};
struct MoveFileWTag {};
struct MoveFileExATag {};
struct MoveFileExWTag {};
struct CopyFileATag {};
struct CopyFileWTag {};
struct CreateDirectoryATag {};
struct CreateDirectoryWTag {};
struct RemoveDirectoryATag {};
struct RemoveDirectoryWTag {};

template <typename Char>
HANDLE CreateFileOf(const std::wstring& routed, const Char* asGiven, DWORD access, DWORD share,
                    LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                    HANDLE templateFile) {
  // Unrouted, the plug-in's own string goes to the original A or W function as given.
  if constexpr (sizeof(Char) == 1) {
    if (routed == Wide(asGiven)) {
      return Original<CreateFileATag, decltype(&CreateFileA)>()(asGiven, access, share, security,
                                                                disposition, flags, templateFile);
    }
  } else {
    if (routed == Wide(asGiven)) {
      return Original<CreateFileWTag, decltype(&CreateFileW)>()(asGiven, access, share, security,
                                                                disposition, flags, templateFile);
    }
  }
  // A routed path reaches the system through CreateFileW, whether the plug-in called the A or W
  // form.
  return CreateFileW(routed.c_str(), access, share, security, disposition, flags, templateFile);
}

template <typename Char>
HANDLE WINAPI CreateFileHook(const Char* path, DWORD access, DWORD share,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                             HANDLE templateFile) {
  const std::wstring given = Wide(path);
  // Opening a device is never a write, whatever the access or disposition.
  const bool writes = ((access & WritingAccess) != 0 || disposition == CREATE_ALWAYS ||
                       disposition == CREATE_NEW || disposition == TRUNCATE_EXISTING) &&
                      IsFile(given);
  const FileAction action = OpeningAction(access, disposition);
  // Create dispositions keep no content, so no copy of the user's file is made for them.
  const std::wstring routed = Route(given, writes, action != FileAction::Create);
  HANDLE file =
      CreateFileOf(routed, path, access, share, security, disposition, flags, templateFile);
  // Only writes are recorded, and success means a valid handle.
  if (writes)
    RecordFile(action, path, static_cast<const Char*>(nullptr), file != INVALID_HANDLE_VALUE);
  return file;
}

// While held back, deletes, renames and copies are made in the scratch folder where the file
// has a copy there, and otherwise told done: the user's file is not touched.
template <typename Tag, typename Char, typename Function, typename... More>
BOOL PassOrPretend(FileAction action, const Char* path, const Char* second, More... more) {
  // Starts TRUE: while held back the call is reported done unless the folder case below says
  // otherwise.
  BOOL done = TRUE;
  if (!HoldingBack()) {
    done = Original<Tag, Function>()(path, more...);
  } else {
    // With writes false, Route returns the scratch copy only where one exists, so a delete reaches
    // the copy and the user's file stays; where there is none, nothing is deleted and TRUE is
    // still returned.
    const std::wstring copy = Route(Wide(path), false, false);
    if (copy != Wide(path)) {
      switch (action) {
        case FileAction::Delete:
          DeleteFileW(copy.c_str());
          break;
        case FileAction::DeleteFolder:
          RemoveDirectoryW(copy.c_str());
          break;
        default:
          break;
      }
    }
    if (action == FileAction::CreateFolder) {
      // As the system answers for a folder there already, the user's or the copy's.
      const std::wstring full = FullPath(Wide(path));
      if (Exists(full) || Exists(ScratchOf(full))) {
        SetLastError(ERROR_ALREADY_EXISTS);
        done = FALSE;
      } else {
        // Made with its parents under the scratch folder, so later opens inside it are routed
        // there, and the call is reported done.
        CreateDirectoryW(Route(Wide(path), true, false).c_str(), nullptr);
      }
    }
  }
  // Recorded held back or not, whenever the call succeeded or was reported done.
  RecordFile(action, path, second, done != FALSE);
  return done;
}

BOOL WINAPI DeleteFileAHook(LPCSTR path) {
  return PassOrPretend<DeleteFileATag, char, decltype(&DeleteFileA)>(FileAction::Delete, path,
                                                                     nullptr);
}
BOOL WINAPI DeleteFileWHook(LPCWSTR path) {
  return PassOrPretend<DeleteFileWTag, wchar_t, decltype(&DeleteFileW)>(FileAction::Delete, path,
                                                                        nullptr);
}
BOOL WINAPI RemoveDirectoryAHook(LPCSTR path) {
  return PassOrPretend<RemoveDirectoryATag, char, decltype(&RemoveDirectoryA)>(
      FileAction::DeleteFolder, path, nullptr);
}
BOOL WINAPI RemoveDirectoryWHook(LPCWSTR path) {
  return PassOrPretend<RemoveDirectoryWTag, wchar_t, decltype(&RemoveDirectoryW)>(
      FileAction::DeleteFolder, path, nullptr);
}
BOOL WINAPI CreateDirectoryAHook(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
  return PassOrPretend<CreateDirectoryATag, char, decltype(&CreateDirectoryA)>(
      FileAction::CreateFolder, path, nullptr, security);
}
BOOL WINAPI CreateDirectoryWHook(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  return PassOrPretend<CreateDirectoryWTag, wchar_t, decltype(&CreateDirectoryW)>(
      FileAction::CreateFolder, path, nullptr, security);
}

// Two paths: passed on as they are, or told done while held back.
template <typename Tag, typename Char, typename Function, typename... More>
BOOL TwoPaths(FileAction action, const Char* from, const Char* to, More... more) {
  BOOL done = TRUE;
  // While held back nothing is moved or copied, even in the scratch folder, and success is
  // reported; a later read of the target path finds no scratch copy and goes to the user's path.
  if (!HoldingBack()) done = Original<Tag, Function>()(from, to, more...);
  RecordFile(action, from, to, done != FALSE);
  return done;
}

BOOL WINAPI MoveFileAHook(LPCSTR from, LPCSTR to) {
  return TwoPaths<MoveFileATag, char, decltype(&MoveFileA)>(FileAction::Rename, from, to);
}
BOOL WINAPI MoveFileWHook(LPCWSTR from, LPCWSTR to) {
  return TwoPaths<MoveFileWTag, wchar_t, decltype(&MoveFileW)>(FileAction::Rename, from, to);
}
BOOL WINAPI MoveFileExAHook(LPCSTR from, LPCSTR to, DWORD flags) {
  return TwoPaths<MoveFileExATag, char, decltype(&MoveFileExA)>(FileAction::Rename, from, to,
                                                                flags);
}
BOOL WINAPI MoveFileExWHook(LPCWSTR from, LPCWSTR to, DWORD flags) {
  return TwoPaths<MoveFileExWTag, wchar_t, decltype(&MoveFileExW)>(FileAction::Rename, from, to,
                                                                   flags);
}
BOOL WINAPI CopyFileAHook(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  return TwoPaths<CopyFileATag, char, decltype(&CopyFileA)>(FileAction::Copy, from, to,
                                                            failIfExists);
}
BOOL WINAPI CopyFileWHook(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  return TwoPaths<CopyFileWTag, wchar_t, decltype(&CopyFileW)>(FileAction::Copy, from, to,
                                                               failIfExists);
}

// fopen and _wfopen of each C runtime the plug-in may import them from: a stream is its own
// runtime's, so the scratch copy is opened through the same function.
constexpr const char* CrtDlls[] = {"msvcrt.dll", "ucrtbase.dll", "api-ms-win-crt-stdio-*"};
// Each index Crt of these arrays matches CrtDlls[Crt], so each runtime's hook reaches its own
// original.
constexpr std::size_t CrtCount = std::size(CrtDlls);
// Filled through the patch rows with each runtime's original fopen and _wfopen.
void* originalFopen[CrtCount] = {};
void* originalWfopen[CrtCount] = {};

// "w" and "w+" give Create, "a" and "ab" give Append, "r+" gives Write; "r" would also give Write,
// but StreamWrites turns it away first.
FileAction StreamAction(const std::wstring& mode) {
  if (mode.find(L'w') != std::wstring::npos) return FileAction::Create;
  if (mode.find(L'a') != std::wstring::npos) return FileAction::Append;
  return FileAction::Write;
}

bool StreamWrites(const std::wstring& mode) {
  // Any of w, a or + writes: "r+b" does, "rb" does not.
  return mode.find_first_of(L"wa+") != std::wstring::npos;
}

// A stream opened as the plug-in's runtime opens it, to the scratch copy while held back.
template <typename Char>
FILE* OpenStream(FILE*(__cdecl* open)(const Char*, const Char*), const Char* path,
                 const Char* mode) {
  // Widened for the checks only; when nothing is routed, the open below gets the plug-in's own
  // strings.
  const std::wstring modeText = Wide(mode);
  const std::wstring given = Wide(path);
  const bool writes = StreamWrites(modeText) && IsFile(given);
  const FileAction action = StreamAction(modeText);
  const std::wstring routed = Route(given, writes, action != FileAction::Create);
  FILE* stream = nullptr;
  if (routed == given) {
    stream = open(path, mode);
  } else if constexpr (sizeof(Char) == 1) {
    // The converted path is a temporary that lives to the end of the full expression, so its
    // pointer stays valid through the open.
    stream = open(Ansi(routed).c_str(), mode);
  } else {
    stream = open(routed.c_str(), mode);
  }
  // Success means a non-null stream.
  if (writes) RecordFile(action, path, static_cast<const Char*>(nullptr), stream != nullptr);
  return stream;
}

template <std::size_t Crt>
FILE* __cdecl FopenHook(const char* path, const char* mode) {
  // Crt is a template argument so that each runtime gets its own hook function with its own slot;
  // a single function could not tell which import it was called through.
  return OpenStream(reinterpret_cast<FILE*(__cdecl*)(const char*, const char*)>(originalFopen[Crt]),
                    path, mode);
}

template <std::size_t Crt>
FILE* __cdecl WfopenHook(const wchar_t* path, const wchar_t* mode) {
  return OpenStream(
      reinterpret_cast<FILE*(__cdecl*)(const wchar_t*, const wchar_t*)>(originalWfopen[Crt]), path,
      mode);
}

// Expands to one fopen row and one _wfopen row per runtime, each naming its FopenHook<Crt> or
// WfopenHook<Crt> and the matching original slot.
template <std::size_t... Crt>
void AddCrtPatches(std::vector<ImportPatch>& patches, std::index_sequence<Crt...> /*crts*/) {
  (patches.push_back(
       {CrtDlls[Crt], "fopen", reinterpret_cast<void*>(&FopenHook<Crt>), &originalFopen[Crt]}),
   ...);
  (patches.push_back(
       {CrtDlls[Crt], "_wfopen", reinterpret_cast<void*>(&WfopenHook<Crt>), &originalWfopen[Crt]}),
   ...);
}

// Every row made here patches a kernel32.dll import, and its Tag ties the slot the row fills to
// the hook that reads it through Original.
template <typename Tag, typename Hook>
ImportPatch Row(const char* function, Hook hook) {
  return {"kernel32.dll", function, reinterpret_cast<void*>(hook), &original<Tag>};
}

}  // namespace

// Fourteen kernel32 rows, then two rows for each C runtime, appended after whatever the list
// already holds.
void AddFilePatches(std::vector<ImportPatch>& patches) {
  const ImportPatch added[] = {
      Row<CreateFileATag>("CreateFileA", &CreateFileHook<char>),
      Row<CreateFileWTag>("CreateFileW", &CreateFileHook<wchar_t>),
      Row<DeleteFileATag>("DeleteFileA", &DeleteFileAHook),
      Row<DeleteFileWTag>("DeleteFileW", &DeleteFileWHook),
      Row<MoveFileATag>("MoveFileA", &MoveFileAHook),
      Row<MoveFileWTag>("MoveFileW", &MoveFileWHook),
      Row<MoveFileExATag>("MoveFileExA", &MoveFileExAHook),
      Row<MoveFileExWTag>("MoveFileExW", &MoveFileExWHook),
      Row<CopyFileATag>("CopyFileA", &CopyFileAHook),
      Row<CopyFileWTag>("CopyFileW", &CopyFileWHook),
      Row<CreateDirectoryATag>("CreateDirectoryA", &CreateDirectoryAHook),
      Row<CreateDirectoryWTag>("CreateDirectoryW", &CreateDirectoryWHook),
      Row<RemoveDirectoryATag>("RemoveDirectoryA", &RemoveDirectoryAHook),
      Row<RemoveDirectoryWTag>("RemoveDirectoryW", &RemoveDirectoryWHook),
  };
  patches.insert(patches.end(), std::begin(added), std::end(added));
  AddCrtPatches(patches, std::make_index_sequence<CrtCount>());
}

}  // namespace hostkit
