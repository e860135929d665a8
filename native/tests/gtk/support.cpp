/*
 * Implements the shared test helpers: a temporary folder and an environment variable that are
 * restored along with their objects, small file reads and writes, bounded pumping of the default
 * GLib main context, and a private X server with background programs on it. start_display must run
 * before anything that uses GDK, because it sets DISPLAY and initialises GTK. Its result is cached
 * in a function-local static, so later calls neither fork again nor retry. Xvfb and Background
 * children are stopped with SIGTERM and reaped with waitpid: Xvfb at process exit, a Background
 * when its object goes.
 */
#include "support.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace fs = std::filesystem;

namespace palvex::test {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "palvex-gtk-test-XXXXXX").string();
    // mkdtemp fills in the six X characters in place, which is why the pattern is a writable
    // string that is then kept as the path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner permissions are added back on the folder itself so that a test that made it read-only
    // does not block the removal. Errors are ignored so that the destructor never throws.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before setenv, since the pointer getenv returns may change once the
    // environment does.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    // A variable that was unset before is unset again, not set to an empty string.
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // done is checked before the deadline, so a condition that already holds answers true even
    // with a zero limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The iteration does not block. When no source was ready, a short sleep keeps the loop
        // from spinning while other processes produce events.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool drain_display() {
    XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
    return pump_until([] { return !g_main_context_pending(nullptr); });
}

namespace {

// In a forked child before exec: the helpers' chatter stays out of the test's output.
void silence_stdio() {
    // One descriptor opened read-write serves as stdin, stdout and stderr.
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
}

int spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // execvp takes char* but does not change the strings; the list ends with the null pointer exec
    // requires.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        silence_stdio();
        execvp(args[0], args.data());
        // _exit, not exit, so the child runs none of the parent's atexit handlers, such as
        // stop_xvfb. 127 is the shell's code for a command that could not run.
        _exit(127);
    }
    return pid;
}

int xvfb_pid = -1;

void stop_xvfb() {
    if (xvfb_pid > 0) {
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, nullptr, 0);
        // Reset so that a second call does nothing.
        xvfb_pid = -1;
    }
}

} // namespace

bool start_display() {
    static std::optional<bool> started;
    if (started) return *started;
    // Set to false before any step can fail, so a failed start is remembered and not retried.
    started = false;
    if (access("/usr/bin/Xvfb", X_OK) != 0) return false;

    // -displayfd: Xvfb picks a free display number itself and writes it to the pipe once it
    // accepts connections, so there is neither a guess nor a race on the number.
    int pipe_fds[2];
    // O_CLOEXEC closes both ends in the Xvfb child at exec, so Xvfb keeps only the duplicate made
    // below.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        silence_stdio();
        int fd = dup(pipe_fds[1]); // without close-on-exec
        std::string fd_text = std::to_string(fd);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-nolisten", "tcp", "-screen", "0",
              "1024x768x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its write end so that, if Xvfb dies without writing, read sees end of file
    // instead of waiting forever.
    close(pipe_fds[1]);
    xvfb_pid = pid;
    // Registered right after the fork, so Xvfb is stopped at exit even if the rest of the start
    // fails.
    std::atexit(stop_xvfb);
    std::string number;
    char c;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_fds[0]);
    // An empty number means Xvfb closed the pipe without writing. A written "99\n" would give
    // DISPLAY ":99".
    if (number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // GTK is opened only after DISPLAY names the new server, because it connects to that display.
    if (!gtk_init_check(nullptr, nullptr)) return false;
    started = true;
    return true;
}

// pid_ is -1 only when fork failed, and the destructor then signals nothing.
Background::Background(std::vector<std::string> argv) : pid_(spawn(argv)) {}

Background::~Background() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

fs::path self_path() { return fs::read_symlink("/proc/self/exe"); }

} // namespace palvex::test
