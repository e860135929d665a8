#include <gtest/gtest.h>

#include <gio/gio.h>

#include "shell/gtk/services/services.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace palvex::shell::gtk;
using palvex::test::pump_until;
using palvex::test::read_file;
using palvex::test::TempDir;

namespace {

// main.cpp makes a script the default handler for folders and web addresses; it writes what
// it was given to $PALVEX_TEST_OPENED.
class OpenerTest : public testing::Test {
protected:
    std::string handed_over() {
        if (!pump_until([&] { return fs::exists(log); })) return "(nothing)";
        std::string line = read_file(log);
        fs::remove(log);
        return line.substr(0, line.size() - 1);
    }

    TempDir dir;
    fs::path log = std::getenv("PALVEX_TEST_OPENED");
};

TEST_F(OpenerTest, AFolderGoesToTheFolderHandler) {
    fs::path folder = dir / "my notes #1";
    fs::create_directories(folder);
    auto opened = make_gio_opener()->open_path(folder.string());
    ASSERT_TRUE(opened) << opened.error();
    // GIO gives a handler that takes URIs a local folder as its path; either form names it.
    std::string given = handed_over();
    GFile* file = g_file_new_for_commandline_arg(given.c_str());
    char* path = g_file_get_path(file);
    EXPECT_EQ(path ? std::string(path) : "", folder.string()) << given;
    g_free(path);
    g_object_unref(file);
}

// A folder name need not be UTF-8; the handler must still get that very folder.
TEST_F(OpenerTest, AFolderWhosePathIsNotUtf8) {
    fs::path folder = dir / "Docs\xff" / "Palvex";
    fs::create_directories(folder);
    auto opened = make_gio_opener()->open_path(folder.native());
    ASSERT_TRUE(opened) << opened.error();
    std::string given = handed_over();
    GFile* file = g_file_new_for_commandline_arg(given.c_str());
    char* path = g_file_get_path(file);
    EXPECT_EQ(path ? std::string(path) : "", folder.native()) << given;
    g_free(path);
    g_object_unref(file);
}

TEST_F(OpenerTest, AWebAddressGoesToTheBrowserUnchanged) {
    auto opened = make_gio_opener()->open_url("https://example.com/a?b=c&d=e#f");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(handed_over(), "https://example.com/a?b=c&d=e#f");
}

TEST_F(OpenerTest, NoHandlerIsAnErrorWithItsNumber) {
    auto opened = make_gio_opener()->open_url("palvex-nowhere:thing");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Operation not supported (os error 95)");
}

} // namespace
