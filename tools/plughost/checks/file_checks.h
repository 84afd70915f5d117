#pragma once

// The checks of plughost check that read the file without loading it: what kind of file it is,
// its imports, its hardening flags and its exports.

#include <optional>
#include <string>

#include "tools/pe_image/pe_image.h"
#include "tools/plughost/checks/context.h"

namespace plughost {

void CheckFileKind(CheckContext& context);
void CheckImports(CheckContext& context);
void CheckHardening(CheckContext& context);
void CheckExports(CheckContext& context);

// Why the host would not take a DLL that loads, where its exports are why: a needed one is not
// there by its plain name. Points to `exportsCheck`, which named them; says "plain name" only
// where the DLL has them decorated. None when every needed export is there.
std::optional<std::string> ExportsRefusal(const pe_image::PeImage& image,
                                          const std::string& exportsCheck);

}  // namespace plughost
