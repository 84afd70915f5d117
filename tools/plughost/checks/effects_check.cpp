// What a plug-in changes outside its application, as its calls in the checks before showed it:
// its registry and file writes and the programs it starts, each place once. Writing them is the
// plug-in's own business; the author reads where, and that the check kept them off the user's.

#include <string>

#include "tools/plughost/checks/context.h"
#include "tools/plughost/checks/plugin_checks.h"

namespace plughost {

void CheckEffects(CheckContext& context) {
  const auto& places = context.plugin().effectPlaces();
  if (places.empty()) {
    context.Pass(
        "none: its calls in the checks before it wrote nothing to the registry or to files and "
        "started no program");
    return;
  }
  for (const PluginSession::EffectPlace& place : places) {
    // A call of an earlier request's, or none: its DllMain, or a thread of its own.
    const std::string who =
        place.call.empty() ? "outside the calls it was seen in, it" : place.call;
    context.Note(who + " " + place.words);
  }
  const std::uint32_t more = context.plugin().effectPlacesNotKept();
  if (more > 0) context.Note("and " + std::to_string(more) + " writes or starts at other places");
  context.Pass(std::to_string(places.size()) + (places.size() == 1 ? " place" : " places") +
               (more > 0 ? " and more" : "") +
               " written or started, as noted: held back, so that the user's registry and files "
               "are as they were and no program was started");
}

}  // namespace plughost
