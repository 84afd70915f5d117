// The registry a plug-in writes: every key created and value set or deleted recorded with its
// name from its root; while held back, the predefined roots it names are keys of a scratch key
// of the worker's own, so that it reads back what it wrote and the user's registry stays as it
// was.

#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>

#include "tools/hostkit/channel/scratch_places.h"
#include "tools/hostkit/worker/effect_hooks.h"
#include "tools/hostkit/worker/effect_recorder.h"
#include "tools/hostkit/worker/held_back.h"
#include "tools/hostkit/worker/last_error_kept.h"
#include "tools/hostkit/worker/safe_text.h"

namespace hostkit {
namespace {

struct Root {
  HKEY key;
  const char* name;
};
const Root Roots[] = {
    {HKEY_CLASSES_ROOT, "HKCR"}, {HKEY_CURRENT_USER, "HKCU"},   {HKEY_LOCAL_MACHINE, "HKLM"},
    {HKEY_USERS, "HKU"},         {HKEY_CURRENT_CONFIG, "HKCC"},
};
constexpr std::size_t RootCount = std::size(Roots);

std::mutex lock;
HKEY scratchRoots[RootCount] = {};

// The names of the keys the plug-in opened through its hooks, by handle: a few, the latest kept.
struct Named {
  HKEY key = nullptr;
  char name[EffectTextSize] = {};
};
constexpr std::size_t NamesKept = 32;
Named names[NamesKept];
std::size_t nextName = 0;

const Root* RootOf(HKEY key) {
  for (const Root& root : Roots) {
    if (root.key == key) return &root;
  }
  return nullptr;
}

// The key's name from its root, as far as the hooks saw it opened; empty when they did not.
void NameOf(HKEY key, Effect& effect) {
  if (const Root* root = RootOf(key)) {
    AddText(effect, root->name);
    return;
  }
  const std::lock_guard held(lock);
  for (const Named& named : names) {
    if (named.key == key && key != nullptr) {
      std::memcpy(effect.text, named.name, sizeof named.name);
      return;
    }
  }
  AddText(effect, "a key opened before");
}

void Remember(HKEY key, const Effect& named) {
  const std::lock_guard held(lock);
  for (Named& kept : names) {
    if (kept.key == key) kept.key = nullptr;
  }
  Named& slot = names[nextName++ % NamesKept];
  slot.key = key;
  std::memcpy(slot.name, named.text, sizeof slot.name);
}

void Forget(HKEY key) {
  const std::lock_guard held(lock);
  for (Named& kept : names) {
    if (kept.key == key) kept.key = nullptr;
  }
}

// Where a call that names `key` goes: while held back, a predefined root is the scratch key's
// own; every other key the plug-in has came from such a call.
HKEY Redirected(HKEY key) {
  if (!HoldingBack()) return key;
  const Root* root = RootOf(key);
  if (root == nullptr) return key;
  const LastErrorKept kept;
  const auto index = static_cast<std::size_t>(root - Roots);
  const std::lock_guard held(lock);
  if (scratchRoots[index] == nullptr) {
    const std::string path =
        std::string(ScratchRegistryParent) + "\\" + OwnScratchName() + "\\" + root->name;
    HKEY made = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &made, nullptr) == ERROR_SUCCESS) {
      scratchRoots[index] = made;
    }
  }
  // Refused rather than let through, should the scratch key not be had.
  return scratchRoots[index] != nullptr ? scratchRoots[index] : nullptr;
}

// A name given, not empty, read without faulting: a bad pointer is the system function's to fail.
template <typename Char>
bool Named(const Char* name) {
  return name != nullptr && ReadableBytes(name, sizeof(Char)) == sizeof(Char) && *name != 0;
}

template <typename Char>
Effect KeyEffect(RegistryAction action, HKEY key, const Char* subKey, const Char* value = nullptr,
                 bool withValue = false) {
  Effect effect = NewEffect(EffectKind::RegistryWrite, static_cast<std::uint32_t>(action));
  NameOf(key, effect);
  if (Named(subKey)) AddText(effect, subKey, '\\');
  if (withValue) {
    if (Named(value)) {
      AddText(effect, value, '\\');
    } else {
      AddText(effect, "(Default)", '\\');
    }
  }
  return effect;
}

void Keep(Effect& effect, LSTATUS status) {
  Record(effect, HoldingBack(), status == ERROR_SUCCESS);
}

// A key opened or made: its name kept for the calls that name it by its handle, and a key made
// recorded.
template <typename Char>
void NoteOpened(HKEY key, const Char* subKey, LSTATUS status, const HKEY* result, bool made) {
  if (!RecordingEffects() || status != ERROR_SUCCESS) return;
  Effect effect = KeyEffect(RegistryAction::CreateKey, key, subKey);
  if (result != nullptr) Remember(*result, effect);
  if (made) Keep(effect, status);
}

template <typename Tag>
void* original = nullptr;

