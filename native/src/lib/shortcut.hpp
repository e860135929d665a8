#pragma once
// The system-wide quick-note shortcut: where its text is kept, registering it, changing it,
// and what a press does.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "lib/hotkey.hpp"
#include "lib/identity.hpp"
#include "shell/app.hpp"

namespace palvex::core {

inline constexpr std::string_view default_shortcut = "Ctrl+Shift+Space";

// roaming data / "com.kelvane.palvex" / "shortcut.txt"; none when the roaming data folder
// cannot be determined.
std::optional<std::filesystem::path> shortcut_file(shell::App& app);

// The saved shortcut, trimmed; the default when there is no file path, the file cannot be
// read (also when it is no regular file or over 4 KiB) or is not UTF-8, or nothing is left
// after trimming. Never waits for a writer and never creates anything.
std::string read_saved_shortcut(shell::App& app);

// Checks the text (a Ctrl, Alt or Win word among its pieces, then the grammar) and registers
// it with the hot-key service. The text is used as passed. Texts are UTF-8.
Outcome register_shortcut(shell::App& app, std::string_view text);

// The page command's body: registers the trimmed text in place of the current shortcut,
// remembers it in the shortcut file and answers the shortcut now in force.
Result<std::string> set_shortcut(shell::App& app, std::string_view text);

// The hot-key service's handler: a press toggles the quick-note bar; a release (which may
// arrive on another thread) does nothing.
void on_shortcut(shell::App& app, const shell::Shortcut& shortcut, shell::ShortcutState state);

// The record that set-up handed to the shell. Commands only run after set-up, so a missing
// record is a crash.
Hotkey& hotkey_record(shell::App& app);

} // namespace palvex::core
