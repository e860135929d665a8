// The tests run in a sandbox: HOME and the XDG folders point into a fresh temporary folder
// before GLib reads (and caches) them, so no test touches the machine's own trash, autostart
// or configuration. The program also serves as the child process of the single-instance tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <glib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "shell/gtk/services/single_instance_detail.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* test_identifier = "com.kelvane.palvex.test";

// The running instance with every file descriptor in use while a later start waits in its
// queue: prints how often its main loop woke in half a second, then frees the descriptors and
// prints how many hand-overs arrived.
int crowded_instance() {
    using namespace palvex::shell::gtk;
    auto paths = instance_paths(test_identifier);
    if (!paths) return 4;
    auto claimed = claim_single_instance_at(*paths, {"crowded"}, "/", HandOverLimits{});
    if (!claimed || !*claimed) return 4;
    int received = 0;
    (*claimed)->listen([&](std::vector<std::string>, std::string) { ++received; });

    int later_start = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    if (later_start < 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0) return 5;
    std::vector<int> fillers;
    for (int fd; (fd = dup(2)) >= 0;) fillers.push_back(fd);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    paths->socket.native().copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(later_start, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 6;
    // A whole hand-over: one argument "x", working folder "". It waits with the connection.
    const unsigned char message[] = {13, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 0};
    if (send(later_start, message, sizeof message, MSG_NOSIGNAL) != sizeof message) return 7;

    auto raise_after = [](guint ms, bool& flag) {
        g_timeout_add(
            ms,
            [](gpointer f) {
                *static_cast<bool*>(f) = true;
                return G_SOURCE_REMOVE;
            },
            &flag);
    };
    bool over = false;
    raise_after(500, over);
    int wakes = 0;
    for (; !over; ++wakes) g_main_context_iteration(nullptr, TRUE);
    std::cout << wakes << std::endl;

    for (int fd : fillers) close(fd);
    bool given_up = false;
    raise_after(30000, given_up);
    while (received == 0 && !given_up) g_main_context_iteration(nullptr, TRUE);
    std::cout << received << std::endl;
    return 10;
}

// `--instance second <cwd> <args...>`: a later start; exits 0 once it has handed over.
// `--instance race`: one of several starts at once; the one that becomes the running instance
// prints "primary", counts hand-overs until its standard input closes, prints the count.
// `--instance crowded`: see above.
int instance_child(const std::vector<std::string>& role) {
    if (role.size() == 1 && role[0] == "crowded") return crowded_instance();
    using palvex::shell::gtk::claim_single_instance;
    if (role.size() >= 2 && role[0] == "second") {
        std::vector<std::string> args(role.begin() + 2, role.end());
        auto claimed = claim_single_instance(test_identifier, args, role[1]);
        if (!claimed) return 4;
        return *claimed ? 3 : 0;
    }
    if (role.size() == 1 && role[0] == "race") {
        auto claimed = claim_single_instance(test_identifier, {"race", std::to_string(getpid())}, "/");
        if (!claimed) return 4;
        if (!*claimed) return 0;
        std::cout << "primary" << std::endl;
        int received = 0;
        (*claimed)->listen([&](std::vector<std::string>, std::string) { ++received; });
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        g_unix_fd_add(0, GIOCondition(G_IO_IN | G_IO_HUP), [](gint, GIOCondition, gpointer l) {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        }, loop);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        std::cout << received << std::endl;
        return 10;
    }
    return 2;
}

fs::path sandbox;

void remove_sandbox() {
    std::error_code ignored;
    fs::remove_all(sandbox, ignored);
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--instance")
        return instance_child(std::vector<std::string>(argv + 2, argv + argc));

    std::string pattern = "/tmp/palvex-gtk-tests-XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    sandbox = pattern;
    std::atexit(remove_sandbox);
    for (const char* sub : {"home", "config", "data", "runtime", "tmp"}) fs::create_directories(sandbox / sub);
    fs::permissions(sandbox / "runtime", fs::perms::owner_all);
    setenv("HOME", (sandbox / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (sandbox / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (sandbox / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (sandbox / "runtime").c_str(), 1);
    setenv("TMPDIR", (sandbox / "tmp").c_str(), 1);
    // Nothing here may reach a real session's services.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("GIO_USE_VFS", "local", 1);

    // The default handler for folders and web addresses: a script that writes down what it
    // was given. GIO reads the handlers once, so they are in place before any test runs.
    fs::path handler = sandbox / "handler";
    fs::path opened = sandbox / "opened.txt";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << opened.string() << ".tmp'\nmv '"
                           << opened.string() << ".tmp' '" << opened.string() << "'\n";
    fs::permissions(handler, fs::perms::owner_all);
    fs::create_directories(sandbox / "data" / "applications");
    std::ofstream(sandbox / "data" / "applications" / "palvex-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;inode/directory;\n";
    std::ofstream(sandbox / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=palvex-test-handler.desktop\n"
           "x-scheme-handler/http=palvex-test-handler.desktop\ninode/directory=palvex-test-handler.desktop\n";
    setenv("PALVEX_TEST_OPENED", opened.c_str(), 1);

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
