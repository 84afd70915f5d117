/*
 * Turns a played button into the one line that press and host print: each event's outcome, the
 * reasons plug-ins were not reached, and any deferred text. PlayedLine is the entry point: a pause
 * prints its length; otherwise PlayedEventsLine builds a head from the button or key, adds an
 * EventText for each event, and joins the Reasons for offers marked unreached. In a whole press,
 * index 0 is the press, 1 to repeats are the repeats, and the last is the release; PressEvents and
 * EventLabels fold consecutive repeats into ranges. Unoffered decides up front whether a plug-in
 * is offered a key at all.
 */
#include "tools/plughost/host/button_play.h"

#include <map>
#include <utility>

#include "tools/plughost/host/call_text.h"
#include "tools/plughost/host/host_buttons.h"
#include "tools/strings/join.h"

namespace plughost {
namespace {

// Compared by value in PlayedEventsLine to tell whether any event reached a plug-in.
constexpr const char* NotDelivered = "not delivered";

// Where event `index` falls in a press with `repeats` repeats: 0 the press, then the repeats
// from 1, then the release.
bool IsRepeat(std::size_t index, std::uint32_t repeats) {
  // With repeats 3 and the release at index 4, index 0 is the press, 1 to 3 are repeats, and 4 is
  // not a repeat.
  return index >= 1 && index <= repeats;
}

std::string RepeatsLabel(std::size_t first, std::size_t last) {
  // "repeat 2" for one index, or "repeats 1-3" for a range.
  return first == last ? "repeat " + std::to_string(first)
                       : "repeats " + std::to_string(first) + "-" + std::to_string(last);
}

// "press, repeats 1-3, release": the events of a press among `indexes` (ascending).
std::string EventLabels(const std::vector<std::size_t>& indexes, std::uint32_t repeats) {
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const std::size_t index = indexes[i];
    if (!IsRepeat(index, repeats)) {
      labels.emplace_back(index == 0 ? "press" : "release");
      continue;
    }
    std::size_t last = i;
    // Extends a run while the next index is consecutive and still a repeat: indexes 1, 2, 3, 4
    // with repeats 3 give "repeats 1-3, release".
    while (last + 1 < indexes.size() && indexes[last + 1] == indexes[last] + 1 &&
           IsRepeat(indexes[last + 1], repeats)) {
      ++last;
    }
    labels.push_back(RepeatsLabel(index, indexes[last]));
    i = last;
  }
  return strings::Join(labels);
}

std::string EventText(const PlayedEvent& event, const std::vector<HostedPlugin>& plugins,
                      bool nameTaker) {
  std::vector<const Offer*> reached;
  for (const Offer& offer : event.offers) {
    if (!offer.unreached) reached.push_back(&offer);
  }
  // No offer reached any plug-in.
  if (reached.empty()) return NotDelivered;
  // With a single plug-in reached and no taker name asked for, the outcome alone is shown.
  if (!nameTaker && reached.size() == 1) {
    return DescribeOutcome(reached.front()->handled, reached.front()->keys,
                           reached.front()->messages);
  }
  // The last reached offer is the taker only if its handled value is nonzero; otherwise the event
  // reads "not handled".
  const Offer* taker = reached.back()->handled != 0 ? reached.back() : nullptr;
  std::string text = taker != nullptr
                         ? plugins[taker->plugin].name + ": " +
                               DescribeOutcome(taker->handled, taker->keys, taker->messages)
                         : "not handled";
  std::vector<std::string> sentAnyway;
  for (const Offer* offer : reached) {
    // Other reached plug-ins are named only when they sent keys or messages.
    if (offer == taker || (offer->keys.empty() && offer->messages.empty())) continue;
    std::vector<std::string> did;
    if (!offer->keys.empty()) did.push_back("sent " + keytrace::FormatChords(offer->keys));
    did.insert(did.end(), offer->messages.begin(), offer->messages.end());
    sentAnyway.push_back(plugins[offer->plugin].name + " " + strings::Join(did));
  }
  if (sentAnyway.empty()) return text;
  // With a taker this reads "B.dll: ... (before it A.dll sent ... returning 0)"; without one it
  // reads "not handled, yet A.dll sent ...".
  return text + (taker != nullptr ? " (before it " + strings::Join(sentAnyway) + " returning 0)"
                                  : ", yet " + strings::Join(sentAnyway));
}

// "(0 to 4)": the indexes of the plug-in's programmable functions.
std::string FunctionIndexes(const HostedPlugin& plugin) {
  // functionCount 5 gives "(0 to 4)"; every caller handles a count of 0 before calling this.
  if (plugin.functionCount == 1) return "(0)";
  return "(0 to " + std::to_string(plugin.functionCount - 1) + ")";
}

// A button A to F sent as it is, to a plug-in that wants A to F only as its functions: the host
// sends it the button once the user maps it to one, as --map does.
std::string OnlyAsFunctions(const PlayedButton& played, const HostedPlugin& plugin) {
  const std::string text = "asks for A to F only as programmable functions";
  if (plugin.functionCount == 0) return text + ", and lists none to map the button to";
  // played.keyCode must be a host button here, because ButtonOf's result is dereferenced.
  const std::string button = ButtonOf(played.keyCode)->name;
  return text + ": the host sends " + button + " once the user maps it to one of them " +
         FunctionIndexes(plugin) + ", as plughost host --map " + button + "=" + plugin.name +
         ":N does";
}

std::string Why(Unreached why, const PlayedButton& played, const HostedPlugin& plugin) {
  switch (why) {
    case Unreached::GroupNotAsked:
      // A mapped function is offered only through MappedLettersGroup, so a plug-in without that
      // group never gets one.
      if (played.function) return "does not ask for A to F as programmable functions";
      // A letters-group button sent to a plug-in that asks for the letters only as mapped
      // functions gets the --map hint instead.
      if (GroupOf(played.keyCode) == LettersGroup && (plugin.mask & MappedLettersGroup) != 0) {
        return OnlyAsFunctions(played, plugin);
      }
      return "does not ask for the " + GroupNames(GroupOf(played.keyCode)) + " group";
    case Unreached::NotInFocus:
      return "is not in focus";
    case Unreached::FunctionPastList:
      if (plugin.functionCount == 0) return "has no programmable functions";
      if (plugin.functionCount == 1) return "has 1 programmable function (0)";
      return "has " + std::to_string(plugin.functionCount) + " programmable functions " +
             FunctionIndexes(plugin);
  }
  // Reached only for a value outside the listed cases.
  return {};
}

// "Other.dll is not in focus at the release", for each plug-in and each reason an event did
// not reach it.
std::vector<std::string> Reasons(const PlayedButton& played,
                                 const std::vector<HostedPlugin>& plugins) {
  // Keyed by plug-in index and then reason, so the reasons come out in that order, and each list
  // of event indexes is ascending.
  std::map<std::pair<std::size_t, Unreached>, std::vector<std::size_t>> events;
  for (std::size_t e = 0; e < played.events.size(); ++e) {
    for (const Offer& offer : played.events[e].offers) {
      if (offer.unreached) events[{offer.plugin, *offer.unreached}].push_back(e);
    }
  }
  std::vector<std::string> reasons;
  for (const auto& [which, indexes] : events) {
    const HostedPlugin& plugin = plugins[which.first];
    std::string reason = plugin.name + " " + Why(which.second, played, plugin);
    // A plug-in's groups hold for every event; its focus is asked event by event.
    if (which.second == Unreached::NotInFocus && played.wholePress &&
        indexes.size() < played.events.size()) {
      // Only a partial focus miss names its events, such as "at the repeats 2-3, release"; a miss
      // at every event needs no qualifier.
      reason += " at the " + EventLabels(indexes, played.repeats);
    }
    reasons.push_back(std::move(reason));
  }
  return reasons;
}

// The events of a press, the repeats in runs of the same outcome.
std::string PressEvents(const std::vector<std::string>& texts, std::uint32_t repeats) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!IsRepeat(i, repeats)) {
      parts.push_back(std::string(i == 0 ? "press" : "release") + " -> " + texts[i]);
      continue;
    }
    std::size_t last = i;
    // A run of repeats extends only while the text matches the first text of the run.
    while (last + 1 < texts.size() && IsRepeat(last + 1, repeats) && texts[last + 1] == texts[i]) {
      ++last;
    }
    // A run that covers every repeat, from 1 to repeats, drops the indexes: "repeat" for a single
    // repeat, or "3 repeats" for three.
    const bool allRepeats = i == 1 && last == repeats;
    const std::string repeatLabel = !allRepeats    ? RepeatsLabel(i, last)
                                    : repeats == 1 ? std::string("repeat")
                                                   : std::to_string(repeats) + " repeats";
    parts.push_back(repeatLabel + " -> " + texts[i]);
    i = last;
  }
  return strings::Join(parts);
}

}  // namespace

