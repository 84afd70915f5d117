// plughost check's reports: the lines a person reads, the JSON and JUnit a CI server reads, and
// the checksum that names the plug-in.

#include "tools/plughost/reports/check_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/plughost/reports/sha256.h"

namespace {

using plughost::CheckRecord;
using plughost::PluginReport;
using plughost::Verdict;

// One plug-in with a check of each verdict: PASS, NOTE, FAIL, WARN and SKIP, in that order. Its
// path and name hold &, < and > for the escaping tests, and it carries two exports' call times in
// tenths of a microsecond.
PluginReport Sample() {
  PluginReport report;
  report.path = "C:\\plugins\\Stuck & <Key>.dll";
  report.name = "Stuck & <Key>.dll";
  report.size = 4608;
  report.sha256 = std::string(64, 'a');
  // The cdecl check has two FAIL findings, so counts made per check give one FAIL, not two.
  report.checks = {
      CheckRecord{"file", {{Verdict::Pass, "32-bit Windows DLL (i386)"}}, 1.5},
      CheckRecord{"imports", {{Verdict::Note, "USER32.dll (keybd_event)"}}, 0.5},
      CheckRecord{"cdecl",
                  {{Verdict::Fail, "HandleKey changed EBX"},
                   {Verdict::Fail, "Configure removed 4 bytes of arguments"}},
                  12},
      CheckRecord{"AreYouInFocus", {{Verdict::Warn, "0 with a \"X\" window"}}, 3},
      CheckRecord{"reload", {{Verdict::Skip, "the DLL did not load: <why>"}}, 0},
  };
  // HandleKey's median 713 and worst 24'000 units are 71.3 µs and 2.4 ms. Configure's 12'000'000
  // units are 1.2 s.
  report.callTimes = {{"HandleKey", 279032, 713, 24'000, "HandleKey(0, 37, 1)"},
                      {"Configure", 1, 12'000'000, 12'000'000, "Configure(its owner window)"}};
  return report;
}

plughost::RunInfo SampleRun() {
  plughost::RunInfo run;
  run.plughostVersion = "1.2.1";
  run.timeoutMs = 5000;
  run.targetClass = "ThunderRT6FormDC";
  run.seed = 1234;
  run.events = 2000;
  run.windowsVersion = "6.1.7601";
  run.wineVersion = "8.0";
  return run;
}

// What the checks kept off the desktop: each kind held back at least once, counted in words.
TEST(CheckReport, TheHeldBackLineNamesEachKindHeldBack) {
  PluginReport report = Sample();
  // With no counts set, nothing was held back and the line is empty.
  EXPECT_EQ(plughost::HeldBackLine(report), "");
  // Six counts, in order: window messages, mouse inputs, cursor changes, registry writes, file
  // writes, program starts. Zeros are left out, and a count of 1 takes the singular.
  report.heldBack = {4684, 1, 0, 12, 0, 2};
  EXPECT_EQ(plughost::HeldBackLine(report),
            "held back: 4684 window messages, 1 mouse input, 12 registry writes, 2 program starts");
  report.heldBack = {0, 0, 3, 0, 1, 0};
  EXPECT_EQ(plughost::HeldBackLine(report), "held back: 3 cursor changes, 1 file write");
}

TEST(CheckReport, LinesCountEachCheckOnceByItsWorstFinding) {
  const PluginReport report = Sample();
  EXPECT_EQ(plughost::TextLine("cdecl", report.checks[2].findings[0]),
            "FAIL  cdecl                   HandleKey changed EBX");
  // There are five checks but only four counts: the NOTE check appears under none of the kinds
  // named.
  EXPECT_EQ(plughost::SummaryLine(report), "Stuck & <Key>.dll: 1 PASS, 1 WARN, 1 FAIL, 1 SKIP");
  // The FAIL alone makes this true. With cdecl removed, only the WARN is left, and it fails the
  // report only when warnings count as errors.
  EXPECT_TRUE(report.Failed(false));
  PluginReport warned = report;
  warned.checks.erase(warned.checks.begin() + 2);
  EXPECT_FALSE(warned.Failed(false));
  EXPECT_TRUE(warned.Failed(true)) << "--warnings-as-errors";
  // Both reports are judged with the same flag, so warned passes here.
  EXPECT_EQ(plughost::TallyLine({report, warned}, false), "2 plug-ins checked: 1 passed, 1 failed");
}

TEST(CheckReport, JsonHoldsTheRunThePlugInsAndEveryCheck) {
  const auto json = nlohmann::json::parse(plughost::JsonReport(SampleRun(), {Sample()}));
  EXPECT_EQ(json["formatVersion"], plughost::JsonFormatVersion);
  EXPECT_EQ(json["plughostVersion"], "1.2.1");
  EXPECT_EQ(json["options"]["seed"], 1234);
  EXPECT_EQ(json["options"]["targetClass"], "ThunderRT6FormDC");
  EXPECT_EQ(json["system"]["wineVersion"], "8.0");
  // SampleRun never sets wow64, so this is the default RunInfo gives it.
  EXPECT_EQ(json["system"]["wow64"], false);
  const auto& plugin = json["plugins"].at(0);
  EXPECT_EQ(plugin["path"], "C:\\plugins\\Stuck & <Key>.dll");
  EXPECT_EQ(plugin["size"], 4608);
  ASSERT_EQ(plugin["checks"].size(), 5u);
  const auto& cdecl = plugin["checks"][2];
  EXPECT_EQ(cdecl["name"], "cdecl");
  EXPECT_EQ(cdecl["verdict"], "FAIL");
  EXPECT_EQ(cdecl["evidence"].size(), 2u);
  EXPECT_EQ(cdecl["evidence"][1]["text"], "Configure removed 4 bytes of arguments");
  // The record's 12 is carried over as a number of milliseconds.
  EXPECT_EQ(cdecl["durationMs"], 12.0);
  EXPECT_EQ(plugin["checks"][1]["verdict"], "NOTE");
  EXPECT_EQ(plugin["summary"]["fail"], 1);
  EXPECT_EQ(plugin["summary"]["skip"], 1);
  EXPECT_EQ(plugin["summary"]["passed"], false);
  EXPECT_EQ(json["summary"]["failed"], 1);
  // Microseconds, to a tenth.
  const auto& handleKey = plugin["callTimes"]["HandleKey"];
  EXPECT_EQ(handleKey["calls"], 279032);
  // 713 tenths of a microsecond are 71.3 µs, and 24'000 are 2400.0 µs.
  EXPECT_EQ(handleKey["medianMicroseconds"], 71.3);
  EXPECT_EQ(handleKey["worstMicroseconds"], 2400.0);
  EXPECT_EQ(handleKey["worstCall"], "HandleKey(0, 37, 1)");
  EXPECT_EQ(plugin["callTimes"]["Configure"]["worstMicroseconds"], 1.2e6);
  // Only the exports in the report's callTimes appear, each keyed by its name.
  EXPECT_FALSE(plugin["callTimes"].contains("AreYouInFocus"));

  plughost::RunInfo native = SampleRun();
  // An empty wineVersion is written as JSON null, not as an empty string.
  native.wineVersion.clear();
  EXPECT_TRUE(
      nlohmann::json::parse(plughost::JsonReport(native, {}))["system"]["wineVersion"].is_null());
}

TEST(CheckReport, JunitEscapesWhatItQuotes) {
  const std::string xml = plughost::JunitReport(SampleRun(), {Sample()});
  // One testcase per check gives 5 tests. cdecl makes 1 failure despite its two findings, and
  // reload makes 1 skipped; the NOTE and WARN checks count as neither.
  EXPECT_NE(xml.find("<testsuites name=\"plughost check\" tests=\"5\" failures=\"1\" errors=\"0\" "
                     "skipped=\"1\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testsuite name=\"Stuck &amp; &lt;Key&gt;.dll\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<skipped message=\"the DLL did not load: &lt;why&gt;\"/>"), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure message=\"HandleKey changed EBX\" type=\"FAIL\">"),
            std::string::npos)
      << xml;
  // No raw "<Key>" is left anywhere: every place the name is quoted is escaped.
  EXPECT_EQ(xml.find("<Key>"), std::string::npos) << xml;

  // A window title in the system's ANSI code page ("\xC0 propos") is no UTF-8.
  PluginReport ansi = Sample();
  // 0xC0 followed by a space is not valid UTF-8. Both reports put U+FFFD, bytes EF BF BD, in its
  // place, so their text stays UTF-8.
  ansi.checks[3].findings[0].evidence = "showed #32770 \"\xC0 propos\"";
  const std::string withAnsi = plughost::JunitReport(SampleRun(), {ansi});
  EXPECT_NE(withAnsi.find("&quot;\xEF\xBF\xBD propos&quot;"), std::string::npos) << withAnsi;
  EXPECT_EQ(nlohmann::json::parse(plughost::JsonReport(
                SampleRun(), {ansi}))["plugins"][0]["checks"][3]["evidence"][0]["text"],
            "showed #32770 \"\xEF\xBF\xBD propos\"");

  plughost::RunInfo strict = SampleRun();
  strict.warningsAsErrors = true;
  // With warnings as errors, the WARN check counts as a failure too, making 2.
  EXPECT_NE(plughost::JunitReport(strict, {Sample()}).find("failures=\"2\""), std::string::npos);
}

// plughost's own failure is told apart from the plug-in's in every form of the report.
TEST(CheckReport, OwnFailureIsAnErrorNotAFail) {
  PluginReport report = Sample();
  // A sixth check whose only finding is Verdict::Error, which puts it at index 5 below.
  report.checks.push_back(CheckRecord{
      "event sequences", {{Verdict::Error, "plughost's own failure: out of memory"}}, 2});
  EXPECT_TRUE(report.Errored());
  EXPECT_FALSE(Sample().Errored());
  EXPECT_EQ(plughost::TextLine("event sequences", report.checks.back().findings[0]),
            "ERROR  event sequences         plughost's own failure: out of memory");
  EXPECT_EQ(plughost::SummaryLine(report),
            "Stuck & <Key>.dll: 1 PASS, 1 WARN, 1 FAIL, 1 SKIP, 1 ERROR");
  // The errored report counts as failed and also as not checked to the end; Sample fails through
  // its FAIL.
  EXPECT_EQ(plughost::TallyLine({report, Sample()}, false),
            "2 plug-ins checked: 0 passed, 2 failed, 1 not checked to the end");

  const auto json = nlohmann::json::parse(plughost::JsonReport(SampleRun(), {report}));
  EXPECT_EQ(json["plugins"][0]["checks"][5]["verdict"], "ERROR");
  EXPECT_EQ(json["plugins"][0]["summary"]["error"], 1);
  const std::string xml = plughost::JunitReport(SampleRun(), {report});
  // There are six tests now, and the Error check is counted in errors, not failures.
  EXPECT_NE(xml.find("tests=\"6\" failures=\"1\" errors=\"1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<error message=\"plughost's own failure: out of memory\" type=\"ERROR\">"),
            std::string::npos)
      << xml;
}

TEST(Sha256, MatchesTheStandardsVectors) {
  const auto hex = [](const std::string& text) {
    // Passes the string's bytes as uint8_t with their count, so the empty string hashes zero
    // bytes.
    return plughost::Sha256Hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first block.
  EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes, so the hash runs over many blocks.
  EXPECT_EQ(hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
