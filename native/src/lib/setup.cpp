/*
 * Runs the shell's set-up hook once. It adds the start-at-login and hot-key services, registers
 * the saved shortcut and keeps it as a managed Hotkey record, creates every configured window,
 * builds the tray menu and icon, and shows the terminal last unless the arguments say otherwise.
 * Any step that fails returns its error at once, so later steps never run.
 */
#include "lib/setup.hpp"

#include <algorithm>
#include <memory>

#include "lib/hotkey.hpp"
#include "lib/shortcut.hpp"
#include "lib/windows.hpp"

namespace palvex::core {

namespace {

Result<shell::Menu> make_tray_menu(shell::App& app) {
    std::vector<shell::MenuItem> items;
    // The ids are what on_tray_menu matches on; one item that cannot be made ends the menu's build
    // with that item's error.
    const std::pair<const char*, const char*> entries[] = {
        {"open", "Open Palvex"}, {"quick", "Quick note"}, {"quit", "Quit"}};
    for (const auto& [id, text] : entries) {
        auto item = app.make_menu_item(id, text, true, std::nullopt);
        if (!item) return fail(std::move(item.error()));
        items.push_back(std::move(*item));
    }
    return app.make_menu(std::move(items));
}

} // namespace

Outcome set_up_app(shell::App& app) {
    // The login entry passes "--hidden", which started_hidden later finds, so a start at login
    // shows no window.
    if (auto added = app.add_autostart({std::string(hidden_argument)}); !added) return added;
    if (auto added = app.add_global_shortcuts(&on_shortcut); !added) return added;

    // A shortcut that fails to register stays what the user chose: the terminal shows that
    // it is not active, and the default is not tried in its place.
    std::string shortcut = read_saved_shortcut(app);
    // has_value reduces the registration's error text to a flag; the text itself is not kept here.
    const bool registered = register_shortcut(app, shortcut).has_value();
    app.manage(std::make_shared<Hotkey>(std::move(shortcut), registered));

    const std::vector<shell::WindowConfig> windows = app.context().windows;
    for (const auto& window : windows)
        if (auto created = app.create_window(window); !created) return created;

    auto menu = make_tray_menu(app);
    if (!menu) return fail(std::move(menu.error()));

    const auto& icon = app.context().default_window_icon;
    if (!icon) return fail("missing icon");
    shell::TrayIconSpec tray{
        .image = *icon,
        .tooltip = std::string(tray_tooltip),
        .menu = std::move(*menu),
        .menu_on_left_click = false, // a left click shows the terminal instead
        .on_menu = &on_tray_menu,
        .on_event = &on_tray_click,
    };
    if (auto added = app.add_tray_icon(std::move(tray)); !added) return added;

    if (!started_hidden(app.arguments())) show_main_window(app);
    return {};
}

bool started_hidden(std::span<const std::string> arguments) {
    return std::ranges::any_of(arguments, [](const std::string& a) { return a == hidden_argument; });
}

void on_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
    show_main_window(app);
}

} // namespace palvex::core
