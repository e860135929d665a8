#pragma once
// The desktop backend's entry: a shell::Builder on GTK 3 and WebKitGTK 4.1 under X11.
// No platform type appears here; the program's entry only needs argc and argv.
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace palvex::shell::gtk {

struct Hooks {
    SecondInstanceHandler second_instance; // set when the single-instance service was added
    bool open_links = false;               // the opener's handling of clicked outside links
    SetupHook setup;
    std::vector<WindowEventHook> window_events;
    CommandHandler commands;
    StopSignalHandler stop_signal;
};

class GtkBuilder final : public Builder {
public:
    GtkBuilder(int argc, char** argv);

    void add_single_instance(SecondInstanceHandler handler) override;
    void add_opener(bool open_links) override;
    void set_setup(SetupHook hook) override;
    void add_window_event_hook(WindowEventHook hook) override;
    void set_command_handler(CommandHandler handler) override;
    void set_stop_signal_handler(StopSignalHandler handler) override;

    Result<int> build_and_run(AppContext context) override;

private:
    std::vector<std::string> arguments_;
    Hooks hooks_;
};

} // namespace palvex::shell::gtk
