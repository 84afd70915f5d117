// What plughost says about a call into a plug-in: the CPU state the callee left behind, the
// exception that ended it, the way its process ended.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tools/hostkit/words/cdecl_breach.h"
#include "tools/hostkit/words/exception_text.h"
#include "tools/strings/hex.h"
#include "tools/strings/join.h"

namespace {

// Bit 10 of EFLAGS, the direction flag; the cdecl check reports a callee that returns with it set.
constexpr std::uint32_t DirectionFlag = 0x400;
// The x87 tag word with all eight physical registers marked empty, each by its two bits of 11.
constexpr std::uint32_t AllEmptyTags = 0xFFFF;
// The x87 control word as FNINIT leaves it: every exception masked, 64-bit precision, round to
// nearest.
constexpr std::uint32_t DefaultFpuControl = 0x027F;
// MXCSR at reset: every SIMD exception masked, round to nearest, flush-to-zero and
// denormals-are-zero off.
constexpr std::uint32_t DefaultMxcsr = 0x1F80;

// A record of a callee that kept the whole convention; the reserved upper halves of FNSTENV's
// words as the processor fills them.
CallProbe KeptProbe() {
  // Value-initialised, so every field no line below sets, the status word among them, starts at
  // zero.
  CallProbe probe{};
  probe.ebx = ProbeEbx;
  probe.esi = ProbeEsi;
  probe.edi = ProbeEdi;
  probe.ebp = ProbeEbp;
  // Equal stack pointers before and after mean the callee removed nothing and left nothing. A case
  // moves espAfterCall up to show bytes removed, or down to show bytes left.
  probe.espBeforeCall = probe.espAfterCall = 0x0019FE00;
  // 0x202 is the interrupt flag and the always-set bit 1, with the direction flag clear.
  probe.eflags = 0x202;
  // FNSTENV fills each 32-bit word's upper half with ones. The "nothing" case passes with these
  // halves set, so the check judges only the low 16 bits.
  probe.fpuEnvironment[0] = 0xFFFF0000 | DefaultFpuControl;
  probe.fpuEnvironment[2] = 0xFFFF0000 | AllEmptyTags;
  // This matches word 0 of the environment after the call, so only a case that rewrites word 0
  // reports the control word changed.
  probe.fpuControlBefore = DefaultFpuControl;
  // MXCSR and the FS:[0] head are each given equal before and after values. A case breaks a pair
  // by changing only its "after" side.
  probe.mxcsrBefore = probe.mxcsrAfter = DefaultMxcsr;
  probe.sehBefore = probe.sehAfter = 0x0019FFCC;
  return probe;
}

// Each case starts from the kept probe and changes one thing. The expected text names that breach,
// or is empty where the change is one the host does not hold the callee to.
TEST(CdeclBreach, NamesEachPartOfTheStateACalleeDidNotKeep) {
  struct Case {
    const char* what;
    void (*change)(CallProbe&);
    const char* breach;
  };
  const Case cases[] = {
      {"nothing", [](CallProbe&) {}, ""},
      {"stdcall", [](CallProbe& p) { p.espAfterCall += 12; },
       "HandleKey removed 12 bytes of arguments: it is stdcall, the host calls cdecl"},
      {"pushed", [](CallProbe& p) { p.espAfterCall -= 4; }, "HandleKey left 4 bytes on the stack"},
      {"EBX", [](CallProbe& p) { p.ebx = 0x4F4F4F4F; },
       "HandleKey changed EBX (0xB0B0B0B0 before the call, 0x4F4F4F4F after): the host expects "
       "EBX, ESI, EDI and EBP kept"},
      {"EBP", [](CallProbe& p) { p.ebp = 0; },
       "HandleKey changed EBP (0xEBEBEBEB before the call, 0x00000000 after): the host expects "
       "EBX, ESI, EDI and EBP kept"},
      {"direction flag", [](CallProbe& p) { p.eflags |= DirectionFlag; },
       "HandleKey returned with the direction flag set: the host expects it clear"},
      // FLD puts its first value in physical register 7: its tag is the top two bits.
      {"one x87 value", [](CallProbe& p) { p.fpuEnvironment[2] = 0xFFFF3FFF; },
       "HandleKey left 1 value on the x87 register stack: the host expects it empty after a call "
       "that returns an integer"},
      {"two x87 values", [](CallProbe& p) { p.fpuEnvironment[2] = 0xFFFF0FFF; },
       "HandleKey left 2 values on the x87 register stack: the host expects it empty after a "
       "call that returns an integer"},
      {"x87 precision", [](CallProbe& p) { p.fpuEnvironment[0] = 0xFFFF037F; },
       "HandleKey changed the x87 control word (0x027F before the call, 0x037F after): the host "
       "expects it kept"},
      {"x87 status only", [](CallProbe& p) { p.fpuEnvironment[1] = 0xFFFF0004; }, ""},
      {"MXCSR flush-to-zero", [](CallProbe& p) { p.mxcsrAfter = 0x9F80; },
       "HandleKey changed the control bits of MXCSR (0x1F80 before the call, 0x9F80 after): the "
       "host expects them kept"},
      {"MXCSR status flags only", [](CallProbe& p) { p.mxcsrAfter = 0x1FA1; }, ""},
      {"handler chain", [](CallProbe& p) { p.sehAfter = 0x0019FD00; },
       "HandleKey left the exception-handler chain changed (FS:[0] 0x0019FFCC before the call, "
       "0x0019FD00 after): the host expects it as it was"},
      {"two at once",
       [](CallProbe& p) {
         // Both breaches are reported, joined by "; ", with the stack first and the direction flag
         // second.
         p.espAfterCall += 12;
         p.eflags |= DirectionFlag;
       },
       "HandleKey removed 12 bytes of arguments: it is stdcall, the host calls cdecl; HandleKey "
       "returned with the direction flag set: the host expects it clear"},
  };
  for (const Case& c : cases) {
    CallProbe probe = KeptProbe();
    c.change(probe);
    // The name passed in heads every sentence of the breach text.
    EXPECT_EQ(CdeclBreach("HandleKey", probe), c.breach) << c.what;
  }
}

// ExceptionFacts holds the code, the parameter count, the parameters and where the fault happened.
// For an access violation the first parameter is the kind of access (1 write, 8 execute) and the
// second is the address.
TEST(ExceptionText, DescribesWhatEndedACall) {
  using hostkit::DescribeException;
  using hostkit::ExceptionFacts;
  namespace status = hostkit::status;
  EXPECT_EQ(
      DescribeException(ExceptionFacts{status::AccessViolation, 2, {1, 8}, "Crash.dll+0x15b7"}),
      "access violation writing 0x00000008 at Crash.dll+0x15b7");
  // Here the place is the bare address, so the "at" part repeats it.
  EXPECT_EQ(
      DescribeException(ExceptionFacts{status::AccessViolation, 2, {8, 0x401000}, "0x00401000"}),
      "access violation executing 0x00401000 at 0x00401000");
  // A thread run on into its unloaded DLL: the place in the DLL, not the address again.
  EXPECT_EQ(DescribeException(ExceptionFacts{
                status::AccessViolation, 2, {8, 0x6B481234}, "Left.dll+0x1234 (unloaded)"}),
            "access violation executing Left.dll+0x1234 (unloaded)");
  EXPECT_EQ(
      DescribeException(ExceptionFacts{status::IllegalInstruction, 0, {}, "Crash.dll+0x1501"}),
      "illegal instruction at Crash.dll+0x1501");
  // The three parameters of a C++ throw are not shown, only the place.
  EXPECT_EQ(DescribeException(ExceptionFacts{status::MicrosoftCxxException, 3, {}, "x.dll+0x10"}),
            "unhandled C++ exception at x.dll+0x10");
  // A code with no name of its own is written out in eight hex digits.
  EXPECT_EQ(DescribeException(ExceptionFacts{0xE0434352, 0, {}, "x.dll+0x10"}),
            "exception 0xE0434352 at x.dll+0x10");
}

TEST(ExceptionText, NamesHowAProcessEnded) {
  // Small exit codes stay decimal, zero included.
  EXPECT_EQ(hostkit::DescribeExitCode(3), "exit code 3");
  EXPECT_EQ(hostkit::DescribeExitCode(0), "exit code 0");
  // A known status code is given in hex with its name. An unnamed large code such as 0xDEADBEEF is
  // given in hex alone.
  EXPECT_EQ(hostkit::DescribeExitCode(hostkit::status::StackOverflow),
            "exit code 0xC00000FD, stack overflow");
  EXPECT_EQ(hostkit::DescribeExitCode(0xDEADBEEF), "exit code 0xDEADBEEF");
}

// The text that two C++ runtimes print when an exception escapes to terminate. It is read back as
// the type with its what() text in quotes, or the type alone. Output with no such report, and
// empty output, give "".
TEST(ExceptionText, FindsTheReportOfAnEscapedCxxException) {
  struct Case {
    const char* output;
    const char* found;
  };
  const Case cases[] = {
      {"terminate called after throwing an instance of 'std::runtime_error'\r\n"
       "  what():  no such key\r\n\r\nabnormal program termination\r\n",
       "std::runtime_error (\"no such key\")"},
      {"terminate called after throwing an instance of 'int'\n", "int"},
      {"terminate called without an active exception\n", "std::terminate with no active exception"},
      {"libc++abi: terminating due to uncaught exception of type std::bad_alloc: out of memory\n",
       "std::bad_alloc (\"out of memory\")"},
      {"some output of the plug-in's own\n", ""},
      {"", ""},
  };
  // The output itself is the failure message, so a failing case shows the text that was parsed.
  for (const Case& c : cases)
    EXPECT_EQ(hostkit::EscapedCxxException(c.output), c.found) << c.output;
}

TEST(ExceptionText, WritesCallsAsTheHostMakesThem) {
  EXPECT_EQ(hostkit::DescribeCall("HandleKey", {0, 7, 1}), "HandleKey(0, 7, 1)");
  // 0xFFFFFFFF and 0x10017 are written in eight hex digits while 65535 stays decimal, so the
  // switch to hex falls between 0xFFFF and 0x10017.
  EXPECT_EQ(hostkit::DescribeCall("HandleKey", {0xFFFFFFFF, 0x10017, 0xFFFF}),
            "HandleKey(0xFFFFFFFF, 0x00010017, 65535)");
  // No arguments give empty parentheses.
  EXPECT_EQ(hostkit::DescribeCall("WhatKeysDoYouWant", {}), "WhatKeysDoYouWant()");
}

// Hex writes upper-case digits after "0x" and pads with zeros up to minDigits, but never cuts a
// value short: 0x100000000 asked for 8 digits gets 9.
TEST(Strings, HexPadsToAtLeastTheDigitsAsked) {
  const struct {
    std::uint64_t value;
    int minDigits;
    const char* text;
  } cases[] = {
      {0, 1, "0x0"},         {0x1501, 1, "0x1501"},         {42, 8, "0x0000002A"},
      {0x037F, 4, "0x037F"}, {0xC0000005, 4, "0xC0000005"}, {0x1'0000'0000, 8, "0x100000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(strings::Hex(c.value, c.minDigits), c.text) << c.text;
  // Join puts ", " only between items, so an empty list gives "" and a single item is returned as
  // it is.
  EXPECT_EQ(strings::Join({}), "");
  EXPECT_EQ(strings::Join({"HandleKey"}), "HandleKey");
  EXPECT_EQ(strings::Join({"AreYouInFocus", "HandleKey"}), "AreYouInFocus, HandleKey");
}

}  // namespace
