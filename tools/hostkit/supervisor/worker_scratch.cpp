/*
 * Deletes the scratch registry key and the temporary folder that a worker used in place of the
 * user's. Both are named by ScratchName from the worker's process ID and creation time, which are
 * read from its handle, so the worker's own name for them can be found again after it has ended.
 * Every deletion failure is ignored.
 */
#include "tools/hostkit/supervisor/worker_scratch.h"

#include <string>

#include "tools/hostkit/channel/scratch_places.h"

namespace hostkit {
namespace {

// Everything below `folder`, and the folder.
void RemoveAll(const std::wstring& folder) {
  // Recurses only into real directories; a directory that is a reparse point is removed as itself,
  // so what it points to is left alone. Files are set to normal attributes first so that read-only
  // ones can be deleted.
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveAll(path);
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveDirectoryW(path.c_str());
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

// Does nothing when the process ID or the creation time cannot be read, since the scratch name
// cannot be formed without them.
void DiscardWorkerScratch(HANDLE worker) {
  FILETIME created{};
  FILETIME unused[3] = {};
  const DWORD processId = GetProcessId(worker);
  if (processId == 0 || !GetProcessTimes(worker, &created, &unused[0], &unused[1], &unused[2])) {
    return;
  }
  const std::string name =
      ScratchName(processId, (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime);
  const std::string key = std::string(ScratchRegistryParent) + "\\" + name;
  HKEY top = nullptr;
  // The key is opened only to see whether it exists; the tree under it and then the key itself are
  // deleted.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &top) == ERROR_SUCCESS) {
    RegCloseKey(top);
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
  }
  wchar_t temporary[MAX_PATH + 1];
  // GetTempPathW returns 0 on failure and, when the buffer is too small, a length above MAX_PATH,
  // so either means no usable path. The path it gives ends in a backslash, so the name is appended
  // directly.
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH) return;
  RemoveAll(std::wstring(temporary, length) + std::wstring(name.begin(), name.end()));
}

}  // namespace hostkit
