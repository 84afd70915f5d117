// The supervisor's reading of a worker's channel, which the plug-in can write over: each kind of
// damage is caught and put in words, and what the worker really writes is accepted.

#include "tools/hostkit/supervisor/worker_reply.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "tests/native/worker_exchange.h"
#include "tools/hostkit/supervisor/left_behind.h"
#include "tools/hostkit/words/leftover_text.h"

namespace {
using namespace worker_exchange;

// A completed two-call run must read back as a reply, with each call's probe and the loaded flag
// carried over.
TEST(WorkerReply, AcceptsWhatTheWorkerWrites) {
  Exchange completed(2);
  const ReplyReading reading =
      ReadReply(*completed.sent, false, completed.requestTime, *completed.channel);
  ASSERT_TRUE(reading.reply) << reading.wrong;
  EXPECT_EQ(reading.reply->callsDone, 2u);
  EXPECT_EQ(reading.reply->probes.size(), 2u);
  EXPECT_TRUE(reading.reply->loaded);

  const struct {
    const char* name;
    std::function<void(Exchange&)> reply;
  } endings[] = {
      {"stopped by a handled key",
       [](Exchange& e) {
         // Changing the request changes its digest, so the reply's request digest is recomputed as
         // the worker would; otherwise every ending would fail as a request other than the one
         // sent.
         e.sent->stopAt = StopAt::Handled;
         e.channel->reply.requestDigest = RequestDigest(*e.sent);
         // The first call returns 1, so the handled key it stands for is where the run stops,
         // after one call done.
         e.channel->probes[0].result = 1;
         e.channel->reply.end = RunEnd::Stopped;
         e.channel->reply.callsDone = 1;
       }},
      {"stopped by a call while which keys were sent",
       [](Exchange& e) {
         e.sent->stopAt = StopAt::SentKeys;
         e.channel->reply.requestDigest = RequestDigest(*e.sent);
         // Two keys were logged during the first call, which is what stopping at sent keys needs
         // to end the run after it.
         e.channel->probes[0].keysLogged = 2;
         e.channel->reply.end = RunEnd::Stopped;
         e.channel->reply.callsDone = 1;
       }},
      {"cut short as asked",
       [](Exchange& e) {
         // A cut-short run is accepted only when the supervisor asked for the run to end; the
         // damaged-reply cases show the same ending refused without it.
         e.endRunAsked = true;
         e.channel->reply.end = RunEnd::CutShort;
         e.channel->reply.callsDone = 0;
       }},
      {"a reload that failed",
       [](Exchange& e) {
         // The second call is the reload, so a failed load after one call done matches the
         // request.
         e.sent->calls[1].function = ReloadFunction;
         e.channel->reply.requestDigest = RequestDigest(*e.sent);
         e.channel->reply.end = RunEnd::LoadFailed;
         e.channel->reply.callsDone = 1;
         e.channel->reply.loaded = 0;
       }},
      {"a call of an optional export refused",
       [](Exchange& e) {
         // Taken here as an optional export, the only kind whose absence the reply may report in a
         // plug-in that loaded.
         e.sent->calls[1].function = ExportCount - 1;
         e.channel->reply.requestDigest = RequestDigest(*e.sent);
         e.channel->reply.end = RunEnd::NotExported;
         e.channel->reply.callsDone = 1;
       }},
      {"calls that took the whole request between them",
       [](Exchange& e) {
         // The two halves add up to exactly the request's time, so a sum equal to it is accepted
         // and only a greater one is refused.
         e.channel->probes[0].ownTime = e.requestTime / 2;
         e.channel->probes[1].ownTime = e.requestTime / 2;
       }},
      {"a loader's exception",
       [](Exchange& e) {
         // With the raised flag set, the loader's exception record is read and must itself be well
         // formed.
         e.channel->reply.loaderRaised = 1;
         e.channel->reply.loaderException = {0xC0000005,   2, {1, 8}, 7, Loading, 0,
                                             "X.dll+0x10", 0, {}};
       }},
  };
  for (const auto& ending : endings) {
    Exchange e(2);
    ending.reply(e);
    // Sealing after each change makes the digests match, so any complaint must come from the
    // meaning of the reply rather than its digest.
    e.Seal();
    EXPECT_EQ(e.Wrong(), "") << ending.name;
  }
}

// Each case damages a one-call exchange and expects the words that name the damage; `sealed`
// decides whether the digests are recomputed afterwards.
TEST(WorkerReply, NamesWhatIsWrongWithADamagedReply) {
  const struct {
    std::function<void(Exchange&)> damage;
    bool sealed;  // damaged before the worker made its digest
    const char* wrong;
  } cases[] = {
      {[](Exchange& e) { e.channel->reply.callsDone = 6749320; }, false,
       "the reply counts 6749320 calls done of 1 asked"},
      {[](Exchange& e) { e.channel->reply.stateOverwritten = 1; }, true,
       "the worker's own state, which its reply is made of, was written over"},
      {[](Exchange& e) { e.channel->reply.number = 0; }, false,
       "the reply is numbered 0, its request 3"},
      {[](Exchange& e) { e.channel->reply.requestDigest ^= 1; }, true,
       "the worker read a request other than the one plughost sent"},
      {[](Exchange& e) { e.channel->reply.end = RunEnd::None; }, true,
       "the reply gives 0 as why the run ended, which is no reason the worker has"},
      {[](Exchange& e) { e.channel->reply.end = static_cast<RunEnd>(6749320); }, true,
       "the reply gives 6749320 as why the run ended, which is no reason the worker has"},
      {[](Exchange& e) { e.channel->reply.callsDone = 0; }, true,
       "the reply says the run was completed after 0 of 1 calls"},
      {[](Exchange& e) { e.channel->reply.end = RunEnd::Stopped; }, true,
       "the reply says a call ended the run after 1 of 1 calls, and none did"},
      {[](Exchange& e) {
         // The request's one call is not a reload, so a failed reload cannot have ended the run.
         e.channel->reply.end = RunEnd::LoadFailed;
         e.channel->reply.callsDone = 0;
       },
       true, "the reply says a reload failed after 0 of 1 calls, and none did"},
      {[](Exchange& e) {
         // One call was done, so something was loaded to call.
         e.channel->reply.end = RunEnd::NotLoaded;
         e.channel->reply.callsDone = 1;
       },
       true, "the reply says nothing was loaded to call after 1 of 1 calls"},
      {[](Exchange& e) {
         // endRunAsked stays false, so no cut-short run was asked for.
         e.channel->reply.end = RunEnd::CutShort;
         e.channel->reply.callsDone = 0;
       },
       true, "the reply says the run was cut short after 0 of 1 calls, and plughost did not ask"},
      // Only an optional export can be missing from a plug-in that loaded.
      {[](Exchange& e) {
         // Zero calls done means the plug-in had loaded and then refused an export that was
         // required.
         e.channel->reply.end = RunEnd::NotExported;
         e.channel->reply.callsDone = 0;
       },
       true,
       "the reply says the export of the next call is missing after 0 of 1 calls, and it cannot "
       "be"},
      {[](Exchange& e) { e.channel->reply.loaded = 6749320; }, true,
       "the reply's loaded flag is 0x0066FC88"},
      {[](Exchange& e) { std::memset(e.channel->reply.error, 'x', ErrorSize); }, true,
       "the reply's error text has no end"},
      {[](Exchange& e) {
         // Raised is set, as in the accepted ending, so the damaged activity field is reached.
         e.channel->reply.loaderRaised = 1;
         e.channel->reply.loaderException.activity = 6749320;
       },
       true, "the loader's exception gives activity 6749320, which the worker has not"},
      {[](Exchange& e) {
         e.channel->reply.loaderRaised = 1;
         std::memset(e.channel->reply.loaderException.location, 'x', LocationSize);
       },
       true, "the loader's exception's place of the fault has no end"},
      {[](Exchange& e) { e.channel->reply.leftovers.count = 6749320; }, true,
       "the report of what the plug-in left counts 6749320 findings"},
      {[](Exchange& e) { std::memset(e.channel->reply.leftovers.module, 'x', 64); }, true,
       "the report of what the plug-in left names a module with no end"},
      {[](Exchange& e) {
         // Setting the count to 1 brings item 0 within the report, so its kind is checked.
         e.channel->reply.leftovers.count = 1;
         e.channel->reply.leftovers.items[0].kind = 6749320;
       },
       true, "a finding of what the plug-in left is of kind 6749320, which the worker has not"},
      {[](Exchange& e) {
         e.channel->reply.leftovers.count = 1;
         // Kind 1 is accepted, so the check moves on to the cause flag.
         e.channel->reply.leftovers.items[0].kind = 1;
         e.channel->reply.leftovers.items[0].hasCause = 6749320;
       },
       true, "a finding of what the plug-in left has a flag of 0x0066FC88"},
      {[](Exchange& e) {
         e.channel->reply.keyboardHooks.count = 1;
         // The fifth field is ExportCount, one past the last export, so the call this hook finding
         // names does not exist.
         e.channel->reply.keyboardHooks.items[0] = {2, 1, 0x10, 1, ExportCount, 0, {}, 0, {}};
       },
       true, "a finding of what the plug-in left names a call of nothing"},
      {[](Exchange& e) {
         e.channel->reply.leftovers.count = 1;
         e.channel->reply.leftovers.items[0].kind = 1;
         // All 200 bytes are overwritten, leaving no terminator inside the text.
         std::memset(e.channel->reply.leftovers.items[0].detail, 'x', 200);
       },
       true, "a finding of what the plug-in left has a text with no end"},
      {[](Exchange& e) { e.channel->reply.leftovers.unseen = 6749320; }, true,
       "the report of what the plug-in left counts 6749320 registrations unseen, of kinds "
       "0x00000000"},
      // Changed after the worker sent it, the log would tell of keys never sent, or hide some.
      {[](Exchange& e) { e.channel->imports.keysSent = 6749320; }, false,
       "the log of what the plug-in looked for and sent does not match its digest"},
      // A probe changed after the worker wrote it would read as what the call did: a breach of
      // the convention, a result the host does not expect, messages it did not send.
      {[](Exchange& e) { e.channel->probes[0].espAfterCall += 6749320; }, false,
       "the reply does not match its digest"},
      {[](Exchange& e) { e.channel->probes[0].result = 6749320; }, false,
       "the reply does not match its digest"},
      {[](Exchange& e) { e.channel->probes[0].ebx = 0; }, false,
       "the reply does not match its digest"},
      {[](Exchange& e) { e.channel->probes[0].eflags = 6749320; }, false,
       "the reply does not match its digest"},
      {[](Exchange& e) { e.channel->probes[0].sehAfter = 6749320; }, false,
       "the reply does not match its digest"},
      {[](Exchange& e) { e.channel->probes[0].messages.count = 6749320; }, false,
       "the reply does not match its digest"},
      // A call's time is measured within its request: one longer than the request never was.
      {[](Exchange& e) { e.channel->probes[0].ownTime = 2 * OwnTimeUnitsPerSecond; }, false,
       "the reply does not match its digest"},
      {[](Exchange& e) { e.channel->probes[0].ownTime = 2 * OwnTimeUnitsPerSecond; }, true,
       "the reply's call times add up to more than the 1.000 s its request took"},
      {[](Exchange& e) { e.channel->probes[0].ownTime = UINT64_MAX; }, true,
       "the reply's call times add up to more than the 1.000 s its request took"},
  };
  // Unsealed cases whose words are not the digest mismatch, the call count and the reply number,
  // show that those checks come before the digests are compared.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Exchange e(1);
    cases[i].damage(e);
    // When sealed, the digest matches the damaged reply and the specific check has to catch it.
    if (cases[i].sealed) e.Seal();
    EXPECT_EQ(e.Wrong(), cases[i].wrong) << "case " << i;
  }
  // Calls each within the request and together longer are no run that took place; nor are times
  // whose sum wraps round to a small one.
  for (const auto& [first, second] :
       {std::pair{OwnTimeUnitsPerSecond * 3 / 4, OwnTimeUnitsPerSecond * 3 / 4},
        std::pair{UINT64_MAX, std::uint64_t{2}}}) {
    // Three quarters of a second twice makes 1.5 s against a one-second request. UINT64_MAX plus 2
    // wraps round to 1, which a plain sum would let through.
    Exchange e(2);
    e.channel->probes[0].ownTime = first;
    e.channel->probes[1].ownTime = second;
    e.Seal();
    EXPECT_EQ(e.Wrong(), "the reply's call times add up to more than the 1.000 s its request took")
        << first;
  }
  // A reply to anything but a run counts no calls.
  Exchange load(0);
  // A Load request with zero calls, resealed with its new digest, so the only fault left is the
  // one call it claims to have done.
  load.sent->command = Command::Load;
  load.channel->reply.requestDigest = RequestDigest(*load.sent);
  load.channel->reply.callsDone = 1;
  load.Seal();
  EXPECT_EQ(load.Wrong(), "the reply counts 1 calls done of 0 asked");
}

