#pragma once
// SIGTERM, SIGHUP and SIGINT as events of the main loop. GLib's own handler only wakes the
// loop, which then calls the program's handler: nothing of ours runs inside a signal handler,
// where almost nothing is safe to do. The fatal signals are the crash log's, apart from these.
#include <memory>
#include <vector>

#include <glib.h>

#include "shell/app.hpp"

namespace palvex::shell::gtk {

class GtkApp;

class StopSignals {
public:
    // Without a handler the signals keep their default action: they end the process at once.
    StopSignals(GtkApp& app, StopSignalHandler handler);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct Watch {
        StopSignals& owner;
        int number;
    };
    static gboolean on_signal(gpointer watch);

    GtkApp& app_;
    StopSignalHandler handler_;
    std::vector<std::unique_ptr<Watch>> watches_;
    std::vector<guint> sources_;
};

} // namespace palvex::shell::gtk
