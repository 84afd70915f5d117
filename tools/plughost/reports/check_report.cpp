/*
 * Writes what plughost check found in three forms: text lines, one JSON document built with
 * nlohmann's ordered_json so keys keep the order they are set in, and JUnit XML assembled as
 * strings. A check's verdict is the worst of its findings by Rank. A plug-in's counts come from
 * those verdicts, and Failed decides which plug-ins count as failed in the tallies of every form.
 * Plug-in text reaches the XML through EscapeXml, which first makes it valid UTF-8, while the JSON
 * dump replaces bad UTF-8 itself.
 */
#include "tools/plughost/reports/check_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace plughost {
namespace {

using nlohmann::ordered_json;

// This is the severity order for CheckRecord::verdict. Error outranks Fail so an unfinished check
// never reads as a plain failure, and Note ranks lowest so a check with only notes stays Note.
int Rank(Verdict verdict) {
  switch (verdict) {
    case Verdict::Error:
      return 5;
    case Verdict::Fail:
      return 4;
    case Verdict::Warn:
      return 3;
    case Verdict::Skip:
      return 2;
    case Verdict::Pass:
      return 1;
    case Verdict::Note:
      return 0;
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

// An absent option or window field becomes JSON null, so the key is present either way.
ordered_json Nullable(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

const char* SourceName(TargetWindow::Source source) {
  switch (source) {
    case TargetWindow::Source::Plugin:
      return "plug-in";
    case TargetWindow::Source::CommandLine:
      return "command line";
    case TargetWindow::Source::Default:
      return "default";
  }
  return "?";
}

// Each character is shifted by 'a' - 'A', so "PASS" gives "pass". This holds only for capital
// letters, which is what VerdictWord returns.
std::string Lower(const char* word) {
  std::string text(word);
  for (char& c : text) c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // `at` must lie inside `text`. Lead bytes 0x80 to 0xC1, and 0xF5 and above, get length 0 and so
  // become U+FFFD.
  const std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
  // A sequence cut off by the end of the text is refused as a whole.
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    // Each byte after the lead must have the bit form 10xxxxxx.
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Text from a plug-in or the system (an ANSI window title, say) may be no UTF-8: each byte that
// is not part of a well-formed sequence becomes U+FFFD, so that the reports stay readable.
std::string ValidUtf8(const std::string& text) {
  std::string valid;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8Length(text, at);
    if (length == 0) {
      // This is U+FFFD in UTF-8, one per bad byte. "A\xE9B" becomes "A", U+FFFD, "B", because 0xE9
      // promises three bytes and only two remain.
      valid += "\xEF\xBF\xBD";
      ++at;
    } else {
      valid.append(text, at, length);
      at += length;
    }
  }
  return valid;
}

std::string EscapeXml(const std::string& raw) {
  // The text is made valid first, so the escaped result is well-formed UTF-8 as the XML
  // declaration states.
  const std::string text = ValidUtf8(raw);
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      // Apostrophes are left as they are, because Open always quotes values with double quotes.
      case '"':
        escaped += "&quot;";
        break;
      default:
        // Control characters other than tab and line feed have no place in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
          // A carriage return lands here too and becomes a space.
          escaped += ' ';
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

// JUnit's time attributes are in seconds: 2500 ms gives "2.500".
std::string Seconds(double milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", milliseconds / 1000.0);
  return text;
}

// The JSON report gives call times in microseconds, a unit that does not depend on
// OwnTimeUnitsPerSecond.
double Microseconds(std::uint64_t time) {
  return static_cast<double>(time) * 1e6 / static_cast<double>(OwnTimeUnitsPerSecond);
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// `<name a="v" ...>`, every value escaped.
std::string Open(const std::string& name, const Attributes& attributes) {
  std::string tag = "<" + name;
  for (const auto& [attribute, value] : attributes) {
    tag += " " + attribute + "=\"" + EscapeXml(value) + "\"";
  }
  return tag + ">";
}

// `<name a="v" .../>`.
std::string Empty(const std::string& name, const Attributes& attributes) {
  std::string tag = Open(name, attributes);
  // The '/' goes just before the closing '>', as in <property name="x"/>.
  tag.insert(tag.size() - 1, "/");
  return tag;
}

// Produces one line per finding, such as "FAIL  evidence", which becomes the body of JUnit's
// failure, error and system-out elements.
std::string Evidence(const CheckRecord& check) {
  std::string text;
  for (const Finding& finding : check.findings) {
    text += std::string(VerdictWord(finding.verdict)) + "  " + finding.evidence + "\n";
  }
  return text;
}

}  // namespace

const char* VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::Pass:
      return "PASS";
    case Verdict::Warn:
      return "WARN";
    case Verdict::Fail:
      return "FAIL";
    case Verdict::Skip:
      return "SKIP";
    case Verdict::Note:
      return "NOTE";
    case Verdict::Error:
      return "ERROR";
  }
  return "?";
}

Verdict CheckRecord::verdict() const {
  // Because this starts from Note, the lowest rank, an empty list of findings would give Note.
  Verdict worst = Verdict::Note;
  for (const Finding& finding : findings) {
    if (Rank(finding.verdict) > Rank(worst)) worst = finding.verdict;
  }
  return worst;
}

int PluginReport::Count(Verdict verdict) const {
  int count = 0;
  for (const CheckRecord& check : checks) count += check.verdict() == verdict ? 1 : 0;
  return count;
}

// A check with Error does not make a plug-in failed; Errored reports it separately.
bool PluginReport::Failed(bool warningsAsErrors) const {
  return Count(Verdict::Fail) > 0 || (warningsAsErrors && Count(Verdict::Warn) > 0);
}

std::string TextLine(const std::string& check, const Finding& finding) {
  // %-22s pads the check's name to 22 columns so the evidence lines up. A longer name pushes the
  // evidence right, and the buffer cuts the head at 47 characters.
  char head[48];
  // ERROR has a letter more than the others: its line is one wider.
  std::snprintf(head, sizeof head, "%s  %-22s  ", VerdictWord(finding.verdict), check.c_str());
  return head + finding.evidence;
}

std::string SummaryLine(const PluginReport& report) {
  // Note checks are not counted here, and ERROR appears only when some check has it.
  return report.name + ": " + std::to_string(report.Count(Verdict::Pass)) + " PASS, " +
         std::to_string(report.Count(Verdict::Warn)) + " WARN, " +
         std::to_string(report.Count(Verdict::Fail)) + " FAIL, " +
         std::to_string(report.Count(Verdict::Skip)) + " SKIP" +
         (report.Errored() ? ", " + std::to_string(report.Count(Verdict::Error)) + " ERROR" : "");
}

std::string HeldBackLine(const PluginReport& report) {
  const PluginReport::HeldBack& held = report.heldBack;
  // The kinds come in a fixed order, each named in the singular and given an 's' when its count is
  // not 1. Two window messages and one file write give "held back: 2 window messages, 1 file
  // write".
  const std::pair<std::uint32_t, const char*> kinds[] = {
      {held.windowMessages, "window message"}, {held.mouseInputs, "mouse input"},
      {held.cursorChanges, "cursor change"},   {held.registryWrites, "registry write"},
      {held.fileWrites, "file write"},         {held.programStarts, "program start"},
  };
  std::string line;
  for (const auto& [count, kind] : kinds) {
    if (count == 0) continue;
    line += (line.empty() ? "held back: " : ", ") + std::to_string(count) + " " + kind +
            (count == 1 ? "" : "s");
  }
  return line;
}

std::string TallyLine(const std::vector<PluginReport>& reports, bool warningsAsErrors) {
  int failed = 0;
  int errored = 0;
  for (const PluginReport& report : reports) {
    failed += report.Failed(warningsAsErrors) ? 1 : 0;
    errored += report.Errored() ? 1 : 0;
  }
  // Passed means everything not failed, so a plug-in that errored without failing counts both as
  // passed and as not checked to the end. Three reports, one failed and another errored, read "3
  // plug-ins checked: 2 passed, 1 failed, 1 not checked to the end".
  const auto count = static_cast<int>(reports.size());
  return std::to_string(count) + (count == 1 ? " plug-in" : " plug-ins") +
         " checked: " + std::to_string(count - failed) + " passed, " + std::to_string(failed) +
         " failed" +
         (errored > 0 ? ", " + std::to_string(errored) + " not checked to the end" : "");
}

std::string JsonReport(const RunInfo& run, const std::vector<PluginReport>& reports) {
  ordered_json document;
  document["format"] = "plughost check";
  document["formatVersion"] = JsonFormatVersion;
  document["plughostVersion"] = run.plughostVersion;
  document["options"] = {{"timeoutMs", run.timeoutMs},
                         {"targetClass", Nullable(run.targetClass)},
                         {"targetTitle", Nullable(run.targetTitle)},
                         {"seed", run.seed},
                         {"events", run.events},
                         {"budgetSeconds", run.budgetSeconds ? ordered_json(*run.budgetSeconds)
                                                             : ordered_json(nullptr)},
                         {"warningsAsErrors", run.warningsAsErrors},
                         {"include", run.include},
                         {"exclude", run.exclude}};
  // An empty wineVersion means the run is not under Wine, and it is written as null.
  document["system"] = {{"windowsVersion", run.windowsVersion},
                        {"wow64", run.wow64},
                        {"wineVersion", run.wineVersion.empty() ? ordered_json(nullptr)
                                                                : ordered_json(run.wineVersion)}};
  ordered_json plugins = ordered_json::array();
  int failed = 0;
  for (const PluginReport& report : reports) {
    ordered_json checks = ordered_json::array();
    for (const CheckRecord& check : report.checks) {
      ordered_json evidence = ordered_json::array();
      for (const Finding& finding : check.findings) {
        evidence.push_back({{"verdict", VerdictWord(finding.verdict)}, {"text", finding.evidence}});
      }
      checks.push_back({{"name", check.name},
                        {"verdict", VerdictWord(check.verdict())},
                        {"evidence", evidence},
                        {"durationMs", check.durationMs}});
    }
    ordered_json summary;
    // Every verdict gets a lowercase key, zeros included, so a reader never has to test whether a
    // key exists.
    for (const Verdict verdict : {Verdict::Pass, Verdict::Warn, Verdict::Fail, Verdict::Skip,
                                  Verdict::Note, Verdict::Error}) {
      summary[Lower(VerdictWord(verdict))] = report.Count(verdict);
    }
    // Uses the same rule as TallyLine, with warnings counting as failures under warningsAsErrors.
    const bool pluginFailed = report.Failed(run.warningsAsErrors);
    failed += pluginFailed ? 1 : 0;
    summary["passed"] = !pluginFailed;
    // Stays null until the checks have found a target window.
    ordered_json target(nullptr);
    if (report.target) {
      target = {{"class", Nullable(report.target->className)},
                {"title", Nullable(report.target->title)},
                {"inFront", report.target->inFront},
                {"source", SourceName(report.target->source)}};
    }
    ordered_json targets = ordered_json::array();
    for (const TargetWindow& window : report.targets) {
      targets.push_back({{"class", Nullable(window.className)},
                         {"title", Nullable(window.title)},
                         {"inFront", window.inFront},
                         {"source", SourceName(window.source)},
                         {"areYouInFocusLooksForIt", window.drivesFocus},
                         {"receivesMessages", window.receivesMessages}});
    }
    ordered_json messages = ordered_json::array();
    for (const PluginReport::SentMessage& message : report.messages) {
      messages.push_back({{"call", message.call}, {"message", message.message}});
    }
    // An object keyed by export name, with one entry per ExportTimes and its times converted to
    // microseconds.
    ordered_json callTimes = ordered_json::object();
    for (const ExportTimes& of : report.callTimes) {
      callTimes[of.function] = {{"calls", of.calls},
                                {"medianMicroseconds", Microseconds(of.median)},
                                {"worstMicroseconds", Microseconds(of.worst)},
                                {"worstCall", of.worstCall}};
    }
    plugins.push_back({{"path", report.path},
                       {"name", report.name},
                       {"size", report.size},
                       {"sha256", report.sha256},
                       {"target", target},
                       {"targets", targets},
                       {"windowMessages", messages},
                       {"programmableFunctions",
                        report.functions ? ordered_json(*report.functions) : ordered_json(nullptr)},
                       {"callTimes", callTimes},
                       {"heldBack",
                        {{"windowMessages", report.heldBack.windowMessages},
                         {"mouseInputs", report.heldBack.mouseInputs},
                         {"cursorChanges", report.heldBack.cursorChanges},
                         {"registryWrites", report.heldBack.registryWrites},
                         {"fileWrites", report.heldBack.fileWrites},
                         {"programStarts", report.heldBack.programStarts}}},
                       {"checks", checks},
                       {"summary", summary}});
  }
  document["plugins"] = plugins;
  // passed is derived as in TallyLine: every plug-in not failed.
  document["summary"] = {{"plugins", reports.size()},
                         {"passed", static_cast<int>(reports.size()) - failed},
                         {"failed", failed}};
  // Indented by two spaces, with non-ASCII kept as is rather than escaped, and invalid UTF-8
  // replaced by U+FFFD instead of throwing.
  return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// Writes one testsuite per plug-in and one testcase per check. ERROR becomes <error>, FAIL (and
// WARN under warningsAsErrors) becomes <failure>, and SKIP becomes <skipped/>; every case carries
// all its findings in <system-out>. Each suite's totals are added into the outer testsuites
// element.
std::string JunitReport(const RunInfo& run, const std::vector<PluginReport>& reports) {
  struct Totals {
    int tests = 0, failures = 0, errors = 0, skipped = 0;
    double milliseconds = 0;
    // The attributes that testsuite and testsuites share.
    [[nodiscard]] Attributes Of(const std::string& name) const {
      return {{"name", name},
              {"tests", std::to_string(tests)},
              {"failures", std::to_string(failures)},
              {"errors", std::to_string(errors)},
              {"skipped", std::to_string(skipped)},
              {"time", Seconds(milliseconds)}};
    }
  };
  Totals all;
  std::string suites;
  for (const PluginReport& report : reports) {
    Totals suite;
    std::string cases;
    for (const CheckRecord& check : report.checks) {
      const Verdict verdict = check.verdict();
      const bool failure =
          verdict == Verdict::Fail || (run.warningsAsErrors && verdict == Verdict::Warn);
      // Relies on every check having at least one finding, since front() of an empty vector is
      // undefined.
      const std::string& first = check.findings.front().evidence;
      cases += "    " +
               Open("testcase", {{"classname", report.name},
                                 {"name", check.name},
                                 {"time", Seconds(check.durationMs)}}) +
               "\n";
      if (verdict == Verdict::Error) {
        cases += "      " + Open("error", {{"message", first}, {"type", VerdictWord(verdict)}}) +
                 EscapeXml(Evidence(check)) + "</error>\n";
      } else if (failure) {
        cases += "      " + Open("failure", {{"message", first}, {"type", VerdictWord(verdict)}}) +
                 EscapeXml(Evidence(check)) + "</failure>\n";
      } else if (verdict == Verdict::Skip) {
        cases += "      " + Empty("skipped", {{"message", first}}) + "\n";
      }
      cases += "      <system-out>" + EscapeXml(Evidence(check)) + "</system-out>\n";
      cases += "    </testcase>\n";
      ++suite.tests;
      // Each case lands in at most one of failures, errors and skipped, matching the element
      // chosen above.
      suite.failures += failure && verdict != Verdict::Error ? 1 : 0;
      suite.errors += verdict == Verdict::Error ? 1 : 0;
      suite.skipped += verdict == Verdict::Skip ? 1 : 0;
      suite.milliseconds += check.durationMs;
    }
    // The suite's opening tag is written only now, because its attributes need the totals of the
    // cases built above.
    suites += "  " + Open("testsuite", suite.Of(report.name)) + "\n    <properties>\n";
    Attributes properties{
        {"path", report.path}, {"sha256", report.sha256}, {"seed", std::to_string(run.seed)}};
    // Targets, messages and what was held back have no JUnit field of their own, so they go in as
    // repeated property elements.
    for (const TargetWindow& window : report.targets) {
      properties.emplace_back("target", window.Describe());
    }
    for (const PluginReport::SentMessage& message : report.messages) {
      properties.emplace_back("windowMessage", message.call + " " + message.message);
    }
    if (const std::string held = HeldBackLine(report); !held.empty()) {
      properties.emplace_back("heldBack", held);
    }
    for (const auto& [name, value] : properties) {
      suites += "      " + Empty("property", {{"name", name}, {"value", value}}) + "\n";
    }
    suites += "    </properties>\n" + cases + "  </testsuite>\n";
    all.tests += suite.tests;
    all.failures += suite.failures;
    all.errors += suite.errors;
    all.skipped += suite.skipped;
    all.milliseconds += suite.milliseconds;
  }
  // The outer element carries the sum of every suite's totals.
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         "\n" +
         Open("testsuites", all.Of("plughost check")) + "\n" + suites + "</testsuites>\n";
}

std::string ListText(const std::vector<CheckListing>& checks) {
  std::string text;
  for (const CheckListing& check : checks) {
    char head[32];
    // Names are padded to 24 columns, and the buffer keeps at most 31 characters of a name.
    std::snprintf(head, sizeof head, "%-24s", check.name.c_str());
    text += head + check.description + "\n";
  }
  return text;
}

std::string ListJson(const std::vector<CheckListing>& checks) {
  ordered_json list = ordered_json::array();
  for (const CheckListing& check : checks) {
    list.push_back({{"name", check.name}, {"description", check.description}});
  }
  // Dumped with the same settings as JsonReport's document.
  return list.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace plughost
