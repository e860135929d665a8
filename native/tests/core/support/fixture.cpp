#include "support/fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace palvex::test {

namespace {
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
}

TempFolder::TempFolder() {
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    std::string pattern = (fs::temp_directory_path() / "palvex-core-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(tmp());
    ::setenv("TMPDIR", tmp().c_str(), 1);
}

TempFolder::~TempFolder() {
    if (old_tmpdir_) {
        ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    std::error_code ignored;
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

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

ShellTest::ShellTest() {
    shell.documents = documents();
    shell.roaming = roaming();
    shell.trash_folder = trash();
    fs::create_directories(trash());
    restart();
}

void ShellTest::restart(shell::AppContext context) {
    app.reset();
    app = std::make_unique<MemoryApp>(shell, std::move(context));
}

} // namespace palvex::test
