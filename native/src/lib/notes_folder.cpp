/*
 * Finds the user's Documents folder through the shell, creates the notes folder under it on every
 * call, and turns paths into UTF-8 text for the pages.
 */
#include "lib/notes_folder.hpp"

#include "base/os_error.hpp"
#include "base/unicode.hpp"

namespace palvex::core {

Result<std::filesystem::path> notes_folder(shell::App& app) {
    auto documents = app.known_folders().documents();
    if (!documents) return fail(std::move(documents.error()));
    auto folder = *documents / notes_folder_name;
    std::error_code error;
    // An existing folder is not an error here, so repeated calls succeed.
    std::filesystem::create_directories(folder, error);
    if (error) return fail("Cannot create " + display_text(folder) + ": " + os_error_text(error));
    return folder;
}

std::string display_text(const std::filesystem::path& path) { return decode_lossy(path.native()); }

} // namespace palvex::core
