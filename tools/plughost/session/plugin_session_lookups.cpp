// The windows the plug-in looked for, as the worker's hooks of its imports saw it look.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/plughost/session/plugin_session.h"

namespace plughost {
namespace {

// Any value outside the four known finders falls through to the generic name.
const char* FinderName(std::uint32_t finder) {
  switch (static_cast<hostkit::WindowFinder>(finder)) {
    case hostkit::WindowFinder::FindWindowA:
      return "FindWindowA";
    case hostkit::WindowFinder::FindWindowW:
      return "FindWindowW";
    case hostkit::WindowFinder::FindWindowExA:
      return "FindWindowExA";
    case hostkit::WindowFinder::FindWindowExW:
      return "FindWindowExW";
  }
  return "FindWindow";
}

// Only plain or truncated text gives a string; every other kind, an atom among them, gives none.
std::optional<std::string> TextOf(const hostkit::LookupText& text) {
  const auto kind = static_cast<hostkit::TextKind>(text.kind);
  if (kind != hostkit::TextKind::Text && kind != hostkit::TextKind::Truncated) return std::nullopt;
  return std::string(text.text);
}

}  // namespace

// Kept lookups come first, then each of the current worker's lookups that equals none already
// listed. A class passed as an atom has no class text, only classAtom.
std::vector<WindowLookup> PluginSession::WindowLookups() const {
  std::vector<WindowLookup> lookups = keptLookups_;
  if (!worker_) return lookups;
  for (const hostkit::WindowLookup& seen : worker_->Imports().lookups) {
    WindowLookup lookup{FinderName(seen.finder), TextOf(seen.windowClass), std::nullopt,
                        TextOf(seen.title)};
    if (static_cast<hostkit::TextKind>(seen.windowClass.kind) == hostkit::TextKind::Atom) {
      lookup.classAtom = static_cast<std::uint16_t>(seen.windowClass.atom);
    }
    if (std::ranges::find(lookups, lookup) == lookups.end()) lookups.push_back(std::move(lookup));
  }
  return lookups;
}

bool PluginSession::AskedForForeground() const {
  // True once any worker kept or the current one has seen a foreground query.
  return keptForeground_ || (worker_ && worker_->Imports().foregroundQueries > 0);
}

std::int32_t PluginSession::LookupsNotKept() const {
  return std::max(keptLookupsNotKept_, worker_ ? worker_->Imports().lookupsDropped : 0);
}

// Keeping merges the snapshot with the current worker's lookups, so it grows across workers. With
// no worker it does nothing, and the last snapshot stands.
void PluginSession::KeepLookups() {
  if (!worker_) return;
  keptLookups_ = WindowLookups();
  keptForeground_ = AskedForForeground();
  keptLookupsNotKept_ = LookupsNotKept();
}

}  // namespace plughost
