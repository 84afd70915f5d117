// plughost info: the exports, the version block and the plug-in's answers to the host's queries.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/hostkit/supervisor/stand_in_window.h"
#include "tools/hostkit/supervisor/version_info.h"
#include "tools/pe_image/pe_image.h"
#include "tools/plughost/commands/command_errors.h"
#include "tools/plughost/commands/commands.h"
#include "tools/plughost/host/function_tree.h"
#include "tools/plughost/host/host_buttons.h"
#include "tools/plughost/session/plugin_session.h"
#include "tools/plughost/session/target_stand_in.h"

namespace plughost {
namespace {

// The descriptions listed, in bytes.
constexpr std::size_t ListedBytes = 16 * 1024;
// Descriptions that cannot be read whole, read past for the readable ones after them.
constexpr std::uint32_t BrokenListed = 16;

std::string VersionText(DWORD mostSignificant, DWORD leastSignificant) {
  return std::to_string(HIWORD(mostSignificant)) + "." + std::to_string(LOWORD(mostSignificant)) +
         "." + std::to_string(HIWORD(leastSignificant)) + "." +
         std::to_string(LOWORD(leastSignificant));
}

// Prints the file and product versions, the translation, and each string of the version resource
// in the order of stringNames, or "(none)" when no version block can be read.
void PrintVersionBlock(const std::string& path) {
  std::printf("\nVersion block:\n");
  const auto version = hostkit::ReadVersionInfo(path);
  if (!version) {
    std::printf("  (none)\n");
    return;
  }
  std::printf("  %-22s %s\n", "file version",
              VersionText(version->fixed.dwFileVersionMS, version->fixed.dwFileVersionLS).c_str());
  std::printf(
      "  %-22s %s\n", "product version",
      VersionText(version->fixed.dwProductVersionMS, version->fixed.dwProductVersionLS).c_str());
  // Language and code page as four hex digits each, so language 0x409 prints as 0409.
  std::printf("  %-22s %04x %04x\n", "translation", version->language, version->codePage);
  for (const std::string& name : version->stringNames) {
    std::printf("  %-22s \"%s\"\n", name.c_str(), version->strings.at(name).c_str());
  }
}

// As the host lists them: index 0, 1, ... until null; past a description that cannot be read
// whole, the readable ones after it. Whether a call broke the convention.
bool PrintFunctions(PluginSession& plugin) {
  // The enumeration is bounded by the index count, the per-description limit, the bytes kept and
  // the number of broken descriptions read past, so a plug-in that never returns null cannot make
  // the listing endless.
  const PluginSession::Enumeration functions =
      plugin.EnumerateFunctions(FunctionIndexCount, DescriptionLimit, ListedBytes, BrokenListed);
  std::vector<std::optional<std::string>> listed;
  std::string broken;
  std::size_t brokenCount = 0;
  for (std::size_t i = 0; i < functions.functions.size(); ++i) {
    const PluginSession::Described& function = functions.functions[i];
    // Only a description that was both kept and ended gets text; the others stay as empty slots,
    // so every index keeps its position in listed.
    listed.push_back(function.kept && function.ended ? std::optional(function.text) : std::nullopt);
    // Unreadable or unterminated descriptions are named by index, as "2, 5", and their count
    // chooses between "function" and "functions".
    if (!function.readable || !function.ended) {
      broken += (broken.empty() ? "" : ", ") + std::to_string(i);
      ++brokenCount;
    }
  }
  const auto whole = static_cast<std::size_t>(std::ranges::count_if(
      listed, [](const std::optional<std::string>& text) { return text.has_value(); }));
  // Four outcomes: a null at index 0; a null reached with every description whole; some broken
  // descriptions named by index; otherwise the listing stopped early, and the last branch says
  // why.
  if (functions.reachedNull && functions.functions.empty()) {
    std::printf("EnumerateProgrammableFunction  0\n");
  } else if (functions.reachedNull && whole == functions.functions.size()) {
    std::printf("EnumerateProgrammableFunction  %zu: %s\n", whole, FunctionTree(listed).c_str());
  } else if (!broken.empty()) {
    std::printf(
        "EnumerateProgrammableFunction  %zu read whole: %s; %s %s cannot be read whole "
        "(plughost check says more)\n",
        whole, whole == 0 ? "none" : FunctionTree(listed).c_str(),
        brokenCount == 1 ? "function" : "functions", broken.c_str());
  } else {
    // Reaching FunctionIndexCount entries without a null is reported as no end.
    const bool endless = functions.functions.size() == FunctionIndexCount;
    std::printf(
        "EnumerateProgrammableFunction  %zu descriptions, then %s (plughost check says "
        "more)\n",
        functions.functions.size(),
        functions.reachedNull       ? "more than plughost lists"
        : !functions.breach.empty() ? "a breach of the calling convention"
        : endless                   ? "no end"
                                    : "one that cannot be read whole");
  }
  // True when the enumeration broke the calling convention, after printing the breach.
  return PrintBreach(functions.breach);
}

int ShowInfo(const CommandLine& commandLine) {
  // Keys the plug-in injects are swallowed rather than delivered to the desktop.
  PluginSession plugin(commandLine.dllPath, commandLine.timeoutMs,
                       hostkit::KeyboardCapture::Delivery::Swallow);
  if (!LoadOrSayWhyNot(plugin)) return PluginFailure;
  std::optional<TargetStandIns> target;
  if (commandLine.openTarget) target.emplace(SeenTargets(plugin, commandLine));

  // The file's export table, as the loader reads it: the plug-in is loaded only in the worker.
  std::string unreadable;
  // Read from the file on disk, not from the loaded module; on failure the module name prints
  // empty and no exports are listed.
  const auto image = pe_image::ReadPeImage(plugin.path(), unreadable);
  std::printf("%s\n\nExports (module name \"%s\"):\n", plugin.path().c_str(),
              image ? image->exportModuleName.c_str() : "");
  if (image) {
    for (const pe_image::ExportedFunction& function : image->exports) {
      // Exports with only an ordinal are skipped.
      if (function.name.empty()) continue;
      std::printf("  @%lu %s\n", static_cast<unsigned long>(function.ordinal),
                  function.name.c_str());
    }
  }
  PrintVersionBlock(plugin.path());

  bool broke = false;
  const GuardedResult mask = plugin.dll().WhatKeysDoYouWant();
  std::string bits;
  // Lists the set bits of the mask: 0x00000005 gives "0 2".
  for (int bit = 0; bit < 32; ++bit) {
    if (mask.value & (1u << bit)) bits += (bits.empty() ? "" : " ") + std::to_string(bit);
  }
  std::printf("\nWhatKeysDoYouWant              0x%08lX (bits set: %s): %s\n",
              static_cast<unsigned long>(mask.value), bits.empty() ? "none" : bits.c_str(),
              mask.value == 0 ? "no group" : GroupNames(mask.value).c_str());
  // Each breach is printed and sets broke, but the queries go on, so the whole report still
  // appears.
  broke |= PrintBreach(mask.breach);
  broke |= PrintFunctions(plugin);
  const GuardedResult focus = plugin.dll().AreYouInFocus();
  std::printf("AreYouInFocus                  %ld\n", static_cast<long>(focus.value));
  broke |= PrintBreach(focus.breach);
  // Queried only when the plug-in exports it; otherwise no line is printed.
  if (const auto unfocused = plugin.dll().UseWhenNotInFocusIfExported()) {
    std::printf("UseWhenNotInFocus              %ld\n", static_cast<long>(unfocused->value));
    broke |= PrintBreach(unfocused->breach);
  }
  // Any breach makes the exit status PluginFailure, even though the full report was printed.
  return broke ? PluginFailure : Success;
}

}  // namespace

int Info(const CommandLine& commandLine) {
  // A plug-in lost during any query is reported by Supervised and ends the command with
  // PluginFailure.
  return Supervised([&] { return ShowInfo(commandLine); });
}

}  // namespace plughost
