// The two windows, the window events, the tray icon and its menu.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "lib/crash_log.hpp"
#include "lib/shortcut.hpp"
#include "lib/windows.hpp"
#include "support/fixture.hpp"

namespace palvex::test {
namespace {

using core::handle_window_event;
using Entries = std::vector<std::string>;
using Kind = shell::WindowEvent::Kind;

// Builds a window event of the given kind. `prevent` stands for the window's close refusal, so a
// test can see whether the handler called it; it stays empty for every other kind.
shell::WindowEvent event(Kind kind, bool focused = false, std::function<void()> prevent = {}) {
    shell::WindowEvent e;
    e.kind = kind;
    e.focused = focused;
    e.prevent_close = std::move(prevent);
    return e;
}

// The defaults, the left button released, make the one click that on_tray_click acts on, so tests
// name only the parts that differ.
shell::TrayIconEvent icon(shell::TrayIconEvent::Kind kind,
                          shell::MouseButton button = shell::MouseButton::left,
                          shell::ButtonState state = shell::ButtonState::up) {
    shell::TrayIconEvent e;
    e.kind = kind;
    e.button = button;
    e.state = state;
    return e;
}

class Windows : public ShellTest {
protected:
    // Creates each window of test_context, which leaves both hidden and uncreated at start. It
    // then marks the main window minimized and hides the bar, and clears the journal so that each
    // test sees only its own steps.
    Windows() {
        for (const auto& config : test_context().windows) EXPECT_TRUE(app->create_window(config));
        main().minimized = true;
        (void)quick().hide();
        shell.journal.clear();
    }
    MemoryWindow& main() { return *app->memory_window("main"); }
    MemoryWindow& quick() { return *app->memory_window("quick"); }
    Entries journal() { return shell.journal.entries(); }

