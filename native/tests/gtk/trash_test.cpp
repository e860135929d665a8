#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "shell/gtk/services/services.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace palvex::shell::gtk;
using palvex::test::read_file;
using palvex::test::TempDir;
using palvex::test::write_file;

namespace {

// main.cpp points HOME and XDG_DATA_HOME into the sandbox, so this is the user's trash there.
fs::path trash_folder() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash"; }

TEST(Trash, MovesTheFileWithItsInfo) {
    TempDir dir;
    fs::path note = dir / "a note.md";
    write_file(note, "text");
    auto trash = make_gio_trash();
    ASSERT_TRUE(trash->move_to_trash(note));
    EXPECT_FALSE(fs::exists(note));

    // The trashed copy and an info file that names where it came from.
    bool found = false;
    for (const auto& entry : fs::directory_iterator(trash_folder() / "info")) {
        std::string info = read_file(entry.path());
        if (info.find("Path=" + dir.path().string() + "/a%20note.md\n") == std::string::npos) continue;
        found = true;
        fs::path stem = entry.path().filename().replace_extension();
        EXPECT_EQ(read_file(trash_folder() / "files" / stem), "text");
    }
    EXPECT_TRUE(found);
}

TEST(Trash, AMissingFileSaysTheMoveFailedAndWhy) {
    TempDir dir;
    auto moved = make_gio_trash()->move_to_trash(dir / "gone.md");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().rfind("Moving to the trash failed: ", 0), 0u) << moved.error();
    // The system's number for it, not GIO's own code for "not found" (1).
    EXPECT_TRUE(moved.error().ends_with(": No such file or directory (os error 2)")) << moved.error();
}

// Notes of one name from worker threads at once: each gets its own place in the trash.
TEST(Trash, ConcurrentMovesOfEquallyNamedFiles) {
    TempDir dir;
    constexpr int count = 8;
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(dir / std::to_string(i) / "same.md");
        write_file(files.back(), std::to_string(i));
    }
    auto trash = make_gio_trash();
    std::vector<std::thread> threads;
    std::vector<int> ok(count, 0);
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] { ok[i] = trash->move_to_trash(files[i]).has_value(); });
    for (auto& t : threads) t.join();

    std::set<std::string> contents;
    for (const auto& entry : fs::directory_iterator(trash_folder() / "files"))
        if (entry.path().filename().string().starts_with("same")) contents.insert(read_file(entry.path()));
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(ok[i]) << i;
        EXPECT_TRUE(contents.contains(std::to_string(i))) << i;
    }
}

} // namespace
