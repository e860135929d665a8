#pragma once
// Showing and hiding the two windows, and what the window events, the tray icon and its menu
// do. None of these report a failure: a missing window or a failed window operation is
// skipped and the next step still runs.
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace palvex::core {

inline constexpr std::string_view main_window = "main";   // the terminal
inline constexpr std::string_view quick_window = "quick"; // the quick-note bar
inline constexpr std::string_view quick_show_event = "quick-show";

// Restores, shows and focuses the terminal.
void show_main_window(shell::App& app);
// Centres, shows and focuses the bar, then tells its page with "quick-show".
void show_quick_window(shell::App& app);
void hide_quick_window(shell::App& app);
// Hides the bar when it is visible, otherwise shows it.
void toggle_quick_window(shell::App& app);

// A close request hides the window instead; the bar also hides when it loses the focus; a
// window whose page process ended gets one line in the crash log (the shell has the page
// loaded again).
void handle_window_event(shell::Window& window, const shell::WindowEvent& event);
// The crash log's line for a page process that ended.
std::string page_process_ended_text(std::string_view label, std::string_view reason);
// "open", "quick", "quit" from the icon's menu.
void on_tray_menu(shell::App& app, const shell::MenuEvent& event);
// Releasing the left button over the icon shows the terminal.
void on_tray_click(shell::App& app, const shell::TrayIconEvent& event);

} // namespace palvex::core
