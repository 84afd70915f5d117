/*
 * Words the ways a plug-in call broke the calling convention the host uses, from a CallProbe of
 * the register state taken around the call. Each breach found adds a clause that begins with the
 * function's name, joined to the others by "; ", and an empty string means none was found.
 */
#include "tools/hostkit/words/cdecl_breach.h"

#include "tools/hostkit/words/exception_text.h"
#include "tools/strings/hex.h"

namespace {

// The direction flag, bit 10 of EFLAGS.
constexpr std::uint32_t DirectionFlag = 1u << 10;
constexpr std::uint32_t FpuControlMask = 0x1F3F;  // precision, rounding and exception masks
// MXCSR's control bits (masks, rounding, flush-to-zero, denormals-are-zero); the low six are
// sticky status flags, which a callee may leave set.
constexpr std::uint32_t MxcsrControlMask = 0xFFC0;
// A two-bit tag of 3 in the x87 tag word marks an empty register.
constexpr std::uint32_t FpuEmptyTag = 3;

// The tag word is the third value of the saved FPU environment, with two bits per register; tags
// 0xFFFC leave slot 0 at 0 and the seven others at 3, so one value is counted.
int UsedFpuRegisters(const CallProbe& probe) {
  const std::uint32_t tags = probe.fpuEnvironment[2];
  int used = 0;
  for (int slot = 0; slot < 8; ++slot) used += ((tags >> (2 * slot)) & 3) != FpuEmptyTag ? 1 : 0;
  return used;
}

}  // namespace

std::string CdeclBreach(const char* function, const CallProbe& probe) {
  std::string breach;
  auto add = [&](const std::string& text) {
    breach += (breach.empty() ? "" : "; ") + std::string(function) + " " + text;
  };
  // ESP after the call minus ESP before, read as signed: positive when the callee popped its own
  // arguments, as stdcall does, and negative when it left bytes pushed; two 4-byte arguments
  // popped give 8.
  const auto moved = static_cast<std::int32_t>(probe.espAfterCall - probe.espBeforeCall);
  if (moved > 0) {
    add("removed " + std::to_string(moved) +
        " bytes of arguments: it is stdcall, the host calls cdecl");
  } else if (moved < 0) {
    add("left " + std::to_string(-moved) + " bytes on the stack");
  }
  // The value each callee-saved register holds after the call is compared with its fixed Probe
  // constant, the value it is expected to keep.
  const struct {
    const char* name;
    std::uint32_t expected, seen;
  } registers[] = {{"EBX", ProbeEbx, probe.ebx},
                   {"ESI", ProbeEsi, probe.esi},
                   {"EDI", ProbeEdi, probe.edi},
                   {"EBP", ProbeEbp, probe.ebp}};
  for (const auto& reg : registers) {
    if (reg.seen == reg.expected) continue;
    add("changed " + std::string(reg.name) + " (" + strings::Hex(reg.expected, 8) +
        " before the call, " + strings::Hex(reg.seen, 8) +
        " after): the host expects EBX, ESI, EDI and EBP kept");
  }
  if ((probe.eflags & DirectionFlag) != 0) {
    add("returned with the direction flag set: the host expects it clear");
  }
  if (const int used = UsedFpuRegisters(probe); used > 0) {
    add("left " + std::to_string(used) + (used == 1 ? " value" : " values") +
        " on the x87 register stack: the host expects it empty after a call that returns an "
        "integer");
  }
  // Compared on the bits that mean something, shown whole.
  const std::uint32_t controlBefore = probe.fpuControlBefore & 0xFFFF;
  const std::uint32_t controlAfter = probe.fpuEnvironment[0] & 0xFFFF;
  if ((controlAfter & FpuControlMask) != (controlBefore & FpuControlMask)) {
    add("changed the x87 control word (" + strings::Hex(controlBefore, 4) + " before the call, " +
        strings::Hex(controlAfter, 4) + " after): the host expects it kept");
  }
  // Only the control bits count, so status flags that a callee leaves set are no breach; the whole
  // register is shown, as with the control word.
  if ((probe.mxcsrAfter & MxcsrControlMask) != (probe.mxcsrBefore & MxcsrControlMask)) {
    add("changed the control bits of MXCSR (" + strings::Hex(probe.mxcsrBefore, 4) +
        " before the call, " + strings::Hex(probe.mxcsrAfter, 4) +
        " after): the host expects them kept");
  }
  // FS:[0] heads the thread's exception-handler chain on 32-bit Windows; any difference after the
  // call is reported.
  if (probe.sehAfter != probe.sehBefore) {
    add("left the exception-handler chain changed (FS:[0] " + strings::Hex(probe.sehBefore, 8) +
        " before the call, " + strings::Hex(probe.sehAfter, 8) +
        " after): the host expects it as it was");
  }
  return breach;
}
