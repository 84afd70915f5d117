#pragma once

// Calls a function the way a cdecl caller does, with known values in the callee-saved
// registers, and records the CPU state the callee left behind: the stack pointer, EBX, ESI, EDI
// and EBP, the direction flag, the x87 register stack and control word, MXCSR and the head of the
// exception-handler chain. The caller survives a callee that breaks the convention: all of it is
// restored, before any of the caller's own code runs, from what the probe saved.

#include <cstdint>

#include "tools/hostkit/channel/call_probe.h"

// Pushes `count` arguments (the first pushed last), calls `function`, removes the arguments
// itself, and restores the stack even if the callee misbehaved. One call at a time in the
// process: the probe keeps what it must restore in static storage, out of the callee's reach.
extern "C" void ProbeCdeclCall(const void* function, const std::uint32_t* arguments,
                               std::uint32_t count, CallProbe* probe);
