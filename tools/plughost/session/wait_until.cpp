#include "tools/plughost/session/wait_until.h"

namespace plughost {

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

void WaitUntil(ULONGLONG at) {
  for (ULONGLONG now = GetTickCount64(); now < at; now = GetTickCount64()) {
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(at - now), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    PumpMessages();
  }
}

}  // namespace plughost
