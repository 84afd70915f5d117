/*
 * Reads the DLL's PE image without loading it, to judge it as a plug-in the host can take: that it
 * is a 32-bit i386 DLL, which modules and functions it imports, whether it has the ASLR and DEP
 * flags, and whether it exports the host's functions by their plain names. CheckImports,
 * CheckHardening and CheckExports dereference the image without a null check, so they need one to
 * be present. ExportsRefusal gives the reason a DLL that loads would still be refused.
 */
#include "tools/plughost/checks/file_checks.h"

#include <algorithm>

#include "tools/hostkit/words/plugin_text.h"
#include "tools/pe_image/pe_image.h"
#include "tools/strings/hex.h"
#include "tools/strings/join.h"

namespace plughost {
namespace {

// A module importing up to six functions has them named; one importing seven reads "(7
// functions)".
constexpr std::size_t FunctionsListedPerModule = 6;

std::string ImportsText(const pe_image::PeImage& image) {
  if (image.imports.empty()) return "none";
  std::vector<std::string> modules;
  for (const pe_image::ImportedModule& module : image.imports) {
    if (module.functions.size() <= FunctionsListedPerModule) {
      modules.push_back(module.name + " (" + strings::Join(module.functions) + ")");
    } else {
      modules.push_back(module.name + " (" + std::to_string(module.functions.size()) +
                        " functions)");
    }
  }
  return strings::Join(modules);
}

}  // namespace

void CheckFileKind(CheckContext& context) {
  const pe_image::PeImage* image = context.image();
  if (image == nullptr) return context.Fail(context.imageError());
  // Any one of three faults fails it. A 64-bit DLL reads "a DLL for machine <hex> (64-bit)".
  if (!image->isDll || image->machine != pe_image::MachineI386 || !image->isPe32) {
    return context.Fail(std::string(image->isDll ? "a DLL" : "a program, not a DLL") +
                        " for machine " + strings::Hex(image->machine, 4) +
                        (image->isPe32 ? "" : " (64-bit)") +
                        ": the host loads 32-bit Windows DLLs (i386)");
  }
  context.Pass("32-bit Windows DLL (i386)");
}

void CheckImports(CheckContext& context) {
  context.Note(ImportsText(*context.image()));
}

void CheckHardening(CheckContext& context) {
  const pe_image::PeImage& image = *context.image();
  std::vector<std::string> lacking;
  // ASLR needs both the dynamic base flag and relocations; with the flag set but relocations
  // stripped, the stripped message is given.
  if (!image.dynamicBase || !image.hasRelocations) {
    lacking.emplace_back(image.dynamicBase ? "ASLR (relocations stripped)"
                                           : "ASLR (no dynamic base flag)");
  }
  if (!image.nxCompat) lacking.emplace_back("DEP (no NX compatible flag)");
  if (lacking.empty()) {
    context.Pass("dynamic base with relocations, NX compatible");
  } else {
    context.Warn("without " + strings::Join(lacking));
  }
}

void CheckExports(CheckContext& context) {
  const pe_image::PeImage& image = *context.image();
  std::vector<std::string> found;
  std::vector<std::string> optional;
  std::vector<std::string> missing;
  std::vector<std::string> decorated;
  // The first RequiredExportCount names are required and the rest optional. An exact name match
  // counts as exported; otherwise a decorated form is looked for, and one found fails the check
  // even for an optional export. An optional export absent in both forms is passed over silently.
  for (std::size_t i = 0; i < std::size(hostkit::PluginExportNames); ++i) {
    const char* wanted = hostkit::PluginExportNames[i];
    const bool required = i < hostkit::RequiredExportCount;
    bool exported = false;
    for (const pe_image::ExportedFunction& function : image.exports) {
      exported = exported || function.name == wanted;
    }
    if (exported) {
      (required ? found : optional).emplace_back(wanted);
    } else if (const auto name = pe_image::FindDecoratedExport(image, wanted)) {
      decorated.push_back(*name);
    } else if (required) {
      missing.emplace_back(wanted);
    }
  }
  // Both failures can be reported together; the pass is given only when neither applies.
  if (!decorated.empty()) {
    context.Fail(hostkit::DecoratedExportsText(decorated));
  }
  if (!missing.empty()) {
    context.Fail("does not export " + strings::Join(missing) +
                 " (the host needs all five by name)");
  }
  if (decorated.empty() && missing.empty()) {
    // Optional exports found follow the required ones, each prefixed "and the optional".
    for (const std::string& name : optional) found.push_back("and the optional " + name);
    context.Pass(strings::Join(found));
  }
}

std::optional<std::string> ExportsRefusal(const pe_image::PeImage& image,
                                          const std::string& exportsCheck) {
  bool lacking = false;
  bool decorated = false;
  // Only the required names are checked. If any missing one has a decorated form, the text adds
  // "by its plain name"; with none missing, there is no refusal.
  for (std::size_t i = 0; i < hostkit::RequiredExportCount; ++i) {
    const char* wanted = hostkit::PluginExportNames[i];
    if (std::ranges::any_of(image.exports, [&](const pe_image::ExportedFunction& function) {
          return function.name == wanted;
        })) {
      continue;
    }
    lacking = true;
    decorated = decorated || pe_image::FindDecoratedExport(image, wanted).has_value();
  }
  if (!lacking) return std::nullopt;
  return std::string(
             "it loads, but the host would not take it: not every export it needs is "
             "there") +
         (decorated ? " by its plain name" : "") + " (see " + exportsCheck + ")";
}

}  // namespace plughost
