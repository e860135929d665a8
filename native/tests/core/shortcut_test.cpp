// The quick-note shortcut: registering, changing and remembering it, and its record's lock.
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/setup.hpp"
#include "lib/shortcut.hpp"
#include "support/fixture.hpp"

namespace palvex::test {
namespace {

using Entries = std::vector<std::string>;

// Dereferences the parse result without checking it, so it is only given texts the grammar
// accepts.
shell::Shortcut parsed(std::string_view text) { return *shell::parse_shortcut(text); }
// Builds the exact journal entry that MemoryGlobalShortcuts writes for the combination. Two
// spellings that parse to the same shortcut therefore give the same entry.
std::string registering(std::string_view text) { return "register " + describe(parsed(text)); }
std::string unregistering(std::string_view text) { return "unregister " + describe(parsed(text)); }

// Throws while the guard from lock() is still alive, so the guard is destroyed during unwinding.
// The HotkeyLock test shows that this marks the record broken. The error is caught here so the
// caller can go on to check the lock.
void poison(core::Hotkey& hotkey) {
    try {
        auto held = hotkey.lock();
        throw std::runtime_error("a holder failed inside");
    } catch (const std::runtime_error&) {
    }
}

// The refusal for every text without Ctrl, Alt or Win. It comes before any grammar error, as the
// empty text and "Option+N" show.
const std::string use_a_modifier = "Use Ctrl, Alt or Win with another key, for example Ctrl+Alt+N.";

class Shortcuts : public ShellTest {
protected:
    // Installs the shortcut plugin with core::on_shortcut as handler, so register and unregister
    // calls reach the in-memory shortcuts.
    Shortcuts() { EXPECT_TRUE(app->add_global_shortcuts(&core::on_shortcut)); }
    // The record as set-up leaves it, with the text registered when `registered`.
    void hold(std::string text, bool registered) {
        // Registers first so the in-memory list agrees with the record's `registered` flag. The
        // journal is then cleared so tests see only the entries made by the call under test.
        if (registered) {
            ASSERT_TRUE(app->global_shortcuts()->register_shortcut(parsed(text)));
        }
        app->manage(std::make_shared<core::Hotkey>(std::move(text), registered));
        shell.journal.clear();
    }
    // Locks the record, copies its state and lets the guard go at the end of the statement, so
    // later calls never find the lock held.
    core::HotkeyState record() { return **core::hotkey_record(*app).lock(); }
    std::vector<shell::Shortcut> registered() { return app->memory_shortcuts()->registered; }
};

// Refused texts must leave nothing registered. Accepted texts are checked against the combination
// they parse to, not against their spelling.
TEST_F(Shortcuts, RegisterNeedsCtrlAltOrWinAndTheGrammar) {
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"Shift+F9", use_a_modifier},
        {"F9", use_a_modifier},
        {"N", use_a_modifier},
        {"Option+N", use_a_modifier}, // Alt by the grammar, but not spelled as Alt
        {"Cmd+N", use_a_modifier},
        {"", use_a_modifier},
        {"Ctrl", "Ctrl is not a shortcut."},
        {"Ctrl+Alt", "Ctrl+Alt is not a shortcut."},
        {"Ctrl+N+Shift", "Ctrl+N+Shift is not a shortcut."},
        {"Ctrl+A+B", "Ctrl+A+B is not a shortcut."},
        {"Ctrl++N", "Ctrl++N is not a shortcut."},
        {"Ctrl+", "Ctrl+ is not a shortcut."},
        {"Ctrl+Plus", "Ctrl+Plus is not a shortcut."},
    };
    for (const auto& [text, error] : refused) {
        auto done = core::register_shortcut(*app, text);
        ASSERT_FALSE(done) << text;
        EXPECT_EQ(done.error(), error);
    }
    EXPECT_TRUE(registered().empty());

