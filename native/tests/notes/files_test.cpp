/*
 * Pins down how the note file functions read_note, write_atomic, create_unique and modified_ms
 * behave against a real folder that the NotesFolder fixture provides through put, at, content,
 * names and set_mtime. Each test prepares files on disk, calls one function, and checks both its
 * result and what the folder holds afterwards. Errors are compared as exact texts, either the
 * fixed user messages below or os_error_text of an errno value. The CreateUnique tests switch
 * detail::unnamed_files between its two ways of making files, and their TearDown sets it back to
 * true.
 */
#include "notes/files.hpp"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/os_error.hpp"
#include "notes/file_io.hpp"
#include "notes_folder.hpp"

namespace palvex::notes {
namespace {

using testing::FileSizeLimit;
using testing::long_name;
using testing::NotesFolder;
using Names = std::set<std::string>;

// The functions' error texts are compared byte for byte with these.
const std::string too_large = "The note is larger than 1 MB. Open it with another editor.";
const std::string not_utf8 = "The note is not UTF-8 text. Open it with Notepad.";
const std::string not_regular = "The note is not a regular file.";
const std::string read_only = "The note is read-only.";

class ReadNote : public NotesFolder {
  protected:
    // Binding a Unix socket leaves a socket file at the path; closing the descriptor keeps that
    // file, which is all the test needs.
    void make_socket(const std::string& name) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = at(name).string();
        // sun_path is a fixed array. The path must leave room for the terminating zero, which the
        // zero-initialised address already holds.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
};

TEST_F(ReadNote, GivesTheTextWithoutOneByteOrderMark) {
    // Only one leading mark is removed: in the fourth case the second mark stays in the text as a
    // character. Line endings of every kind and non-ASCII text pass through unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBFHello", "Hello"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\uFEFFx"},
        {"line\r\nother\rthird\n", "line\r\nother\rthird\n"},
        {"caf\u00E9 \U0001F600", "caf\u00E9 \U0001F600"},
    };
    for (const auto& [bytes, text] : cases) {
        // PrintToString escapes the bytes, so a failure names its case readably.
        SCOPED_TRACE(::testing::PrintToString(bytes));
        // Each round overwrites n.md, so the cases share one file.
        put("n.md", bytes);
        EXPECT_EQ(read_note(at("n.md")), text);
    }
}

TEST_F(ReadNote, RefusesTextThatIsNotUtf8) {
    // Each of these is refused as a whole; none yields part of its text.
    for (std::string bytes : {"\xEF\xBB", "caf\xE9", "\xED\xA0\x80", "ok\xC0\xAF"}) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        put("n.md", bytes);
        EXPECT_EQ(read_note(at("n.md")).error(), not_utf8);
    }
}

// The limit is inclusive: exactly 1,000,000 bytes are read, and one more byte is refused.
TEST_F(ReadNote, SizeLimitIsOneMillionBytes) {
    put("limit.md", std::string(1'000'000, 'a'));
    put("over.md", std::string(1'000'001, 'a'));
    EXPECT_EQ(read_note(at("limit.md")).value().size(), 1'000'000u);
    EXPECT_EQ(read_note(at("over.md")).error(), too_large);
}

TEST_F(ReadNote, MissingAndUnreadableFiles) {
    EXPECT_EQ(read_note(at("missing.md")).error(), "The note is not there any more.");
    // A missing file and a missing parent folder give the same message. A folder at the note's
    // name gives the system's own text for EISDIR instead.
    EXPECT_EQ(read_note(at("missing/x.md")).error(), "The note is not there any more.");
    std::filesystem::create_directory(at("folder.md"));
    EXPECT_EQ(read_note(at("folder.md")).error(), os_error_text(EISDIR));
}

TEST_F(ReadNote, FilesThatAreNotRegularAreRefusedWithoutBlocking) {
    // Opening a fifo for reading would block until a writer appears, so a result here shows the
    // type is checked without waiting. Links to devices are followed and judged by their targets.
    ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0600), 0);
    make_socket("socket.md");
    std::filesystem::create_symlink("/dev/zero", at("zero.md"));
    std::filesystem::create_symlink("/dev/null", at("null.md"));
    for (std::string name : {"pipe.md", "socket.md", "zero.md", "null.md"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_note(at(name)).error(), not_regular);
    }
}

