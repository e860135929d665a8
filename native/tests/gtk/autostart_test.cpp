#include <gtest/gtest.h>

#include <gio/gio.h>

#include <sched.h>
#include <sys/mount.h>

#include <functional>
#include <thread>

#include "shell/gtk/services/services.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace palvex::shell::gtk;
using palvex::test::pump_until;
using palvex::test::read_file;
using palvex::test::TempDir;
using palvex::test::write_file;

namespace {

struct Folders {
    TempDir root;
    fs::path machine = root / "etc-xdg-autostart";
    fs::path user = root / "config" / "autostart";
    Folders() { fs::create_directories(machine); }

    std::unique_ptr<palvex::shell::Autostart> service(const fs::path& program = "/opt/palvex/palvex") const {
        return make_xdg_autostart("Palvex", program, {"--hidden"}, {machine, user});
    }
};

// Runs `body` on a thread of its own, in a mount namespace of its own where `folder` is a
// read-only mount: the tests run as root, whom permission bits do not stop. The namespace and
// its mounts go with the thread. False, with `body` not run, where no namespace can be made.
bool with_read_only_folder(const fs::path& folder, const std::function<void()>& body) {
    bool made = false;
    std::thread([&] {
        // Private first, or the new mount would show in every namespace that shares "/".
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return;
        made = true;
        body();
    }).join();
    return made;
}

constexpr const char* plain_entry = "[Desktop Entry]\nType=Application\nName=Palvex\n"
                                    "Exec=\"/opt/palvex/palvex\" \"--hidden\"\n";

TEST(Autostart, EntryGoesToTheMachineFolderWhenWritable) {
    Folders f;
    auto autostart = f.service();
    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(read_file(f.machine / "Palvex.desktop"), plain_entry);
    EXPECT_EQ(fs::status(f.machine / "Palvex.desktop").permissions() & fs::perms::all,
              fs::perms(0644)) << "every user's session must read a machine-wide entry";
    EXPECT_FALSE(fs::exists(f.user / "Palvex.desktop"));
    EXPECT_EQ(autostart->is_enabled(), true);

    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(fs::exists(f.machine / "Palvex.desktop"));
    EXPECT_EQ(autostart->is_enabled(), false);
    EXPECT_TRUE(autostart->disable()) << "disabling without an entry succeeds";
}

TEST(Autostart, FallsBackToTheUsersFolderAndCreatesIt) {
    Folders f;
    fs::remove(f.machine);
    write_file(f.machine, "a file where the folder should be");
    auto autostart = f.service();
    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(read_file(f.user / "Palvex.desktop"), plain_entry);
    EXPECT_EQ(autostart->is_enabled(), true);
    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(fs::exists(f.user / "Palvex.desktop"));
}

TEST(Autostart, EnableFailsWithTheReasonWhenNoFolderIsWritable) {
    Folders f;
    fs::remove(f.machine);
    fs::create_directories(f.user.parent_path().parent_path());
    write_file(f.machine, "");
    write_file(f.user.parent_path(), ""); // the user's config folder is a file
    auto enabled = f.service()->enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().rfind("Cannot create " + f.user.string() + ": ", 0), 0u) << enabled.error();
    EXPECT_NE(enabled.error().find("(os error 20)"), std::string::npos) << enabled.error();
}

// Linux answers a read-only mount before it looks the name up: unlink says EROFS also for a
// name that is not there.
TEST(Autostart, AReadOnlyMachineFolderStopsOnlyTheRemovalOfARealEntry) {
    Folders f;
    const bool made = with_read_only_folder(f.machine, [&] {
        auto autostart = f.service();
        ASSERT_TRUE(autostart->enable());
        EXPECT_TRUE(fs::exists(f.user / "Palvex.desktop"));
        EXPECT_EQ(autostart->is_enabled(), true);
        auto disabled = autostart->disable();
        EXPECT_TRUE(disabled) << disabled.error();
        EXPECT_FALSE(fs::exists(f.user / "Palvex.desktop"));
        EXPECT_EQ(autostart->is_enabled(), false);
        disabled = autostart->disable();
        EXPECT_TRUE(disabled) << "disabling without an entry succeeds: " << disabled.error();
    });
    if (!made) GTEST_SKIP() << "no mount namespace of our own here";

    write_file(f.machine / "Palvex.desktop", plain_entry);
    with_read_only_folder(f.machine, [&] {
        auto disabled = f.service()->disable();
        ASSERT_FALSE(disabled);
        EXPECT_EQ(disabled.error(), "Cannot remove " + (f.machine / "Palvex.desktop").string() +
                                        ": Read-only file system (os error 30)");
        EXPECT_TRUE(fs::exists(f.machine / "Palvex.desktop"));
    });
}

