#include "shell/gtk/gtk_window.hpp"

#include <cmath>
#include <memory>

#include <gdk/gdkx.h>

#include "shell/gtk/gtk_app.hpp"

namespace palvex::shell::gtk {

namespace {

int pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

// A page that never says it is ready (its process hangs, say) must not keep its window from
// showing for ever. A page that fails to load says so at once (`load-failed`), so this bound
// only catches a page that neither loads nor fails. It is generous: on a heavily loaded machine
// the page has been seen to take 20 s, and a window shown before its page is ready shows the
// toolkit's grey instead of the theme until the page comes.
constexpr guint ready_timeout_ms = 60000;

} // namespace

WebWindow::WebWindow(GtkApp& app, WindowConfig config) : app_(app), config_(std::move(config)) {}

WebWindow::~WebWindow() {
    if (ready_timeout_) g_source_remove(ready_timeout_);
    if (view_) {
        // The view's handlers (navigation, the command channel) point at this window.
        g_signal_handlers_disconnect_by_data(view_.get(), this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_.get()),
                                             this);
    }
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

void WebWindow::build(GObjectPtr<WebKitWebView> owned_view, const std::string& page_uri) {
    view_ = std::move(owned_view);
    WebKitWebView* view = view_.get();
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, config_.title.c_str());

    int width = pixels(config_.width), height = pixels(config_.height);
    gtk_window_set_default_size(window_, width, height);
    // GTK 3 sizes a window that the user cannot resize to its content's request and ignores
    // the default size; the request carries the size then.
    if (!config_.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    gtk_window_set_resizable(window_, config_.resizable);
    if (config_.min_width || config_.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = config_.min_width ? pixels(*config_.min_width) : 1;
        geometry.min_height = config_.min_height ? pixels(*config_.min_height) : 1;
        gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (config_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window_, config_.decorations);
    gtk_window_set_keep_above(window_, config_.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, config_.skip_taskbar);
    gtk_window_set_skip_pager_hint(window_, config_.skip_taskbar);

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    // Realized now, so that the window has its X resources (and a place to be centred on)
    // before it is first shown; its page loads while it stays hidden.
    gtk_widget_realize(GTK_WIDGET(window_));
    page_uri_ = page_uri;
    webkit_web_view_load_uri(view, page_uri.c_str());
    ready_timeout_ = g_timeout_add(
        ready_timeout_ms,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<WebWindow*>(data);
            self->ready_timeout_ = 0;
            self->app_.loop().guard([self] { self->page_ready(std::nullopt); });
            return G_SOURCE_REMOVE;
        },
        this);

    if (config_.visible) {
        show();
        set_focus();
    }
}

Outcome WebWindow::center() {
    GtkWidget* widget = GTK_WIDGET(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return fail("There is no monitor to centre the window on.");
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);

    // The frame counts when the window manager has given it one; before the first map only
    // the content's size is known.
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    if (gdk_window && gtk_widget_get_mapped(widget)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk_window, &frame);
        width = frame.width;
        height = frame.height;
    }
    gtk_window_move(window_, area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
    return {};
}

Outcome WebWindow::unminimize() {
    gtk_window_deiconify(window_);
    return {};
}

Outcome WebWindow::show() {
    if (!page_ready_) {
        show_pending_ = true;
        return {};
    }
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
}

Outcome WebWindow::hide() {
    present_on_map_ = false;
    show_pending_ = focus_pending_ = false;
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
}

Outcome WebWindow::set_focus() {
    if (!page_ready_) {
        // Presenting would map the window before its page is there.
        focus_pending_ = true;
        show_pending_ = true;
        return {};
    }
    present();
    // A window that is not mapped yet is mapped by the present above but not given the
    // focus; it is presented once more when the map arrives.
    if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) present_on_map_ = true;
    return {};
}

