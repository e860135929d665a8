#pragma once
// The thirteen commands the pages call.
#include <string_view>

#include "shell/app.hpp"

namespace palvex::core {

inline constexpr std::string_view quick_saved_event = "quick-saved";
inline constexpr std::string_view website = "https://kelvane.com";

// The shell's command handler. Answers false, touching nothing, for a name that is not one of
// the thirteen (compared exactly, letter case included); the shell then rejects the call as
// not found. Otherwise answers the call through its responder, once, and answers true, also
// when an argument was refused or the command failed. `delete_note` answers from a worker
// task.
bool dispatch_command(shell::App& app, shell::CommandCall& call);

} // namespace palvex::core
