#pragma once

// The hooks of what a plug-in changes outside its application: the programs it starts, the
// registry and the files it writes. Each records through effect_recorder.h and, while held back
// (held_back.h), keeps the effect off the user's desktop, registry and files: what it writes then
// goes to scratch places (scratch_places.h) that plughost removes once the worker has ended.

#include <vector>

#include "tools/hostkit/worker/iat_patch.h"

namespace hostkit {

void AddEffectPatches(std::vector<ImportPatch>& patches);

// Each kind's own rows.
void AddProgramPatches(std::vector<ImportPatch>& patches);
void AddRegistryPatches(std::vector<ImportPatch>& patches);
void AddFilePatches(std::vector<ImportPatch>& patches);

}  // namespace hostkit
