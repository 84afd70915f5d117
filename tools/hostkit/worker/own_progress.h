#pragma once

namespace hostkit {

// One poll of a wait of the worker's own done: shown to the supervisor as progress, so that its
// time limit, which is the plug-in's calls', does not end the worker meanwhile.
void NoteOwnProgress();

}  // namespace hostkit
