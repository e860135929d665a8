// A process killed while it writes a new note must never leave that note empty or cut: the
// note list would show it, and the words it should hold exist nowhere else. Nor may it leave a
// hidden copy of the text: nothing would ever remove it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "notes/file_io.hpp"
#include "notes/names.hpp"
#include "notes/store.hpp"

namespace palvex::notes {
namespace {

namespace fs = std::filesystem;

std::string content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder on a memory file system where there is one: there a write is most of the work,
// so a kill at a random moment mostly lands inside one.
fs::path fresh_folder() {
    const fs::path parent =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (parent / "palvex-kill-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// Loops over `write_one` in a child process until it is killed.
template <class Write> pid_t start_writer(Write write_one) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        (void)!::write(ready[1], "r", 1);
        for (int i = 0; i < 100; ++i)
            write_one(i);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    (void)!::read(ready[0], &byte, 1); // the child runs its loop from here on
    ::close(ready[0]);
    return child;
}

// Both ways of making a new file: unnamed first, and, where the file system cannot, hidden
// first. A hidden file that a kill leaves is one that the next new note sweeps once stale.
TEST(KilledWhileWriting, NoListedNoteIsEmptyOrCutAndNothingHiddenStays) {
    const std::string text = "Killed while written\n" + std::string(400'000, 'k');
    const std::string theirs = "Changed by another program";
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> microseconds(0, 1500);
    int damaged = 0;
    for (const bool unnamed : {true, false}) {
        detail::unnamed_files = unnamed; // the writer inherits it
        for (int round = 0; round < 60 && damaged == 0; ++round) {
            const fs::path folder = fresh_folder();
            ASSERT_FALSE(folder.empty());
            std::ofstream(folder / "plan.md") << theirs;

            // New notes and conflict copies (the editor's `seen` is older than the note's time).
            const pid_t child = start_writer([&](int i) {
                if (i % 2 == 0)
                    (void)create_from_text(folder, text);
                else
                    (void)store_note(folder, "plan.md", text, 1);
            });
            ASSERT_GT(child, 0);
            const timespec pause{0, microseconds(random) * 1000};
            ::nanosleep(&pause, nullptr);
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);

            const std::string trace = std::string(unnamed ? "unnamed" : "hidden") + ", seed " +
                                      std::to_string(seed) + ", round " + std::to_string(round);
            bool stale_left = false;
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (!name.starts_with(".")) continue;
                if (!unnamed && name.starts_with(".new-")) {
                    // Made stale, it must go with the next new note.
                    const timespec old[2] = {{1, 0}, {1, 0}};
                    ::utimensat(AT_FDCWD, entry.path().c_str(), old, 0);
                    stale_left = true;
                    continue;
                }
                ++damaged;
                ADD_FAILURE() << name << " left behind (" << trace << ")";
            }
            if (stale_left) {
                detail::unnamed_files = true;
                (void)create_from_text(folder, "Sweeps the folder");
                detail::unnamed_files = unnamed;
                for (const auto& entry : fs::directory_iterator(folder)) {
                    if (entry.path().filename().string().starts_with(".")) {
                        ++damaged;
                        ADD_FAILURE() << entry.path().filename() << " never goes (" << trace << ")";
                    }
                }
            }
            const auto listed = list_note_files(folder, "");
            ASSERT_TRUE(listed.has_value());
            for (const auto& note : *listed) {
                const std::string held = content(folder / note.name);
                const bool expected = note.name == "plan.md"                       ? held == theirs
                                      : note.name.starts_with("sweeps-the-folder") ? true
                                                                                   : held == text;
                if (!expected) {
                    ++damaged;
                    ADD_FAILURE() << note.name << " holds " << held.size() << " bytes (" << trace
                                  << ")";
                }
            }
            fs::remove_all(folder);
        }
    }
    detail::unnamed_files = true;
    EXPECT_EQ(damaged, 0);
}

} // namespace
} // namespace palvex::notes
