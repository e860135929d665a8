// Set-up: its order, its failures, and starting hidden.
#include <gtest/gtest.h>

#include "lib/setup.hpp"
#include "lib/shortcut.hpp"
#include "support/fixture.hpp"

namespace palvex::test {
namespace {

using Entries = std::vector<std::string>;

// Builds the journal line for registering a shortcut. It dereferences the parse result without
// checking, so the text must be a valid shortcut.
std::string registering(std::string_view text) {
    return "register " + describe(*shell::parse_shortcut(text));
}

class SetUp : public ShellTest {};

// The expected journal for a full set-up, in order. The quick window is created but never shown,
// and the last three entries, which bring the main window forward, are the ones a hidden start
// leaves out.
const Entries full_set_up = {
    "add_autostart --hidden",
    "add_global_shortcuts",
    registering("Ctrl+Shift+Space"),
    "create_window main",
    "create_window quick",
    "menu_item open \"Open Palvex\"",
    "menu_item quick \"Quick note\"",
    "menu_item quit \"Quit\"",
    "menu open quick quit",
    "add_tray_icon",
    "main.unminimize",
    "main.show",
    "main.set_focus",
};

TEST_F(SetUp, RunsItsStepsInOrder) {
    // set_up_app must succeed and journal exactly full_set_up. It must store a Hotkey in the app's
    // state and leave only the main window visible.
    ASSERT_TRUE(core::set_up_app(*app));
    EXPECT_EQ(shell.journal.entries(), full_set_up);

    const auto* hotkey = app->state<core::Hotkey>();
    ASSERT_NE(hotkey, nullptr);
    EXPECT_FALSE(app->memory_window("quick")->visible());
    EXPECT_TRUE(app->memory_window("main")->visible());

    // The tray icon gets the tooltip "Palvex" and the context's default icon pixels. Its menu is
    // not opened on left click and has three items ending in "Quit".
    const auto& tray = app->tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->tooltip, "Palvex");
    EXPECT_FALSE(tray->menu_on_left_click);
    EXPECT_EQ(tray->image.rgba, test_context().default_window_icon->rgba);
    ASSERT_EQ(tray->menu.items.size(), 3u);
    EXPECT_EQ(tray->menu.items[2].text, "Quit");

    // The icon's handlers and the hot key's are the program's.
    tray->on_menu(*app, {"quit"});
    EXPECT_EQ(app->exit_code, 0);
    app->shortcut_handler()(*app, {}, shell::ShortcutState::pressed);
    EXPECT_TRUE(app->memory_window("quick")->visible());
    shell.journal.clear();
    // A default-constructed tray event is expected to unminimize, show and focus the main window,
    // in that order.
    shell::TrayIconEvent left_release;
    tray->on_event(*app, left_release);
    EXPECT_EQ(shell.journal.entries(), (Entries{"main.unminimize", "main.show", "main.set_focus"}));
}

TEST_F(SetUp, StartedHiddenShowsNoWindow) {
    shell.arguments = {"/usr/bin/palvex", "--hidden"};
    ASSERT_TRUE(core::set_up_app(*app));
    // A hidden start journals everything except the last three entries of full_set_up and leaves
    // both windows hidden.
    EXPECT_EQ(shell.journal.entries(), Entries(full_set_up.begin(), full_set_up.end() - 3));
    EXPECT_FALSE(app->memory_window("main")->visible());
    EXPECT_FALSE(app->memory_window("quick")->visible());
}

TEST_F(SetUp, AFailingStepEndsItWithThatStepsError) {
    // Each step told to fail, with the error set-up answers. Nothing after it runs.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"add_autostart --hidden", "add_autostart failed in memory"},
        {"add_global_shortcuts", "add_global_shortcuts failed in memory"},
        {"create_window main", "create_window main failed in memory"},
        {"create_window quick", "create_window quick failed in memory"},
        {"menu_item open \"Open Palvex\"", "menu_item failed in memory"},
        {"menu_item quit \"Quit\"", "menu_item failed in memory"},
        {"menu open quick quit", "menu failed in memory"},
        {"add_tray_icon", "add_tray_icon failed in memory"},
    };
    // Each case restarts the app and clears the journal. The failing step must be the last journal
    // entry, and its error must be the one returned. The main window may not exist yet, hence the
    // null check before visible().
    for (const auto& [step, error] : cases) {
        restart();
        shell.journal.clear();
        shell.failing = {step};
        auto done = core::set_up_app(*app);
        ASSERT_FALSE(done) << step;
        EXPECT_EQ(done.error(), error);
        EXPECT_EQ(shell.journal.entries().back(), step);
        EXPECT_FALSE(app->memory_window("main") && app->memory_window("main")->visible());
    }
}

TEST_F(SetUp, WithoutAnIconItFailsWithMissingIcon) {
    // A context without a default window icon makes set-up fail with "missing icon" before
    // add_tray_icon. No tray is created and the main window stays hidden.
    auto context = test_context();
    context.default_window_icon.reset();
    restart(context);
    auto done = core::set_up_app(*app);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "missing icon");
    EXPECT_FALSE(shell.journal.has("add_tray_icon"));
    EXPECT_FALSE(app->tray());
    EXPECT_FALSE(app->memory_window("main")->visible());
}

TEST_F(SetUp, RegistrationFailuresDoNotStopIt) {
    // Marks Ctrl+Shift+Space as already taken. Set-up must still succeed and show the main window.
    shell.taken = {*shell::parse_shortcut("Ctrl+Shift+Space")};
    EXPECT_TRUE(core::set_up_app(*app));
    EXPECT_TRUE(app->memory_window("main")->visible());
}

TEST(StartedHidden, OnlyTheExactArgumentCounts) {
    using Args = std::vector<std::string>;
    // started_hidden looks for an element exactly equal to "--hidden" anywhere in the list,
    // including element 0. An empty list is false.
    EXPECT_TRUE(core::started_hidden(Args{"palvex", "--hidden"}));
    EXPECT_TRUE(core::started_hidden(Args{"palvex", "x", "--hidden", "y"}));
    EXPECT_TRUE(core::started_hidden(Args{"--hidden"})); // the program's own path counts too
    EXPECT_FALSE(core::started_hidden(Args{}));
    // Near misses are all refused: other cases, other dash counts, an "=value" suffix, surrounding
    // spaces, a prefix, and non-UTF-8 bytes.
    for (const char* near : {"--Hidden", "--HIDDEN", "-hidden", "---hidden", "hidden",
                             "--hidden=1", "--hidden=", " --hidden", "--hidden ", "--hid",
                             "--hidden\xff", "\xff"})
        EXPECT_FALSE(core::started_hidden(Args{"palvex", near})) << near;
}

TEST_F(SetUp, ASecondStartShowsTheTerminalWhateverItsArguments) {
    shell.arguments = {"/usr/bin/palvex", "--hidden"};
    ASSERT_TRUE(core::set_up_app(*app));
    // The main window is minimized before the second start. on_second_instance must unminimize,
    // show and focus it even though the new arguments include "--hidden".
    app->memory_window("main")->minimized = true;
    shell.journal.clear();
    core::on_second_instance(*app, {"/usr/bin/palvex", "--hidden"}, "/home/someone");
    EXPECT_EQ(shell.journal.entries(), (Entries{"main.unminimize", "main.show", "main.set_focus"}));
    EXPECT_TRUE(app->memory_window("main")->visible());
}

} // namespace
} // namespace palvex::test
