#include "lib/run.hpp"

#include <cstdio>

#include "base/panic.hpp"
#include "lib/commands.hpp"
#include "lib/config_thread.hpp"
#include "lib/crash_handlers.hpp"
#include "lib/ending.hpp"
#include "lib/setup.hpp"
#include "lib/windows.hpp"

namespace palvex::core {

int run(shell::Builder& builder, shell::AssetTable assets,
        std::function<shell::AppContext(shell::AssetTable)> build_context) {
    // From here on every crash, on any thread, writes its record first.
    install_crash_handlers();
    try {
        // The single-instance service goes first: a second start must end before it creates
        // windows, an icon or a hot key.
        builder.add_single_instance(&on_second_instance);
        builder.add_opener(true);
        builder.set_setup(&set_up_app);
        builder.add_window_event_hook(&handle_window_event);
        builder.set_command_handler(&dispatch_command);
        builder.set_stop_signal_handler(&on_stop_signal);

        auto context = build_on_config_thread(build_context, std::move(assets));
        if (!context) {
            std::fputs("palvex: building the configuration failed\n", stderr);
            return crash_exit_code;
        }

        auto code = builder.build_and_run(std::move(*context));
        if (!code) panic("Palvex could not start: " + code.error());
        return *code;
    } catch (const Panic&) {
        // The record is in the crash log already; a failed set-up arrives here too.
        return crash_exit_code;
    }
}

} // namespace palvex::core
