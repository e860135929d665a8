// The shell's permission catalogue, the grants the configuration makes from it, and the check
// the backend runs on every page call.
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/context.hpp"
#include "shell/catalogue.hpp"
#include "shell/permissions.hpp"

namespace {

using palvex::shell::command_allowed;
using palvex::shell::CommandGrant;
using palvex::shell::LabelPattern;
using palvex::shell::PagePermissions;
using palvex::shell::permission_catalogue;
using palvex::shell::PermissionCatalogue;

// Builds the application context once, from the embedded assets, on the first call. Every test
// then shares that one context, so the grants checked here are the ones the shipped configuration
// makes. A function-local static is initialised only once, even under concurrent first calls.
const palvex::shell::AppContext& context() {
    static const auto built = palvex::config::build_context(palvex::config::embedded_assets());
    return built;
}

// Returns the text before the first ':'. When there is no colon, find gives npos and substr(0,
// npos) keeps the whole string. So "global-shortcut:register" gives "global-shortcut", and
// "list_notes" gives "list_notes".
std::string family_of(const std::string& command) {
    return command.substr(0, command.find(':'));
}

TEST(PermissionCatalogue, FamiliesCommandsAndDefaultSets) {
    struct Row {
        const char* family;
        bool service;
        std::size_t commands;
        std::size_t in_default;
    };
    // Rows are read by index, so their order must match the order of catalogue.families. The last
    // two numbers are the count of commands in the family and the count its default set yields.
    // For example, window has 79 commands, of which 28 are in its default set.
    const Row rows[] = {
        {"app", false, 18, 8},     {"event", false, 4, 4},          {"image", false, 5, 5},
        {"menu", false, 22, 22},   {"path", false, 9, 9},           {"resources", false, 1, 1},
        {"tray", false, 16, 16},   {"webview", false, 18, 4},       {"window", false, 79, 28},
        {"autostart", true, 3, 3}, {"global-shortcut", true, 5, 0}, {"opener", true, 3, 2},
    };
    PermissionCatalogue catalogue = permission_catalogue();
    // The size check is fatal, so the loop below never indexes past the end of either sequence.
    ASSERT_EQ(catalogue.families.size(), std::size(rows));
    // Lower-case words joined by '-', then a colon, then lower-case words joined by '_'.
    // "global-shortcut:unregister_all" matches; digits, capitals, spaces or a missing colon do
    // not.
    const std::regex id_form("[a-z]+(-[a-z]+)*:[a-z]+(_[a-z]+)*");
    std::set<std::string> all_ids;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const auto& family = catalogue.families[i];
        SCOPED_TRACE(row.family);
        EXPECT_EQ(family.name, row.family);
        EXPECT_EQ(family.service, row.service);
        EXPECT_EQ(family.commands.size(), row.commands);
        // The default-set count is taken through commands_of on the family's set id, not from the
        // family's own list. A set may hold permissions that carry no command, as the opener's
        // does.
        EXPECT_EQ(catalogue.commands_of(family.default_set_id()).size(), row.in_default);
        for (const std::string& command : family.commands) {
            EXPECT_TRUE(std::regex_match(command, id_form)) << command;
            EXPECT_EQ(family_of(command), family.name) << command;
            // insert reports false on a repeat, so an id that appears twice anywhere in the
            // catalogue fails here, across families as well as within one.
            EXPECT_TRUE(all_ids.insert(command).second) << command << " twice";
            // One permission allows it, one denies it.
            std::string name = command.substr(command.find(':') + 1);
            // For "window:show" these look up "window:allow_show" and "window:deny_show". Both
            // must exist before either is dereferenced, hence ASSERT rather than EXPECT.
            const auto* allow = catalogue.permission(family.name + ":allow_" + name);
            const auto* deny = catalogue.permission(family.name + ":deny_" + name);
            ASSERT_TRUE(allow && deny) << command;
            // Each of the pair names exactly this one command, and only on its own side.
            EXPECT_EQ(allow->allow, std::vector<std::string>{command});
            EXPECT_TRUE(allow->deny.empty());
            EXPECT_EQ(deny->deny, std::vector<std::string>{command});
            EXPECT_TRUE(deny->allow.empty());
        }
    }
}

TEST(PermissionCatalogue, UmbrellaIsTheNineBuiltInDefaults) {
    PermissionCatalogue catalogue = permission_catalogue();
    auto commands = catalogue.commands_of(PermissionCatalogue::umbrella_id);
    // 97 is the sum of the nine non-service default counts from the table above:
    // 8+4+5+22+9+1+16+4+28.
    EXPECT_EQ(commands.size(), 97u);
    for (const std::string& command : commands) {
        const auto* family = catalogue.family(family_of(command));
        ASSERT_TRUE(family) << command;
        // No command from a service family (autostart, global-shortcut, opener) may reach the
        // umbrella set, even where that family's own default set is non-empty.
        EXPECT_FALSE(family->service) << command;
    }
    // An unknown set id yields an empty list, not an error.
    EXPECT_TRUE(catalogue.commands_of("no-such:default").empty());
}

