#pragma once
// The X keysym of each key word of the shortcut grammar. Internal to this folder.
#include "shell/shortcut.hpp"

namespace palvex::shell::gtk {

// Every key has one (the switch inside is checked for completeness by the compiler).
unsigned long key_to_keysym(Key key);

} // namespace palvex::shell::gtk
