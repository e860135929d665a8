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
#include <unistd.h>

#include "shell/gtk/services/services.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* test_identifier = "com.kelvane.palvex.test";

// `--instance second <cwd> <args...>`: a later start; exits 0 once it has handed over.
// `--instance race`: one of several starts at once; the one that becomes the running instance
// prints "primary", counts hand-overs until its standard input closes, prints the count.
int instance_child(const std::vector<std::string>& role) {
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
