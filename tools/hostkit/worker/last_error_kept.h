#pragma once

// A hook records with calls (VirtualQuery, TlsGetValue) that may change GetLastError; the
// plug-in must see the value the hooked function leaves, as without the hook.

#include <windows.h>

namespace hostkit {

class LastErrorKept {
 public:
  LastErrorKept() : error_(GetLastError()) {}
  ~LastErrorKept() { SetLastError(error_); }
  LastErrorKept(const LastErrorKept&) = delete;
  LastErrorKept& operator=(const LastErrorKept&) = delete;

 private:
  DWORD error_;
};

}  // namespace hostkit
