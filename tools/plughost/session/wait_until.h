#pragma once

// Time as the host spends it between events: plughost's own windows (the stand-ins) go on
// answering while it waits, as the host's would.

#include <windows.h>

namespace plughost {

// Until `at` (GetTickCount64()), this thread's windows served meanwhile.
void WaitUntil(ULONGLONG at);

// This thread's window messages, those waiting now.
void PumpMessages();

}  // namespace plughost