Result<bool> WebWindow::is_visible() {
    // A window waiting for its page counts as shown: it is on its way.
    return show_pending_ || gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

bool WebWindow::focused() const {
    return gtk_window_is_active(window_) != FALSE;
}

void WebWindow::present() {
    // A real server time stamp: window managers that prevent focus stealing refuse presents
    // that carry none.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    guint32 time = GDK_CURRENT_TIME;
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(window_, time);
}

void WebWindow::paint_background(const GdkRGBA& colour) {
    // The view paints this until the page's first frame is there; the X window's own
    // background is what the server fills the window with the moment it maps.
    webkit_web_view_set_background_color(view_.get(), &colour);
    // The toolkit's own window background (a light grey in most themes) is drawn beneath the
    // view before the view draws anything.
    if (!background_css_) {
        background_css_ = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                       GTK_STYLE_PROVIDER(background_css_.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g_autofree char* css_colour = gdk_rgba_to_string(&colour);
    std::string css = std::string("window { background-color: ") + css_colour + "; }";
    gtk_css_provider_load_from_data(background_css_.get(), css.c_str(), -1, nullptr);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_)))
        gdk_window_set_background_rgba(gdk_window, &colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void WebWindow::page_ready(std::optional<GdkRGBA> background) {
    if (background) paint_background(*background);
    if (page_ready_) return;
    page_ready_ = true;
    if (ready_timeout_) {
        g_source_remove(ready_timeout_);
        ready_timeout_ = 0;
    }
    show_when_ready();
}

void WebWindow::show_when_ready() {
    const bool show_now = show_pending_, focus_now = focus_pending_;
    show_pending_ = focus_pending_ = false;
    if (show_now) (void)show();
    if (focus_now) (void)set_focus();
}

void WebWindow::page_process_ended(const std::string& reason) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::page_process_ended;
    event.reason = reason;
    app_.window_event(*this, std::move(event));
    // A new process for the same page. What lived only in the old one (the terminal's output,
    // the text of an open editor not yet saved, the bar's line) is gone; what the pages keep
    // in web storage (the theme) and in files (the notes) is not. The query lets the page say so.
    const std::string again = page_uri_ + std::string(reloaded_query);
    webkit_web_view_load_uri(view_.get(), again.c_str());
}

void WebWindow::unlisten(const std::string& event, std::uint64_t id) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    it->second.erase(id);
    if (it->second.empty()) listeners_.erase(it);
}

bool WebWindow::listens(std::string_view event) const {
    return listeners_.contains(event);
}

namespace {

// Written as JSON with every non-ASCII character escaped, so the script text cannot be broken
// by what an event carries. The page object defined the function at document start.
std::string event_call(std::string_view event, const Json& payload) {
    return "window.__SHELL_EVENT__&&window.__SHELL_EVENT__(" +
           Json(std::string(event)).dump(-1, ' ', true) + "," +
           payload.dump(-1, ' ', true, Json::error_handler_t::replace) + ")";
}

} // namespace

void WebWindow::deliver(std::string_view event, const Json& payload) {
    if (!listens(event)) return;
    const std::string script = event_call(event, payload) + ";";
    webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void WebWindow::deliver_and_wait(std::string_view event, const Json& payload,
                                 std::function<void()> done) {
    if (!listens(event)) {
        done();
        return;
    }
    // An async function's body: the engine waits for the promise the page object answers. The
    // answer itself is dropped, so that nothing of the page has to cross.
    const std::string body = "await (" + event_call(event, payload) + "); return null;";
    webkit_web_view_call_async_javascript_function(
        view_.get(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
            // A failed call (the page gone, its process ended) is done with the event as well.
            g_autoptr(GError) error = nullptr;
            g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, &error);
            (*done)();
        },
        new std::function<void()>(std::move(done)));
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    bool refused = false;
    self->app_.loop().guard([&] {
        WindowEvent event;
        event.kind = WindowEvent::Kind::close_requested;
        refused = self->app_.window_event(*self, std::move(event));
        if (!refused) self->app_.close_window(*self);
    });
    // GTK's own handling would destroy the window under us: the window goes (or stays) our way.
    return TRUE;
}

// Both directions come here: the event itself says whether the focus came or went.
gboolean WebWindow::on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->app_.loop().guard([&] {
        WindowEvent event;
        event.kind = WindowEvent::Kind::focus_changed;
        event.focused = focus->in != 0;
        self->app_.window_event(*self, std::move(event));
    });
    return FALSE;
}

gboolean WebWindow::on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (self->present_on_map_) {
        self->present_on_map_ = false;
        self->present();
    }
    return FALSE;
}

gboolean WebWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<WebWindow*>(data)->state_ = event->new_window_state;
    return FALSE;
}

} // namespace palvex::shell::gtk