template <typename Tag, typename Function>
Function Original() {
  return reinterpret_cast<Function>(original<Tag>);
}

#define REGISTRY_TAG(name) \
  struct name##Tag {};

REGISTRY_TAG(CreateKeyExA)
REGISTRY_TAG(CreateKeyExW)
REGISTRY_TAG(CreateKeyA)
REGISTRY_TAG(CreateKeyW)
REGISTRY_TAG(OpenKeyExA)
REGISTRY_TAG(OpenKeyExW)
REGISTRY_TAG(OpenKeyA)
REGISTRY_TAG(OpenKeyW)
REGISTRY_TAG(SetValueExA)
REGISTRY_TAG(SetValueExW)
REGISTRY_TAG(SetValueA)
REGISTRY_TAG(SetValueW)
REGISTRY_TAG(SetKeyValueA)
REGISTRY_TAG(SetKeyValueW)
REGISTRY_TAG(DeleteKeyA)
REGISTRY_TAG(DeleteKeyW)
REGISTRY_TAG(DeleteKeyExA)
REGISTRY_TAG(DeleteKeyExW)
REGISTRY_TAG(DeleteValueA)
REGISTRY_TAG(DeleteValueW)
REGISTRY_TAG(DeleteTreeA)
REGISTRY_TAG(DeleteTreeW)
REGISTRY_TAG(QueryValueExA)
REGISTRY_TAG(QueryValueExW)
REGISTRY_TAG(GetValueA)
REGISTRY_TAG(GetValueW)
REGISTRY_TAG(CloseKey)
#undef REGISTRY_TAG

template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI CreateKeyExHook(HKEY key, const Char* subKey, DWORD reserved, Char* keyClass,
                               DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                               PHKEY result, LPDWORD disposition) {
  DWORD made = 0;
  const LSTATUS status = Original<Tag, Function>()(Redirected(key), subKey, reserved, keyClass,
                                                   options, access, security, result, &made);
  if (disposition != nullptr) *disposition = made;
  NoteOpened(key, subKey, status, result, made == REG_CREATED_NEW_KEY);
  return status;
}

// RegCreateKey as the system makes it, through RegCreateKeyEx, so that a key made is told from
// one opened.
template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI CreateKeyHook(HKEY key, const Char* subKey, PHKEY result) {
  DWORD made = 0;
  LSTATUS status = 0;
  if constexpr (sizeof(Char) == 1) {
    status = RegCreateKeyExA(Redirected(key), subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             MAXIMUM_ALLOWED, nullptr, result, &made);
  } else {
    status = RegCreateKeyExW(Redirected(key), subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             MAXIMUM_ALLOWED, nullptr, result, &made);
  }
  NoteOpened(key, subKey, status, result, made == REG_CREATED_NEW_KEY);
  return status;
}

template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI OpenKeyExHook(HKEY key, const Char* subKey, DWORD options, REGSAM access,
                             PHKEY result) {
  const LSTATUS status =
      Original<Tag, Function>()(Redirected(key), subKey, options, access, result);
  NoteOpened(key, subKey, status, result, false);
  return status;
}

template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI OpenKeyHook(HKEY key, const Char* subKey, PHKEY result) {
  const LSTATUS status = Original<Tag, Function>()(Redirected(key), subKey, result);
  NoteOpened(key, subKey, status, result, false);
  return status;
}

// Passes a write on, made by `call` with the key redirected, and keeps what `describe` says it
// was with whether it was done.
template <typename Call, typename Describe>
LSTATUS KeptWrite(Call call, Describe describe) {
  const LSTATUS status = call();
  if (RecordingEffects()) {
    Effect effect = describe();
    Keep(effect, status);
  }
  return status;
}

template <typename Char>
Effect ValueSet(HKEY key, const Char* subKey, const Char* value, DWORD type) {
  Effect effect = KeyEffect(RegistryAction::SetValue, key, subKey, value, true);
  effect.values[0] = static_cast<std::int32_t>(type);
  return effect;
}

template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI SetValueExHook(HKEY key, const Char* value, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD size) {
  return KeptWrite(
      [&] { return Original<Tag, Function>()(Redirected(key), value, reserved, type, data, size); },
      [&] { return ValueSet(key, static_cast<const Char*>(nullptr), value, type); });
}

template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI SetValueHook(HKEY key, const Char* subKey, DWORD type, const Char* data,
                            DWORD size) {
  return KeptWrite(
      [&] { return Original<Tag, Function>()(Redirected(key), subKey, type, data, size); },
      [&] { return ValueSet(key, subKey, static_cast<const Char*>(nullptr), type); });
}

template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI SetKeyValueHook(HKEY key, const Char* subKey, const Char* value, DWORD type,
                               LPCVOID data, DWORD size) {
  return KeptWrite(
      [&] { return Original<Tag, Function>()(Redirected(key), subKey, value, type, data, size); },
      [&] { return ValueSet(key, subKey, value, type); });
}