    // Win and Super name the same modifier. Option counts as Alt once another modifier is spelled
    // out. Spaces and letter case around each part are ignored.
    const std::vector<std::pair<std::string, std::string>> accepted = {
        {"Win+N", "Super+N"}, {"Super+N", "Win+N"}, {"Ctrl+Option+N", "Ctrl+Alt+N"},
        {" alt + space ", "Alt+Space"}};
    for (const auto& [text, combination] : accepted) {
        // Each text gets a new app, because "Win+N" followed by "Super+N" on one app would fail as
        // registered already. The plugin is added again because restart builds an app without it.
        restart();
        ASSERT_TRUE(app->add_global_shortcuts(&core::on_shortcut));
        EXPECT_TRUE(core::register_shortcut(*app, text)) << text;
        EXPECT_EQ(registered(), std::vector{parsed(combination)}) << text;
    }
}

// The error repeats the text as typed ("ctrl+alt+n"), not a normalised form.
TEST_F(Shortcuts, RegisterReportsACombinationAnotherProgramHolds) {
    shell.taken = {parsed("Ctrl+Alt+N")};
    EXPECT_EQ(core::register_shortcut(*app, "ctrl+alt+n").error(),
              "ctrl+alt+n is used by another app.");
}

// Trims the surrounding spaces and newline but keeps the inner spacing. The journal shows the new
// combination registered before the old one is dropped, so a refused new one never costs the old.
TEST_F(Shortcuts, SetRegistersStoresAndRemembersTheTextAsTyped) {
    hold("Ctrl+Shift+Space", true);
    auto answer = core::set_shortcut(*app, "  ctrl + alt + n \n");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "ctrl + alt + n");
    EXPECT_EQ(record().shortcut, "ctrl + alt + n");
    EXPECT_TRUE(record().ok);
    EXPECT_EQ(read_file(shortcut_path()), "ctrl + alt + n"); // folder created, no line end
    EXPECT_EQ(registered(), std::vector{parsed("Ctrl+Alt+N")});
    EXPECT_EQ(shell.journal.entries(),
              (Entries{registering("Ctrl+Alt+N"), unregistering("Ctrl+Shift+Space")}));
}

// The comparison ignores case after trimming. An equal text with a working registration returns
// early: no registration, no journal entry and no file.
TEST_F(Shortcuts, TheSameTextChangesNothing) {
    hold("Ctrl+Shift+Space", true);
    auto answer = core::set_shortcut(*app, "  CTRL+SHIFT+SPACE ");
    EXPECT_EQ(answer, "Ctrl+Shift+Space"); // the stored text, not the one typed
    EXPECT_EQ(shell.journal.entries(), Entries{});
    EXPECT_FALSE(fs::exists(shortcut_path()));
}

// The combination is already registered, so no second registration happens (the in-memory register
// would refuse a duplicate). Only the stored text and the file change.
TEST_F(Shortcuts, TheSameCombinationWrittenAnotherWayStaysRegistered) {
    hold("Ctrl+Shift+Space", true);
    auto answer = core::set_shortcut(*app, "Shift+Ctrl+Space");
    EXPECT_EQ(answer, "Shift+Ctrl+Space");
    EXPECT_EQ(registered(), std::vector{parsed("Ctrl+Shift+Space")});
    EXPECT_EQ(record().shortcut, "Shift+Ctrl+Space");
    EXPECT_EQ(read_file(shortcut_path()), "Shift+Ctrl+Space");
}

// One case each for a taken combination, a missing modifier and a grammar error. None of them may
// touch the record, the registration or the saved file.
TEST_F(Shortcuts, AFailedChangeKeepsTheOldShortcut) {
    write_file(shortcut_path(), "Ctrl+Shift+Space");
    hold("Ctrl+Shift+Space", true);
    shell.taken = {parsed("Ctrl+Alt+N")};
    for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
             {"Ctrl+Alt+N", "Ctrl+Alt+N is used by another app."},
             {"Shift+N", use_a_modifier},
             {"Ctrl+Nope", "Ctrl+Nope is not a shortcut."}}) {
        EXPECT_EQ(core::set_shortcut(*app, text).error(), error);
    }
    EXPECT_EQ(record().shortcut, "Ctrl+Shift+Space");
    EXPECT_TRUE(record().ok);
    EXPECT_EQ(registered(), std::vector{parsed("Ctrl+Shift+Space")});
    EXPECT_EQ(read_file(shortcut_path()), "Ctrl+Shift+Space");
}

