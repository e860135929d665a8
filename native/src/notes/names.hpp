#pragma once
// Which file names are notes, and what a note's text says of itself: its title and its tags.
// Pure functions of their arguments, but for the last step of `create_from_text`.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace palvex::notes {

// The note's path inside the folder, or "That is not a note.". Does not look at the disk.
Result<std::filesystem::path> note_path(const std::filesystem::path& folder, std::string_view name);
std::string note_title(std::string_view text);
std::vector<std::string> note_tags(std::string_view text);
std::string_view tag_word(std::string_view text);
// Creates a new note holding `text` under a name made from its title; answers the name.
Result<std::string> create_from_text(const std::filesystem::path& folder, std::string_view text);

} // namespace palvex::notes
