/*
 * Resolves an export index to its address in the loaded plug-in and calls it through the guard; a
 * null address throws NotExported, and no call is made.
 */
#include "tools/hostkit/in_process/in_process_exports.h"

namespace hostkit {

GuardedExports InProcessExports(CallGuard& guard, const PluginExports& exports) {
  return GuardedExports(
      [&guard, &exports](std::size_t index, std::initializer_list<std::uint32_t> arguments) {
        const void* address = exports.Address(index);
        if (address == nullptr) throw NotExported(PluginExportNames[index]);
        return guard.Call(PluginExportNames[index], address, arguments);
      });
}

}  // namespace hostkit
