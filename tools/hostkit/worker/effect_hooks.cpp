/*
 * Gathers the program, registry and file hook rows into one patch list.
 */
#include "tools/hostkit/worker/effect_hooks.h"

namespace hostkit {

void AddEffectPatches(std::vector<ImportPatch>& patches) {
  AddProgramPatches(patches);
  AddRegistryPatches(patches);
  AddFilePatches(patches);
}

}  // namespace hostkit
