/*
 * Names Windows exception codes and builds one-line texts for a crash, a call, an exit code and a
 * duration. It also pulls a C++ runtime's termination report out of a process's output.
 * ExceptionName is the base: DescribeException and DescribeExitCode both call it. DescribeExitCode
 * leaves the name out when it carries the "exception " prefix used for unnamed codes. Hex values
 * come from strings::Hex, padded to eight digits wherever a width is passed.
 */
#include "tools/hostkit/words/exception_text.h"

#include <cstdio>

#include "tools/strings/hex.h"

namespace hostkit {
namespace {

// An access violation's first parameter for an instruction fetch.
constexpr std::uint32_t ExecuteAccess = 8;

}  // namespace

// A linear scan over the fixed table. A code not in it falls back to "exception " plus its hex
// form, a prefix DescribeExitCode tests for.
std::string ExceptionName(std::uint32_t code) {
  struct Named {
    std::uint32_t code;
    const char* name;
  };
  static constexpr Named Names[] = {
      {status::AccessViolation, "access violation"},
      {status::InPageError, "in-page error"},
      {status::InvalidHandle, "invalid handle"},
      {status::IllegalInstruction, "illegal instruction"},
      {status::NoncontinuableException, "non-continuable exception"},
      {status::ArrayBoundsExceeded, "array bounds exceeded"},
      {status::FloatDenormalOperand, "denormal floating-point operand"},
      {status::FloatDivideByZero, "floating-point divide by zero"},
      {status::FloatInexactResult, "inexact floating-point result"},
      {status::FloatInvalidOperation, "invalid floating-point operation"},
      {status::FloatOverflow, "floating-point overflow"},
      {status::FloatStackCheck, "floating-point stack check"},
      {status::FloatUnderflow, "floating-point underflow"},
      {status::IntegerDivideByZero, "integer divide by zero"},
      {status::IntegerOverflow, "integer overflow"},
      {status::PrivilegedInstruction, "privileged instruction"},
      {status::StackOverflow, "stack overflow"},
      {status::StackBufferOverrun, "stack buffer overrun (fast fail)"},
      {status::GuardPage, "guard page violation"},
      {status::DatatypeMisalignment, "misaligned data access"},
      {status::Breakpoint, "breakpoint"},
      {status::SingleStep, "single step"},
      {status::ControlCExit, "Ctrl+C exit"},
      {status::MicrosoftCxxException, "unhandled C++ exception"},
  };
  for (const Named& named : Names) {
    if (named.code == code) return named.name;
  }
  return "exception " + strings::Hex(code, 8);
}

std::string DescribeException(const ExceptionFacts& facts) {
  std::string text = ExceptionName(facts.code);
  // The parameters are read only when at least two were recorded; otherwise the text is just the
  // name and the location.
  if (facts.code == status::AccessViolation && facts.parameterCount >= 2) {
    const std::uint32_t kind = facts.parameters[0];
    // Code that is run where it is not: the place says where, in the module it was in.
    if (kind == ExecuteAccess && facts.location.rfind("0x", 0) != 0) {
      return text + " executing " + facts.location;
    }
    // Every kind other than 0 and 1 reads "executing", including 8 when the location is a bare
    // address.
    text += kind == 0 ? " reading " : kind == 1 ? " writing " : " executing ";
    text += strings::Hex(facts.parameters[1], 8);
  }
  return text + " at " + facts.location;
}

// Values up to 0xFFFF print in decimal and larger ones in eight-digit hex. count must not exceed
// the array's length, and count 0 gives "F()".
std::string FormatCall(const char* function, const std::uint32_t* arguments, std::size_t count) {
  std::string text = std::string(function) + "(";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += arguments[i] <= 0xFFFF ? std::to_string(arguments[i]) : strings::Hex(arguments[i], 8);
  }
  return text + ")";
}

std::string DescribeExitCode(std::uint32_t code) {
  // Codes up to 0xFFFF are taken as plain exit values. Larger codes are shown in hex and named
  // when ExceptionName knows them, so an unknown one such as 0xE0434352 yields only "exit code
  // 0xE0434352".
  if (code <= 0xFFFF) return "exit code " + std::to_string(code);
  const std::string name = ExceptionName(code);
  return "exit code " + strings::Hex(code, 8) +
         (name.rfind("exception ", 0) == 0 ? "" : ", " + name);
}

// %g drops trailing zeros, so 1000 gives "1 s" and 250 gives "0.25 s". It keeps six significant
// digits, so 1234567 ms prints as "1234.57 s".
std::string SecondsText(std::uint32_t milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", milliseconds / 1000.0);
  return text;
}

}  // namespace hostkit

namespace hostkit {
namespace {

// The rest of the line in `text` after `marker`, or nothing.
std::string LineAfter(const std::string& text, const std::string& marker) {
  // Only the first occurrence of the marker is used. The result stops before a CR or an LF, so
  // Windows line ends are not carried into it.
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + marker.size();
  std::size_t end = text.find_first_of("\r\n", begin);
  if (end == std::string::npos) end = text.size();
  return text.substr(begin, end - begin);
}

}  // namespace

// Tries libstdc++'s report first, then its no-exception message, then libc++'s report; the first
// that matches decides. With the line "std::runtime_error'" and what "disk full", the result is
// std::runtime_error ("disk full").
std::string EscapedCxxException(const std::string& output) {
  // libstdc++: "terminate called after throwing an instance of 'T'" and "  what():  text".
  std::string type = LineAfter(output, "terminate called after throwing an instance of '");
  if (!type.empty()) {
    // The marker ends at the opening quote, so the closing quote is still on the line and is
    // dropped here.
    if (type.back() == '\'') type.pop_back();
    std::string what = LineAfter(output, "what():  ");
    return what.empty() ? type : type + " (\"" + what + "\")";
  }
  if (output.find("terminate called without an active exception") != std::string::npos) {
    return "std::terminate with no active exception";
  }
  // libc++: "libc++abi: terminating due to uncaught exception of type T: text".
  const std::string libcxx = LineAfter(output, "terminating due to uncaught exception of type ");
  if (!libcxx.empty()) {
    // Splits at the first ": ", so a message that itself contains ": " stays whole after the type.
    // Without any ": ", the line is returned as the type alone.
    const std::size_t colon = libcxx.find(": ");
    return colon == std::string::npos
               ? libcxx
               : libcxx.substr(0, colon) + " (\"" + libcxx.substr(colon + 2) + "\")";
  }
  return {};
}

// Only the codes listed here return true; the floating-point, guard page, breakpoint, C++ and
// other named codes return false.
bool IsHardwareFault(std::uint32_t code) {
  switch (code) {
    case status::AccessViolation:
    case status::InPageError:
    case status::IllegalInstruction:
    case status::PrivilegedInstruction:
    case status::IntegerDivideByZero:
    case status::IntegerOverflow:
    case status::StackOverflow:
    case status::DatatypeMisalignment:
    case status::ArrayBoundsExceeded:
      return true;
    default:
      return false;
  }
}

}  // namespace hostkit
