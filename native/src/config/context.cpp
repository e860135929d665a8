#include "config/context.hpp"

#include "base/panic.hpp"
#include "config/semver.hpp"
#include "shell/catalogue.hpp"

namespace palvex::config {

namespace {

std::vector<shell::WindowConfig> window_definitions() {
    // Neither window is created or shown by the shell itself: set-up creates both hidden, so
    // "--hidden" can keep the program in the notification area.
    shell::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Palvex";
    main.width = 860;
    main.height = 560;
    main.min_width = 520;
    main.min_height = 360;
    main.center = true;
    main.create = false;
    main.visible = false;

    shell::WindowConfig quick;
    quick.label = "quick";
    quick.url = "quick.html";
    quick.title = "Quick note";
    quick.width = 640;
    quick.height = 96;
    quick.center = true;
    quick.create = false;
    quick.visible = false;
    quick.resizable = false;
    quick.decorations = false;
    quick.always_on_top = true;
    quick.skip_taskbar = true;

    return {std::move(main), std::move(quick)};
}

std::string content_security_policy() {
    // Everything from the embedded files only, no inline script or style; the shell adds the
    // script hashes of the table to script-src when it serves a page.
    return "default-src 'self'; style-src 'self'; script-src 'self'; connect-src ipc: " +
           std::string(shell::command_channel_url);
}

shell::BuildConfig build_settings() {
    shell::BuildConfig build;
    build.frontend_dist = "../src";
    build.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico",
                   "icons/icon.png"};
    return build;
}

shell::LabelPattern label_pattern(std::string_view text) {
    auto pattern = shell::LabelPattern::compile(text);
    if (!pattern) panic("invalid window label pattern: " + pattern.error());
    return std::move(*pattern);
}

// Both windows get the shell's default set and nothing more: the pages reach the desktop only
// through the program's own commands, which act on the native side.
shell::PagePermissions page_permissions(const shell::PermissionCatalogue& catalogue) {
    shell::CommandGrant grant;
    grant.origin = shell::CommandGrant::Origin::local;
    grant.window_labels = {label_pattern("main"), label_pattern("quick")};

    shell::PagePermissions permissions;
    for (shell::CommandId& command : catalogue.commands_of(shell::PermissionCatalogue::umbrella_id))
        permissions.allowed[std::move(command)].push_back(grant);
    permissions.own_commands_listed = false;
    return permissions;
}

} // namespace

shell::AppContext build_context(shell::AssetTable assets, IconGroup icons) {
    shell::AppContext context;

    context.product_name = product_name;
    context.version = version_text;
    context.identifier = identifier;

    context.windows = window_definitions();
    context.content_security_policy = content_security_policy();
    context.build = build_settings();
    context.assets = std::move(assets);
    context.default_window_icon = load_icon(icons, large_icon_size);

    auto version = parse_semver(version_text);
    if (!version)
        panic("invalid package version \"" + std::string(version_text) + "\": " + version.error());
    context.package.name = product_name;
    context.package.version = std::move(*version);
    context.package.package_name = "palvex";

    context.permission_catalogue = shell::permission_catalogue();
    context.permissions = page_permissions(context.permission_catalogue);
    context.page_scripts = {
        std::string(shell::core_page_script),
        std::string(shell::autostart_page_script),
        std::string(shell::global_shortcut_page_script),
        std::string(shell::opener_page_script),
    };
    return context;
}

} // namespace palvex::config