// The record is not ok, so even the identical text is registered again. Nothing is unregistered,
// because nothing was held.
TEST_F(Shortcuts, AnUnregisteredTextIsRegisteredAnewWhenEnteredAgain) {
    hold("Ctrl+Shift+Space", false); // taken at start
    EXPECT_EQ(core::set_shortcut(*app, "Ctrl+Shift+Space"), "Ctrl+Shift+Space");
    EXPECT_EQ(shell.journal.entries(), Entries{registering("Ctrl+Shift+Space")}); // nothing to drop
    EXPECT_TRUE(record().ok);
    EXPECT_EQ(read_file(shortcut_path()), "Ctrl+Shift+Space");
}

// Makes the unregister of the old combination fail. The change must still succeed.
TEST_F(Shortcuts, FailingToDropTheOldOneIsIgnored) {
    hold("Ctrl+Shift+Space", true);
    shell.failing = {unregistering("Ctrl+Shift+Space")};
    EXPECT_EQ(core::set_shortcut(*app, "Ctrl+Alt+N"), "Ctrl+Alt+N");
    EXPECT_EQ(record().shortcut, "Ctrl+Alt+N");
}

// A directory at the file's path makes the write fail. The error reports a partial success: the
// shortcut is registered and recorded, only saving it failed.
TEST_F(Shortcuts, AnUnwritableFileStillSetsTheShortcut) {
    hold("Ctrl+Shift+Space", true);
    fs::create_directories(shortcut_path()); // a folder where the file should be
    EXPECT_EQ(core::set_shortcut(*app, "Ctrl+Alt+N").error(),
              "Set, but not remembered: Is a directory (os error 21)");
    EXPECT_EQ(record().shortcut, "Ctrl+Alt+N");
    EXPECT_TRUE(record().ok);
    EXPECT_EQ(registered(), std::vector{parsed("Ctrl+Alt+N")});
}

// Without a roaming folder, set answers success with no error and creates nothing.
TEST_F(Shortcuts, WithoutARoamingFolderNothingIsWritten) {
    shell.roaming = fail("no roaming folder");
    hold("Ctrl+Shift+Space", true);
    EXPECT_EQ(core::set_shortcut(*app, "Ctrl+Alt+N"), "Ctrl+Alt+N");
    EXPECT_FALSE(fs::exists(roaming()));
}

