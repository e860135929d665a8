// The program's start: hooks handed to the shell, the configuration thread, exit codes.
#include <pthread.h>

#include <csignal>

#include <thread>

#include <gtest/gtest.h>

#include "lib/crash_log.hpp"
#include "lib/run.hpp"
#include "support/fixture.hpp"

namespace palvex::test {
namespace {

using Entries = std::vector<std::string>;

// Three bytes served as "/index.html". Only the entry's presence is checked, not its contents.
constexpr std::uint8_t page[] = {1, 2, 3};

// Builds an asset table with one file. The span refers to the static array page, so it stays valid
// after the table is returned.
shell::AssetTable assets() {
    shell::AssetTable table;
    table.files.emplace("/index.html", std::span<const std::uint8_t>(page));
    return table;
}

// Takes test_context() and replaces its assets with the given table. It is also start()'s default
// configuration callback.
shell::AppContext context_with(shell::AssetTable table) {
    auto context = test_context();
    context.assets = std::move(table);
    return context;
}

// Fixture; the constructor points the shell's documents and roaming folders into the temporary
// folder. builder is declared after shell because it is constructed with a reference to it.
class Run : public ::testing::Test {
protected:
    Run() {
        shell.documents = temp.root() / "Documents";
        shell.roaming = temp.root() / "config";
    }
    // Calls core::run with the builder, a fresh asset table, and the callback that turns that
    // table into the AppContext. Tests pass their own callback to inspect or break that step.
    int start(std::function<shell::AppContext(shell::AssetTable)> build = context_with) {
        return core::run(builder, assets(), std::move(build));
    }
    std::string log() { return read_file(temp.crash_log()); }

