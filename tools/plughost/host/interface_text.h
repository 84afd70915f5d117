#pragma once

// plughost interface: the host's plug-in interface in plughost's words, for a plug-in author
// with no kit at hand. No Windows in it, so it is tested natively.

#include <string>

namespace plughost {

// The exports' C prototypes and what the host does with each, the key states, and each key
// group's bit with its buttons and their key codes, from the tables plughost plays the host by.
std::string InterfaceText();

}  // namespace plughost
