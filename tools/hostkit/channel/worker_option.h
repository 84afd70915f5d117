#pragma once

namespace hostkit {

// The option that starts a program as a plug-in worker, followed by the handles it inherited
// from its supervisor: the channel's mapping, the request and reply events, the supervisor.
inline constexpr const char* WorkerOption = "--plug-in-worker";

}  // namespace hostkit