    TempFolder temp;
    SavedCrashHandlers saved;
    MemoryShell shell;
    MemoryBuilder builder{shell};
};

TEST_F(Run, HandsTheShellItsHooksThenRunsUntilQuit) {
    // The builder's loop callback acts as the event loop. Here it picks "quit" from the tray menu,
    // so run returns 0.
    builder.loop = [](MemoryBuilder&, MemoryApp& app) { app.tray()->on_menu(app, {"quit"}); };
    EXPECT_EQ(start(), 0);
    const Entries entries = shell.journal.entries();
    ASSERT_GE(entries.size(), 8u);
    // The first eight journal entries: every hook is handed to the builder before build_and_run.
    // Autostart is then the first set-up step.
    EXPECT_EQ(Entries(entries.begin(), entries.begin() + 8),
              (Entries{"builder.add_single_instance", "builder.add_opener open_links",
                       "builder.set_setup", "builder.add_window_event_hook",
                       "builder.set_command_handler", "builder.set_stop_signal_handler",
                       "builder.build_and_run", "add_autostart --hidden"}));
    EXPECT_EQ(entries.back(), "exit 0");
    // After run, panic_hook is expected to be log_panic. A clean run must not create the crash
    // log.
    EXPECT_EQ(panic_hook(), &core::log_panic);
    EXPECT_FALSE(fs::exists(temp.crash_log()));

    // The hooks are the program's own.
    auto& app = *builder.app;
    auto responder = std::make_shared<MemoryResponder>();
    shell::CommandCall status{"status", nullptr, "quick", responder};
    // The "status" command is handled and its responder resolved. A close request hides the main
    // window instead of closing it, and a second start shows it again even with "--hidden".
    EXPECT_TRUE(builder.command_handler(app, status));
    EXPECT_TRUE(responder->first()->resolved);
    shell::WindowEvent close;
    close.kind = shell::WindowEvent::Kind::close_requested;
    builder.window_hooks.at(0)(*app.window("main"), close);
    EXPECT_FALSE(app.memory_window("main")->visible());
    builder.second_instance(app, {"palvex", "--hidden"}, "/");
    EXPECT_TRUE(app.memory_window("main")->visible());
}

TEST_F(Run, AStopSignalEndsWithItsCodeOnceThePageHasSaved) {
    // The loop delivers SIGTERM through the stop-signal hook. The page is asked to save within
    // 2000 ms before the exit, and run returns 128 + SIGTERM, which is 143.
    builder.loop = [](MemoryBuilder& b, MemoryApp& app) { b.stop_signal(app, SIGTERM); };
    EXPECT_EQ(start(), 128 + SIGTERM);
    const Entries entries = shell.journal.entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(Entries(entries.end() - 2, entries.end()),
              (Entries{"emit_and_wait ending to main null within 2000 ms", "exit 143"}));
}

TEST_F(Run, BuildsTheConfigurationOnAThreadWithAn8MiBStack) {
    std::thread::id builder_thread;
    std::size_t stack = 0;
    // The callback records its thread id and its own stack size with pthread_getattr_np. It
    // destroys the attributes afterwards and checks that the asset table arrived intact.
    EXPECT_EQ(start([&](shell::AssetTable table) {
                  builder_thread = std::this_thread::get_id();
                  pthread_attr_t attributes;
                  pthread_getattr_np(pthread_self(), &attributes);
                  pthread_attr_getstacksize(&attributes, &stack);
                  pthread_attr_destroy(&attributes);
                  EXPECT_TRUE(table.files.contains("/index.html"));
                  return context_with(std::move(table));
              }),
              0);
    // The configuration must be built off the calling thread, on a stack of at least 8 MiB (8 *
    // 1024 * 1024 bytes).
    EXPECT_NE(builder_thread, std::this_thread::get_id());
    EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST_F(Run, AFailedConfigurationEndsWith101BeforeTheShellIsBuilt) {
    ::testing::internal::CaptureStderr();
    // A panic while building the configuration returns 101. It prints one notice on stderr, leaves
    // the panic's record in the log, and build_and_run never appears in the journal.
    const int code = start([](shell::AssetTable) -> shell::AppContext {
        panic("the icon resource is damaged");
    });
    const std::string notice = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101);
    EXPECT_EQ(notice, "palvex: building the configuration failed\n");
    EXPECT_TRUE(log().ends_with(":\nthe icon resource is damaged\n"));
    EXPECT_FALSE(shell.journal.has("builder.build_and_run"));

    // The log is removed so that the second case's exact-match check sees only its own record.
    fs::remove(temp.crash_log());
    ::testing::internal::CaptureStderr();
    // A non-Panic exception gets the "<unknown>:0:0" place and the message "uncaught exception: "
    // plus its what().
    EXPECT_EQ(start([](shell::AssetTable) -> shell::AppContext { throw std::bad_alloc(); }), 101);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log(), "Palvex crashed at <unknown>:0:0:\nuncaught exception: std::bad_alloc\n");
}

TEST_F(Run, AShellThatCannotBeBuiltIsACrash) {
    // build_error makes building the shell fail. The crash record's message is "Palvex could not
    // start: " followed by that error.
    builder.build_error = "cannot open display :9";
    EXPECT_EQ(start(), 101);
    EXPECT_TRUE(log().starts_with("Palvex crashed at "));
    EXPECT_TRUE(log().ends_with(":\nPalvex could not start: cannot open display :9\n"));
}

TEST_F(Run, ASecondStartHandsOverAndEndsWith0) {
    // When another instance already runs, run returns 0 without ever creating an app. builder.app
    // stays null, and no log is written.
    builder.another_instance_runs = true;
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(builder.app, nullptr); // no set-up: no window, icon or hot key
    EXPECT_FALSE(fs::exists(temp.crash_log()));
}

TEST_F(Run, AFailedSetUpIsACrashWithItsRecord) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"add_autostart --hidden", "add_autostart failed in memory"},
        {"create_window quick", "create_window quick failed in memory"},
        {"menu open quick quit", "menu failed in memory"},
        {"add_tray_icon", "add_tray_icon failed in memory"},
    };
    // Each listed set-up step is made to fail in turn, with the log deleted first. run must return
    // 101 and log "set-up failed: " followed by that step's error.
    for (const auto& [step, error] : cases) {
        fs::remove(temp.crash_log());
        shell.failing = {step};
        EXPECT_EQ(start(), 101) << step;
        EXPECT_TRUE(log().ends_with(":\nset-up failed: " + error + "\n")) << log();
    }
}

TEST_F(Run, NoIconIsACrashWithMissingIcon) {
    // Removing the default window icon makes set-up fail with "missing icon". builder.app exists
    // but has no tray icon.
    EXPECT_EQ(start([](shell::AssetTable table) {
                  auto context = context_with(std::move(table));
                  context.default_window_icon.reset();
                  return context;
              }),
              101);
    EXPECT_TRUE(log().ends_with("missing icon\n"));
    EXPECT_FALSE(builder.app->tray());
}

using RunDeathTest = Run;

// The entry returns what `run` answers: a failed set-up ends the process with 101.
TEST_F(RunDeathTest, AFailedSetUpEndsTheProcessWith101) {
    // The death test calls std::exit with run's result in the child. This checks that the process
    // really ends with 101 and that the record reached the log.
    shell.failing = {"create_window main"};
    EXPECT_EXIT(std::exit(start()), ::testing::ExitedWithCode(101), "");
    EXPECT_TRUE(log().ends_with("create_window main failed in memory\n"));
}

} // namespace
} // namespace palvex::test
