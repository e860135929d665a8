#pragma once
// The GTK main loop as the backend drives it. Every callback that GTK, WebKit or GLib calls
// into our code goes through `guard`, so no C++ exception unwinds through their C frames: the
// first exception stops the loop and `run` throws it again once the loop has returned.
#include <exception>
#include <functional>
#include <mutex>

namespace palvex::shell::gtk {

class MainLoop {
public:
    // Made on the main thread, which it then knows as such.
    MainLoop();

    // Runs the loop until `quit` or a guarded failure; then rethrows that failure, if any.
    void run();
    // Ends the loop with an exit code. Any thread.
    void quit(int code);
    int exit_code() const { return exit_code_; }
    bool running() const { return running_; }

    // Runs `fn` and keeps any exception it throws for `run` to rethrow. Main thread.
    void guard(const std::function<void()>& fn) noexcept;

    // Runs `fn` on the main thread: at once when called there, else queued for the loop (and
    // never run when the loop has ended). `fn` must not throw; wrap what may throw in `guard`.
    static void on_main(std::function<void()> fn);

private:
    void fail(std::exception_ptr error) noexcept;

    std::exception_ptr failure_;
    int exit_code_ = 0;
    bool running_ = false;
    bool quit_requested_ = false;
};

} // namespace palvex::shell::gtk
