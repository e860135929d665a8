/*
 * Routes SIGTERM, SIGHUP and SIGINT into the GTK main loop by GLib signal sources. Each signal
 * gets one Watch that names the owner and the signal number, and the callback runs the program's
 * handler inside the loop's guard.
 */
#include "shell/gtk/stop_signals.hpp"

#include <csignal>

#include <glib-unix.h>

#include "shell/gtk/gtk_app.hpp"

namespace palvex::shell::gtk {

StopSignals::StopSignals(GtkApp& app, StopSignalHandler handler)
    : app_(app), handler_(std::move(handler)) {
    if (!handler_) return;
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        // Each Watch sits in its own allocation so its address, which GLib holds, stays valid as
        // the vector grows.
        auto& watch = watches_.emplace_back(std::make_unique<Watch>(Watch{*this, number}));
        sources_.push_back(g_unix_signal_add(number, &StopSignals::on_signal, watch.get()));
    }
}

StopSignals::~StopSignals() {
    for (guint source : sources_)
        g_source_remove(source);
}

gboolean StopSignals::on_signal(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    StopSignals& self = watch->owner;
    self.app_.loop().guard([&] { self.handler_(self.app_, watch->number); });
    // Later signals come here too; the program decides what a repeated one means.
    return G_SOURCE_CONTINUE;
}

} // namespace palvex::shell::gtk
