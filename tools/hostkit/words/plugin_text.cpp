#include "tools/hostkit/words/plugin_text.h"

#include "tools/hostkit/words/module_place.h"
#include "tools/strings/join.h"

namespace hostkit {

std::string DecoratedExportsText(const std::vector<std::string>& decorated) {
  return "exports " + strings::Join(decorated) +
         ": stdcall-decorated names; the host looks them up undecorated";
}

std::string FileName(const std::string& path) {
  return FileNameOf(path.c_str());
}

}  // namespace hostkit
