/*
 * Gives each test a private folder and an environment aimed into it. TempFolder makes a unique
 * folder, points TMPDIR and XDG_STATE_HOME there, and restores both before deleting the folder.
 * SavedCrashHandlers snapshots the panic hook, the terminate handler and the fatal-signal actions,
 * then puts them back. exit_code_within runs code in a forked child with a time bound. ShellTest
 * declares temp, shell and app in that order, so the app is destroyed first and the folder removed
 * last.
 */
#include "support/fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace palvex::test {

namespace {
// The signals whose actions are saved. Their count must match the five-element actions_ array.
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Answers the previous value, or nothing when the variable was unset, so restoring can unset it
// rather than set it empty.
std::optional<std::string> set_variable(const char* name, const fs::path& value) {
    std::optional<std::string> old;
    if (const char* current = std::getenv(name)) old = current;
    ::setenv(name, value.c_str(), 1);
    return old;
}

void restore_variable(const char* name, const std::optional<std::string>& old) {
    if (old) {
        ::setenv(name, old->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}
} // namespace

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "palvex-core-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why it is given the string's own writable
    // buffer.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(tmp());
    old_tmpdir_ = set_variable("TMPDIR", tmp());
    old_state_home_ = set_variable("XDG_STATE_HOME", state());
}

TempFolder::~TempFolder() {
    restore_variable("TMPDIR", old_tmpdir_);
    restore_variable("XDG_STATE_HOME", old_state_home_);
    std::error_code ignored;
    // Restores owner permissions before removal, in case a test took them away. Errors are ignored
    // so the destructor never throws.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

SavedCrashHandlers::SavedCrashHandlers()
    : hook_(panic_hook()), terminate_(std::get_terminate()) {
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i)
        ::sigaction(fatal_signals[i], nullptr, &actions_[i]);
}

SavedCrashHandlers::~SavedCrashHandlers() {
    set_panic_hook(hook_);
    std::set_terminate(terminate_);
    for (std::size_t i = 0; i < std::size(fatal_signals); ++i)
        ::sigaction(fatal_signals[i], &actions_[i], nullptr);
}

std::optional<int> exit_code_within(const std::function<void()>& body, std::chrono::seconds bound) {
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // The child leaves with _exit, so gtest and atexit teardown never run twice.
        body();
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    // Polls every 10 ms until the child ends or the deadline passes. A child ended by a signal
    // gives -1.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& path) {
    // Binary mode keeps "\r\n" and other bytes as they are. A file that cannot be opened yields an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    // Truncates any earlier content. The parent folders were created just before, so the open does
    // not fail on a missing directory.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

ShellTest::ShellTest() {
    shell.documents = documents();
    // The shell's folders are set before the first app is built, and the trash folder is created
    // because MemoryTrash renames files into it.
    shell.roaming = roaming();
    shell.trash_folder = trash();
    fs::create_directories(trash());
    restart();
}

void ShellTest::restart(shell::AppContext context) {
    // Destroys the old app first, joining its tasks, before a new app is built on the same shell.
    app.reset();
    app = std::make_unique<MemoryApp>(shell, std::move(context));
}

} // namespace palvex::test