std::optional<Unreached> Unoffered(const HostedPlugin& plugin, std::uint16_t keyCode,
                                   std::optional<std::uint16_t> function) {
  // A mapped function is offered through the mapped-letters group and a plain key through its own
  // group; focus is not checked here.
  const std::uint32_t group = function ? MappedLettersGroup : GroupOf(keyCode);
  if ((plugin.mask & group) == 0) return Unreached::GroupNotAsked;
  // Function indexes at or past the plug-in's listed count are never offered.
  if (function && *function >= plugin.functionCount) return Unreached::FunctionPastList;
  return std::nullopt;
}

std::string HoldText(std::uint32_t ms) {
  // 250 gives "250 ms", 2000 gives "2 s", 1500 gives "1.5 s".
  if (ms < 1000) return std::to_string(ms) + " ms";
  std::string text = std::to_string(ms / 1000);
  if (const std::uint32_t part = ms % 1000; part != 0) {
    // Adding 1000 pads the part to three digits before the trailing zeros are trimmed: 2050 gives
    // "1050", then "050", then "05", so "2.05 s"; the part is nonzero, so the trim always stops.
    std::string decimals = std::to_string(1000 + part).substr(1);
    while (decimals.back() == '0') decimals.pop_back();
    text += "." + decimals;
  }
  return text + " s";
}

