// Reading a string at an address a plug-in gave, whatever the memory there is.

#include "tools/hostkit/worker/safe_text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

namespace hostkit {
namespace {

// Checks that ReadAnsiText, given any address and a cap of Limit characters, returns a status and
// whatever characters it read, without faulting. TwoPages commits one readable page followed by a
// page with the protection a case asks for, and places a string flush against the boundary between
// them. The test runs a table of cases through the reader and compares status and text for each.
// Unreadable strings still expect the characters read before the fault.
constexpr std::size_t Limit = 64;

// Two pages, the second made unreadable in the way a case asks, for a string right before it.
class TwoPages {
 public:
  explicit TwoPages(DWORD secondPage) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    page_ = system.dwPageSize;
    base_ = static_cast<char*>(VirtualAlloc(nullptr, 2 * page_, MEM_COMMIT, PAGE_READWRITE));
    DWORD previous = 0;
    VirtualProtect(base_ + page_, page_, secondPage, &previous);
  }
  ~TwoPages() { VirtualFree(base_, 0, MEM_RELEASE); }
  TwoPages(const TwoPages&) = delete;
  TwoPages& operator=(const TwoPages&) = delete;

  // `text` put right before the second page, with or without its NUL.
  const char* AtEndOfFirstPage(const char* text, bool withNul) {
    const std::size_t length = std::strlen(text) + (withNul ? 1 : 0);
    // The copy ends on the first page's last byte. For example, "edge" with its NUL is 5 bytes at
    // base_ + page_ - 5. "runs on" without its NUL is 7 bytes, so reading one byte further touches
    // the second page.
    char* at = base_ + page_ - length;
    std::copy(text, text + length, at);
    return at;
  }

 private:
  std::size_t page_ = 0;
  char* base_ = nullptr;
};

TEST(SafeText, ReadsWhatIsThereAndNeverFaults) {
  TwoPages ending(PAGE_NOACCESS);
  TwoPages running(PAGE_NOACCESS);
  TwoPages guard(PAGE_READWRITE | PAGE_GUARD);
  // Reserved but never committed, so any read of it faults.
  void* reserved = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_READWRITE);
  const std::string longText(Limit + 10, 'x');
  struct Case {
    const char* what;
    const void* address;
    TextStatus status;
    std::string text;
  };
  // The last case is 74 'x' characters; the reader must stop at 64 and report Unterminated.
  const Case cases[] = {
      {"a string", "Cover|View", TextStatus::Text, "Cover|View"},
      {"an empty one", "", TextStatus::Text, ""},
      {"null", nullptr, TextStatus::Null, ""},
      {"one ending right before a no-access page", ending.AtEndOfFirstPage("edge", true),
       TextStatus::Text, "edge"},
      {"one running into a no-access page", running.AtEndOfFirstPage("runs on", false),
       TextStatus::Unreadable, "runs on"},
      {"one running into a guard page", guard.AtEndOfFirstPage("guarded", false),
       TextStatus::Unreadable, "guarded"},
      {"memory reserved, not committed", reserved, TextStatus::Unreadable, ""},
      {"a wild pointer", reinterpret_cast<const void*>(0x10), TextStatus::Unreadable, ""},
      {"past the top of user space", reinterpret_cast<const void*>(0xFFFFFFF0),
       TextStatus::Unreadable, ""},
      {"longer than the limit", longText.c_str(), TextStatus::Unterminated,
       std::string(Limit, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SafeText read = ReadAnsiText(c.address, Limit);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.text, c.text);
  }
  VirtualFree(reserved, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace hostkit
