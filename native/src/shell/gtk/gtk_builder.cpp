#include "shell/gtk/gtk_builder.hpp"

#include <filesystem>

#include <gtk/gtk.h>

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/services/services.hpp"
#include "shell/gtk/stop_signals.hpp"

namespace palvex::shell::gtk {

namespace {

std::string working_folder() {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
}

} // namespace

GtkBuilder::GtkBuilder(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        arguments_.emplace_back(argv[i] ? argv[i] : "");
}

void GtkBuilder::add_single_instance(SecondInstanceHandler handler) {
    hooks_.second_instance = std::move(handler);
}

void GtkBuilder::add_opener(bool open_links) {
    hooks_.open_links = open_links;
}

void GtkBuilder::set_setup(SetupHook hook) {
    hooks_.setup = std::move(hook);
}

void GtkBuilder::add_window_event_hook(WindowEventHook hook) {
    hooks_.window_events.push_back(std::move(hook));
}

void GtkBuilder::set_command_handler(CommandHandler handler) {
    hooks_.commands = std::move(handler);
}

void GtkBuilder::set_stop_signal_handler(StopSignalHandler handler) {
    hooks_.stop_signal = std::move(handler);
}

Result<int> GtkBuilder::build_and_run(AppContext context) {
    // The single-instance claim comes first: a later start hands over and leaves before it
    // opens the display, so it makes no window, icon or hot key.
    std::unique_ptr<SingleInstance> instance;
    if (hooks_.second_instance) {
        auto claimed = claim_single_instance(context.identifier, arguments_, working_folder());
        if (!claimed) return fail(std::move(claimed.error()));
        if (!*claimed) return 0;
        instance = std::move(*claimed);
    }

    // Hot keys and the tray icon are X11's; so is the whole backend.
    gdk_set_allowed_backends("x11");
    g_set_prgname(context.package.package_name.empty() ? "palvex"
                                                       : context.package.package_name.c_str());
    g_set_application_name(context.product_name.c_str());
    std::vector<char*> argv;
    for (auto& a : arguments_)
        argv.push_back(a.data());
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    char** argp = argv.data();
    if (!gtk_init_check(&argc, &argp)) {
        const char* display = g_getenv("DISPLAY");
        return fail(display ? std::string("cannot open the X display \"") + display + "\""
                            : std::string("cannot open the X display (DISPLAY is not set)"));
    }

    MainLoop loop;
    GtkApp app(std::move(context), arguments_, hooks_, loop);
    if (instance) {
        instance->listen([&app, &loop, this](std::vector<std::string> args, std::string cwd) {
            loop.guard([&] { hooks_.second_instance(app, args, cwd); });
        });
    }
    // From here a stop signal waits for the loop, where the program ends in its own way.
    StopSignals stop_signals(app, hooks_.stop_signal);
    // Set-up runs first in the loop, before any other event: nothing else is due at a higher
    // priority.
    struct Start {
        GtkApp& app;
        MainLoop& loop;
        guint source = 0;
    } start{app, loop};
    start.source = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Start*>(data);
            s->source = 0;
            s->loop.guard([s] { s->app.start(); });
            return G_SOURCE_REMOVE;
        },
        &start, nullptr);
    struct Unstarted {
        Start& start;
        ~Unstarted() {
            if (start.source) g_source_remove(start.source);
        }
    } unstarted{start};
    loop.run(); // rethrows a failure of set-up or of any callback, after the loop has ended
    return loop.exit_code();
}

} // namespace palvex::shell::gtk
