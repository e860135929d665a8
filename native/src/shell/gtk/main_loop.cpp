#include "shell/gtk/main_loop.hpp"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include <gtk/gtk.h>

namespace palvex::shell::gtk {

namespace {
std::atomic<std::thread::id> main_thread{std::this_thread::get_id()};
}

MainLoop::MainLoop() {
    main_thread = std::this_thread::get_id();
}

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
    if (std::this_thread::get_id() == main_thread.load()) {
        fn();
        return;
    }
    // From another thread always through the loop: GLib would run a job at once on a thread
    // that can take the context, which a worker can once the loop has ended.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

} // namespace palvex::shell::gtk
