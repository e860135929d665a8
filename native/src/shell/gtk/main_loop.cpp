#include "shell/gtk/main_loop.hpp"

#include <memory>
#include <utility>

#include <gtk/gtk.h>

namespace palvex::shell::gtk {

void MainLoop::run() {
    // A quit asked for before the loop started (say, by the set-up hook's own exit call)
    // must not leave the loop running.
    if (!quit_requested_ && !failure_) {
        running_ = true;
        gtk_main();
        running_ = false;
    }
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void MainLoop::quit(int code) {
    on_main([this, code] {
        if (quit_requested_) return;
        quit_requested_ = true;
        exit_code_ = code;
        if (running_) gtk_main_quit();
    });
}

void MainLoop::guard(const std::function<void()>& fn) noexcept {
    // After a failure the program is on its way down: nothing more of ours runs.
    if (failure_) return;
    try {
        fn();
    } catch (...) {
        fail(std::current_exception());
    }
}

void MainLoop::fail(std::exception_ptr error) noexcept {
    failure_ = std::move(error);
    quit_requested_ = true;
    if (running_) gtk_main_quit();
}

void MainLoop::on_main(std::function<void()> fn) {
    auto* job = new std::function<void()>(std::move(fn));
    // g_main_context_invoke runs the job at once when this thread owns the default context
    // (the main thread inside the loop), else it queues it as an idle source there.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

} // namespace palvex::shell::gtk
