#pragma once
// The settings the terminal page shows.
#include <string>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace palvex::core {

struct Status {
    std::string shortcut; // the shortcut text in force
    bool shortcut_ok = false;
    bool autostart = false; // false also when the start-at-login service cannot tell
    std::string folder;     // the notes folder's display text
};

// {"shortcut":...,"shortcut_ok":...,"autostart":...,"folder":...}, keys in that order.
shell::Json status_json(const Status& status);

// Reads the shortcut record, the start-at-login entry and the notes folder (creating it).
Result<Status> status(shell::App& app);

} // namespace palvex::core
