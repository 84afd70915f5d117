// The checks of the plug-in's answers to the host's questions: its key groups, its
// programmable functions, whether it is in focus.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tools/plughost/checks/plugin_checks.h"
#include "tools/plughost/host/function_tree.h"
#include "tools/plughost/host/host_buttons.h"
#include "tools/strings/hex.h"

namespace plughost {
namespace {

// How many times each answer is asked for, to see whether it changes.
constexpr int AnswerRepeats = 10;
// The start of a description with no end, shown.
constexpr std::size_t DescriptionShown = 24;
// The descriptions listed, in bytes; beyond them a count.
constexpr std::size_t KeptDescriptionBytes = 16 * 1024;
// Descriptions that cannot be read whole, read past for the readable ones after them.
constexpr std::uint32_t BrokenReadPast = 16;

void ReportFocus(CheckContext& context, const std::vector<std::uint32_t>& with,
                 const std::vector<std::uint32_t>& without, bool canClose) {
  std::vector<std::uint32_t> all = with;
  all.insert(all.end(), without.begin(), without.end());
  const auto notAFlag = std::find_if(all.begin(), all.end(), [](std::uint32_t v) { return v > 1; });
  if (notAFlag != all.end()) {
    return context.Fail("returned " + std::to_string(static_cast<std::int32_t>(*notAFlag)) +
                        ": the host expects 0 or 1");
  }
  // True when every value equals the first.
  const auto steady = [](const std::vector<std::uint32_t>& values) {
    return std::equal(values.begin() + 1, values.end(), values.begin());
  };
  const std::string target = context.FindTarget().Phrase();
  // A plug-in that looks for no window has no target whose presence its answer could follow, so a
  // constant answer is only noted.
  if (context.LooksForNoWindow() && steady(all)) {
    context.Note(std::to_string(all.front()) + " on all " + std::to_string(all.size()) +
                 " calls; it was not seen to look for any window, so there is no target whose "
                 "presence it could follow");
  } else if (!canClose) {
    context.Warn(std::to_string(with.front()) + " with " + target +
                 "; not tried without one, since one is open on this desktop");
  } else if (steady(with) && steady(without) && with.front() == 1 && without.front() == 0) {
    context.Pass("1 with " + target + ", 0 without");
  } else {
    context.Warn(std::to_string(with.front()) + " with " + target + ", " +
                 std::to_string(without.front()) +
                 " without: it does not follow the target's presence (what \"in focus\" means "
                 "is the plug-in's own)");
  }
}

// A plug-in that answers 1 whatever its window does and asks, with UseWhenNotInFocus, for its
// keys whatever the focus keeps the contract: it takes every key wherever the user is. Says so,
// and whether it is the case.
bool NoteFocusByChoice(CheckContext& context, const std::vector<std::uint32_t>& with,
                       const std::vector<std::uint32_t>& without, bool canClose,
                       const std::vector<std::uint32_t>& unfocused) {
  // Returns true once it has noted the case, and CheckFocus then reports nothing more about focus.
  const auto one = [](std::uint32_t v) { return v == 1; };
  const auto nonzero = [](std::uint32_t v) { return v != 0; };
  // Answers of 1 throughout mean something only when they were asked both with and without a
  // target, or when no target is looked for.
  const bool lookedAt = canClose || context.LooksForNoWindow();
  if (unfocused.empty() || !std::ranges::all_of(unfocused, nonzero) || !lookedAt ||
      !std::ranges::all_of(with, one) || !std::ranges::all_of(without, one)) {
    return false;
  }
  const std::string where = context.LooksForNoWindow()
                                ? "it looks for no window"
                                : "with " + context.FindTarget().Phrase() + " and without";
  context.Note("1 on all " + std::to_string(with.size() + without.size()) + " calls (" + where +
               "), and UseWhenNotInFocus " +
               std::to_string(static_cast<std::int32_t>(unfocused.front())) + " on all " +
               std::to_string(unfocused.size()) +
               ": it asks for its keys whatever the focus, so counting itself always in focus "
               "keeps the host's contract");
  return true;
}

// Beside a list's first fault, the descriptions that could be read whole: what the user would
// see of the rest.
void NoteReadWhole(CheckContext& context, const std::vector<PluginSession::Described>& list,
                   bool reachedNull) {
  std::vector<std::optional<std::string>> texts;
  std::size_t whole = 0;
  for (const PluginSession::Described& function : list) {
    // Only descriptions that are readable, ended and kept are listed; the others keep their place
    // as empty slots.
    const bool listed = function.readable && function.ended && function.kept;
    texts.push_back(listed ? std::optional(function.text) : std::nullopt);
    whole += listed ? 1 : 0;
  }
  if (whole == 0) return;
  // "first" when the list did not reach null: the enumeration stopped before the list's end.
  context.Note("read whole, " + std::to_string(whole) + " of the " + (reachedNull ? "" : "first ") +
               std::to_string(list.size()) + " descriptions: " + FunctionTree(texts));
}

// UseWhenNotInFocus's answers, asked beside AreYouInFocus's: nonzero or not, which the host may
// read once, so it must not change.
void ReportUnfocused(CheckContext& context, const std::vector<std::uint32_t>& answers) {
  // Answers are compared as zero or nonzero: 1 then 2 is no change, but 1 then 0 is.
  const auto other = std::find_if(answers.begin(), answers.end(), [&](std::uint32_t v) {
    return (v != 0) != (answers.front() != 0);
  });
  if (other != answers.end()) {
    context.Fail("UseWhenNotInFocus changes from call to call: " +
                 std::to_string(static_cast<std::int32_t>(answers.front())) + ", then " +
                 std::to_string(static_cast<std::int32_t>(*other)));
  } else {
    context.Note("UseWhenNotInFocus " + std::to_string(static_cast<std::int32_t>(answers.front())) +
                 " on all " + std::to_string(answers.size()) +
                 " calls: the host sends it its keys " +
                 (answers.front() != 0 ? "even when it is not in focus" : "only while in focus"));
  }
}

}  // namespace

// Asks AnswerRepeats times. Any mask that differs from the first fails, and the first and the
// first differing mask are shown.
void CheckWantedKeys(CheckContext& context) {
  std::vector<std::uint32_t> masks;
  masks.reserve(AnswerRepeats);
  for (int i = 0; i < AnswerRepeats; ++i) {
    masks.push_back(context.plugin().dll().WhatKeysDoYouWant().value);
  }
  const auto other =
      std::find_if(masks.begin(), masks.end(), [&](std::uint32_t m) { return m != masks.front(); });
  if (other == masks.end()) {
    context.Pass(strings::Hex(masks.front(), 8) + " on all " + std::to_string(AnswerRepeats) +
                 " calls: " + GroupNames(masks.front()));
  } else {
    context.Fail("answers change from call to call: " + strings::Hex(masks.front(), 8) + ", then " +
                 strings::Hex(*other, 8));
  }
}

// Enumerates twice as the host does. A broken or endless list fails on the first pass; the second
// pass must give the same digests. It then stores the functions for later checks and notes any
// mismatch with the group the host maps functions to.
void CheckProgrammableFunctions(CheckContext& context) {
  PluginSession& plugin = context.plugin();
  const std::uint32_t mask = plugin.dll().WhatKeysDoYouWant().value;
  const auto describe = [](std::uint32_t index) {
    return "EnumerateProgrammableFunction(" + std::to_string(index) + ")";
  };
  // A list that fails here gives the later checks no functions to press, nor to enumerate again.
  context.SetFunctionCount(0);
  // The host's enumeration, twice, as it makes one after every WhatKeysDoYouWant; told apart by
  // their digests, listed from the first one's texts.
  std::vector<PluginSession::Described> lists[2];
  for (std::vector<PluginSession::Described>& list : lists) {
    PluginSession::Enumeration enumeration = plugin.EnumerateFunctions(
        FunctionIndexCount, DescriptionLimit, KeptDescriptionBytes, BrokenReadPast);
    list = std::move(enumeration.functions);
    // The first entry whose pointer cannot be read, or whose text has no end within
    // DescriptionLimit.
    const auto broken = std::ranges::find_if(list, [](const PluginSession::Described& function) {
      return !function.readable || !function.ended;
    });
    if (broken != list.end()) {
      // The entry's position is the index that was passed.
      const std::string call = describe(static_cast<std::uint32_t>(broken - list.begin()));
      if (!broken->readable) {
        context.Fail(call + " returned " + strings::Hex(broken->pointer, 8) +
                     ", where nothing can be read: the host reads a description there");
      } else {
        context.Fail(call + " returned a description with no end within " +
                     std::to_string(DescriptionLimit) + " bytes (\"" +
                     broken->text.substr(0, DescriptionShown) + "...\")");
      }
      // What could be read whole is reported, and no second enumeration is made.
      return NoteReadWhole(context, list, enumeration.reachedNull);
    }
    if (!enumeration.breach.empty()) return context.Fail(enumeration.breach);
    // Null was not returned for any of the FunctionIndexCount indices.
    if (!enumeration.reachedNull) {
      return context.Fail("the list never ends: a description for every index from 0 to " +
                          std::to_string(FunctionIndexCount - 1) +
                          " (the host's index is 16-bit; null ends the list)");
    }
  }
  // differs is the first index where the digests differ or one list ends. Lists of 3 and 4 that
  // agree on 3 give differs 3, and the shorter list is quoted as "null".
  std::size_t differs = 0;
  while (differs < lists[0].size() && differs < lists[1].size() &&
         lists[0][differs].digest == lists[1][differs].digest) {
    ++differs;
  }
  if (differs < std::max(lists[0].size(), lists[1].size())) {
    const auto quoted = [&](const std::vector<PluginSession::Described>& list) {
      if (differs >= list.size()) return std::string("null");
      return list[differs].kept ? "\"" + list[differs].text + "\"" : std::string("another text");
    };
    return context.Fail("a second enumeration differs: " + describe(differs) + " gave " +
                        quoted(lists[1]) + ", the first time " + quoted(lists[0]));
  }
  // The texts stop at the first entry that was not kept within KeptDescriptionBytes; the rest are
  // counted as "and N more".
  const std::size_t count = lists[0].size();
  std::vector<std::string> texts;
  for (const PluginSession::Described& function : lists[0]) {
    if (!function.kept) break;
    texts.push_back(function.text);
  }
  const std::string more =
      texts.size() < count ? " and " + std::to_string(count - texts.size()) + " more" : "";
  context.SetFunctions(texts, count);
  if (count == 0) {
    context.Pass("none: " + describe(0) + " returned null");
  } else {
    context.Pass(std::to_string(count) +
                 (count == 1 ? " programmable function" : " programmable functions") +
                 ", the same on a second enumeration: " + FunctionTree(texts) + more);
  }
  // The notes say the host lists functions only for a plug-in that asks for MappedLettersGroup,
  // the A to F keys.
  const bool asks = (mask & MappedLettersGroup) != 0;
  if (count > 0 && !asks) {
    context.Note("it does not ask for the group of " + GroupNames(MappedLettersGroup) +
                 ", so the host never lists them");
  } else if (count == 0 && asks) {
    context.Note("it asks for the group of " + GroupNames(MappedLettersGroup) +
                 ", yet lists none for the A to F keys to be mapped to");
  }
}

void CheckFocus(CheckContext& context) {
  PluginSession& plugin = context.plugin();
  std::vector<std::uint32_t> with;
  std::vector<std::uint32_t> without;
  std::vector<std::uint32_t> unfocused;
  bool exported = true;
  const auto ask = [&](std::vector<std::uint32_t>& answers) {
    for (int i = 0; i < 3; ++i) {
      answers.push_back(plugin.dll().AreYouInFocus().value);
      if (!exported) continue;
      const auto answer = plugin.dll().UseWhenNotInFocusIfExported();
      exported = answer.has_value();
      if (answer) unfocused.push_back(answer->value);
    }
  };
  {
    const TargetStandIns target = context.OpenTargetStandIn();
    ask(with);
  }
  const bool canClose = !context.TargetPresent();
  if (canClose) ask(without);
  if (NoteFocusByChoice(context, with, without, canClose, unfocused)) return;
  ReportFocus(context, with, without, canClose);
  if (!unfocused.empty()) ReportUnfocused(context, unfocused);
}

}  // namespace plughost
