#pragma once

// Morlune's top-level windows: what the tools stand in for, and look for unless told another
// (plughost --target-class). Kept apart from the DLL's own name for the class, in platform/, so
// the tools describe the application and do not borrow the product's internals.

namespace morlune_window {

inline constexpr const char* Class = "ThunderRT6FormDC";
// The title of a stand-in for it.
inline constexpr const char* StandInTitle = "Morlune stand-in";

}  // namespace morlune_window
