#include "lib/ending.hpp"

#include <memory>

#include "lib/windows.hpp"

namespace palvex::core {

namespace {
// Present once the program has begun to end.
struct Ending {};
} // namespace

void end_program(shell::App& app, int code) {
    if (app.state<Ending>()) return;
    app.manage(std::make_shared<Ending>());
    app.emit_and_wait(main_window, ending_event, nullptr, ending_bound,
                      [&app, code] { app.exit(code); });
}

void on_stop_signal(shell::App& app, int signal) {
    end_program(app, 128 + signal);
}

} // namespace palvex::core
