#pragma once
// Which of the shell's built-in commands a page may call. The records are filled by the
// program's configuration and enforced by the backend on every call of a built-in command.
#include <map>
#include <string>
#include <vector>

namespace palvex::shell {

struct CommandGrant {
    enum class Origin { local, remote };
    Origin origin = Origin::local;
    std::vector<std::string> window_labels; // exact-match patterns
    std::vector<std::string> webview_labels;
};

// "family:name", e.g. "window:is_visible".
using CommandId = std::string;

struct PagePermissions {
    std::map<CommandId, std::vector<CommandGrant>> allowed;
    std::map<CommandId, std::vector<CommandGrant>> denied;
    bool own_commands_listed = false; // false: the program's own commands are held against no list
};

} // namespace palvex::shell
