/*
 * Plug-in texts: a path's file name, and why stdcall-decorated exports go unfound.
 */
#include "tools/hostkit/words/plugin_text.h"

#include "tools/hostkit/words/module_place.h"
#include "tools/strings/join.h"

namespace hostkit {

std::string DecoratedExportsText(const std::vector<std::string>& decorated) {
  return "exports " + strings::Join(decorated) +
         ": stdcall-decorated names; the host looks them up undecorated and calls them as "
         "cdecl: declare them __cdecl and export their plain names with a .def file";
}

// Copied into a new string at once, since FileNameOf's pointer lies inside path's own buffer.
std::string FileName(const std::string& path) {
  return FileNameOf(path.c_str());
}

}  // namespace hostkit
