/*
 * Implements the shell's App on GTK. The constructor makes the file services, the web views'
 * shared state and the worker pool, and sets the default window icon; start() then builds the
 * configured windows and runs the set-up hook, ending the program on any failure. Windows live in
 * windows_, are found by label and leave through close_window after the window-event hooks have
 * seen them go. Service and page callbacks reach user handlers through the loop's guard, and
 * emit_and_wait joins several pages' answers and a timeout into one call of `then`.
 */
#include "shell/gtk/gtk_app.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include <gtk/gtk.h>

#include "base/panic.hpp"
#include "shell/gtk/gtk_window.hpp"
#ifdef PALVEX_TEST_HOOKS
#include "shell/gtk/test_hooks.hpp"
#endif

namespace palvex::shell::gtk {

namespace {

// The web views keep their data (the pages' web storage, the theme among it) in the local data
// folder under the application's identifier; without that folder they keep nothing.
std::optional<std::filesystem::path> web_data_folder(KnownFolders& folders,
                                                     const std::string& identifier) {
    auto local = folders.local_data();
    // Without a local data folder or with an empty identifier the web views get no data folder at
    // all.
    if (!local || identifier.empty()) return std::nullopt;
    return *local / identifier;
}

void set_default_icon(const std::optional<Icon>& icon) {
    // The pixel data must be exactly width × height × 4 bytes of RGBA, computed in size_t: a 16×16
    // icon needs 1024 bytes, and any other size leaves the default icon unset.
    if (!icon || icon->width == 0 || icon->height == 0 ||
        icon->rgba.size() != std::size_t{icon->width} * icon->height * 4)
        return;
    g_autoptr(GBytes) bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    // Alpha is on, 8 bits per channel, and each row is width × 4 bytes with no padding, matching
    // the check above.
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
        static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
    gtk_window_set_default_icon(pixbuf);
}

// hardware_concurrency may answer 0 when unknown; the clamp makes that 2, and caps 8 cores at 4.
std::size_t worker_count() {
    // Worker tasks are short file operations: a few threads are plenty.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
}

} // namespace

// Members are initialised in declaration order, and known_folders_ comes before web_views_, so
// web_data_folder can already use it here.
GtkApp::GtkApp(AppContext context, std::vector<std::string> arguments, Hooks& hooks, MainLoop& loop)
    : context_(std::move(context)), arguments_(std::move(arguments)), hooks_(hooks), loop_(loop),
      known_folders_(make_xdg_known_folders()), opener_(make_gio_opener()),
      trash_(make_gio_trash()),
      web_views_(std::make_unique<WebViews>(context_,
                                            web_data_folder(*known_folders_, context_.identifier))),
      workers_(worker_count()) {
    set_default_icon(context_.default_window_icon);
#ifdef PALVEX_TEST_HOOKS
    install_test_hooks(*this);
#endif
}

GtkApp::~GtkApp() {
    // Tasks still running end first: they may use the services below.
    workers_.stop();
    // The icon leaves the notification area first, then the windows go from the screen.
    tray_icons_.clear();
    for (auto& window : windows_)
        (void)window->hide();
    // Destroying the windows runs each WebWindow destructor, which destroys its GTK window; the
    // remaining members go afterwards in reverse declaration order.
    windows_.clear();
    shortcuts_.reset();
}

void GtkApp::start() {
    for (const WindowConfig& config : context_.windows) {
        // A config with create unset is skipped and is left for a later create_window call.
        if (!config.create) continue;
        // A failure here ends the program, so the set-up hook never runs with a configured window
        // missing.
        if (auto made = create_window(config); !made)
            palvex::panic("error while creating window \"" + config.label + "\": " + made.error());
    }
    if (!hooks_.setup) return;
#ifdef PALVEX_TEST_HOOKS
    if (auto forced = forced_setup_error())
        palvex::panic("error while running setup hook: " + *forced);
#endif
    if (auto done = hooks_.setup(*this); !done)
        palvex::panic("error while running setup hook: " + done.error());
}

Window* GtkApp::window(std::string_view label) {
    return find(label);
}

WebWindow* GtkApp::find(std::string_view label) {
    // Linear search; create_window refuses duplicate labels, so at most one window matches.
    auto it = std::ranges::find_if(windows_, [&](const auto& w) { return w->label() == label; });
    return it == windows_.end() ? nullptr : it->get();
}

Outcome GtkApp::create_window(const WindowConfig& config) {
    // The label check comes before any GTK or WebKit object is made.
    if (find(config.label))
        return fail("A window labelled \"" + config.label + "\" already exists.");
    auto uri = page_uri(config.url);
    if (!uri) return fail(std::move(uri.error()));
    // The window exists before its view because the view is made for it; a failure before
    // push_back drops the window unlisted.
    auto window = std::make_unique<WebWindow>(*this, config);
    auto view = web_views_->make(*window);
    if (!view) return fail(std::move(view.error()));
    window->build(std::move(*view), *uri);
    windows_.push_back(std::move(window));
    return {};
}

Outcome GtkApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    // An unknown label still succeeds; deliver skips a page that does not listen.
    for (const auto& window : windows_)
        if (window->label() == label) window->deliver(event, payload);
    return {};
}

