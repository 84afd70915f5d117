// What plughost says of the host's side: what a HandleKey call did, a button as the host plays
// it to its plug-ins, the host's buttons, the window it opens for the target, the keys of groups
// a plug-in does not ask for, the tree of programmable functions, and the calls of a sweep.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/plughost/host/button_play.h"
#include "tools/plughost/host/call_text.h"
#include "tools/plughost/host/function_tree.h"
#include "tools/plughost/host/group_text.h"
#include "tools/plughost/host/host_buttons.h"
#include "tools/plughost/host/sweep_plan.h"
#include "tools/plughost/host/target_window.h"

namespace {

// The words of press, keymap and check for what a HandleKey call did.
TEST(CallText, SaysWhatAnEventDid) {
  constexpr std::uint8_t Ctrl = 0x11;
  constexpr std::uint8_t PageDown = 0x22;
  const std::vector<keytrace::KeyEvent> chord = {
      {Ctrl, true}, {PageDown, true}, {PageDown, false}, {Ctrl, false}};
  // The first argument is what HandleKey returned. A return of 1 with keys gives only the keys,
  // and 1 with none says it was handled. A return of 0 says not handled and adds any keys it sent
  // anyway. Any other value prints as a signed number, so 0xFFFFFFFF reads as -1.
  EXPECT_EQ(plughost::DescribeOutcome(1, chord), "Ctrl+PgDn");
  EXPECT_EQ(plughost::DescribeOutcome(1, {}), "handled, no keystroke");
  EXPECT_EQ(plughost::DescribeOutcome(0, {}), "not handled");
  EXPECT_EQ(plughost::DescribeOutcome(0, chord), "not handled, yet sent Ctrl+PgDn");
  EXPECT_EQ(plughost::DescribeOutcome(0xFFFFFFFF, chord), "returned -1, sent Ctrl+PgDn");
  // What it posts or sends to windows counts as what it did.
  const std::string posted = R"(posted WM_APP+7 (37, 1) to "Studio Remote Port")";
  // Messages come after the keys, joined by a comma. When nothing else is said, a message alone
  // stands for the whole outcome, and a return of 0 puts "yet" before whatever was sent.
  EXPECT_EQ(plughost::DescribeOutcome(1, {}, {posted}), posted);
  EXPECT_EQ(plughost::DescribeOutcome(1, chord, {posted}), "Ctrl+PgDn, " + posted);
  EXPECT_EQ(plughost::DescribeOutcome(0, {}, {posted}), "not handled, yet " + posted);
  EXPECT_EQ(plughost::DescribeOutcome(0, chord, {posted}),
            "not handled, yet sent Ctrl+PgDn, " + posted);
  // A key state of 1 is left unsaid; any other state follows the code after a colon.
  EXPECT_EQ(plughost::DescribeKey(25, 1), "key 25");
  EXPECT_EQ(plughost::DescribeKey(25, 2), "key 25:2");

  // HandleKeyBreach returns an empty string when the call returned 1 and left no key down, and
  // otherwise names each breach.
  const std::string call = plughost::Describe({0, 30, 1});
  EXPECT_EQ(call, "HandleKey(0, 30, 1)");
  EXPECT_EQ(plughost::HandleKeyBreach(call, 1, {}), "");
  EXPECT_EQ(plughost::HandleKeyBreach(call, 0, {Ctrl}),
            "HandleKey(0, 30, 1) left Ctrl down (plughost released it)");
  // StillDownText names the button from its code, here 35 as FastForward, before the keys still
  // held and the release call that left them.
  EXPECT_EQ(plughost::StillDownText(35, {Ctrl}, "HandleKey(0, 35, 0)"),
            "FastForward (35): Ctrl still down after the release, HandleKey(0, 35, 0) (plughost "
            "released it)");
  // With two breaches, the bad return comes first and the keys left down follow after a semicolon;
  // two keys are joined by "and" and the wording turns plural.
  EXPECT_EQ(plughost::HandleKeyBreach(call, 2, {Ctrl, PageDown}),
            "HandleKey(0, 30, 1) returned 2: the host expects 0 or 1; HandleKey(0, 30, 1) left "
            "Ctrl and PgDn down (plughost released them)");

  constexpr std::uint8_t F2 = 0x71;
  const std::vector<keytrace::KeyEvent> tap = {{F2, true}, {F2, false}};
  // The delay is in milliseconds after the call returned. With no delay known, as for the
  // Configure call below, the figure is left out and the sentence still ends "after the call
  // returned".
  EXPECT_EQ(plughost::StartedThreadText("HandleKey(0, 2, 1)", tap, 300),
            "HandleKey(0, 2, 1) started a thread that sent F2↓ F2↑ 300 ms after the call returned");
  EXPECT_EQ(plughost::StartedThreadText("Configure(0x00010064)", {{F2, true}}, std::nullopt),
            "Configure(0x00010064) started a thread that sent F2↓ after the call returned");
  // What the calling thread served, by what of the call's it was.
  using hostkit::KeyOrigin;
  // The origin decides whom the sentence names as sender: the call's timer, the call's window, or
  // a message the call posted. The calls above, which pass no origin, name a started thread.
  for (const auto& [by, text] :
       {std::pair{KeyOrigin::Timer, "HandleKey(0, 34, 1)'s timer sent F2↓ F2↑ 1000 ms"},
        std::pair{KeyOrigin::WindowProcedure, "HandleKey(0, 34, 1)'s window sent F2↓ F2↑ 1000 ms"},
        std::pair{KeyOrigin::PostedMessage,
                  "a message HandleKey(0, 34, 1) posted sent F2↓ F2↑ 1000 ms"}}) {
    EXPECT_EQ(plughost::StartedThreadText("HandleKey(0, 34, 1)", tap, 1000, by),
              std::string(text) + " after the call returned");
  }
}

// DescribePresses joins presses in one line. "buttons" turns singular for one press. A code the
// host's table names prints as name and code, and any other code as "key N", with one as large as
// 0x10007 in eight hex digits. A first field of 1 marks a function index, and any other first
// field is shown as custom in hex. Repeats are counted in singular or plural.
TEST(CallText, WritesButtonPressesInTheRemotesWords) {
  const struct {
    std::vector<plughost::ButtonPress> presses;
    const char* text;
  } cases[] = {
      {{{0, 28, 0}, {0, 1, 0}, {0, 2, 0}}, "buttons Menu (28), Digit1 (1), Digit2 (2)"},
      {{{0, 25, 2}}, "button VolumeUp (25) with 2 repeats"},
      {{{0, 1000, 1}, {1, 3, 0}}, "buttons key 1000 with 1 repeat, function 3"},
      {{{0, 0x10007, 0}, {0xFFFFFFFF, 0, 0}},
       "buttons key 0x00010007, function 0 (custom 0xFFFFFFFF)"},
  };
  for (const auto& c : cases) EXPECT_EQ(plughost::DescribePresses(c.presses), c.text);

  using Call = plughost::HandleKeyCall;
  // Each press becomes press, repeats and release: {0, 25, 2} is state 1, two calls in state 2,
  // then state 0, so repeats + 2 calls. Code 16 sends its repeats as further state-1 calls, while
  // function 16 keeps the 1, 2, 0 pattern.
  EXPECT_EQ(
      plughost::Calls({{0, 25, 2}, {1, 3, 0}}),
      (std::vector<Call>{{0, 25, 1}, {0, 25, 2}, {0, 25, 2}, {0, 25, 0}, {1, 3, 1}, {1, 3, 0}}));
  // A held direction of the mouse pad repeats its press; a function's index is no key code.
  EXPECT_EQ(
      plughost::Calls({{0, 16, 2}, {1, 16, 1}}),
      (std::vector<Call>{
          {0, 16, 1}, {0, 16, 1}, {0, 16, 1}, {0, 16, 0}, {1, 16, 1}, {1, 16, 2}, {1, 16, 0}}));
}

// The line press and host print of a button: who took each event and what it sent, the repeats
// in runs, and why an event reached a plug-in not at all.
TEST(ButtonPlay, SaysWhoTookEachEventAndWhyOthersDidNotGetIt) {
  using plughost::Offer;
  using plughost::PlayedButton;
  using plughost::PlayedEvent;
  using plughost::Unreached;
  constexpr std::uint8_t Ctrl = 0x11;
  constexpr std::uint8_t PageDown = 0x22;
  constexpr std::uint8_t F11 = 0x7A;
  constexpr std::uint8_t Space = 0x20;
  const std::vector<keytrace::KeyEvent> chord = {
      {Ctrl, true}, {PageDown, true}, {PageDown, false}, {Ctrl, false}};
  const std::vector<keytrace::KeyEvent> f11 = {{F11, true}, {F11, false}};
  // Plug-ins in the order the Offer indexes count them. Index 0 is Morlune.dll, with mask 0x3FF8,
  // whose groups GroupNames lists below. Index 1 is Jukebox.dll, whose mask includes 0x2, A to F
  // as programmable functions, and which lists five functions.
  const std::vector<plughost::HostedPlugin> plugins = {
      {.name = "Morlune.dll", .mask = 0x3FF8},
      {.name = "Jukebox.dll", .mask = 0x2 | 0x80, .functionCount = 5},
  };
  // Shorthands for one plug-in's part in an event: took returned 1 and left returned 0, both with
  // the keys it sent, while skipped was never called, for the reason given.
  const auto took = [](std::size_t plugin, std::vector<keytrace::KeyEvent> keys = {}) {
    return Offer{.plugin = plugin, .handled = 1, .keys = std::move(keys)};
  };
  const auto left = [](std::size_t plugin, std::vector<keytrace::KeyEvent> keys = {}) {
    return Offer{.plugin = plugin, .handled = 0, .keys = std::move(keys)};
  };
  const auto skipped = [](std::size_t plugin, Unreached why) {
    return Offer{.plugin = plugin, .unreached = why};
  };
  // A whole press-and-release with its repeats; its events hold one list of offers per HandleKey
  // event, which the cases here give as press, each repeat, then release.
  const auto press = [](std::uint16_t keyCode, std::uint32_t repeats,
                        std::vector<PlayedEvent> events) {
    return PlayedButton{
        .keyCode = keyCode, .wholePress = true, .repeats = repeats, .events = std::move(events)};
  };
  const std::string posted = R"(posted WM_APP+7 (37, 1) to "Studio Remote Port")";
  const auto posting = [&](std::size_t plugin, std::uint32_t handled) {
    return Offer{.plugin = plugin, .handled = handled, .messages = {posted}};
  };
  // The reasons an offer never reached a plug-in: its mask lacks the button's group, or it was not
  // in focus at that event.
  const Offer morluneNoGroup = skipped(0, Unreached::GroupNotAsked);
  const Offer jukeboxNoGroup = skipped(1, Unreached::GroupNotAsked);
  const Offer morluneAway = skipped(0, Unreached::NotInFocus);
  // Each case names what it tests, the play, whether the line names the plug-in that took each
  // event, and the expected line. The cases set that flag where both plug-ins are offered the
  // event.
  const struct {
    const char* what;
    PlayedButton played;
    bool nameTaker;
    const char* line;
  } cases[] = {
      {"one plug-in", press(31, 0, {{{took(0, chord)}}, {{left(0)}}}), false,
       "Down (31): press -> Ctrl+PgDn, release -> not handled"},
      {"repeats alike",
       press(25, 3,
             {{{took(0, f11)}}, {{took(0, f11)}}, {{took(0, f11)}}, {{took(0, f11)}}, {{left(0)}}}),
       false, "VolumeUp (25): press -> F11, 3 repeats -> F11, release -> not handled"},
      {"repeats in runs",
       press(25, 3, {{{took(0, f11)}}, {{took(0, f11)}}, {{left(0)}}, {{left(0)}}, {{left(0)}}}),
       false,
       "VolumeUp (25): press -> F11, repeat 1 -> F11, repeats 2-3 -> not handled, release -> not "
       "handled"},
      {"a key held",
       press(37, 1, {{{took(0, {{Space, true}})}}, {{took(0)}}, {{took(0, {{Space, false}})}}}),
       false, "Play (37): press -> Space↓, repeat -> handled, no keystroke, release -> Space↑"},
      {"a group not asked for", press(49, 0, {{{morluneNoGroup}}, {{morluneNoGroup}}}), false,
       "Web (49): not delivered, Morlune.dll does not ask for the web group"},
      {"not in focus at the release", press(31, 0, {{{took(0, chord)}}, {{morluneAway}}}), false,
       "Down (31): press -> Ctrl+PgDn, release -> not delivered; Morlune.dll is not in focus at "
       "the release"},
      {"a single event", PlayedButton{.keyCode = 25, .keyState = 2, .events = {{{took(0, f11)}}}},
       false, "key 25:2 -> F11"},
      {"a code no button sends", PlayedButton{.keyCode = 1000, .keyState = 1, .events = {{}}},
       false, "key 1000 -> not delivered, no button of the host sends it"},
      {"the first that returns 1 takes it",
       press(31, 0, {{{left(1), took(0, chord)}}, {{left(1), left(0)}}}), true,
       "Down (31): press -> Morlune.dll: Ctrl+PgDn, release -> not handled"},
      {"keys sent by a plug-in that returned 0",
       press(37, 0, {{{left(1, f11), took(0, f11)}}, {{left(1, f11), left(0)}}}), true,
       "Play (37): press -> Morlune.dll: F11 (before it Jukebox.dll sent F11 returning 0), "
       "release -> not handled, yet Jukebox.dll sent F11"},
      {"a message posted", press(37, 0, {{{posting(0, 1)}}, {{left(0)}}}), false,
       R"(Play (37): press -> posted WM_APP+7 (37, 1) to "Studio Remote Port", release -> not )"
       "handled"},
      {"a message posted by a plug-in that returned 0",
       press(37, 0, {{{posting(1, 0), took(0, f11)}}, {{left(1), left(0)}}}), true,
       R"(Play (37): press -> Morlune.dll: F11 (before it Jukebox.dll posted WM_APP+7 (37, 1) )"
       R"(to "Studio Remote Port" returning 0), release -> not handled)"},
      {"neither asks",
       press(49, 0, {{{morluneNoGroup, jukeboxNoGroup}}, {{morluneNoGroup, jukeboxNoGroup}}}), true,
       "Web (49): not delivered, Morlune.dll does not ask for the web group; Jukebox.dll does not "
       "ask for the web group"},
      {"one asks", press(31, 0, {{{took(0, chord), jukeboxNoGroup}}, {{left(0), jukeboxNoGroup}}}),
       true,
       "Down (31): press -> Morlune.dll: Ctrl+PgDn, release -> not handled; Jukebox.dll does "
       "not ask for the cursor group"},
  };
  // Neighbouring repeats with equal outcomes merge. Three repeats where repeat 1 sent F11 and the
  // other two were not handled read "repeat 1" and "repeats 2-3". Keys or messages from a plug-in
  // offered earlier that returned 0 appear in brackets before the taker's result, or after "yet"
  // when no one took the event.
  for (const auto& c : cases) {
    EXPECT_EQ(plughost::PlayedLine(c.played, plugins, c.nameTaker), c.line) << c.what;
  }

  // Held for a time, with what the plug-in's timers did meanwhile; a pause.
  PlayedButton held = press(34, 1, {{{took(0)}}, {{took(0)}}, {{took(0)}}});
  // heldMs becomes a hold figure after the button's name, and each deferred text follows the
  // events after a semicolon.
  held.heldMs = 1500;
  held.deferred = {"HandleKey(0, 34, 1)'s timer sent F11↓ F11↑ 1000 ms after the call returned"};
  EXPECT_EQ(plughost::PlayedLine(held, plugins, false),
            "OK (34), held 1.5 s: press -> handled, no keystroke, repeat -> handled, no "
            "keystroke, release -> handled, no keystroke; HandleKey(0, 34, 1)'s timer sent F11↓ "
            "F11↑ 1000 ms after the call returned");
  // A button with only pauseMs set prints as a pause and nothing else.
  EXPECT_EQ(plughost::PlayedLine(PlayedButton{.pauseMs = 250}, plugins, false), "pause 250 ms");
  // HoldText keeps milliseconds below a second and writes the rest in seconds without trailing
  // zeros: 1000 gives 1 s, 1500 gives 1.5 s, 2025 gives 2.025 s.
  for (const auto& [ms, text] : {std::pair{800u, "800 ms"}, std::pair{1000u, "1 s"},
                                 std::pair{1500u, "1.5 s"}, std::pair{2025u, "2.025 s"}}) {
    EXPECT_EQ(plughost::HoldText(ms), text);
  }

  // A press mapped to Jukebox's function 2 names the function and its quoted text after the
  // button, whose code 42 is the host's A.
  PlayedButton mapped = press(42, 0, {{{took(1, f11)}}, {{left(1)}}});
  mapped.function = 2;
  mapped.functionText = "View|Cover";
  EXPECT_EQ(plughost::PlayedLine(mapped, plugins, true),
            "A (42), function 2 \"View|Cover\": press -> Jukebox.dll: F11, release -> not handled");
  // Function 7 is past Jukebox's five, so the line gives the valid range 0 to functionCount - 1
  // instead of a result.
  PlayedButton pastList = press(43, 0, {{{skipped(1, Unreached::FunctionPastList)}}});
  pastList.function = 7;
  EXPECT_EQ(plughost::PlayedLine(pastList, plugins, true),
            "B (43), function 7: not delivered, Jukebox.dll has 5 programmable functions (0 to 4)");
  // Morlune's mask lacks 0x2, so a function press never reaches it, and the reason names that
  // group rather than the button's own.
  PlayedButton unasked = press(43, 0, {{{morluneNoGroup}}});
  unasked.function = 0;
  EXPECT_EQ(plughost::PlayedLine(unasked, plugins, true),
            "B (43), function 0: not delivered, Morlune.dll does not ask for A to F as "
            "programmable functions");
  // A to F sent as they are, to a plug-in that wants them only mapped to its functions.
  const std::vector<plughost::HostedPlugin> functionsOnly = {
      {.name = "Jukebox.dll", .mask = 0x2, .functionCount = 5},
      {.name = "Empty.dll", .mask = 0x2},
  };
  // Both plug-ins ask for A to F only as functions, so C sent as a key reaches neither. The advice
  // depends on functionCount: with five, the line points to mapping C to one of 0 to 4, and with
  // none it says there is nothing to map to.
  const Offer jukeboxLetters = skipped(0, Unreached::GroupNotAsked);
  const Offer emptyLetters = skipped(1, Unreached::GroupNotAsked);
  EXPECT_EQ(
      plughost::PlayedLine(press(44, 0, {{{jukeboxLetters, emptyLetters}}}), functionsOnly, true),
      "C (44): not delivered, Jukebox.dll asks for A to F only as programmable functions: "
      "the host sends C once the user maps it to one of them (0 to 4), as plughost host "
      "--map C=Jukebox.dll:N does; Empty.dll asks for A to F only as programmable "
      "functions, and lists none to map the button to");
}

// Unoffered returns no reason when the host would call the plug-in, and otherwise why not; its
// third argument is the function a press is mapped to, if any.
TEST(ButtonPlay, OffersAButtonOnlyOfAGroupAskedFor) {
  using plughost::Unreached;
  const plughost::HostedPlugin jukebox{
      .name = "Jukebox.dll", .mask = 0x2 | 0x80, .functionCount = 5};
  EXPECT_EQ(plughost::Unoffered(jukebox, 37, std::nullopt), std::nullopt);
  EXPECT_EQ(plughost::Unoffered(jukebox, 31, std::nullopt), Unreached::GroupNotAsked);
  // A (42) sent as a key is refused to Jukebox, whose mask has 0x2 for A to F only as functions.
  // As function 4 it passes, while function 5 equals functionCount and so lies past the list.
  EXPECT_EQ(plughost::Unoffered(jukebox, 42, std::nullopt), Unreached::GroupNotAsked);
  EXPECT_EQ(plughost::Unoffered(jukebox, 42, 4), std::nullopt);
  EXPECT_EQ(plughost::Unoffered(jukebox, 42, 5), Unreached::FunctionPastList);
  // Letters.dll, with mask 0x1 and no 0x2, gets A as a key but not as function 0.
  const plughost::HostedPlugin letters{.name = "Letters.dll", .mask = 0x1};
  EXPECT_EQ(plughost::Unoffered(letters, 42, std::nullopt), std::nullopt);
  EXPECT_EQ(plughost::Unoffered(letters, 42, 0), Unreached::GroupNotAsked);
}

// The host's table: one button per key code from 0, each in a group the mask can name.
TEST(HostButtons, TableIsWholeAndEveryGroupNamed) {
  // Each entry's keyCode must equal its index, its name must be new to the set, and its group must
  // be one HostGroups lists.
  std::set<std::string> names;
  for (std::size_t i = 0; i < plughost::HostButtons().size(); ++i) {
    const plughost::HostButton& button = plughost::HostButtons()[i];
    EXPECT_EQ(button.keyCode, i);
    EXPECT_TRUE(names.insert(button.name).second) << button.name;
    EXPECT_TRUE(std::ranges::any_of(plughost::HostGroups(), [&](const plughost::HostGroup& g) {
      return g.bit == button.group;
    })) << button.name;
  }
  // The size check ties HostKeyCodeCount to the table, which the sweep plan test uses to tell host
  // buttons from mapped functions.
  EXPECT_EQ(plughost::HostButtons().size(), plughost::HostKeyCodeCount);
  // Codes in the table print as name and code. Code 60 has no button, so it prints as a bare key,
  // reads as "(none)" and has group 0.
  EXPECT_EQ(plughost::DescribeButton(31), "Down (31)");
  EXPECT_EQ(plughost::DescribeButton(60), "key 60");
  const struct {
    std::uint16_t keyCode;
    const char* words;
  } words[] = {{23, "Channel up"},   {1, "Digit 1"}, {34, "OK"},
               {56, "TV 2"},         {58, "DVD"},    {13, "Left double click"},
               {19, "Pad up right"}, {42, "A"},      {60, "(none)"}};
  for (const auto& w : words) EXPECT_EQ(plughost::ButtonWords(w.keyCode), w.words);
  // Codes 0 and 7 are both digits, so they share one group.
  EXPECT_EQ(plughost::GroupOf(7), plughost::GroupOf(0));
  EXPECT_EQ(plughost::GroupOf(60), 0u);

  // GroupNames lists the set bits' groups in bit order. A mask of 0 prints "none", and bits that
  // no group claims are gathered in hex after the names.
  EXPECT_EQ(
      plughost::GroupNames(0x3FF8),
      "channel, volume, digits, cursor, playback, menu, setup, OK, record, stopwatch, resize");
  EXPECT_EQ(plughost::GroupNames(0), "none");
  EXPECT_EQ(plughost::GroupNames(0x00400002),
            "A to F as programmable functions, unknown bits 0x00400000");
}

// The sweep's plan: its first HostCallCount() calls are the host's buttons and then the
// functions, as a cut sweep relies on, and every 16-bit key code is pressed and repeated.
TEST(SweepPlan, HostsButtonsFirstThenEveryKeyCode) {
  // The checks run for zero and for three programmable functions.
  for (const std::uint32_t functions : {0u, 3u}) {
    const std::vector<plughost::HandleKeyCall> calls = plughost::SweepCalls(functions);
    const std::size_t hostCalls = plughost::HostCallCount(functions);
    ASSERT_GT(calls.size(), hostCalls);
    // Each button or function takes three calls in a row: call i is button i / 3 in state i % 3 of
    // pressed, repeated, released. Past HostKeyCodeCount buttons the index is a function number.
    // With N buttons, call 3N + 4 is MappedFunction, function 1, repeated.
    for (std::size_t i = 0; i < hostCalls; ++i) {
      const auto button = static_cast<std::uint32_t>(i / 3);
      const bool mapped = button >= plughost::HostKeyCodeCount;
      const std::uint32_t states[] = {plughost::KeyState::Pressed, plughost::KeyState::Repeated,
                                      plughost::KeyState::Released};
      const plughost::HandleKeyCall expected{mapped ? plughost::MappedFunction : 0,
                                             mapped ? button - plughost::HostKeyCodeCount : button,
                                             states[i % 3]};
      EXPECT_EQ(calls[i], expected) << "call " << i << " with " << functions << " functions";
    }
    // After the host part, every key code from 0 to 0xFFFF must still be pressed and repeated with
    // a first field of 0. Calls with another first field or a larger code stay out of the count.
    std::set<std::uint32_t> pressed;
    std::set<std::uint32_t> repeated;
    for (const plughost::HandleKeyCall& call : calls) {
      if (call.first != 0 || call.keyCode > 0xFFFF) continue;
      if (call.keyState == plughost::KeyState::Pressed) pressed.insert(call.keyCode);
      if (call.keyState == plughost::KeyState::Repeated) repeated.insert(call.keyCode);
    }
    // 0x10000 distinct codes means none of the 65536 is missing, whatever order or duplicates the
    // plan holds.
    EXPECT_EQ(pressed.size(), 0x10000u);
    EXPECT_EQ(repeated.size(), 0x10000u);
  }
}

// The window plughost opens: the command line's first, then the plug-in's first lookup that
// names a class or a title, else Morlune's.
TEST(TargetWindow, ChosenFromTheCommandLineThenWhatThePlugInLooksFor) {
  using plughost::WindowLookup;
  // A lookup holds the finder, the class text, a class atom and the title. byAtom names its class
  // only by atom, so the first case passes over it for bridge.
  const WindowLookup byAtom{"FindWindowExA", std::nullopt, 32770, std::nullopt};
  const WindowLookup bridge{"FindWindowA", "BridgeWindow", std::nullopt, "Remote Bridge"};
  const WindowLookup tuner{"FindWindowW", std::nullopt, std::nullopt, "Tuner Control"};
  // The class used when no lookup names a class or title text.
  const std::string morlune = "ThunderRT6FormDC";
  // Each case holds the class and title given on the command line, the lookups seen, whether the
  // plug-in compared with the foreground window, and the account ChooseTarget gives.
  const struct {
    std::optional<std::string> givenClass, givenTitle;
    std::vector<WindowLookup> lookups;
    bool foreground;
    const char* account;
  } cases[] = {
      {{},
       {},
       {byAtom, bridge, tuner},
       false,
       R"(target: class "BridgeWindow", title "Remote Bridge", as the plug-in looks for it)"},
      {{},
       {},
       {tuner},
       true,
       R"(target: title "Tuner Control", as the plug-in looks for it; in front, since it compares )"
       "it with the foreground window"},
      {"Other", {}, {bridge}, false, R"(target: class "Other", as the command line gives it)"},
      {{}, "Remote", {bridge}, false, R"(target: title "Remote", as the command line gives it)"},
      {{},
       {},
       {byAtom},
       false,
       R"(target: class "ThunderRT6FormDC", Morlune's (the plug-in was not seen to look for a )"
       "window)"},
  };
  // Command-line values win over any lookup, and when only a class or a title is given, only that
  // is named.
  for (const auto& c : cases) {
    EXPECT_EQ(plughost::ChooseTarget(c.givenClass, c.givenTitle, c.lookups, c.foreground, morlune)
                  .Account(),
              c.account);
  }
  // Describe prints the finder with its arguments, an atom as "class atom N" and a missing title
  // as "any title".
  EXPECT_EQ(bridge.Describe(), R"(FindWindowA(class "BridgeWindow", title "Remote Bridge"))");
  EXPECT_EQ(byAtom.Describe(), "FindWindowExA(class atom 32770, any title)");
  // Phrase gives the chosen target as words to set inside a sentence.
  EXPECT_EQ(plughost::ChooseTarget({}, {}, {tuner}, false, morlune).Phrase(),
            R"(a window titled "Tuner Control")");
}

// Keys a plug-in acts on in groups it does not ask for: one line, the groups in the mask's
// order, runs of buttons by their ends.
TEST(GroupText, NamesEveryGroupNotAskedForInOneLine) {
  // No keys give an empty string, not a sentence.
  EXPECT_EQ(plughost::UnaskedGroupsText({}), "");
  // Ten codes of one group, 0 to 9, collapse into a run named by its ends.
  EXPECT_EQ(plughost::UnaskedGroupsText({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
            "acts on keys of the digits group, which it does not ask for: the host never sends "
            "them (Digit0 to Digit9)");
  // Groups come in mask order, A to F before digits before OK, whatever order the codes arrive in.
  // Within a group the buttons are sorted, runs of three or more become "X to Y" and a pair stays
  // listed. Code 1000, which no button has, leaves no trace.
  EXPECT_EQ(plughost::UnaskedGroupsText({34, 2, 3, 5, 6, 7, 45, 44, 1000}),
            "acts on keys of the A to F, digits and OK groups, which it does not ask for: the "
            "host never sends them (C, D; Digit2, Digit3, Digit5 to Digit7; OK)");
}

// A description's `|` places it in the host's tree, branches in the order they first come.
TEST(FunctionTree, ListsDescriptionsUnderTheirBranches) {
  // Each case gives descriptions in function order and the expected tree. A branch is printed once
  // at its first place with its children in brackets, and each leaf with its function index.
  const struct {
    std::vector<std::string> descriptions;
    const char* tree;
  } cases[] = {
      {{"Play|Start", "Play|Stop", "View|Cover", "View|Lyrics", "Quit"},
       "Play (Start 0, Stop 1), View (Cover 2, Lyrics 3), Quit 4"},
      {{"A|B|C", "A|D", "A"}, "A 2 (B (C 0), D 1)"},
      {{"Same", "Same"}, "Same 0, Same 1"},
      {{"|Lead", "Trail|"}, " (Lead 0), Trail ( 1)"},
      {{}, ""},
  };
  // In A|B|C, A|D, A, function 2 is A itself, so its index follows A's name before the bracket of
  // A's children. Empty segments before or after a | stay as empty names, and repeated
  // descriptions each keep their own index.
  for (const auto& c : cases) EXPECT_EQ(plughost::FunctionTree(c.descriptions), c.tree);
  // Those that could not be read leave gaps; the others keep their indexes.
  EXPECT_EQ(plughost::FunctionTree(std::vector<std::optional<std::string>>{
                "Play|Start", std::nullopt, "Play|Stop", std::nullopt}),
            "Play (Start 0, Stop 2)");
}

}  // namespace
