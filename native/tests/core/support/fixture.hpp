#pragma once
// A fresh folder per test, with TMPDIR and XDG_STATE_HOME pointed into it, and an in-memory
// shell whose Documents, roaming data and trash folders live there.
#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/panic.hpp"
#include "support/memory_shell.hpp"

namespace palvex::test {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& root() const { return root_; }
    fs::path tmp() const { return root_ / "tmp"; }     // what TMPDIR names
    fs::path state() const { return root_ / "state"; } // what XDG_STATE_HOME names
    fs::path crash_log() const { return state() / "com.kelvane.palvex" / "palvex-error.log"; }

  private:
    fs::path root_;
    std::optional<std::string> old_tmpdir_;
    std::optional<std::string> old_state_home_;
};

// Puts the panic hook, the terminate handler and the fatal-signal handlers back as they were,
// for tests that install the program's crash handlers inside the test process.
class SavedCrashHandlers {
public:
    SavedCrashHandlers();
    ~SavedCrashHandlers();

private:
    PanicHook hook_;
    std::terminate_handler terminate_;
    struct sigaction actions_[5];
};

std::string read_file(const fs::path& path);

// Runs `body` in a child process and answers its exit code (0 when `body` returns), or nothing
// when it has not ended within `bound`; it is killed then. For what could hang or run away.
std::optional<int> exit_code_within(const std::function<void()>& body, std::chrono::seconds bound);
void write_file(const fs::path& path, std::string_view content);

// An in-memory application in a fresh folder, not yet set up.
class ShellTest : public ::testing::Test {
protected:
    ShellTest();

    fs::path documents() const { return temp.root() / "home" / "Documents"; }
    fs::path notes() const { return documents() / "Palvex"; }
    fs::path roaming() const { return temp.root() / "home" / ".config"; }
    fs::path shortcut_path() const { return roaming() / "com.kelvane.palvex" / "shortcut.txt"; }
    fs::path trash() const { return temp.root() / "trash"; }

    // A new application on the same shell, as a fresh start would get.
    void restart(shell::AppContext context = test_context());

    TempFolder temp;
    MemoryShell shell;
    std::unique_ptr<MemoryApp> app;
};

} // namespace palvex::test
