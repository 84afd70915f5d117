/*
 * Runs plughost.exe from this program's folder as one whole child process per measurement and
 * turns the results into timings. RunPlughost writes the input to a temporary file and gives it,
 * with two more temporary files, to the child as its standard streams. It times the child from
 * before its start to its end, then reads both outputs back. TimePress and TimeKeymap return that
 * wall time after checking the exit status. RunSweepCheck instead takes the duration and call
 * count from the JSON report of one check.
 */
#include "bench/plughost_runs.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>

#include "tools/hostkit/supervisor/child_process.h"

namespace cost_bench {
namespace {

// This is both the include pattern given to check and the name matched in its report, so the two
// always agree.
constexpr const char* SweepCheck = "HandleKey, target open";
// Exit statuses of check that still mean a whole run: every plug-in passed, or one failed.
constexpr DWORD CheckPassed = 0;
constexpr DWORD CheckFailed = 1;
// Bounds a run that hangs; a whole sweep with --budget none takes seconds to minutes.
constexpr DWORD RunLimitMs = 30 * 60 * 1000;

std::string BesideThisProgram(const std::string& name) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  // This keeps everything up to and including the last separator. With no separator, npos + 1
  // wraps to 0, the whole string is erased, and the bare name is returned.
  folder.erase(folder.find_last_of("\\/") + 1);
  return folder + name;
}

// A file of its own in the temporary folder, removed again at the end.
class TempFile {
 public:
  TempFile() {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    // With unique 0, GetTempFileNameA creates the file itself, so it exists for Open(false) to
    // find. On failure path_ stays empty and RunPlughost gives up.
    if (GetTempPathA(MAX_PATH, folder) != 0 && GetTempFileNameA(folder, "pcb", 0, path) != 0)
      path_ = path;
  }
  ~TempFile() {
    if (!path_.empty()) DeleteFileA(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  // A handle the child inherits, to read the file from its start or to write it anew.
  [[nodiscard]] HANDLE Open(bool write) const {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    return CreateFileA(path_.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                       &inheritable, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }
  // Without the carriage returns Windows' text mode writes.
  [[nodiscard]] std::string Read() const {
    std::ifstream file(path_, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::erase(text, '\r');
    return text;
  }

 private:
  std::string path_;
};

struct Run {
  DWORD exitCode = 0;
  double seconds = 0;
  std::string out;
  std::string err;
};

// plughost.exe with `arguments`, `input` as its standard input; timed from before it starts
// to its end.
std::optional<Run> RunPlughost(const std::string& arguments, const std::string& input,
                               std::string& error) {
  const TempFile in;
  const TempFile out;
  const TempFile err;
  if (in.path().empty() || out.path().empty() || err.path().empty()) {
    error = "cannot make temporary files";
    return {};
  }
  // The temporary stream is flushed and closed at the end of this statement, before the handles
  // are opened, so the child reads the whole input from its start.
  std::ofstream(in.path(), std::ios::binary) << input;
  const HANDLE handles[] = {in.Open(false), out.Open(true), err.Open(true)};
  const std::string commandLine = "\"" + BesideThisProgram("plughost.exe") + "\" " + arguments;
  PROCESS_INFORMATION process{};
  const double start = Seconds();
  const bool started =
      hostkit::StartChild(commandLine, handles[0], handles[1], handles[2], 0, process);
  Run run;
  if (started) {
    const bool ended = WaitForSingleObject(process.hProcess, RunLimitMs) == WAIT_OBJECT_0;
    run.seconds = Seconds() - start;
    if (!ended) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    // The exit code is read even for a terminated run, where it is the 1 given to
    // TerminateProcess. The error set below discards that run anyway.
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!ended) error = commandLine + " did not end in time";
  } else {
    error = "cannot start " + commandLine;
  }
  // The parent's copies are closed only after the child has ended and before the files are read
  // back. A failed CreateFileA gave INVALID_HANDLE_VALUE, which is skipped here.
  for (HANDLE handle : handles) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  if (!error.empty()) return {};
  run.out = out.Read();
  run.err = err.Read();
  return run;
}

std::string LastLine(const std::string& text) {
  // For "a\nbc\n\n", end is 3 and start is 1, so substr(2, 2) gives "bc". With no newline before
  // end, start is npos and end - npos wraps to end + 1, which takes everything up to end.
  const std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "(no output)";
  const std::size_t start = text.find_last_of('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

std::string DllPath(const Plugin& plugin) {
  return "\"" + BesideThisProgram(plugin.dll) + "\"";
}

}  // namespace

std::optional<double> TimePress(const Plugin& plugin,
                                const std::vector<plughost::HandleKeyCall>& calls,
                                std::string& error) {
  std::string input;
  for (const plughost::HandleKeyCall& call : calls)
    input += std::to_string(call.keyCode) + ":" + std::to_string(call.keyState) + "\n";
  std::string arguments = "press --raw ";
  if (plugin.windowClass != nullptr)
    arguments += std::string("--target --target-class ") + plugin.windowClass + " ";
  const std::optional<Run> run = RunPlughost(arguments + DllPath(plugin), input, error);
  if (!run) return {};
  // One line of what it did for each call: every call was made.
  std::size_t lines = 0;
  // Each newline followed by "key " counts one line. The first line has no newline before it and
  // is counted separately below.
  for (std::size_t at = 0; (at = run->out.find("\nkey ", at)) != std::string::npos; ++at) ++lines;
  if (run->out.starts_with("key ")) ++lines;
  if (run->exitCode != 0 || lines != calls.size()) {
    error = "press --raw " + std::string(plugin.dll) + " ended with status " +
            std::to_string(run->exitCode) + " after " + std::to_string(lines) + " of " +
            std::to_string(calls.size()) + " calls: " + LastLine(run->err + run->out);
    return {};
  }
  return run->seconds;
}

std::optional<double> TimeKeymap(const Plugin& plugin, std::string& error) {
  const std::optional<Run> run = RunPlughost("keymap " + DllPath(plugin), "", error);
  if (!run) return {};
  if (run->exitCode != 0) {
    error = "keymap " + std::string(plugin.dll) + " ended with status " +
            std::to_string(run->exitCode) + ": " + LastLine(run->err + run->out);
    return {};
  }
  return run->seconds;
}

std::optional<SweepRun> RunSweepCheck(const Plugin& plugin, const std::string& budget,
                                      std::size_t sweepCalls, std::string& error) {
  const std::string arguments = "check --include \"^" + std::string(SweepCheck) + "$\" --budget " +
                                budget + " --json " + DllPath(plugin);
  const std::optional<Run> run = RunPlughost(arguments, "", error);
  if (!run) return {};
  // Parsing does not throw: bad JSON gives a discarded value. That value is checked only after the
  // exit status, so a crashed run is reported by its status.
  const nlohmann::json report = nlohmann::json::parse(run->out, nullptr, false);
  if (run->exitCode != CheckPassed && run->exitCode != CheckFailed) {
    error = "check " + std::string(plugin.dll) + " ended with status " +
            std::to_string(run->exitCode) + ": " + LastLine(run->err);
    return {};
  }
  if (report.is_discarded() || !report.contains("plugins") || report["plugins"].empty()) {
    error = "check " + std::string(plugin.dll) + " wrote no report: " + LastLine(run->err);
    return {};
  }
  for (const nlohmann::json& check :
       report["plugins"][0].value("checks", nlohmann::json::array())) {
    if (check.value("name", "") != SweepCheck) continue;
    // durationMs is converted to seconds. The call count starts as the whole sweep and is replaced
    // below when the evidence states a count.
    SweepRun sweep{check.value("durationMs", 0.0) / 1000, sweepCalls, check.value("verdict", "")};
    // "all 139516 calls: ..." in the PASS; "cut by the budget after 2400 of its 139516 calls"
    // in a NOTE of a cut sweep.
    static const std::regex made("^all ([0-9]+) calls|^cut by the budget after ([0-9]+) of its");
    for (const nlohmann::json& evidence : check.value("evidence", nlohmann::json::array())) {
      std::smatch count;
      const std::string text = evidence.value("text", "");
      if (std::regex_search(text, count, made))
        sweep.calls = std::stoul(count[1].matched ? count[1].str() : count[2].str());
    }
    return sweep;
  }
  error = "check " + std::string(plugin.dll) + " reported no \"" + SweepCheck + "\"";
  return {};
}

}  // namespace cost_bench
