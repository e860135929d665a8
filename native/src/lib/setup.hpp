#pragma once
// Set-up: what the program does once, when the shell's event loop starts.
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace palvex::core {

inline constexpr std::string_view hidden_argument = "--hidden";
inline constexpr std::string_view tray_tooltip = "Palvex";

// The shell's set-up hook: adds the start-at-login and hot-key services, restores and
// registers the shortcut, creates both windows hidden, puts the icon with its menu into the
// notification area and shows the terminal unless started hidden. The first step that fails
// ends set-up with its error (or "missing icon"); the shell turns that into a crash.
Outcome set_up_app(shell::App& app);

// True when one of the arguments (the program's path included) is exactly "--hidden".
bool started_hidden(std::span<const std::string> arguments);

// The program was started again: show the running one. The arguments are not looked at.
void on_second_instance(shell::App& app, const std::vector<std::string>& arguments,
                        const std::string& working_folder);

} // namespace palvex::core