// A poisoned record refuses before any registration: the journal stays empty and no file appears.
TEST_F(Shortcuts, APoisonedLockRefusesAndChangesNothing) {
    hold("Ctrl+Shift+Space", true);
    poison(core::hotkey_record(*app));
    EXPECT_EQ(core::set_shortcut(*app, "Ctrl+Alt+N").error(), core::poisoned_lock_text);
    EXPECT_EQ(core::hotkey_record(*app).lock().error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(shell.journal.entries(), Entries{});
    EXPECT_FALSE(fs::exists(shortcut_path()));
}

// An exception that is only in flight while the lock is taken does not break it. Only one thrown
// while the lock is held does, as poison shows.
TEST(HotkeyLock, OnlyAFailureInsideMarksItBroken) {
    core::Hotkey hotkey("Ctrl+Shift+Space", true);
    { auto held = hotkey.lock(); }
    try {
        throw std::runtime_error("failure outside, while not held");
    } catch (const std::runtime_error&) {
        // Taken while another exception is in flight: still released cleanly.
        auto held = hotkey.lock();
        ASSERT_TRUE(held);
    }
    EXPECT_TRUE(hotkey.lock());
    poison(hotkey);
    EXPECT_FALSE(hotkey.lock());
    EXPECT_FALSE(hotkey.lock()); // and it stays so
}

// Set-up reads the saved text; anything unusable gives way to the default.
class SavedShortcut : public Shortcuts {
protected:
    // Runs the app's set-up and returns the record that set-up left.
    core::HotkeyState after_set_up() {
        EXPECT_TRUE(core::set_up_app(*app));
        return record();
    }
};

// Leading spaces and the trailing "\r\n" are both trimmed.
TEST_F(SavedShortcut, IsTrimmedAndRegistered) {
    write_file(shortcut_path(), "  Ctrl+Alt+N\r\n");
    restart();
    auto state = after_set_up();
    EXPECT_EQ(state.shortcut, "Ctrl+Alt+N");
    EXPECT_TRUE(state.ok);
    // Filters by prefix, because set-up journals other operations as well.
    EXPECT_EQ(shell.journal.starting_with("register"), Entries{registering("Ctrl+Alt+N")});
}

TEST_F(SavedShortcut, UnusableFilesGiveTheDefault) {
    // Empty, whitespace-only and non-UTF-8 content each fall back to the default, as do a missing
    // file and a missing roaming folder.
    for (const std::string content : {"", "  \n\t ", "Ctrl+Alt+\xff"}) {
        write_file(shortcut_path(), content);
        restart();
        EXPECT_EQ(after_set_up().shortcut, "Ctrl+Shift+Space") << content;
    }
    fs::remove(shortcut_path());
    restart();
    EXPECT_EQ(after_set_up().shortcut, "Ctrl+Shift+Space");
    EXPECT_FALSE(fs::exists(shortcut_path())); // reading creates nothing

    shell.roaming = fail("no roaming folder");
    restart();
    EXPECT_EQ(after_set_up().shortcut, "Ctrl+Shift+Space");
}

// What a file in the shortcut's place can do to a start: wait for a writer, or never end.
TEST_F(SavedShortcut, OddFilesGiveTheDefaultPromptly) {
    // The target of the last case: a link to a regular file is followed, and its text is used.
    write_file(temp.root() / "kept elsewhere", "Ctrl+Alt+K");
    // A FIFO (reading would wait for a writer), a link to /dev/zero (endless content), a file
    // padded with 5000 spaces (refused rather than trimmed), and a link to a usable file.
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases = {
        {"Ctrl+Shift+Space", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"Ctrl+Shift+Space", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
        {"Ctrl+Shift+Space",
         [](const fs::path& at) { write_file(at, "Ctrl+Alt+N" + std::string(5000, ' ')); }},
        {"Ctrl+Alt+K",
         [&](const fs::path& at) { fs::create_symlink(temp.root() / "kept elsewhere", at); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [expected, plant] = cases[i];
        // Clears whatever the previous case planted and recreates the parent, so each plant starts
        // with the path absent.
        fs::remove_all(shortcut_path());
        fs::create_directories(shortcut_path().parent_path());
        plant(shortcut_path());
        restart();
        // Set-up runs in a child killed after 20 seconds. A hang or an endless read gives no code,
        // and a wrong shortcut gives 1; either one fails the comparison with 0.
        EXPECT_EQ(
            exit_code_within(
                [&, expected = expected] { ::_exit(after_set_up().shortcut == expected ? 0 : 1); },
                std::chrono::seconds(20)),
            0)
            << "case " << i;
    }
}

TEST_F(SavedShortcut, ThatFailsStaysWithoutTryingTheDefault) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ctrl+Alt+N", "Ctrl+Alt+N"},               // taken by another program
        {"Ctrl+Nope", "Ctrl+Nope"},                 // no shortcut
        {"\xEF\xBB\xBF" "Ctrl+Alt+N", "\uFEFFCtrl+Alt+N"}, // a byte-order mark is no white space
    };
    // The taken set lives in the shell, so it survives each restart.
    shell.taken = {parsed("Ctrl+Alt+N")};
    for (const auto& [content, held] : cases) {
        write_file(shortcut_path(), content);
        restart();
        // Cleared after restart so has() looks only at set-up's own entries.
        shell.journal.clear();
        auto state = after_set_up();
        EXPECT_EQ(state.shortcut, held);
        EXPECT_FALSE(state.ok);
        EXPECT_TRUE(registered().empty());
        // Proves that set-up never fell back to registering the default.
        EXPECT_FALSE(shell.journal.has(registering("Ctrl+Shift+Space")));
    }
}

// The default itself is taken: the record keeps its text but marks it as not registered.
TEST_F(SavedShortcut, ATakenDefaultLeavesTheRecordUnregistered) {
    shell.taken = {parsed("Ctrl+Shift+Space")};
    restart();
    auto state = after_set_up();
    EXPECT_EQ(state.shortcut, "Ctrl+Shift+Space");
    EXPECT_FALSE(state.ok);
}

} // namespace
} // namespace palvex::test
