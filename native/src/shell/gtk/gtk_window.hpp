#pragma once
// One window of the program: a GtkWindow holding one WebKitWebView, made from a WindowConfig.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace palvex::shell::gtk {

class GtkApp;

class WebWindow final : public Window {
public:
    WebWindow(GtkApp& app, WindowConfig config);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    // Makes the GTK window around the view, hidden unless the configuration shows it, and
    // starts loading the page.
    void build(GObjectPtr<WebKitWebView> view, const std::string& page_uri);

    // shell::Window
    const std::string& label() const override { return config_.label; }
    Outcome center() override;
    Outcome unminimize() override;
    Outcome show() override;
    Outcome hide() override;
    Outcome set_focus() override;
    Result<bool> is_visible() override;

    GtkApp& app() const { return app_; }
    const WindowConfig& config() const { return config_; }
    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* view() const { return view_.get(); }
    GdkWindowState state() const { return state_; }
    bool focused() const;

    // Events the page listens to, by name, with the page's own handler ids. A new document
    // starts with none.
    void listen(const std::string& event, std::uint64_t id) { listeners_[event].insert(id); }
    void unlisten(const std::string& event, std::uint64_t id);
    void forget_listeners() { listeners_.clear(); }
    bool listens(std::string_view event) const;
    // Hands an event to the page's handlers. Nothing happens when the page does not listen.
    void deliver(std::string_view event, const Json& payload);
    // The same, then `done` once the handlers have finished with it, or the page cannot be
    // reached any more; at once when the page does not listen. Main thread.
    void deliver_and_wait(std::string_view event, const Json& payload, std::function<void()> done);

    // The page has its theme and has run its script; `background` is the colour of its body.
    // A window asked to show before this shows now, painted in that colour from its first frame.
    void page_ready(std::optional<GdkRGBA> background);
    // The page's web process ended on its own: the window's handlers hear of it and the page
    // loads again in a new process.
    void page_process_ended(const std::string& reason);

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer self);
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    void present();
    void paint_background(const GdkRGBA& colour);
    void show_when_ready();

    GtkApp& app_;
    WindowConfig config_;
    GtkWindow* window_ = nullptr; // a toplevel: GTK owns it until we destroy it
    GObjectPtr<WebKitWebView> view_;
    GdkWindowState state_ = GdkWindowState(0);
    bool present_on_map_ = false;
    std::string page_uri_;
    // Until its page is ready the window is not mapped: it would show an empty frame in the
    // toolkit's colour, and keys typed into it would reach no page. Show and focus requests
    // made meanwhile wait here.
    bool page_ready_ = false;
    bool show_pending_ = false;
    bool focus_pending_ = false;
    guint ready_timeout_ = 0;
    GObjectPtr<GtkCssProvider> background_css_;
    std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
};

} // namespace palvex::shell::gtk
