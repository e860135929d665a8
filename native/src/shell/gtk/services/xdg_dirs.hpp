#pragma once
// The user's base folders by the XDG rules. Internal to this folder; read on every call, since
// nothing here may be cached (the environment of a test changes between calls).
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace palvex::shell::gtk {

Result<std::filesystem::path> home_folder();        // $HOME, else the password database
Result<std::filesystem::path> config_home_folder(); // $XDG_CONFIG_HOME, else ~/.config
Result<std::filesystem::path> data_home_folder();   // $XDG_DATA_HOME, else ~/.local/share
Result<std::filesystem::path> cache_home_folder();  // $XDG_CACHE_HOME, else ~/.cache
Result<std::filesystem::path> documents_folder();   // XDG_DOCUMENTS_DIR, else ~/Documents

} // namespace palvex::shell::gtk