TEST(PermissionCatalogue, ServiceDefaults) {
    PermissionCatalogue catalogue = permission_catalogue();
    EXPECT_EQ(catalogue.commands_of("autostart:default"),
              (std::vector<std::string>{"autostart:enable", "autostart:disable",
                                        "autostart:is_enabled"}));
    // Matches the table row above, which gives global-shortcut 0 commands in its default set.
    EXPECT_TRUE(catalogue.commands_of("global-shortcut:default").empty());
    EXPECT_EQ(catalogue.commands_of("opener:default"),
              (std::vector<std::string>{"opener:open_url", "opener:reveal_item_in_dir"}));
    // The third permission of the opener's default carries the addresses a link may use.
    const auto* family = catalogue.family("opener");
    ASSERT_TRUE(family);
    // The opener's default set holds three permissions but yields only two commands. The third
    // adds a scope, not a command.
    ASSERT_EQ(family->default_set.size(), 3u);
    const auto* scoped = catalogue.permission(family->default_set[2]);
    // Both the permission and its scope must exist before the scope's allow list is read.
    ASSERT_TRUE(scoped && scoped->scope);
    EXPECT_EQ(scoped->scope->allow,
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(PagePermissions, GrantsTheDefaultSetToBothWindows) {
    const PagePermissions& permissions = context().permissions;
    std::map<std::string, int> per_family;
    // allowed maps each command id to the list of grants that cover it.
    for (const auto& [command, grants] : permissions.allowed) {
        ++per_family[family_of(command)];
        // Each granted command carries exactly one grant, for local pages in the "main" and
        // "quick" windows. None of them has a web-view pattern or a scope.
        ASSERT_EQ(grants.size(), 1u) << command;
        const CommandGrant& grant = grants[0];
        EXPECT_EQ(grant.origin, CommandGrant::Origin::local);
        ASSERT_EQ(grant.window_labels.size(), 2u);
        EXPECT_EQ(grant.window_labels[0].text(), "main");
        EXPECT_EQ(grant.window_labels[1].text(), "quick");
        EXPECT_TRUE(grant.webview_labels.empty());
        EXPECT_FALSE(grant.scope.has_value());
    }
    // These counts equal the default-set counts of the nine non-service families. The
    // configuration therefore grants exactly the 97 umbrella commands and nothing from a service
    // family.
    EXPECT_EQ(per_family, (std::map<std::string, int>{{"app", 8},
                                                      {"event", 4},
                                                      {"image", 5},
                                                      {"menu", 22},
                                                      {"path", 9},
                                                      {"resources", 1},
                                                      {"tray", 16},
                                                      {"webview", 4},
                                                      {"window", 28}}));
    EXPECT_TRUE(permissions.denied.empty());
    EXPECT_TRUE(permissions.command_scopes.empty());
    EXPECT_TRUE(permissions.global_scopes.empty());
    // While this flag is false, the program's own commands (ids without a family prefix) are not
    // checked against allowed.
    EXPECT_FALSE(permissions.own_commands_listed);
    // The catalogue travels with the grants.
    EXPECT_EQ(context().permission_catalogue.families.size(), 12u);
}

// Each case is checked from both windows as a local page. The expected answers follow from the
// default sets: a command outside them is refused even when the catalogue knows it.
TEST(PagePermissions, WhatAPageMayCall) {
    struct Case {
        const char* command;
        bool allowed; // from "main" and from "quick", local pages
    };
    const Case cases[] = {
        // Listening to events and asking about the window.
        {"event:listen", true},
        {"event:unlisten", true},
        {"window:is_visible", true},
        {"window:inner_size", true},
        {"window:internal_toggle_maximize", true},
        {"webview:internal_toggle_devtools", true},
        {"app:version", true},
        {"app:register_listener", true},
        {"menu:popup", true},
        {"tray:set_tooltip", true},
        // Nothing that changes a window or a web view, or ends the program.
        {"window:show", false},
        {"window:hide", false},
        {"window:close", false},
        {"window:set_position", false},
        {"window:toggle_maximize", false},
        {"window:set_title", false},
        {"webview:create", false},
        {"webview:set_zoom", false},
        {"app:exit", false},
        {"app:default_window_icon", false},
        // No service command, whatever its own default set says.
        {"autostart:enable", false},
        {"autostart:is_enabled", false},
        {"global-shortcut:register", false},
        {"global-shortcut:unregister_all", false},
        {"opener:open_url", false},
        {"opener:reveal_item_in_dir", false},
        // Unknown to the catalogue.
        {"window:fly", false},
        // The program's own commands are held against no list.
        {"list_notes", true},
        {"hide_quick", true},
        {"set_autostart", true},
    };
    const PagePermissions& permissions = context().permissions;
    for (const Case& c : cases) {
        // The last argument true means a local page. The remote-grant case further down passes
        // false for a remote page.
        EXPECT_EQ(command_allowed(permissions, c.command, "main", true), c.allowed) << c.command;
        EXPECT_EQ(command_allowed(permissions, c.command, "quick", true), c.allowed) << c.command;
    }
}

TEST(PagePermissions, OtherWindowsAndOriginsGetNoBuiltInCommand) {
    const PagePermissions& permissions = context().permissions;
    // Labels must match exactly and with case. An empty label and near misses such as "main2" or
    // "mai" get no built-in command.
    for (const char* label : {"other", "Main", "main2", "mai", "", "quick-2"}) {
        EXPECT_FALSE(command_allowed(permissions, "window:is_visible", label, true)) << label;
        EXPECT_FALSE(command_allowed(permissions, "event:listen", label, true)) << label;
        // Its own commands are still answered.
        EXPECT_TRUE(command_allowed(permissions, "list_notes", label, true)) << label;
    }
    // The configured grants are local-only, so a remote page in "main" is refused too.
    EXPECT_FALSE(command_allowed(permissions, "event:listen", "main", false));
}

// Compiles a pattern and records a test failure naming the text when compilation is refused.
LabelPattern pattern(const char* text) {
    auto compiled = LabelPattern::compile(text);
    EXPECT_TRUE(compiled) << text;
    return *compiled;
}

TEST(CommandAllowed, DenialOutweighsGrantAndListedOwnCommandsNeedOne) {
    // The fields are, in order: origin, window-label patterns, web-view-label patterns and scope.
    // "*" matches every window label.
    CommandGrant grant{CommandGrant::Origin::local, {pattern("*")}, {}, {}};
    PagePermissions permissions;
    permissions.allowed["window:show"] = {grant};
    permissions.allowed["save_note"] = {grant};
    // A denial for the label "quick" sits alongside the grant that "*" gives every window.
    permissions.denied["window:show"] = {{CommandGrant::Origin::local, {pattern("quick")}, {}, {}}};
    EXPECT_TRUE(command_allowed(permissions, "window:show", "main", true));
    // The denial wins over the "*" grant for "quick", while "main" keeps the grant.
    EXPECT_FALSE(command_allowed(permissions, "window:show", "quick", true));

    // Once the program's own commands are listed, they need a grant like any other. save_note has
    // one; list_notes does not and is refused.
    permissions.own_commands_listed = true;
    EXPECT_TRUE(command_allowed(permissions, "save_note", "main", true));
    EXPECT_FALSE(command_allowed(permissions, "list_notes", "main", true));

    // A grant for remote pages only reaches remote pages; a web-view pattern counts too.
    PagePermissions remote;
    // This grant has no window pattern, only a web-view pattern "main". The label is checked
    // against web-view patterns as well, and only remote pages (false) are reached.
    remote.allowed["event:emit"] = {{CommandGrant::Origin::remote, {}, {pattern("main")}, {}}};
    EXPECT_TRUE(command_allowed(remote, "event:emit", "main", false));
    EXPECT_FALSE(command_allowed(remote, "event:emit", "main", true));
}

TEST(LabelPattern, CompilesAndMatches) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // '*' matches any run of characters, including none. So "*" matches "", "a**" matches "a", and
    // "*ab" matches "aab" only by backing off after the star has taken the first 'a'. Matching is
    // exact and case-sensitive. Letters, digits, '-', '/', ':' and '_' compile.
    const Case cases[] = {
        {"main", "main", true},  {"main", "Main", false},      {"main", "main2", false},
        {"main", "mai", false},  {"main", "", false},          {"*", "", true},
        {"*", "anything", true}, {"quick-*", "quick-1", true}, {"quick-*", "quick", false},
        {"a*b*c", "abc", true},  {"a*b*c", "axxbyyc", true},   {"a*b*c", "acb", false},
        {"*ab", "aab", true},    {"a**", "a", true},           {"x/y:z_1", "x/y:z_1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pattern(c.pattern).matches(c.label), c.matches) << c.pattern << " ~ " << c.label;

    // Refused: an empty pattern, a space, '?', '.', and a non-ASCII letter.
    for (const char* bad : {"", "ma in", "main?", "quick.1", "é"})
        EXPECT_FALSE(LabelPattern::compile(bad)) << '"' << bad << '"';
}

} // namespace
