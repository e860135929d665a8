/*
 * Tests the XDG known-folders service: documents() is read from user-dirs.dirs under
 * XDG_CONFIG_HOME with HOME as its base, while roaming_data() and local_data() follow
 * XDG_CONFIG_HOME and XDG_DATA_HOME or fall back under HOME. With HOME unset, the home comes from
 * the password database. Each test sets its environment through ScopedEnv.
 */
#include <gtest/gtest.h>

#include "shell/gtk/services/services.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace palvex::shell::gtk;
using palvex::test::ScopedEnv;
using palvex::test::TempDir;
using palvex::test::write_file;

namespace {

// Only a quoted value that is absolute, or that starts with $HOME followed by nothing or a slash,
// is taken. Anything else, such as ${HOME}, $HOMEX, relative, unquoted or unclosed values and
// other keys, yields HOME/Documents. When the key repeats, the last line wins.
TEST(KnownFolders, DocumentsFromUserDirs) {
    TempDir root;
    ScopedEnv home("HOME", (root / "home").string());
    ScopedEnv config("XDG_CONFIG_HOME", (root / "cfg").string());
    const fs::path h = root / "home";
    struct Case {
        const char* file; // nullptr: no user-dirs.dirs
        fs::path expected;
    } cases[] = {
        {nullptr, h / "Documents"},
        {"", h / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", h / "Dokumente"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n", h / "My Documents"},
        {"  XDG_DOCUMENTS_DIR = \"/srv/docs\"\n", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a \\\"b\\\" \\$c \\`d\\` \\\\e\"\n", h / "a \"b\" $c `d` \\e"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", h},                   // the user turned it off
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", h},
        {"XDG_DOCUMENTS_DIR=\"$(rm -rf ~)/x\"\n", h / "Documents"}, // never evaluated, not a form
        {"XDG_DOCUMENTS_DIR=\"${HOME}/x\"\n", h / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEX/x\"\n", h / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"relative/x\"\n", h / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unclosed\n", h / "Documents"},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", h / "Documents"},
        {"XDG_DOCUMENTS_DIRECTORY=\"$HOME/other\"\n", h / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/first\"\nXDG_DOCUMENTS_DIR=\"$HOME/second\"\n", h / "second"},
    };
    // One folders object serves every case, so documents() must read the file again on each call
    // rather than keep its first answer.
    auto folders = make_xdg_known_folders();
    for (const auto& c : cases) {
        // The file is removed before each case so the nullptr case sees no file at all; removing a
        // missing file does nothing.
        fs::remove(root / "cfg" / "user-dirs.dirs");
        if (c.file) write_file(root / "cfg" / "user-dirs.dirs", c.file);
        EXPECT_EQ(folders->documents(), c.expected) << (c.file ? c.file : "no file");
    }
}

TEST(KnownFolders, BaseFoldersFollowTheEnvironment) {
    // The object is made before HOME is set, so the base folders must come from the environment at
    // call time, not at construction.
    auto folders = make_xdg_known_folders();
    ScopedEnv home("HOME", "/home/ann");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        ScopedEnv data("XDG_DATA_HOME", "/data");
        EXPECT_EQ(folders->roaming_data(), fs::path("/cfg"));
        EXPECT_EQ(folders->local_data(), fs::path("/data"));
    }
    // Unset, empty and relative values count as unset, as the base-directory rules say.
    for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>(""),
                                             std::optional<std::string>("relative")}) {
        ScopedEnv config("XDG_CONFIG_HOME", value);
        ScopedEnv data("XDG_DATA_HOME", value);
        EXPECT_EQ(folders->roaming_data(), fs::path("/home/ann/.config"));
        EXPECT_EQ(folders->local_data(), fs::path("/home/ann/.local/share"));
    }
}

// The expected result is an absolute path ending in .config. That home comes from the user's
// password entry, since neither HOME nor XDG_CONFIG_HOME is set.
TEST(KnownFolders, WithoutHomeThePasswordDatabaseAnswers) {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    auto folders = make_xdg_known_folders();
    auto roaming = folders->roaming_data();
    ASSERT_TRUE(roaming) << roaming.error();
    EXPECT_EQ(roaming->filename(), ".config");
    EXPECT_TRUE(roaming->is_absolute());
}

} // namespace
