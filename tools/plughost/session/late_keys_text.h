#pragma once

#include <string>

#include "tools/plughost/session/plugin_session.h"

namespace plughost {

// "F2↓ F2↑ came while no call was running, 300 ms after HandleKey(0, 2, 1) returned"; empty
// when there were no such keys.
// Messages too: "HandleKey(0, 39, 1) started a thread that posted WM_APP+7 (39, 1) to "Studio
// Remote Port" after the call returned".
std::string LateKeysText(const PluginSession::LateKeys& late);
// Its messages alone, in those words; empty when there were none.
std::string LateMessagesText(const PluginSession::LateKeys& late);

}  // namespace plughost
