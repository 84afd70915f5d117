/*
 * Fills a SystemInfo from ntdll: the version RtlGetVersion reports, as major.minor.build; whether
 * this is a 32-bit process under WOW64; and, only when ntdll exports wine_get_version, the Wine
 * version it returns. Any lookup that fails leaves its field at the default: an empty string or
 * false.
 */
#include "tools/plughost/reports/system_info.h"

#include <windows.h>

namespace plughost {

SystemInfo ReadSystemInfo() {
  SystemInfo info;
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // RtlGetVersion, unlike GetVersionEx, answers truthfully without a manifest.
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  using WineGetVersionFunction = const char*(__cdecl*)();
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
      rtlGetVersion != nullptr && rtlGetVersion(&version) == 0) {
    info.windowsVersion = std::to_string(version.dwMajorVersion) + "." +
                          std::to_string(version.dwMinorVersion) + "." +
                          std::to_string(version.dwBuildNumber);
  }
  BOOL wow64 = FALSE;
  // A failed IsWow64Process call counts as not WOW64, the same as a FALSE answer.
  info.wow64 = IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
  if (const auto wineGetVersion = reinterpret_cast<WineGetVersionFunction>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))) {
    // The export is looked up by name, so wineVersion stays empty wherever ntdll does not have it.
    info.wineVersion = wineGetVersion();
  }
  return info;
}

}  // namespace plughost
