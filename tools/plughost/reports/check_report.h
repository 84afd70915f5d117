#pragma once

// What plughost check found, plug-in by plug-in and check by check, and the three ways it is
// written: text lines as the checks run, one JSON document, JUnit XML. Free of <windows.h>, so
// the writers are tested natively.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/plughost/host/target_window.h"
#include "tools/plughost/reports/call_times.h"

namespace plughost {

// Error is plughost's own failure while checking (out of memory, say), never the plug-in's:
// what it was checking is unfinished, not failed.
enum class Verdict { Pass, Warn, Fail, Skip, Note, Error };

// "PASS", "WARN", "FAIL", "SKIP", "NOTE", "ERROR".
const char* VerdictWord(Verdict verdict);

struct Finding {
  Verdict verdict;
  std::string evidence;
};

struct CheckRecord {
  std::string name;
  std::vector<Finding> findings;  // one line each; at least one
  double durationMs = 0;
  // The worst of its findings: ERROR, FAIL, then WARN, SKIP, PASS, NOTE.
  [[nodiscard]] Verdict verdict() const;
};

struct PluginReport {
  std::string path;
  std::string name;  // the file's name
  std::uint64_t size = 0;
  std::string sha256;
  std::optional<TargetWindow> target;  // the window its checks opened, once known
  std::vector<TargetWindow> targets;   // every window they opened, the target first
  // What it was seen to post or send to windows: the first of each message to each window,
  // with the call that sent it.
  struct SentMessage {
    std::string call;     // "HandleKey(0, 37, 1)"
    std::string message;  // "posted WM_APP+7 (37, 1) to \"Studio Remote Port\""
  };
  std::vector<SentMessage> messages;
  // The descriptions of its programmable functions, once listed whole.
  std::optional<std::vector<std::string>> functions;
  // Its own time in the calls of every check, export by export.
  std::vector<ExportTimes> callTimes;
  // What its checks kept off the user's desktop, registry and files.
  struct HeldBack {
    std::uint32_t windowMessages = 0;
    std::uint32_t mouseInputs = 0;
    std::uint32_t cursorChanges = 0;  // moved or confined
    std::uint32_t registryWrites = 0;
    std::uint32_t fileWrites = 0;
    std::uint32_t programStarts = 0;
  };
  HeldBack heldBack;
  std::vector<CheckRecord> checks;
  // The checks with this verdict.
  [[nodiscard]] int Count(Verdict verdict) const;
  [[nodiscard]] bool Failed(bool warningsAsErrors) const;
  // Some check was cut short by plughost's own failure.
  [[nodiscard]] bool Errored() const { return Count(Verdict::Error) > 0; }
};

// How the run was made and where.
struct RunInfo {
  std::string plughostVersion;
  std::uint32_t timeoutMs = 0;
  std::optional<std::string> targetClass, targetTitle;  // as given
  std::uint32_t seed = 0;
  std::uint32_t events = 0;
  std::optional<std::uint32_t> budgetSeconds;  // none: no limit
  bool warningsAsErrors = false;
  std::string include, exclude;
  std::string windowsVersion;
  bool wow64 = false;
  std::string wineVersion;  // empty where it is not Wine
};

struct CheckListing {
  std::string name;
  std::string description;
};

// "PASS  cdecl                   evidence".
std::string TextLine(const std::string& check, const Finding& finding);
// "Morlune.dll: 13 PASS, 0 WARN, 0 FAIL, 0 SKIP", and ", 1 ERROR" when there is one.
std::string SummaryLine(const PluginReport& report);

// `held back: 4684 window messages, 1 mouse input, 12 registry writes`: each kind held back at
// least once; empty when none was.
std::string HeldBackLine(const PluginReport& report);
// "3 plug-ins checked: 2 passed, 1 failed", and ", 1 not checked to the end" for those with an
// ERROR.
std::string TallyLine(const std::vector<PluginReport>& reports, bool warningsAsErrors);

inline constexpr int JsonFormatVersion = 1;
std::string JsonReport(const RunInfo& run, const std::vector<PluginReport>& reports);
std::string JunitReport(const RunInfo& run, const std::vector<PluginReport>& reports);
// --list: "name  description" lines, or a JSON array of {name, description}.
std::string ListText(const std::vector<CheckListing>& checks);
std::string ListJson(const std::vector<CheckListing>& checks);

}  // namespace plughost