// What a plug-in left, as the worker reports it, in the words of check: the call that made it
// where known, the place in the DLL, and the state it changed.
TEST(WorkerReply, WordsWhatAPluginLeftBehind) {
  using hostkit::Leftover;
  using hostkit::LeftoverKind;
  // Builds a finding with the given kind and text at offset 0x1234, which shows up as
  // LeftOver.dll+0x1234 only when the address flag is set. snprintf truncates the text to the
  // field.
  const auto item = [](LeftoverKind kind, bool address, const char* detail) {
    Leftover leftover{};
    leftover.kind = static_cast<std::uint32_t>(kind);
    leftover.hasAddress = address ? 1 : 0;
    leftover.offset = 0x1234;
    std::snprintf(leftover.detail, sizeof leftover.detail, "%s", detail);
    return leftover;
  };
  const struct {
    Leftover leftover;
    // The words for the call that made it; an empty one stands as "the plug-in".
    const char* cause;
    const char* text;
    // Whether this kind of finding can still run the plug-in's code after the unload.
    bool runsCode;
  } cases[] = {
      {item(LeftoverKind::Thread, true, ""), "HandleKey(0, 5, 1)",
       "HandleKey(0, 5, 1) started a thread (LeftOver.dll+0x1234) still running after the DLL was "
       "unloaded",
       true},
      {item(LeftoverKind::Thread, true, ""), "",
       "the plug-in started a thread (LeftOver.dll+0x1234) still running after the DLL was "
       "unloaded",
       true},
      {item(LeftoverKind::WindowsHook, true, "WH_KEYBOARD_LL"), "HandleKey(0, 5, 1)",
       "HandleKey(0, 5, 1) installed a WH_KEYBOARD_LL hook (LeftOver.dll+0x1234), not removed "
       "when the DLL was unloaded",
       true},
      {item(LeftoverKind::CurrentDirectory, false, R"(from "C:\a" to "C:\b")"), "",
       R"(the plug-in changed the current directory, from "C:\a" to "C:\b", and did not )"
       "restore it",
       false},
      {item(LeftoverKind::StillLoaded, false, ""), "HandleKey(0, 5, 1)",
       "the DLL is still loaded after the host's FreeLibrary: it keeps itself loaded", false},
      {item(LeftoverKind::OwnerDisabled, false, ""), "Configure(0x00010000)",
       "Configure(0x00010000) left the owner window the host gave it disabled after it returned",
       false},
  };
  for (const auto& c : cases) {
    // The module name is passed separately, as the reply carries it beside the items.
    EXPECT_EQ(hostkit::LeftoverText(c.leftover, "LeftOver.dll", c.cause), c.text);
    EXPECT_EQ(hostkit::RunsPluginCode(static_cast<LeftoverKind>(c.leftover.kind)), c.runsCode)
        << c.text;
  }
  // As the reply carries them.
  Exchange e(1);
  // The first case's thread, carried through a sealed reply, must read back with its module name.
  e.channel->reply.leftovers.count = 1;
  e.channel->reply.leftovers.items[0] = cases[0].leftover;
  std::snprintf(e.channel->reply.leftovers.module, hostkit::LeftoverModuleSize, "LeftOver.dll");
  // And what a full record could not see: said, and no finding of nothing left.
  e.channel->reply.leftovers.unseen = 300;
  e.channel->reply.leftovers.unseenKinds = 1u << static_cast<std::uint32_t>(LeftoverKind::Timer);
  e.Seal();
  const ReplyReading reading = ReadReply(*e.sent, false, e.requestTime, *e.channel);
  ASSERT_TRUE(reading.reply) << reading.wrong;
  ASSERT_EQ(reading.reply->leftovers.items.size(), 1u);
  EXPECT_EQ(reading.reply->leftovers.module, "LeftOver.dll");
  // The cause lookup returns an empty string for every serial, so no finding is tied to a call.
  const auto described =
      hostkit::DescribeLeftBehind(reading.reply->leftovers, [](std::int32_t) { return ""; });
  // One finding, then one note for the unseen registrations, which has no kind because it is no
  // finding of something left.
  ASSERT_EQ(described.size(), 2u);
  EXPECT_EQ(described[1].text,
            "plughost's record of what it registers was full, so 300 of its registrations (timer) "
            "went unseen: whether they are left after the unload is not known");
  EXPECT_EQ(described[1].kind, LeftoverKind::None);
}

}  // namespace
