#pragma once
// The shell's permission catalogue: every command family the shell can offer a page (its nine
// built-in families and the three services that offer commands), with one permission allowing
// and one denying each command, and each family's default set. The catalogue only names what
// can be granted; a page gets nothing from it until the configuration grants it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions.hpp"

namespace palvex::shell {

// A named permission: "window:allow_is_visible", "window:deny_is_visible", or an extra one of
// a family that carries a scope ("opener:allow_default_urls").
struct Permission {
    std::string id;
    std::vector<CommandId> allow;
    std::vector<CommandId> deny;
    std::optional<Scope> scope;
};

struct PermissionFamily {
    std::string name;                // "window", "autostart", "global-shortcut"
    bool service = false;            // a service's commands rather than the shell's own
    std::vector<CommandId> commands; // "family:name", in catalogue order
    std::vector<Permission> permissions;
    std::vector<std::string> default_set; // ids of the permissions the family's default grants
    std::string default_set_id() const { return name + ":default"; }
};

struct PermissionCatalogue {
    std::vector<PermissionFamily> families; // the nine built-in families, then the services

    // The umbrella set: the nine built-in families' default sets.
    static constexpr std::string_view umbrella_id = "shell:default";

    const PermissionFamily* family(std::string_view name) const;
    const Permission* permission(std::string_view id) const;
    // The commands that a permission set allows: a family's default set, the umbrella, or a
    // single permission; in catalogue order, each once. Empty for an unknown id.
    std::vector<CommandId> commands_of(std::string_view set_or_permission_id) const;
};

// The catalogue this shell ships. Built from constants on each call.
PermissionCatalogue permission_catalogue();

} // namespace palvex::shell