TEST(Autostart, TheUsersCopyDecidesAndEnableClearsADisabledOne) {
    Folders f;
    auto autostart = f.service();
    struct Case {
        const char* user_entry; // nullptr: none
        const char* machine_entry;
        bool enabled;
    } cases[] = {
        {nullptr, nullptr, false},
        {nullptr, "[Desktop Entry]\nExec=x\n", true},
        {nullptr, "[Desktop Entry]\nExec=x\nHidden=true\n", false},
        {nullptr, "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
        {nullptr, "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\nHidden=false\n", true},
        {nullptr, "not a key file at all\n", false},
        {"[Desktop Entry]\nExec=x\nHidden=true\n", "[Desktop Entry]\nExec=x\n", false},
        {"[Desktop Entry]\nExec=x\n", "[Desktop Entry]\nExec=x\nHidden=true\n", true},
    };
    for (const auto& c : cases) {
        fs::remove(f.user / "Palvex.desktop");
        fs::remove(f.machine / "Palvex.desktop");
        if (c.user_entry) write_file(f.user / "Palvex.desktop", c.user_entry);
        if (c.machine_entry) write_file(f.machine / "Palvex.desktop", c.machine_entry);
        EXPECT_EQ(autostart->is_enabled(), c.enabled)
            << "user: " << (c.user_entry ? c.user_entry : "-") << " machine: " << (c.machine_entry ? c.machine_entry : "-");
    }

    // A desktop's own "off" switch leaves a hidden copy in the user's folder, which would
    // outrank the machine-wide entry that enable writes.
    fs::remove(f.machine / "Palvex.desktop");
    write_file(f.user / "Palvex.desktop", "[Desktop Entry]\nExec=x\nHidden=true\n");
    ASSERT_TRUE(autostart->enable());
    EXPECT_FALSE(fs::exists(f.user / "Palvex.desktop"));
    EXPECT_EQ(autostart->is_enabled(), true);

    write_file(f.user / "Palvex.desktop", "[Desktop Entry]\nExec=x\n");
    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(fs::exists(f.user / "Palvex.desktop"));
    EXPECT_FALSE(fs::exists(f.machine / "Palvex.desktop"));
}

// The session starts the entry as GIO reads it: the program must be run with exactly its own
// path and "--hidden", whatever characters the path holds.
TEST(Autostart, ExecQuotingSurvivesTheDesktopsOwnParser) {
    const char* names[] = {"with space", "with \"quote\"", "100% sure", "dollar $HOME", "back`tick`",
                           "back\\slash", "tab\there", "line\nend", "%u field code"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Folders f;
        fs::path program = f.root / name / "palvex run";
        fs::path log = f.root / "argv.txt";
        write_file(program, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGV_LOG.tmp\"\n"
                            "mv \"$ARGV_LOG.tmp\" \"$ARGV_LOG\"\n");
        fs::permissions(program, fs::perms::owner_all);
        palvex::test::ScopedEnv log_env("ARGV_LOG", log.string());

        ASSERT_TRUE(f.service(program)->enable());
        // The key file's escapes, then the Exec rules (quoting, field codes), as GIO reads them.
        // (GIO's loader also looks for the program before it undoes "%%", so a session built
        // on GIO skips an entry whose program path holds a "%"; the line itself is right.)
        GKeyFile* entry = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_file(entry, (f.machine / "Palvex.desktop").c_str(), G_KEY_FILE_NONE, nullptr));
        char* exec = g_key_file_get_string(entry, "Desktop Entry", "Exec", nullptr);
        ASSERT_NE(exec, nullptr);
        GError* error = nullptr;
        GAppInfo* info = g_app_info_create_from_commandline(exec, "x", G_APP_INFO_CREATE_NONE, &error);
        ASSERT_NE(info, nullptr) << exec;
        EXPECT_TRUE(g_app_info_launch(info, nullptr, nullptr, &error)) << (error ? error->message : "");
        if (error) g_error_free(error);
        g_object_unref(info);
        g_free(exec);
        g_key_file_unref(entry);
        ASSERT_TRUE(pump_until([&] { return fs::exists(log); }));
        EXPECT_EQ(read_file(log), program.string() + "\n--hidden\n");
    }
}

// /proc/self/exe of a program whose file was replaced while it ran.
TEST(Autostart, TheProgramFileIsTheOneNowAtItsPath) {
    TempDir dir;
    const fs::path program = dir / "palvex";
    const fs::path deleted = dir / "palvex (deleted)";
    EXPECT_EQ(program_file_from_link(program), program);
    EXPECT_EQ(program_file_from_link(deleted), deleted) << "nothing at the path: nothing to name";
    write_file(program, "the new program");
    EXPECT_EQ(program_file_from_link(deleted), program);
    write_file(deleted, "a program really named so");
    EXPECT_EQ(program_file_from_link(deleted), deleted);

    auto running = running_program_file();
    ASSERT_TRUE(running) << running.error();
    EXPECT_TRUE(fs::equivalent(*running, "/proc/self/exe"));
}

} // namespace
