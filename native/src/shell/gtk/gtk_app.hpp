#pragma once
// The running application on GTK: owns the windows, the web views' shared state, the services
// and the worker threads. Everything here runs on the main thread unless a comment says other.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/gtk/gtk_builder.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/services/services.hpp"
#include "shell/gtk/webview.hpp"
#include "shell/gtk/worker_pool.hpp"

namespace palvex::shell::gtk {

class WebWindow;

class GtkApp final : public App {
public:
    GtkApp(AppContext context, std::vector<std::string> arguments, Hooks& hooks, MainLoop& loop);
    // Removes the notification-area icon and hides and destroys the windows.
    ~GtkApp() override;

    // Creates the windows the shell itself makes at start, then runs the set-up hook.
    void start();

    // shell::App
    const AppContext& context() const override { return context_; }
    const std::vector<std::string>& arguments() const override { return arguments_; }
    Window* window(std::string_view label) override;
    Outcome create_window(const WindowConfig& config) override;
    Outcome emit_to(std::string_view label, std::string_view event, const Json& payload) override;
    void emit_and_wait(std::string_view label, std::string_view event, const Json& payload,
                       std::chrono::milliseconds bound, std::function<void()> then) override;
    void exit(int code) override;
    void spawn(std::function<void()> task) override;
    Outcome add_autostart(std::vector<std::string> args) override;
    Autostart* autostart() override { return autostart_.get(); }
    Outcome add_global_shortcuts(ShortcutHandler handler) override;
    GlobalShortcuts* global_shortcuts() override { return shortcuts_.get(); }
    Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                    std::optional<std::string> accelerator) override;
    Result<Menu> make_menu(std::vector<MenuItem> items) override;
    Outcome add_tray_icon(TrayIconSpec spec) override;
    KnownFolders& known_folders() override { return *known_folders_; }
    Opener& opener() override { return *opener_; }
    Trash& trash() override { return *trash_; }

    // For the backend's own parts.
    MainLoop& loop() { return loop_; }
    const Hooks& hooks() const { return hooks_; }
    WebWindow* find(std::string_view label);
    const std::vector<std::unique_ptr<WebWindow>>& windows() const { return windows_; }
    // Hands a window event to every window-event hook; answers whether a close was refused.
    bool window_event(WebWindow& window, WindowEvent event);
    // A close nobody refused: the window goes. Called from the window's own close request.
    void close_window(WebWindow& window);

private:
    AppContext context_;
    std::vector<std::string> arguments_;
    Hooks& hooks_;
    MainLoop& loop_;

    std::unique_ptr<KnownFolders> known_folders_;
    std::unique_ptr<Opener> opener_;
    std::unique_ptr<Trash> trash_;
    std::unique_ptr<Autostart> autostart_;
    std::unique_ptr<GlobalShortcuts> shortcuts_;
    std::vector<std::unique_ptr<TrayIconHandle>> tray_icons_;

    std::unique_ptr<WebViews> web_views_;
    std::vector<std::unique_ptr<WebWindow>> windows_;
    WorkerPool workers_;
};

} // namespace palvex::shell::gtk
