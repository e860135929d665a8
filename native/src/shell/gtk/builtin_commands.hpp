#pragma once
// The shell's own commands ("family:name"), as far as this backend answers them: the event
// family, the read-only window questions and the application's identity. The permission check
// happens before; these only do the work.
#include <string_view>

#include "shell/app.hpp"

namespace palvex::shell::gtk {

class WebWindow;

// The command's result, or its error text. A command of the catalogue that this backend does
// not carry out answers that it is not supported. Arguments are read with the shell's own
// readers, so refusals read alike for every command.
Result<Json> run_builtin(WebWindow& caller, const CommandCall& call);

// Event names: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

} // namespace palvex::shell::gtk
