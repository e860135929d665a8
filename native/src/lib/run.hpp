#pragma once
// The program's entry into the application core.
#include <functional>

#include "shell/app.hpp"

namespace palvex::core {

// Installs the crash log, hands the shell the program's hooks, builds the configuration on a
// thread with an 8 MiB stack and runs the shell with it. Answers the process's exit code,
// which the program's entry returns: the shell's (0 after Quit, and for a second start that
// handed over to the running program), or 101 after a crash during start-up or set-up, whose
// record is then in the crash log.
int run(shell::Builder& builder, shell::AssetTable assets,
        std::function<shell::AppContext(shell::AssetTable)> build_context);

} // namespace palvex::core