class WriteAtomic : public NotesFolder {};

TEST_F(WriteAtomic, CreatesOrReplacesTheNoteAndLeavesNoTemporaryFile) {
    // An empty text also replaces the note. After each call only plan.md remains, so the temporary
    // file is renamed or removed every time.
    ASSERT_TRUE(write_atomic(at("plan.md"), "first"));
    EXPECT_EQ(content("plan.md"), "first");
    ASSERT_TRUE(write_atomic(at("plan.md"), "second\r\n"));
    EXPECT_EQ(content("plan.md"), "second\r\n");
    ASSERT_TRUE(write_atomic(at("plan.md"), ""));
    EXPECT_EQ(content("plan.md"), "");
    EXPECT_EQ(names(), Names{"plan.md"});
}

TEST_F(WriteAtomic, ReusesATemporaryFileLeftByAnEarlierFailure) {
    put("plan.md", "old");
    // The leftover is longer than the new text, so its tail would still show if it were reused
    // without truncation; plan.md must read exactly "new".
    put(".plan.md.tmp", "a longer text left over from a failed save");
    ASSERT_TRUE(write_atomic(at("plan.md"), "new"));
    EXPECT_EQ(content("plan.md"), "new");
    EXPECT_EQ(names(), Names{"plan.md"});
}

TEST_F(WriteAtomic, KeepsTheNotesPermissions) {
    put("private.md", "secret");
    // 0600 differs from the mode a fresh file normally gets, so a temporary file made with the
    // default mode would show here.
    ASSERT_EQ(::chmod(at("private.md").c_str(), 0600), 0);
    ASSERT_TRUE(write_atomic(at("private.md"), "still secret"));
    struct stat info;
    ASSERT_EQ(::stat(at("private.md").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(WriteAtomic, BadFileName) {
    EXPECT_EQ(write_atomic(folder() / "", "x").error(), "Bad file name.");
    EXPECT_EQ(write_atomic(folder() / "\xFF.md", "x").error(), "Bad file name.");
    // Both names are refused before anything is created.
    EXPECT_TRUE(names().empty());
}

TEST_F(WriteAtomic, FailureToCreateTheTemporaryFileLeavesTheNote) {
    put("plan.md", "old");
    // A folder at the temporary name makes its creation fail with EISDIR, and the note keeps its
    // text.
    std::filesystem::create_directory(at(".plan.md.tmp"));
    EXPECT_EQ(write_atomic(at("plan.md"), "new").error(), os_error_text(EISDIR));
    EXPECT_EQ(content("plan.md"), "old");

    // A missing parent and a parent that is a file give the system's texts for ENOENT and ENOTDIR.
    EXPECT_EQ(write_atomic(at("missing/plan.md"), "new").error(), os_error_text(ENOENT));
    EXPECT_EQ(write_atomic(at("plan.md/x.md"), "new").error(), os_error_text(ENOTDIR));
}

TEST_F(WriteAtomic, ALinkAtTheTemporaryNameIsNotFollowed) {
    put("plan.md", "old");
    put("elsewhere.txt", "keep me");
    // The link at the temporary name is replaced, not written through: elsewhere.txt keeps its
    // text and the link is gone afterwards.
    std::filesystem::create_symlink("elsewhere.txt", at(".plan.md.tmp"));
    ASSERT_TRUE(write_atomic(at("plan.md"), "new").has_value());
    EXPECT_EQ(content("elsewhere.txt"), "keep me");
    EXPECT_EQ(content("plan.md"), "new");
    EXPECT_EQ(names(), (Names{"elsewhere.txt", "plan.md"}));
}

TEST_F(WriteAtomic, FailedWriteLeavesTheNoteAndNoTemporaryFile) {
    put("plan.md", "old");
    Outcome result;
    {
        // The file size cap of 4 bytes lasts only for this scope, so the write fails with EFBIG
        // while the later reads are unaffected.
        FileSizeLimit limit(4);
        result = write_atomic(at("plan.md"), "a text longer than four bytes");
    }
    EXPECT_EQ(result.error(), os_error_text(EFBIG));
    EXPECT_EQ(content("plan.md"), "old");
    EXPECT_EQ(names(), Names{"plan.md"}); // a left-over would hold disk space every save needs
}

TEST_F(WriteAtomic, NamesUpToTheFileSystemLimit) {
    // The temporary name adds "." and ".tmp" to the note's name: 246 + 5 and 250 + 5 fit in 255
    // bytes, 251 + 5 = 256 does not. On a file system with a 255-byte limit, the longer cases
    // still have to succeed.
    for (std::size_t bytes : {246u, 250u, 251u, 255u}) {
        for (const std::string fill : {"a", "\u00E9", "\U0001F600"}) {
            const std::string name = long_name(bytes, fill);
            SCOPED_TRACE(name.size());
            ASSERT_TRUE(write_atomic(at(name), "first").has_value());
            const auto second = write_atomic(at(name), "second");
            ASSERT_TRUE(second.has_value()) << second.error();
            EXPECT_EQ(content(name), "second");
            EXPECT_EQ(names(), Names{name});
            // Removed so that each round starts from an empty folder and names() checks only this
            // round's name.
            std::filesystem::remove(at(name));
        }
    }
}

TEST_F(WriteAtomic, WritesThroughALinkAndKeepsIt) {
    std::filesystem::create_directory(at("elsewhere"));
    put("elsewhere/target.md", "old");
    std::filesystem::create_symlink("elsewhere/target.md", at("link.md"));
    std::filesystem::create_symlink("link.md", at("link-to-link.md"));
    // The chain of two links is followed to the final target, whose text is replaced. Both links
    // stay links, and no temporary file is left beside the target or the links.
    ASSERT_TRUE(write_atomic(at("link-to-link.md"), "new").has_value());
    EXPECT_TRUE(std::filesystem::is_symlink(at("link.md")));
    EXPECT_TRUE(std::filesystem::is_symlink(at("link-to-link.md")));
    EXPECT_EQ(content("elsewhere/target.md"), "new");
    EXPECT_EQ(names(), (Names{"elsewhere", "link.md", "link-to-link.md"}));
    EXPECT_EQ(std::filesystem::directory_iterator(at("elsewhere"))->path().filename(), "target.md");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at("elsewhere")),
                            std::filesystem::directory_iterator()),
              1);

    std::filesystem::create_symlink("missing.md", at("dangling.md")); // its target is made
    ASSERT_TRUE(write_atomic(at("dangling.md"), "made").has_value());
    EXPECT_TRUE(std::filesystem::is_symlink(at("dangling.md")));
    EXPECT_EQ(content("missing.md"), "made");
}

