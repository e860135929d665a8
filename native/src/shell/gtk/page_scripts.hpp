#pragma once
// The texts of the scripts the configuration names for every page (AppContext::page_scripts):
// the shell's page object and the service objects that attach themselves to it.
#include <optional>
#include <string_view>

namespace palvex::shell::gtk {

std::optional<std::string_view> page_script_text(std::string_view name);

} // namespace palvex::shell::gtk
