#include "lib/windows.hpp"

#include "lib/crash_log.hpp"
#include "lib/ending.hpp"

namespace palvex::core {

// Window operations answer Outcomes that nobody here acts on: the window-related entry points
// never report failure, and each next step runs regardless.

void show_main_window(shell::App& app) {
    shell::Window* window = app.window(main_window);
    if (!window) return;
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

void show_quick_window(shell::App& app) {
    shell::Window* window = app.window(quick_window);
    if (!window) return;
    // Centred anew every time, also when already visible, and the page is told every time so
    // that it selects its input again.
    (void)window->center();
    (void)window->show();
    (void)window->set_focus();
    (void)app.emit_to(quick_window, quick_show_event, nullptr);
}

void hide_quick_window(shell::App& app) {
    if (shell::Window* window = app.window(quick_window)) (void)window->hide();
}

void toggle_quick_window(shell::App& app) {
    shell::Window* window = app.window(quick_window);
    if (!window) return;
    // A failed question counts as hidden: showing is the useful answer to a key press.
    const auto visible = window->is_visible();
    if (visible && *visible) {
        (void)window->hide();
        return;
    }
    show_quick_window(app);
}

void handle_window_event(shell::Window& window, const shell::WindowEvent& event) {
    using Kind = shell::WindowEvent::Kind;
    if (event.kind == Kind::close_requested) {
        // The windows live as long as the program; closing only hides.
        if (event.prevent_close) event.prevent_close();
        (void)window.hide();
    } else if (event.kind == Kind::focus_changed && !event.focused &&
               window.label() == quick_window) {
        (void)window.hide();
    } else if (event.kind == Kind::page_process_ended) {
        // Not a crash of this program, which goes on, but of one of its parts: the log tells of
        // it in a line of its own, where nothing else would ever tell of it.
        log_line(page_process_ended_text(window.label(), event.reason));
    }
}

std::string page_process_ended_text(std::string_view label, std::string_view reason) {
    return "The page process of the window \"" + std::string(label) + "\" ended (" +
           std::string(reason) + "); its page was loaded again.";
}

void on_tray_menu(shell::App& app, const shell::MenuEvent& event) {
    if (event.id == "open") {
        show_main_window(app);
    } else if (event.id == "quick") {
        show_quick_window(app); // the menu item always shows the bar, never hides it
    } else if (event.id == "quit") {
        end_program(app, 0);
    }
}

void on_tray_click(shell::App& app, const shell::TrayIconEvent& event) {
    // The right button opens the menu (the icon service does that); only the left button's
    // release acts here.
    if (event.kind == shell::TrayIconEvent::Kind::click &&
        event.button == shell::MouseButton::left && event.state == shell::ButtonState::up)
        show_main_window(app);
}

} // namespace palvex::core
