#include "tools/hostkit/worker/process_state.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <set>

#include "tools/strings/hex.h"

namespace hostkit {
namespace {

constexpr std::size_t DetailNames = 3;

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

std::string Quoted(const std::wstring& text) {
  return "\"" + Utf8(text) + "\"";
}

std::wstring CurrentDirectory() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(std::size(path)), path);
  return {path, std::min<std::size_t>(length, std::size(path))};
}

std::wstring DllDirectory() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetDllDirectoryW(static_cast<DWORD>(std::size(path)), path);
  return {path, std::min<std::size_t>(length, std::size(path))};
}

// NAME=value entries, but the hidden per-drive directories ("=C:=C:\\...").
std::vector<std::wstring> Environment() {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    if (entry[0] != L'=') entries.emplace_back(entry);
  }
  FreeEnvironmentStringsW(block);
  std::ranges::sort(entries);
  return entries;
}

std::wstring NameOf(const std::wstring& entry) {
  return entry.substr(0, entry.find(L'='));
}

void CompareEnvironment(const ProcessBaseline& baseline, const LeftoverRecorder& recorder) {
  const std::vector<std::wstring> now = Environment();
  if (now == baseline.environment) return;
  std::vector<std::wstring> changed;
  std::set<std::wstring> names;
  for (const auto& entry : now) {
    if (!std::ranges::binary_search(baseline.environment, entry)) names.insert(NameOf(entry));
  }
  for (const auto& entry : baseline.environment) {
    if (!std::ranges::binary_search(now, entry)) names.insert(NameOf(entry));
  }
  std::string detail;
  std::size_t listed = 0;
  for (const std::wstring& name : names) {
    if (listed++ == DetailNames) {
      detail += ", ...";
      break;
    }
    detail += (detail.empty() ? "" : ", ") + Utf8(name);
  }
  recorder.Add(LeftoverKind::Environment, nullptr, std::nullopt, "the variables " + detail);
  // Back as it was: the new ones gone, the old ones set again.
  for (const auto& entry : now) SetEnvironmentVariableW(NameOf(entry).c_str(), nullptr);
  for (const auto& entry : baseline.environment) {
    const std::size_t equals = entry.find(L'=');
    SetEnvironmentVariableW(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1);
  }
}

}  // namespace

ProcessBaseline TakeBaseline(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  ProcessBaseline baseline;
  baseline.directory = CurrentDirectory();
  baseline.environment = Environment();
  baseline.errorMode = GetErrorMode();
  baseline.filter = filter;
  baseline.priorityClass = GetPriorityClass(GetCurrentProcess());
  baseline.dllDirectory = DllDirectory();
  baseline.threadPriority = GetThreadPriority(GetCurrentThread());
  baseline.threadLocale = GetThreadLocale();
  return baseline;
}

void CompareProcessState(const ProcessBaseline& baseline, ScanDepth depth,
                         const LeftoverRecorder& recorder) {
  if (const std::wstring directory = CurrentDirectory(); directory != baseline.directory) {
    recorder.Add(LeftoverKind::CurrentDirectory, nullptr, std::nullopt,
                 "from " + Quoted(baseline.directory) + " to " + Quoted(directory));
    SetCurrentDirectoryW(baseline.directory.c_str());
  }
  CompareEnvironment(baseline, recorder);
  if (const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(baseline.filter);
      filter != baseline.filter) {
    const void* address = reinterpret_cast<const void*>(filter);
    if (recorder.range.Contains(address)) {
      recorder.Add(LeftoverKind::ExceptionFilter, address, std::nullopt);
    } else {
      recorder.Add(LeftoverKind::FilterChanged, nullptr, std::nullopt,
                   "to " + strings::Hex(static_cast<std::uint32_t>(
                               reinterpret_cast<std::uintptr_t>(address))));
    }
  }
  if (const std::wstring directory = DllDirectory(); directory != baseline.dllDirectory) {
    recorder.Add(LeftoverKind::DllDirectory, nullptr, std::nullopt,
                 "from " + Quoted(baseline.dllDirectory) + " to " + Quoted(directory));
    SetDllDirectoryW(baseline.dllDirectory.empty() ? nullptr : baseline.dllDirectory.c_str());
  }
  if (const LCID locale = GetThreadLocale(); locale != baseline.threadLocale) {
    recorder.Add(LeftoverKind::ThreadLocale, nullptr, std::nullopt,
                 "from " + strings::Hex(baseline.threadLocale) + " to " + strings::Hex(locale));
    SetThreadLocale(baseline.threadLocale);
  }
  // Each a request to the system (the wineserver under Wine): at the full look only, where they
  // are found all the same, since nothing puts them back in between.
  if (depth == ScanDepth::Quick) return;
  if (const UINT mode = GetErrorMode(); mode != baseline.errorMode) {
    recorder.Add(LeftoverKind::ErrorMode, nullptr, std::nullopt,
                 "from " + strings::Hex(baseline.errorMode) + " to " + strings::Hex(mode));
    SetErrorMode(baseline.errorMode);
  }
  if (const DWORD priority = GetPriorityClass(GetCurrentProcess());
      priority != baseline.priorityClass) {
    recorder.Add(LeftoverKind::PriorityClass, nullptr, std::nullopt,
                 "from " + strings::Hex(baseline.priorityClass) + " to " + strings::Hex(priority));
    SetPriorityClass(GetCurrentProcess(), baseline.priorityClass);
  }
  if (const int priority = GetThreadPriority(GetCurrentThread());
      priority != baseline.threadPriority) {
    recorder.Add(
        LeftoverKind::ThreadPriority, nullptr, std::nullopt,
        "from " + std::to_string(baseline.threadPriority) + " to " + std::to_string(priority));
    SetThreadPriority(GetCurrentThread(), baseline.threadPriority);
  }
}

}  // namespace hostkit
