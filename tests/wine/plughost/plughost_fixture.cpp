/*
 * Implements the fixture's helpers. Run starts plughost.exe beside the test binary, then checks
 * that no virtual key is still held down. Contains, Occurrences and ExpectNoCrashReport look
 * through what a run printed. LinesOfFileNamedBy reads a file named by an environment variable,
 * reading a leading '/' path through Wine's Z: drive, and ReadmeBlock uses it to cut one marked
 * block out of the README.
 */
#include "tests/wine/plughost/plughost_fixture.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tools/keytrace/key_trace.h"

ProgramRun Plughost::Run(const std::string& arguments, const std::string& input) {
  ProgramRun run;
  std::string error;
  EXPECT_TRUE(RunProgramBesideThisOne("plughost.exe", arguments, input, run, error)) << error;
  // Bit 0x8000 of GetAsyncKeyState is set while a key is down, so any of codes 1 to 255 still
  // pressed after the run fails the test.
  for (int vk = 1; vk < 256; ++vk) {
    EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0)
        << "plughost " << arguments << " left " << keytrace::KeyName(vk) << " down";
  }
  return run;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Searching again from at + 1 counts overlapping matches, so "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

void ExpectNoCrashReport(const ProgramRun& run, const std::string& what) {
  for (const char* sign :
       {"Unhandled", "starting debugger", "wine: ", "terminate called", "requested the Runtime"}) {
    EXPECT_FALSE(Contains(run.err, sign)) << what << ":\n" << run.err;
  }
}

std::string WriteToAddress8() {
  const char* via = std::getenv("MORLUNE_WINE_VIA");
  return via != nullptr && std::string(via) == "qemu" ? "illegal instruction"
                                                      : "access violation writing 0x00000008";
}

std::optional<std::vector<std::string>> LinesOfFileNamedBy(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr) return std::nullopt;
  // A file that cannot be opened reads no lines, so it yields an empty vector, not nullopt.
  std::ifstream file(std::string(path[0] == '/' ? "Z:" : "") + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::string ReadmeBlock(const std::string& name) {
  const auto lines = LinesOfFileNamedBy("MORLUNE_README");
  if (!lines) return "MORLUNE_README is not set";
  std::string block;
  bool inside = false;
  for (const std::string& line : *lines) {
    // The end marker is tested before appending and the begin marker after, so neither marker line
    // enters the block; with no end marker the block runs to the end of the file.
    if (line == "<!-- " + name + " end -->") inside = false;
    if (inside) block += line + "\n";
    if (line == "<!-- " + name + " begin -->") inside = true;
  }
  return block;
}
