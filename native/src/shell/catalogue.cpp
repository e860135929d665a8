/*
 * Builds the permission catalogue from one constant table of commands per family, each entry
 * flagged for the family's default set. make_family turns a table into a PermissionFamily holding
 * its qualified command ids, an allow and a deny permission per command, and the ids of the allow
 * permissions its default set grants. permission_catalogue assembles the nine built-in families,
 * then the three service families, and adds one scoped permission to the opener. The lookups
 * (family, permission, commands_of) search the built catalogue linearly, and commands_of expands a
 * set id into the commands it allows.
 */
#include "shell/catalogue.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>

namespace palvex::shell {

namespace {

// One command of a family, and whether the family's default set allows it. The default sets
// hold what a page may do without touching the user's desktop: read-only questions, events,
// menus, images, paths and the notification-area icon; nothing that creates, moves, shows,
// hides or closes a window or a web view.
struct Entry {
    // The bare command name; make_family prefixes it with the family name and a colon.
    std::string_view name;
    bool in_default;
};

// Named flags so each table row reads as whether the command belongs to the default set.
constexpr bool yes = true;
constexpr bool no = false;

constexpr Entry app_commands[] = {
    {"name", yes},
    {"version", yes},
    {"identifier", yes},
    {"shell_version", yes},
    {"bundle_type", yes},
    {"supports_multiple_windows", yes},
    {"register_listener", yes},
    {"remove_listener", yes},
    {"show", no},
    {"hide", no},
    {"exit", no},
    {"default_window_icon", no},
    {"set_app_theme", no},
    {"set_dock_visibility", no},
    {"list_data_stores", no},
    {"remove_data_store", no},
    {"list_profiles", no},
    {"remove_profile", no},
};

constexpr Entry event_commands[] = {
    {"listen", yes},
    {"unlisten", yes},
    {"emit", yes},
    {"emit_to", yes},
};

constexpr Entry image_commands[] = {
    {"new", yes}, {"from_bytes", yes}, {"from_path", yes}, {"rgba", yes}, {"size", yes},
};

constexpr Entry menu_commands[] = {
    {"new", yes},
    {"create_default", yes},
    {"append", yes},
    {"prepend", yes},
    {"insert", yes},
    {"remove", yes},
    {"remove_at", yes},
    {"items", yes},
    {"get", yes},
    {"popup", yes},
    {"set_as_app_menu", yes},
    {"set_as_window_menu", yes},
    {"set_as_windows_menu", yes}, // the window-list menu role of another platform
    {"set_as_help_menu", yes},    // its help menu role
    {"text", yes},
    {"set_text", yes},
    {"is_enabled", yes},
    {"set_enabled", yes},
    {"is_checked", yes},
    {"set_checked", yes},
    {"set_accelerator", yes},
    {"set_icon", yes},
};

constexpr Entry path_commands[] = {
    {"resolve_directory", yes}, {"resolve", yes}, {"resolve_sidecar", yes},
    {"normalize", yes},         {"join", yes},    {"dirname", yes},
    {"basename", yes},          {"extname", yes}, {"is_absolute", yes},
};

constexpr Entry resources_commands[] = {
    {"close", yes},
};

constexpr Entry tray_commands[] = {
    {"new", yes},
    {"get_by_id", yes},
    {"remove_by_id", yes},
    {"set_icon", yes},
    {"set_icon_as_template", yes},
    {"set_icon_with_as_template", yes},
    {"set_native_icon", yes},
    {"set_native_icon_as_template", yes},
    {"set_menu", yes},
    {"set_tooltip", yes},
    {"set_title", yes},
    {"set_visible", yes},
    {"set_temp_dir_path", yes},
    {"set_show_menu_on_left_click", yes},
    {"set_show_menu_on_right_click", yes},
    {"show_menu", yes},
};

constexpr Entry webview_commands[] = {
    {"get_all", yes},
    {"position", yes},
    {"size", yes},
    {"internal_toggle_devtools", yes},
    {"create", no},
    {"create_window", no},
    {"close", no},
    {"show", no},
    {"hide", no},
    {"set_size", no},
    {"set_position", no},
    {"set_focus", no},
    {"set_zoom", no},
    {"set_background_color", no},
    {"set_auto_resize", no},
    {"print", no},
    {"reparent", no},
    {"clear_browsing_data", no},
};

constexpr Entry window_commands[] = {
    // Questions.
    {"get_all", yes},
    {"scale_factor", yes},
    {"inner_position", yes},
    {"outer_position", yes},
    {"inner_size", yes},
    {"outer_size", yes},
    {"is_fullscreen", yes},
    {"is_minimized", yes},
    {"is_maximized", yes},
    {"is_focused", yes},
    {"is_decorated", yes},
    {"is_resizable", yes},
    {"is_maximizable", yes},
    {"is_minimizable", yes},
    {"is_closable", yes},
    {"is_visible", yes},
    {"is_enabled", yes},
    {"is_always_on_top", yes},
    {"title", yes},
    {"theme", yes},
    {"current_monitor", yes},
    {"primary_monitor", yes},
    {"available_monitors", yes},
    {"monitor_from_point", yes},
    {"cursor_position", yes},
    {"activity_name", yes},
    {"scene_identifier", yes},
    // The double click on a page's drag region; the page cannot aim it at another window.
    {"internal_toggle_maximize", yes},
    // Life, visibility and placement.
    {"create", no},
    {"destroy", no},
    {"close", no},
    {"show", no},
    {"hide", no},
    {"center", no},
    {"set_focus", no},
    {"set_position", no},
    {"set_size", no},
    {"minimize", no},
    {"unminimize", no},
    {"maximize", no},
    {"unmaximize", no},
    {"toggle_maximize", no},
    {"start_dragging", no},
    {"start_resize_dragging", no},
    {"request_user_attention", no},
    // Properties.
    {"set_title", no},
    {"set_icon", no},
    {"set_theme", no},
    {"set_decorations", no},
    {"set_shadow", no},
    {"set_effects", no},
    {"set_min_size", no},
    {"set_max_size", no},
    {"set_size_constraints", no},
    {"set_resizable", no},
    {"set_maximizable", no},
    {"set_minimizable", no},
    {"set_closable", no},
    {"set_enabled", no},
    {"set_focusable", no},
    {"set_always_on_top", no},
    {"set_always_on_bottom", no},
    {"set_visible_on_all_workspaces", no},
    {"set_content_protected", no},
    {"set_fullscreen", no},
    {"set_simple_fullscreen", no},
    {"set_skip_taskbar", no},
    {"set_badge_count", no},
    {"set_badge_label", no},
    {"set_overlay_icon", no},
    {"set_progress_bar", no},
    {"set_cursor_icon", no},
    {"set_cursor_position", no},
    {"set_cursor_visible", no},
    {"set_cursor_grab", no},
    {"set_ignore_cursor_events", no},
    {"set_background_color", no},
    {"set_title_bar_style", no},
    {"set_buttons_position", no},
};

constexpr Entry autostart_commands[] = {
    {"enable", yes},
    {"disable", yes},
    {"is_enabled", yes},
};

// No global-shortcut command is in the default set, so that family's default set is empty and
// commands_of on its default set id yields nothing.
constexpr Entry global_shortcut_commands[] = {
    {"is_registered", no}, {"register", no},       {"register_all", no},
    {"unregister", no},    {"unregister_all", no},
};

// Only open_path stays out of the opener's default set.
constexpr Entry opener_commands[] = {
    {"open_path", no},
    {"open_url", yes},
    {"reveal_item_in_dir", yes},
};

template <std::size_t N>
PermissionFamily make_family(std::string_view name, bool service, const Entry (&entries)[N]) {
    PermissionFamily family;
    family.name = name;
    family.service = service;
    // For "window" and the entry "is_visible" this yields the command "window:is_visible" and the
    // permissions "window:allow_is_visible" and "window:deny_is_visible".
    std::string prefix = std::string(name) + ":";
    for (const Entry& entry : entries) {
        CommandId id = prefix + std::string(entry.name);
        family.commands.push_back(id);
        // Each entry appends exactly two permissions, allow first and then deny, so permissions
        // holds twice as many elements as commands, in the same order.
        family.permissions.push_back({prefix + "allow_" + std::string(entry.name), {id}, {}, {}});
        family.permissions.push_back({prefix + "deny_" + std::string(entry.name), {}, {id}, {}});
        // end()[-2] is the allow permission pushed two lines above, because the deny permission
        // was pushed last; the default set only ever names allow permissions.
        if (entry.in_default) family.default_set.push_back(family.permissions.end()[-2].id);
    }
    return family;
}

} // namespace

// Returns a pointer into families, or nullptr for an unknown name; the pointer is valid only while
// the catalogue lives and families is not changed.
const PermissionFamily* PermissionCatalogue::family(std::string_view name) const {
    auto it = std::ranges::find(families, name, &PermissionFamily::name);
    return it == families.end() ? nullptr : &*it;
}

// Searches every family in catalogue order and returns the first permission whose id matches, or
// nullptr if none does.
const Permission* PermissionCatalogue::permission(std::string_view id) const {
    for (const PermissionFamily& f : families) {
        auto it = std::ranges::find(f.permissions, id, &Permission::id);
        if (it != f.permissions.end()) return &*it;
    }
    return nullptr;
}

std::vector<CommandId> PermissionCatalogue::commands_of(std::string_view id) const {
    std::vector<std::string_view> permission_ids;
    // The umbrella skips every family flagged as a service, so autostart, global-shortcut and
    // opener commands never come from "shell:default".
    if (id == umbrella_id) {
        for (const PermissionFamily& f : families)
            if (!f.service)
                permission_ids.insert(permission_ids.end(), f.default_set.begin(),
                                      f.default_set.end());
    } else if (auto it = std::ranges::find(families, id, &PermissionFamily::default_set_id);
               it != families.end()) {
        permission_ids.assign(it->default_set.begin(), it->default_set.end());
    } else {
        // Any other id is taken as a single permission; an unknown id finds no permission below
        // and gives an empty result, and so does a deny permission, whose allow list is empty.
        permission_ids.push_back(id);
    }

    std::vector<CommandId> commands;
    // The set holds views into the permissions' allow lists, so a command allowed by two
    // permissions is listed once, at its first position.
    std::set<std::string_view> seen;
    for (std::string_view pid : permission_ids) {
        // Worked case: "opener:default" names allow_open_url, allow_reveal_item_in_dir and
        // allow_default_urls; the third allows "opener:open_url" again, which is skipped, leaving
        // two commands.
        if (const Permission* p = permission(pid)) {
            for (const CommandId& command : p->allow)
                if (seen.insert(command).second) commands.push_back(command);
        }
    }
    return commands;
}

// Nothing is cached: every call builds a new catalogue from the constant tables.
PermissionCatalogue permission_catalogue() {
    PermissionCatalogue catalogue;
    auto& f = catalogue.families;
    // The order of these pushes is the catalogue order that commands_of and the umbrella set
    // follow; the built-in families come before the services.
    f.push_back(make_family("app", false, app_commands));
    f.push_back(make_family("event", false, event_commands));
    f.push_back(make_family("image", false, image_commands));
    f.push_back(make_family("menu", false, menu_commands));
    f.push_back(make_family("path", false, path_commands));
    f.push_back(make_family("resources", false, resources_commands));
    f.push_back(make_family("tray", false, tray_commands));
    f.push_back(make_family("webview", false, webview_commands));
    f.push_back(make_family("window", false, window_commands));
    f.push_back(make_family("autostart", true, autostart_commands));
    f.push_back(make_family("global-shortcut", true, global_shortcut_commands));

    // The opener's default also lets a page open the kinds of address a link may carry; the
    // scope is what open_url checks the address against.
    PermissionFamily opener = make_family("opener", true, opener_commands);
    // This permission allows open_url only within the scope's address patterns, and it has no deny
    // list.
    opener.permissions.push_back({"opener:allow_default_urls",
                                  {"opener:open_url"},
                                  {},
                                  Scope{{"mailto:*", "tel:*", "http://*", "https://*"}, {}}});
    // Added to the default set by hand because make_family only adds allow permissions for table
    // entries.
    opener.default_set.push_back("opener:allow_default_urls");
    f.push_back(std::move(opener));
    return catalogue;
}

} // namespace palvex::shell