template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI DeleteKeyHook(HKEY key, const Char* subKey) {
  return KeptWrite([&] { return Original<Tag, Function>()(Redirected(key), subKey); },
                   [&] { return KeyEffect(RegistryAction::DeleteKey, key, subKey); });
}

template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI DeleteKeyExHook(HKEY key, const Char* subKey, REGSAM view, DWORD reserved) {
  return KeptWrite(
      [&] { return Original<Tag, Function>()(Redirected(key), subKey, view, reserved); },
      [&] { return KeyEffect(RegistryAction::DeleteKey, key, subKey); });
}

template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI DeleteValueHook(HKEY key, const Char* value) {
  return KeptWrite([&] { return Original<Tag, Function>()(Redirected(key), value); },
                   [&] {
                     return KeyEffect(RegistryAction::DeleteValue, key,
                                      static_cast<const Char*>(nullptr), value, true);
                   });
}

template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI DeleteTreeHook(HKEY key, const Char* subKey) {
  return KeptWrite([&] { return Original<Tag, Function>()(Redirected(key), subKey); },
                   [&] { return KeyEffect(RegistryAction::DeleteTree, key, subKey); });
}

// Reads that name a root: from the scratch key while held back, so that the plug-in reads back
// what it wrote.
template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI QueryValueExHook(HKEY key, const Char* value, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD size) {
  return Original<Tag, Function>()(Redirected(key), value, reserved, type, data, size);
}

template <typename Tag, typename Char, typename Function>
LSTATUS WINAPI GetValueHook(HKEY key, const Char* subKey, const Char* value, DWORD flags,
                            LPDWORD type, PVOID data, LPDWORD size) {
  return Original<Tag, Function>()(Redirected(key), subKey, value, flags, type, data, size);
}

LSTATUS WINAPI CloseKeyHook(HKEY key) {
  Forget(key);
  return Original<CloseKeyTag, decltype(&RegCloseKey)>()(key);
}

template <typename Tag, typename Hook>
ImportPatch Row(const char* function, Hook hook) {
  return {"advapi32.dll", function, reinterpret_cast<void*>(hook), &original<Tag>};
}

// `hook` names a template: parentheses around it would break it.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define REGISTRY_ROW(hook, name, character) \
  Row<name##Tag>("Reg" #name, &hook<name##Tag, character, decltype(&Reg##name)>)
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace

void AddRegistryPatches(std::vector<ImportPatch>& patches) {
  const ImportPatch added[] = {
      REGISTRY_ROW(CreateKeyExHook, CreateKeyExA, char),
      REGISTRY_ROW(CreateKeyExHook, CreateKeyExW, wchar_t),
      REGISTRY_ROW(CreateKeyHook, CreateKeyA, char),
      REGISTRY_ROW(CreateKeyHook, CreateKeyW, wchar_t),
      REGISTRY_ROW(OpenKeyExHook, OpenKeyExA, char),
      REGISTRY_ROW(OpenKeyExHook, OpenKeyExW, wchar_t),
      REGISTRY_ROW(OpenKeyHook, OpenKeyA, char),
      REGISTRY_ROW(OpenKeyHook, OpenKeyW, wchar_t),
      REGISTRY_ROW(SetValueExHook, SetValueExA, char),
      REGISTRY_ROW(SetValueExHook, SetValueExW, wchar_t),
      REGISTRY_ROW(SetValueHook, SetValueA, char),
      REGISTRY_ROW(SetValueHook, SetValueW, wchar_t),
      REGISTRY_ROW(SetKeyValueHook, SetKeyValueA, char),
      REGISTRY_ROW(SetKeyValueHook, SetKeyValueW, wchar_t),
      REGISTRY_ROW(DeleteKeyHook, DeleteKeyA, char),
      REGISTRY_ROW(DeleteKeyHook, DeleteKeyW, wchar_t),
      REGISTRY_ROW(DeleteKeyExHook, DeleteKeyExA, char),
      REGISTRY_ROW(DeleteKeyExHook, DeleteKeyExW, wchar_t),
      REGISTRY_ROW(DeleteValueHook, DeleteValueA, char),
      REGISTRY_ROW(DeleteValueHook, DeleteValueW, wchar_t),
      REGISTRY_ROW(DeleteTreeHook, DeleteTreeA, char),
      REGISTRY_ROW(DeleteTreeHook, DeleteTreeW, wchar_t),
      REGISTRY_ROW(QueryValueExHook, QueryValueExA, char),
      REGISTRY_ROW(QueryValueExHook, QueryValueExW, wchar_t),
      REGISTRY_ROW(GetValueHook, GetValueA, char),
      REGISTRY_ROW(GetValueHook, GetValueW, wchar_t),
      Row<CloseKeyTag>("RegCloseKey", &CloseKeyHook),
  };
  patches.insert(patches.end(), std::begin(added), std::end(added));
}

}  // namespace hostkit
