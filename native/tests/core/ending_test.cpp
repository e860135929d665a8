// How the program ends: the terminal's page saves first, then the loop ends with the code.
#include <csignal>
#include <functional>

#include <gtest/gtest.h>

#include "lib/ending.hpp"
#include "lib/windows.hpp"
#include "support/fixture.hpp"

namespace palvex::test {
namespace {

using Entries = std::vector<std::string>;

class Ending : public ShellTest {
protected:
    Ending() { shell.pages_hold_answers = true; }
};

TEST_F(Ending, QuitAndTheStopSignalsEndOnlyOnceThePageHasSaved) {
    struct Case {
        const char* how;
        std::function<void(shell::App&)> ask;
        int code;
    };
    const auto signal = [](int number) {
        return [number](shell::App& app) { core::on_stop_signal(app, number); };
    };
    const Case cases[] = {
        {"Quit", [](shell::App& app) { core::on_tray_menu(app, {"quit"}); }, 0},
        {"SIGTERM", signal(SIGTERM), 128 + SIGTERM},
        {"SIGHUP", signal(SIGHUP), 128 + SIGHUP},
        {"SIGINT", signal(SIGINT), 128 + SIGINT},
    };
    const std::string asked = "emit_and_wait ending to main null within 2000 ms";
    for (const auto& c : cases) {
        restart();
        shell.journal.clear();
        c.ask(*app);
        EXPECT_EQ(shell.journal.entries(), Entries{asked}) << c.how;
        EXPECT_FALSE(app->exit_code) << c.how;

        // Asked again while the page saves: nothing more, and the first code stands.
        core::on_stop_signal(*app, SIGTERM);
        core::on_tray_menu(*app, {"quit"});
        app->answer_pages();
        EXPECT_EQ(shell.journal.entries(), (Entries{asked, "exit " + std::to_string(c.code)}))
            << c.how;
    }
}

} // namespace
} // namespace palvex::test