namespace {

// One wait for the pages: `then` runs once, when the last page has finished or the bound has
// passed, whichever is first.
struct PageWait {
    std::function<void()> then;
    std::size_t pages = 0;
    guint bound = 0; // the bound's timeout source, while it is pending

    // `then` is cleared by the exchange, so a second call (a late page after the timeout, say)
    // returns at once.
    void finish() {
        if (!then) return;
        if (bound) g_source_remove(std::exchange(bound, 0));
        std::exchange(then, nullptr)();
    }
};

} // namespace

void GtkApp::emit_and_wait(std::string_view label, std::string_view event, const Json& payload,
                           std::chrono::milliseconds bound, std::function<void()> then) {
    // Shared by the timeout's data and every page's callback, so it lives until the last of them
    // has run.
    auto wait = std::make_shared<PageWait>();
    wait->then = [this, then = std::move(then)] { loop_.guard(then); };
    std::vector<WebWindow*> pages;
    for (const auto& window : windows_)
        if (window->label() == label && window->listens(event)) pages.push_back(window.get());
    // With no page listening, `then` runs at once, before this call returns.
    if (pages.empty()) {
        wait->finish();
        return;
    }
    wait->pages = pages.size();
    // With two pages and a 500 ms bound: if both answer at 100 ms, finish removes the timeout; if
    // one hangs, the timeout finishes at 500 ms and the late answer only brings pages to 0.
    wait->bound = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(bound.count()),
        [](gpointer data) -> gboolean {
            auto& wait = *static_cast<std::shared_ptr<PageWait>*>(data);
            // Cleared before finish so that finish does not remove the source that is being
            // dispatched.
            wait->bound = 0; // this source ends by returning
            wait->finish();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<PageWait>(wait),
        [](gpointer data) { delete static_cast<std::shared_ptr<PageWait>*>(data); });
    for (WebWindow* page : pages)
        page->deliver_and_wait(event, payload, [wait] {
            if (--wait->pages == 0) wait->finish();
        });
}

void GtkApp::exit(int code) {
    loop_.quit(code);
}

void GtkApp::spawn(std::function<void()> task) {
    workers_.spawn(std::move(task));
}

Outcome GtkApp::add_autostart(std::vector<std::string> args) {
    auto program = running_program_file();
    if (!program) return fail(std::move(program.error()));
    // Each call replaces the previous autostart entry object.
    autostart_ = make_xdg_autostart(context_.product_name, std::move(*program), std::move(args),
                                    default_autostart_folders());
    return {};
}

Outcome GtkApp::add_global_shortcuts(ShortcutHandler handler) {
    shortcuts_ = make_x11_global_shortcuts(
        [this, handler = std::move(handler)](const Shortcut& shortcut, ShortcutState state) {
            loop_.guard([&] { handler(*this, shortcut, state); });
        });
    return {};
}

Result<MenuItem> GtkApp::make_menu_item(std::string id, std::string text, bool enabled,
                                        std::optional<std::string> accelerator) {
    return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

Result<Menu> GtkApp::make_menu(std::vector<MenuItem> items) {
    return Menu{std::move(items)};
}

Outcome GtkApp::add_tray_icon(TrayIconSpec spec) {
    auto icon = make_status_icon(
        spec.image, spec.tooltip, spec.menu, spec.menu_on_left_click,
        [this, on_menu = spec.on_menu](const MenuEvent& event) {
            if (on_menu) loop_.guard([&] { on_menu(*this, event); });
        },
        [this, on_event = spec.on_event](const TrayIconEvent& event) {
            if (on_event) loop_.guard([&] { on_event(*this, event); });
        });
    if (!icon) return fail(std::move(icon.error()));
    tray_icons_.push_back(std::move(*icon));
    return {};
}

bool GtkApp::window_event(WebWindow& window, WindowEvent event) {
    // Every hook runs, in registration order, even after one has refused; a single refusal is
    // enough.
    bool refused = false;
    event.prevent_close = [&refused] { refused = true; };
    for (const WindowEventHook& hook : hooks_.window_events)
        hook(window, event);
    return refused;
}

void GtkApp::close_window(WebWindow& window) {
    WindowEvent destroyed;
    destroyed.kind = WindowEvent::Kind::destroyed;
    // The answer is ignored: a destroyed window cannot be kept.
    window_event(window, std::move(destroyed));
    // GTK keeps the widget alive until the signal that asked for the close has returned, and
    // nothing of the window is touched after this.
    std::erase_if(windows_, [&](const auto& w) { return w.get() == &window; });
}

} // namespace palvex::shell::gtk