    // What one show_quick_window journals, in order: centre, show and focus the bar, then tell its
    // page with a quick-show event and a null payload.
    const Entries show_quick = {"quick.center", "quick.show", "quick.set_focus",
                                "emit quick-show to quick null"};
};

// Hiding first makes the main window go from hidden and minimized to visible and restored, always
// in the order unminimize, show, focus.
TEST_F(Windows, ShowMainRestoresShowsAndFocuses) {
    (void)main().hide();
    shell.journal.clear();
    core::show_main_window(*app);
    EXPECT_EQ(journal(), (Entries{"main.unminimize", "main.show", "main.set_focus"}));
    EXPECT_TRUE(main().visible());
    EXPECT_FALSE(main().minimized);
}

// Failing names match the journal entry's start: "emit quick-show" fails the entry "emit
// quick-show to quick null". Every step is still tried after a failure, so the journal holds all
// seven entries.
TEST_F(Windows, EveryStepRunsWhenAnEarlierOneFails) {
    shell.failing = {"main.unminimize", "main.show", "quick.center", "quick.show",
                     "quick.set_focus", "emit quick-show"};
    core::show_main_window(*app);
    core::show_quick_window(*app);
    EXPECT_EQ(journal(), (Entries{"main.unminimize", "main.show", "main.set_focus", "quick.center",
                                  "quick.show", "quick.set_focus", "emit quick-show to quick null"}));
}

// A second show repeats all four steps rather than stopping at a visible bar, so the journal holds
// the sequence twice.
TEST_F(Windows, ShowingTheBarCentresAndTellsThePageEveryTime) {
    core::show_quick_window(*app);
    core::show_quick_window(*app); // already visible: centred and told again
    Entries twice = show_quick;
    twice.insert(twice.end(), show_quick.begin(), show_quick.end());
    EXPECT_EQ(journal(), twice);
}

// Toggle asks for visibility first. A hidden bar gets the full show sequence, and a visible one
// gets only a hide with no event to the page.
TEST_F(Windows, ToggleHidesAVisibleBarAndShowsAHiddenOne) {
    core::toggle_quick_window(*app);
    EXPECT_TRUE(quick().visible());
    Entries expected = {"quick.is_visible"};
    expected.insert(expected.end(), show_quick.begin(), show_quick.end());
    EXPECT_EQ(journal(), expected);

    shell.journal.clear();
    core::toggle_quick_window(*app);
    EXPECT_FALSE(quick().visible());
    EXPECT_EQ(journal(), (Entries{"quick.is_visible", "quick.hide"})); // no quick-show
}

// The bar is visible, yet when is_visible fails the toggle shows it. An unknown state is treated
// as hidden, so a press never makes the bar vanish.
TEST_F(Windows, ToggleShowsWhenVisibilityCannotBeTold) {
    (void)quick().show();
    shell.journal.clear();
    shell.failing = {"quick.is_visible"};
    core::toggle_quick_window(*app);
    Entries expected = {"quick.is_visible"};
    expected.insert(expected.end(), show_quick.begin(), show_quick.end());
    EXPECT_EQ(journal(), expected);
}

// With no windows, each call finds nothing under its label and journals nothing. This holds for
// the tray's "open" item too.
TEST_F(Windows, MissingWindowsAreSkipped) {
    restart(); // a fresh application without windows
    core::show_main_window(*app);
    core::show_quick_window(*app);
    core::hide_quick_window(*app);
    core::toggle_quick_window(*app);
    core::on_tray_menu(*app, {"open"});
    EXPECT_EQ(journal(), Entries{}); // no "quick-show" either
}

// For both windows, a close request calls prevent_close and hides the window instead.
TEST_F(Windows, CloseRequestsHideInsteadOfClosing) {
    for (auto* window : {&main(), &quick()}) {
        (void)window->show();
        bool refused = false;
        handle_window_event(*window, event(Kind::close_requested, false, [&] { refused = true; }));
        EXPECT_TRUE(refused) << window->label();
        EXPECT_FALSE(window->visible()) << window->label();
    }
}

// Only the bar losing the focus (focused false) leads to a hide. The main window losing it, the
// bar gaining it, and every other event kind leave the journal empty.
TEST_F(Windows, OnlyTheBarHidesWhenItLosesTheFocus) {
    (void)main().show();
    (void)quick().show();
    shell.journal.clear();
    handle_window_event(main(), event(Kind::focus_changed, false));
    handle_window_event(quick(), event(Kind::focus_changed, true));
    for (Kind kind : {Kind::resized, Kind::moved, Kind::destroyed, Kind::scale_factor_changed,
                      Kind::drag_drop, Kind::theme_changed})
        handle_window_event(quick(), event(kind));
    EXPECT_EQ(journal(), Entries{});

    handle_window_event(quick(), event(Kind::focus_changed, false));
    EXPECT_EQ(journal(), Entries{"quick.hide"});
}

// The program goes on: the log tells of the page process in words of its own, not as a crash
// of the program with the place in its sources.
TEST_F(Windows, AnEndedPageProcessLeavesOneLineAndTouchesNoWindow) {
    SavedCrashHandlers saved;
    set_panic_hook(&core::log_panic); // as the program's start installs it
    // The older record must survive, which shows that the log is appended to rather than
    // rewritten.
    write_file(temp.crash_log(), "an older record\n");
    (void)main().show();
    shell.journal.clear();
    shell::WindowEvent ended = event(Kind::page_process_ended);
    ended.reason = "it crashed or was killed";
    // The page process ending journals no window operation, and the main window stays visible.
    handle_window_event(main(), ended);
    EXPECT_EQ(journal(), Entries{});
    EXPECT_TRUE(main().visible());
    EXPECT_EQ(read_file(temp.crash_log()),
              "an older record\n"
              "The page process of the window \"main\" ended (it crashed or was killed); its page "
              "was loaded again.\n");
}

// Two "quick" choices give two quick-show events: the tray item always shows the bar and never
// toggles it.
TEST_F(Windows, TrayMenuItems) {
    core::on_tray_menu(*app, {"quick"});
    core::on_tray_menu(*app, {"quick"}); // shows again, never hides
    EXPECT_TRUE(quick().visible());
    EXPECT_EQ(shell.journal.starting_with("emit quick-show").size(), 2u);

    shell.journal.clear();
    core::on_tray_menu(*app, {"open"});
    EXPECT_EQ(journal(), (Entries{"main.unminimize", "main.show", "main.set_focus"}));

    shell.journal.clear();
    // Item ids match exactly and by case, so "Quit", "OPEN", "Quick", an empty id and unknown ids
    // do nothing, and no exit code is set.
    for (const char* id : {"Quit", "OPEN", "Quick", "", "other"}) core::on_tray_menu(*app, {id});
    EXPECT_EQ(journal(), Entries{});
    EXPECT_FALSE(app->exit_code);

    core::on_tray_menu(*app, {"quit"});
    EXPECT_EQ(app->exit_code, 0);
}

TEST_F(Windows, OnlyReleasingTheLeftButtonOnTheIconShowsTheTerminal) {
    using Icon = shell::TrayIconEvent;
    using shell::ButtonState;
    using shell::MouseButton;
    // Presses, other buttons, double clicks and pointer motion over the icon: none of them may
    // touch a window.
    const Icon ignored[] = {
        icon(Icon::Kind::click, MouseButton::left, ButtonState::down),
        icon(Icon::Kind::click, MouseButton::right, ButtonState::up),
        icon(Icon::Kind::click, MouseButton::right, ButtonState::down),
        icon(Icon::Kind::click, MouseButton::middle, ButtonState::up),
        icon(Icon::Kind::double_click, MouseButton::left),
        icon(Icon::Kind::enter),
        icon(Icon::Kind::move),
        icon(Icon::Kind::leave),
    };
    for (const auto& e : ignored) core::on_tray_click(*app, e);
    EXPECT_EQ(journal(), Entries{});

    (void)main().show(); // shown already: restored and focused again
    shell.journal.clear();
    core::on_tray_click(*app, icon(Icon::Kind::click, MouseButton::left, ButtonState::up));
    EXPECT_EQ(journal(), (Entries{"main.unminimize", "main.show", "main.set_focus"}));
}

// on_shortcut ignores which combination it was given, so an empty Shortcut serves. A release never
// acts; the first press shows the hidden bar, and the second hides it.
TEST_F(Windows, ShortcutPressesToggleAndReleasesDoNothing) {
    const shell::Shortcut any{};
    core::on_shortcut(*app, any, shell::ShortcutState::released);
    EXPECT_EQ(journal(), Entries{});
    core::on_shortcut(*app, any, shell::ShortcutState::pressed);
    EXPECT_TRUE(quick().visible());
    core::on_shortcut(*app, any, shell::ShortcutState::released);
    EXPECT_TRUE(quick().visible());
    core::on_shortcut(*app, any, shell::ShortcutState::pressed);
    EXPECT_FALSE(quick().visible());
}

} // namespace
} // namespace palvex::test
