#pragma once
// The notes folder: "Palvex" in the user's Documents folder, found and created on every call
// that needs it, so a folder removed while the program runs comes back with the next command.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace palvex::core {

inline constexpr std::string_view notes_folder_name = "Palvex";

// The folder, created with its missing parents; or the lookup's error text; or
// "Cannot create {folder}: {system error}".
Result<std::filesystem::path> notes_folder(shell::App& app);

// The path as UTF-8 text for the pages: bytes that are not UTF-8 become U+FFFD.
std::string display_text(const std::filesystem::path& path);

} // namespace palvex::core
