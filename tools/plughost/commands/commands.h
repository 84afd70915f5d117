#pragma once

// plughost's commands, one a file in this folder.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/plughost/command_line.h"
#include "tools/plughost/key_argument.h"

namespace plughost {

int Info(const CommandLine& commandLine);
// press plays to commandLine.dllPath, host to every one of `plugins`; with no keys, both read
// them from `input`.
int Press(const CommandLine& commandLine, const std::vector<KeyArgument>& keys, std::FILE* input);
int Host(const CommandLine& commandLine, const std::vector<std::string>& plugins,
         const std::vector<KeyArgument>& keys, std::FILE* input);
int Keymap(const CommandLine& commandLine);
int About(const CommandLine& commandLine);
int Check(const CommandLine& commandLine);

// The first of `paths` that names neither a file nor a folder: a mistyped name is the command
// line's fault, said before any worker starts.
std::optional<std::string> FirstMissing(const std::vector<std::string>& paths);

}  // namespace plughost
