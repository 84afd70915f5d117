#pragma once

#include <string>

#include "tools/plughost/session/plugin_session.h"

namespace plughost {

// "F2↓ F2↑ came while no call was running, 300 ms after HandleKey(0, 2, 1) returned"; empty
// when there were no such keys.
std::string LateKeysText(const PluginSession::LateKeys& late);

}  // namespace plughost