namespace {

// The line of a button's events, or of one event.
std::string PlayedEventsLine(const PlayedButton& played, const std::vector<HostedPlugin>& plugins,
                             bool nameTaker) {
  std::string head;
  // A whole press is headed by the button, the hold length and the mapped function; a single raw
  // event is headed by its key and state.
  if (played.wholePress) {
    head = DescribeButton(played.keyCode);
    if (played.heldMs) head += ", held " + HoldText(*played.heldMs);
    if (played.function) {
      head += ", function " + std::to_string(*played.function);
      if (!played.functionText.empty()) head += " \"" + played.functionText + "\"";
    }
    head += ": ";
  } else {
    head = DescribeKey(played.keyCode, played.keyState) + " -> ";
  }
  std::vector<std::string> texts;
  bool delivered = false;
  for (const PlayedEvent& event : played.events) {
    texts.push_back(EventText(event, plugins, nameTaker));
    // Becomes true once any event has reached a plug-in.
    delivered = delivered || texts.back() != NotDelivered;
  }
  const std::vector<std::string> reasons = Reasons(played, plugins);
  std::string joined;
  for (const std::string& reason : reasons) joined += (joined.empty() ? "" : "; ") + reason;
  if (!delivered) {
    if (!joined.empty()) return head + NotDelivered + ", " + joined;
    // With nothing delivered and no reason to give, the line says when the key code is one that no
    // host button sends.
    const bool noButton = ButtonOf(played.keyCode) == nullptr;
    return head + NotDelivered + (noButton ? ", no button of the host sends it" : "");
  }
  // A raw event shows only the text of its first event.
  const std::string events = played.wholePress ? PressEvents(texts, played.repeats) : texts.at(0);
  return head + events + (joined.empty() ? "" : "; " + joined);
}

}  // namespace

std::string PlayedLine(const PlayedButton& played, const std::vector<HostedPlugin>& plugins,
                       bool nameTaker) {
  const std::string deferred = strings::Join(played.deferred, "; ");
  // A pause shows only its length and any deferred text, never events.
  if (played.pauseMs) {
    return "pause " + HoldText(*played.pauseMs) + (deferred.empty() ? "" : ": " + deferred);
  }
  const std::string line = PlayedEventsLine(played, plugins, nameTaker);
  // Deferred text goes after the events line.
  return deferred.empty() ? line : line + "; " + deferred;
}

}  // namespace plughost