TEST_F(WriteAtomic, LeavesNotesThatAreNotRegularOrReadOnlyAlone) {
    ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0600), 0);
    // A fifo is refused before anything is written, and it stays a fifo.
    EXPECT_EQ(write_atomic(at("pipe.md"), "new").error(), not_regular);
    EXPECT_EQ(std::filesystem::status(at("pipe.md")).type(), std::filesystem::file_type::fifo);

    put("kept.md", "old");
    ASSERT_EQ(::chmod(at("kept.md").c_str(), 0444), 0);
    // A note without write permission is refused with its own message and keeps its text and its
    // 0444 mode, even though the folder would allow a rename over it.
    EXPECT_EQ(write_atomic(at("kept.md"), "new").error(), read_only);
    EXPECT_EQ(content("kept.md"), "old");
    struct stat info;
    ASSERT_EQ(::stat(at("kept.md").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    EXPECT_EQ(names(), (Names{"kept.md", "pipe.md"}));
}

TEST_F(WriteAtomic, FailedRenameRemovesTheTemporaryFile) {
    // A non-empty folder named plan.md makes the final step fail with EISDIR; the temporary file
    // made before it must be gone too.
    std::filesystem::create_directories(at("plan.md/inside"));
    EXPECT_EQ(write_atomic(at("plan.md"), "new").error(), os_error_text(EISDIR));
    EXPECT_EQ(names(), Names{"plan.md"});
}

class CreateUnique : public NotesFolder {
  protected:
    void TearDown() override {
        // Restores the default so that one test's choice does not carry into later tests.
        detail::unnamed_files = true;
        NotesFolder::TearDown();
    }
};

// New files are made unnamed where the file system can, through a hidden named file elsewhere;
// both ways must give the same names.
TEST_F(CreateUnique, TakesTheFirstFreeName) {
    struct Case {
        Names existing;
        std::string created;
    };
    // Each case gets its own subfolder with the listed names already taken. Numbers are tried
    // upward from 2 and the first free one is taken, so a taken x-10.md does not move the choice
    // past 3. The X.md case shows the folder treats names that differ in letter case as different.
    const std::vector<Case> cases = {
        {{}, "x.md"},
        {{"x.md"}, "x-2.md"},
        {{"x.md", "x-2.md"}, "x-3.md"},
        {{"x.md", "x-3.md"}, "x-2.md"}, // a gap is filled again
        {{"X.md"}, "x.md"},             // names here differ by letter case
        {{"x.md", "x-2.md", "x-10.md"}, "x-3.md"},
    };
    // round keeps counting across both modes, so the second pass uses fresh folders 6 to 11.
    int round = 0;
    for (const bool unnamed : {true, false}) {
        detail::unnamed_files = unnamed;
        for (const auto& c : cases) {
            const auto sub = std::to_string(round++);
            std::filesystem::create_directory(at(sub));
            for (const auto& name : c.existing)
                put(sub + "/" + name, "taken");
            const auto name = create_unique(at(sub), "x", "text");
            ASSERT_TRUE(name.has_value()) << name.error();
            EXPECT_EQ(*name, c.created);
            EXPECT_EQ(content(sub + "/" + c.created), "text");
            Names after = c.existing;
            after.insert(c.created);
            std::set<std::string> found;
            for (const auto& entry : std::filesystem::directory_iterator(at(sub)))
                found.insert(entry.path().filename().string());
            EXPECT_EQ(found, after) << "unnamed " << unnamed; // nothing hidden left
        }
    }
}

TEST_F(CreateUnique, AnythingInTheWayTakesTheName) {
    // A folder and a dangling link both count as taken, so the name goes to x-3.md.
    std::filesystem::create_directory(at("x.md"));
    std::filesystem::create_symlink("nowhere", at("x-2.md"));
    EXPECT_EQ(create_unique(folder(), "x", "text"), "x-3.md");
}

TEST_F(CreateUnique, GivesUpAfterNineHundredNinetyNine) {
    // x.md plus x-2.md through x-999.md makes 1 + 998 = 999 names. With all of them taken, the
    // call fails and adds nothing.
    put("x.md", "");
    for (int n = 2; n <= 999; ++n)
        put("x-" + std::to_string(n) + ".md", "");
    EXPECT_EQ(create_unique(folder(), "x", "text").error(), "Too many notes with the same title.");
    EXPECT_EQ(names().size(), 999u);
}

TEST_F(CreateUnique, SizeLimit) {
    // The size is checked before anything is made. Exactly 1,000,000 bytes and an empty text are
    // both accepted.
    EXPECT_EQ(create_unique(folder(), "big", std::string(1'000'001, 'a')).error(),
              "A note can be at most 1 MB.");
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(create_unique(folder(), "big", std::string(1'000'000, 'a')), "big.md");
    EXPECT_EQ(content("big.md").size(), 1'000'000u);
    EXPECT_EQ(create_unique(folder(), "empty", ""), "empty.md");
    EXPECT_EQ(content("empty.md"), "");
}

TEST_F(CreateUnique, SystemErrors) {
    EXPECT_EQ(create_unique(at("missing"), "x", "text").error(), os_error_text(ENOENT));
    put("file", "");
    EXPECT_EQ(create_unique(at("file"), "x", "text").error(), os_error_text(ENOTDIR));
}

TEST_F(CreateUnique, AFailedWriteLeavesNoHalfNote) {
    // Both ways of making a file must clean up: after EFBIG the folder stays empty, with no hidden
    // file left either.
    for (const bool unnamed : {true, false}) {
        detail::unnamed_files = unnamed;
        Result<std::string> result;
        {
            FileSizeLimit limit(4);
            result = create_unique(folder(), "x", "a text longer than four bytes");
        }
        EXPECT_EQ(result.error(), os_error_text(EFBIG));
        EXPECT_TRUE(names().empty());
    }
}

// Without unnamed files (and in earlier versions, always), a crash leaves the hidden file that a
// new note is written to first. Such leftovers hold whole texts, also of notes deleted since;
// once clearly stale they go, whichever way the next note is made.
TEST_F(CreateUnique, StaleHiddenFilesOfACrashGo) {
    struct Maker {
        const char* what;
        bool unnamed;
        std::function<bool(const std::filesystem::path&)> make;
    };
    const std::vector<Maker> makers = {
        {"unnamed first", true,
         [](const auto& sub) { return create_unique(sub, "x", "text") == "x.md"; }},
        {"hidden first", false,
         [](const auto& sub) { return create_unique(sub, "x", "text") == "x.md"; }},
        {"written anew", true,
         [](const auto& sub) { return write_atomic(sub / "x.md", "text").has_value(); }},
    };
    // Leftovers dated two days back are removed, but a fresh one is kept. So are one whose middle
    // part does not match the others' pattern and the per-note .plan.md.tmp.
    const std::int64_t now = ::time(nullptr);
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker.what);
        detail::unnamed_files = maker.unnamed;
        const std::string sub = maker.what; // a folder not swept before
        std::filesystem::create_directory(at(sub));
        put(sub + "/.new-0123456789abcdef.tmp", "words of a crashed save");
        // 2 * 24 * 3600 = 172,800 seconds, two days before now.
        set_mtime(sub + "/.new-0123456789abcdef.tmp", now - 2 * 24 * 3600);
        put(sub + "/.new-fedcba9876543210.tmp", "being written right now");
        put(sub + "/.new-old-but-not-ours.tmp", "kept");
        set_mtime(sub + "/.new-old-but-not-ours.tmp", now - 2 * 24 * 3600);
        put(sub + "/.plan.md.tmp", "the next save of plan.md replaces it");
        set_mtime(sub + "/.plan.md.tmp", now - 2 * 24 * 3600);
        // Writing a new note with write_atomic also clears stale files, as the third maker shows.
        EXPECT_TRUE(maker.make(at(sub)));
        Names found;
        for (const auto& entry : std::filesystem::directory_iterator(at(sub)))
            found.insert(entry.path().filename().string());
        EXPECT_EQ(found, (Names{".new-fedcba9876543210.tmp", ".new-old-but-not-ours.tmp",
                                ".plan.md.tmp", "x.md"}));
    }
}

class ModifiedMs : public NotesFolder {};

TEST_F(ModifiedMs, WholeMillisecondsSince1970) {
    put("n.md", "");
    // Each case is seconds, nanoseconds and the expected milliseconds. Nanoseconds are cut, not
    // rounded: 999,999 ns gives 0, and 1 s with 234,567,800 ns gives 1234. Times before 1970 give
    // 0 rather than a negative or wrapped value.
    const std::vector<std::tuple<std::int64_t, long, std::uint64_t>> cases = {
        {1, 234'567'800, 1234},
        {0, 0, 0},
        {0, 999'999, 0},
        {1'700'000'000, 999'999'999, 1'700'000'000'999},
        {4'102'444'800, 0, 4'102'444'800'000}, // 2100
        {-100, 0, 0},
        {-1, 500'000'000, 0},
    };
    for (const auto& [seconds, nanoseconds, expected] : cases) {
        set_mtime("n.md", seconds, nanoseconds);
        EXPECT_EQ(modified_ms(at("n.md")), expected) << seconds << "s " << nanoseconds << "ns";
    }
}

TEST_F(ModifiedMs, FollowsLinksAndIsZeroWhenMissing) {
    put("target.md", "");
    set_mtime("target.md", 1000);
    std::filesystem::create_symlink("target.md", at("link.md"));
    // 1000 seconds read through the link give 1,000,000 ms. A missing file and a dangling link
    // both give 0, the same as a time of exactly 1970.
    EXPECT_EQ(modified_ms(at("link.md")), 1'000'000u);
    EXPECT_EQ(modified_ms(at("missing.md")), 0u);
    std::filesystem::create_symlink("missing.md", at("dangling.md"));
    EXPECT_EQ(modified_ms(at("dangling.md")), 0u);
}

} // namespace
} // namespace palvex::notes
