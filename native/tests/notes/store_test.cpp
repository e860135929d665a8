/*
 * Tests the note store: listing a folder's notes with their title, tags and time, opening a note,
 * saving it or putting the words in a conflict copy, adding tags, and the JSON records sent on.
 * Fixtures build on NotesFolder, whose helpers put files, set their times and read them back. A
 * save compares the note against the millisecond time the editor last saw, and the file itself,
 * and writes a conflict copy where either shows a change. The race fixtures set the hooks in
 * detail to let another program act at a chosen moment, and reset them in TearDown so that later
 * tests run without them.
 */
#include "notes/store.hpp"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/os_error.hpp"
#include "base/unicode.hpp"
#include "notes/file_io.hpp"
#include "notes/files.hpp"
#include "notes/names.hpp"
#include "notes_folder.hpp"

namespace palvex::notes {
namespace {

using testing::exit_status_within;
using testing::FileSizeLimit;
using testing::long_name;
using testing::mode_of;
using testing::NotesFolder;
using testing::Umask;
using Names = std::set<std::string>;
using Strings = std::vector<std::string>;

// The store's own messages, compared byte for byte, so a change of wording there must be made here
// too.
const std::string bad_tag = "A tag is one word: letters, numbers, - or _.";
const std::string not_regular = "The note is not a regular file.";
const std::string read_only = "The note is read-only.";

// ASCII only, so a stem's byte count is also its length in characters.
std::string long_stem(std::size_t bytes) {
    return std::string(bytes, 'a');
}

// Keeps the listing's order, so comparing these names also checks the sort.
Strings names_of(const std::vector<NoteInfo>& notes) {
    Strings names;
    for (const auto& note : notes)
        names.push_back(note.name);
    return names;
}

class ListNoteFiles : public NotesFolder {
  protected:
    // A failed listing is recorded with EXPECT and answered with an empty list, so the test goes
    // on and reports its later checks too.
    std::vector<NoteInfo> list(std::string_view query = "") {
        auto notes = list_note_files(folder(), query);
        EXPECT_TRUE(notes.has_value()) << notes.error();
        return notes.value_or(std::vector<NoteInfo>{});
    }
};

// An empty folder lists nothing and succeeds; a missing folder or a regular file in its place
// fails with the system's text for ENOENT or ENOTDIR.
TEST_F(ListNoteFiles, EmptyMissingAndUnreadableFolders) {
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(list_note_files(at("missing"), "").error(), os_error_text(ENOENT));
    put("file", "");
    EXPECT_EQ(list_note_files(at("file"), "").error(), os_error_text(ENOTDIR));
}

TEST_F(ListNoteFiles, OnlyRegularFilesWithNoteNames) {
    put("a.txt", "text");
    put(".hidden.md", "hidden");
    put(".plan.md.tmp", "temporary");
    std::filesystem::create_directory(at("old.md"));
    put("Memo.MD", "Memo");
    put("target.txt", "Linked");
    std::filesystem::create_symlink("target.txt", at("linked.md"));
    std::filesystem::create_symlink("old.md", at("folder-link.md"));
    std::filesystem::create_symlink("nowhere.md", at("dangling.md"));
    ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0600), 0);
    put("\xFF\xFE.md", "a name that is not UTF-8");
    // The link's target is newer, so linked.md comes first: 2000 s become 2'000'000 ms.
    set_mtime("target.txt", 2000);
    set_mtime("Memo.MD", 1000);

    // Of the eleven entries, only the regular file with an .md name in any case and the link to a
    // regular file are notes. Hidden and temporary names, a folder, a link to a folder, a dangling
    // link, a pipe and a name that is not UTF-8 are all left out.
    const auto notes = list();
    ASSERT_EQ(names_of(notes), (Strings{"linked.md", "Memo.MD"}));
    EXPECT_EQ(notes[0].title, "Linked");
    EXPECT_EQ(notes[0].modified, 2'000'000u); // the target's time
}

// The title is the first non-blank line, trimmed and cut before its first tag. Tags are
// lower-cased and kept once, in the order they first appear, so #Monday and #monday give one.
TEST_F(ListNoteFiles, RecordsCarryTitleTagsAndTime) {
    put("plan.md", "\n  Plan for #Monday  \nbring #cake and #monday");
    // 123'456'789 ns are cut to 123 ms, giving 1'700'000'000'123 ms.
    set_mtime("plan.md", 1'700'000'000, 123'456'789);
    const auto notes = list();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].name, "plan.md");
    EXPECT_EQ(notes[0].title, "Plan for");
    EXPECT_EQ(notes[0].tags, (Strings{"monday", "cake"}));
    EXPECT_EQ(notes[0].modified, 1'700'000'000'123u);
}

// big.md is 1'500'013 bytes, over the 1 MB limit, so its text is not read. Its title falls back to
// the name's stem, it has no tags, and its text is not searched.
TEST_F(ListNoteFiles, NotesWithoutUsableTextAreTitledByTheirName) {
    std::string big = "#huge needle\n" + std::string(1'500'000, 'x');
    put("big.md", big);
    put("empty.md", "  \n \r\n\t");
    put("Blank.MD", "");
    put("hash.md", "#");
    set_mtime("big.md", 30);
    set_mtime("empty.md", 20);
    // hash.md keeps the time it was written, so it is newest and listed first; a note with only a
    // tag sign is "untitled", not named after its file.
    set_mtime("Blank.MD", 10);

    const auto notes = list();
    ASSERT_EQ(names_of(notes), (Strings{"hash.md", "big.md", "empty.md", "Blank.MD"}));
    EXPECT_EQ(notes[0].title, "untitled");
    EXPECT_EQ(notes[1].title, "big");
    EXPECT_TRUE(notes[1].tags.empty());
    EXPECT_EQ(notes[1].modified, 30'000u);
    EXPECT_EQ(notes[2].title, "empty");
    EXPECT_EQ(notes[3].title, "Blank");

    // The name is still searched, without regard to case; the text of a note too large to read is
    // not.
    EXPECT_EQ(names_of(list("BIG")), Strings{"big.md"});
    EXPECT_TRUE(list("needle").empty());
}

TEST_F(ListNoteFiles, TextThatIsNotUtf8IsStillListed) {
    put("latin.md", "caf\xE9 au lait\nd\xE9j\xE0 vu");
    put("marks.md", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF\nHello #there");
    set_mtime("latin.md", 100);
    set_mtime("marks.md", 100);
    const auto notes = list();
    ASSERT_EQ(names_of(notes), (Strings{"latin.md", "marks.md"}));
    EXPECT_EQ(notes[0].title, "caf\uFFFD au lait");
    EXPECT_EQ(notes[1].title, "Hello");
    EXPECT_EQ(notes[1].tags, Strings{"there"});
    EXPECT_EQ(names_of(list("d\uFFFDj")), Strings{"latin.md"});
}

// Queries are trimmed and compared without regard to case, including German and Greek capitals and
// the final sigma, and match in the title or the text. A blank query lists every note.
TEST_F(ListNoteFiles, SearchLooksAtTitleThenText) {
    put("groceries.md", "Groceries\nmilk, eggs");
    put("trip.md",
        "Trip to the sea\nPack the \u00DCBERZUG and the \u03A3\u039F\u03A6\u0399\u0391\u03A3 book");
    put("greek.md", "\u039F\u0394\u039F\u03A3 notes");
    // All three share one time, so the expected lists are in name order.
    for (std::string name : {"groceries.md", "trip.md", "greek.md"})
        set_mtime(name, 100);
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"", {"greek.md", "groceries.md", "trip.md"}},
        {"   ", {"greek.md", "groceries.md", "trip.md"}},
        {"  GROCERIES ", {"groceries.md"}},
        {"eggs", {"groceries.md"}},
        {"\u00FCberzug", {"trip.md"}},
        {"\u03C3\u03BF\u03C6\u03B9\u03B1\u03C2 book", {"trip.md"}}, // final sigma on both sides
        {"\u039F\u0394\u039F\u03A3", {"greek.md"}},
        {"the", {"trip.md"}},
        {"nothing like it", {}},
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(query);
        EXPECT_EQ(names_of(list(query)), expected);
    }
}

// With equal times the names sort by unsigned bytes: "B" (0x42) before "a" (0x61), "a-2" before
// "a." because "-" is 0x2D and "." is 0x2E, and "é" (0xC3 0xA9) after "z". new.md is one second
// newer and leads.
TEST_F(ListNoteFiles, NewestFirstThenByNameBytes) {
    for (std::string name : {"a.md", "B.md", "a-2.md", "\u00E9.md", "z.md", "new.md"}) {
        put(name, "x");
        set_mtime(name, 100);
    }
    set_mtime("new.md", 101);
    EXPECT_EQ(names_of(list()), (Strings{"new.md", "B.md", "a-2.md", "a.md", "z.md", "\u00E9.md"}));
}

// newest_first must be a strict order: equal records compare false, the largest 64-bit time still
// ranks above 1, and a prefix sorts before a longer name.
TEST(NewestFirst, ComparesTimesThenUnsignedBytesWithPrefixesFirst) {
    const auto before = [](std::string a, std::uint64_t ta, std::string b, std::uint64_t tb) {
        return newest_first(NoteInfo{a, "", {}, ta}, NoteInfo{b, "", {}, tb});
    };
    EXPECT_TRUE(before("z.md", 2, "a.md", 1));
    EXPECT_TRUE(before("a.md", 0xFFFF'FFFF'FFFF'FFFFull, "a.md", 1));
    EXPECT_TRUE(before("B.md", 1, "a.md", 1));
    EXPECT_TRUE(before("z.md", 1, "\u00E9.md", 1));
    EXPECT_TRUE(before("ab", 1, "abc", 1));
    EXPECT_FALSE(before("a.md", 1, "a.md", 1));
}

class LoadNote : public NotesFolder {};

// Opening strips a byte-order mark but keeps CRLF line ends, and answers with the name as it was
// given. 1234 s and 5'000'000 ns give 1'234'005 ms.
TEST_F(LoadNote, OpensUnderTheNameAsGiven) {
    put("Plan.MD", "\xEF\xBB\xBFPlan\r\nmore");
    set_mtime("Plan.MD", 1234, 5'000'000);
    const auto note = load_note(folder(), "Plan.MD");
    ASSERT_TRUE(note.has_value()) << note.error();
    EXPECT_EQ(note->name, "Plan.MD");
    EXPECT_EQ(note->text, "Plan\r\nmore");
    EXPECT_EQ(note->modified, 1'234'005u);
    EXPECT_FALSE(note->copied);
}

// A note of 1'000'001 bytes is refused, so the limit is 1'000'000 bytes. A name leading out of the
// folder is not a note.
TEST_F(LoadNote, Errors) {
    put("latin.md", "caf\xE9");
    put("big.md", std::string(1'000'001, 'x'));
    EXPECT_EQ(load_note(folder(), "missing.md").error(), "The note is not there any more.");
    EXPECT_EQ(load_note(folder(), "../x.md").error(), "That is not a note.");
    EXPECT_EQ(load_note(folder(), "latin.md").error(),
              "The note is not UTF-8 text. Open it with Notepad.");
    EXPECT_EQ(load_note(folder(), "big.md").error(),
              "The note is larger than 1 MB. Open it with another editor.");
}

class StoreNote : public NotesFolder {
  protected:
    // set_mtime takes seconds, so seen_time / 1000, 1'600'000'000 s, puts the file exactly at this
    // time.
    static constexpr std::uint64_t seen_time = 1'600'000'000'000;
    // plan.md as the editor last saw it, at `seen_time`.
    void SetUp() override {
        NotesFolder::SetUp();
        put("plan.md", "seen text");
        set_mtime("plan.md", seen_time / 1000);
    }
    // Another program changes the note: new text, new time.
    void change_outside(const std::string& text) {
        put("plan.md", text);
        // Sixty seconds later, so the file's time no longer matches seen_time.
        set_mtime("plan.md", seen_time / 1000 + 60);
    }
};

// The answer carries the file's new time, which the editor sends with its next save, and no other
// file is left.
TEST_F(StoreNote, UnchangedNoteIsWrittenInPlace) {
    const auto saved = store_note(folder(), "plan.md", "new text", seen_time);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->name, "plan.md");
    EXPECT_EQ(saved->text, "new text");
    EXPECT_FALSE(saved->copied);
    EXPECT_EQ(saved->modified, modified_ms(at("plan.md")));
    EXPECT_NE(saved->modified, seen_time);
    EXPECT_EQ(content("plan.md"), "new text");
    EXPECT_EQ(names(), Names{"plan.md"});
}

// The file still carries seen_time, so the save writes in place over text it never saw; the file's
// time, not its text, is what was compared.
TEST_F(StoreNote, TheTimeDecidesEvenWhenTheTextChanged) {
    put("plan.md", "changed behind the editor's back");
    set_mtime("plan.md", seen_time / 1000);
    const auto saved = store_note(folder(), "plan.md", "editor text", seen_time);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->copied);
    EXPECT_EQ(content("plan.md"), "editor text");
}

// The time moved, but the note already holds exactly the words being saved, so there is nothing to
// keep and no copy is made.
TEST_F(StoreNote, ATouchedNoteHoldingTheSameTextIsWrittenInPlace) {
    change_outside("editor text");
    const auto saved = store_note(folder(), "plan.md", "editor text", seen_time);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->copied);
    EXPECT_EQ(saved->name, "plan.md");
    EXPECT_EQ(saved->modified, modified_ms(at("plan.md")));
    EXPECT_EQ(names(), Names{"plan.md"});
}

// The copy is named stem plus "-conflict.md"; when that is taken, "-2" is added. The note keeps
// the other program's text.
TEST_F(StoreNote, AChangedNoteGetsAConflictCopy) {
    change_outside("their text");
    const auto first = store_note(folder(), "plan.md", "my text", seen_time);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->name, "plan-conflict.md");
    EXPECT_EQ(first->text, "my text");
    EXPECT_TRUE(first->copied);
    EXPECT_EQ(first->modified, modified_ms(at("plan-conflict.md")));
    EXPECT_EQ(content("plan-conflict.md"), "my text");
    EXPECT_EQ(content("plan.md"), "their text");

    EXPECT_EQ(store_note(folder(), "plan.md", "my text again", seen_time)->name,
              "plan-conflict-2.md");

    // The editor goes on with the copy; a change to the copy makes a copy of the copy.
    put("plan-conflict.md", "changed too");
    // One second is far from the copy's own time, so the copy counts as changed and gets a
    // conflict copy of its own.
    set_mtime("plan-conflict.md", 1);
    EXPECT_EQ(store_note(folder(), "plan-conflict.md", "mine", first->modified)->name,
              "plan-conflict-conflict.md");
}

// A note on disk that is too large or not UTF-8 cannot be compared as text, so the save counts it
// as changed, leaves it as it is and puts the words in a copy.
TEST_F(StoreNote, NotesThatCannotBeReadAsNotesCountAsChanged) {
    for (const std::string& on_disk : {std::string(1'000'001, 'x'), std::string("caf\xE9")}) {
        SCOPED_TRACE(on_disk.size());
        change_outside(on_disk);
        const auto saved = store_note(folder(), "plan.md", "caf\u00E9", seen_time);
        ASSERT_TRUE(saved.has_value());
        EXPECT_TRUE(saved->copied);
        EXPECT_EQ(content("plan.md"), on_disk);
        std::filesystem::remove(at(saved->name));
    }
}

// A missing note is no conflict: the save creates it again.
TEST_F(StoreNote, ADeletedNoteIsWrittenAnew) {
    std::filesystem::remove(at("plan.md"));
    const auto saved = store_note(folder(), "plan.md", "back again", seen_time);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->copied);
    EXPECT_EQ(content("plan.md"), "back again");
}

// The stem keeps its case but the copy's extension is always written ".md".
TEST_F(StoreNote, ConflictCopyOfAnUpperCaseName) {
    put("Plan.MD", "theirs");
    set_mtime("Plan.MD", 5);
    EXPECT_EQ(store_note(folder(), "Plan.MD", "mine", 1)->name, "Plan-conflict.md");
}

// The size is checked before the name, so an oversized text with a bad name reports the size.
// Exactly 1'000'000 bytes is allowed, and no refused save touches the note.
TEST_F(StoreNote, SizeIsCheckedBeforeTheName) {
    EXPECT_EQ(store_note(folder(), "../bad", std::string(1'000'001, 'x'), 0).error(),
              "A note can be at most 1 MB.");
    EXPECT_EQ(store_note(folder(), "plan.md", std::string(1'000'001, 'x'), seen_time).error(),
              "A note can be at most 1 MB.");
    EXPECT_EQ(store_note(folder(), "../bad", "x", 0).error(), "That is not a note.");
    EXPECT_EQ(content("plan.md"), "seen text");
    const auto saved = store_note(folder(), "plan.md", std::string(1'000'000, 'x'), seen_time);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(content("plan.md").size(), 1'000'000u);
}

TEST_F(StoreNote, AFailedWriteLeavesTheNoteAsItWas) {
    // A folder at the temporary name, a dot, the note's name and ".tmp", makes the write fail with
    // EISDIR; that error is the answer and the note stays as it was.
    std::filesystem::create_directory(at(".plan.md.tmp"));
    EXPECT_EQ(store_note(folder(), "plan.md", "new", seen_time).error(), os_error_text(EISDIR));
    EXPECT_EQ(content("plan.md"), "seen text");
}

TEST_F(StoreNote, AFailedWriteLeavesNoTemporaryFile) {
    Result<OpenedNote> saved;
    {
        // The limit lasts only for this block, so the checks after it run without it. Writing more
        // than four bytes fails with EFBIG, and the temporary file must be gone.
        FileSizeLimit limit(4);
        saved = store_note(folder(), "plan.md", "a text longer than four bytes", seen_time);
    }
    EXPECT_EQ(saved.error(), os_error_text(EFBIG));
    EXPECT_EQ(content("plan.md"), "seen text");
    EXPECT_EQ(names(), Names{"plan.md"});
}

// Another program writes within the clock tick of the editor's last open or save, so the note
// keeps its millisecond time; only the file itself shows the change.
class SameTick : public NotesFolder {
  protected:
    // Fails the test but still answers a zeroed record where stat does not succeed.
    struct stat now(const std::string& name) {
        struct stat info {};
        EXPECT_EQ(::stat(at(name).c_str(), &info), 0);
        return info;
    }
    // Copies both times to the nanosecond, so the rewritten file carries the very millisecond time
    // the editor holds.
    void set_times(const std::string& name, const struct stat& from) {
        const timespec times[2] = {from.st_atim, from.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, at(name).c_str(), times, 0), 0);
    }
    // The outside program's ways of writing, each leaving the last-write time as it was.
    void write_outside(int how, const std::string& text) {
        // Way 0 keeps the same file and may change its size; way 1 puts a new file in its place by
        // rename.
        const struct stat before = now("plan.md");
        if (how == 0) { // into the same file
            put("plan.md", text);
            set_times("plan.md", before);
        } else { // a new file renamed over the note
            put("other.tmp", text);
            set_times("other.tmp", before);
            std::filesystem::rename(at("other.tmp"), at("plan.md"));
        }
    }
};

// Each way is tried with a text of another size and with one of the same size as "mine text!",
// which is 10 bytes like "their text"; the time is asserted unchanged, yet the save must still
// make a copy.
TEST_F(SameTick, AChangeThatKeepsTheTimeStillGetsAConflictCopy) {
    for (int how : {0, 1}) {
        // After opening: one text of another size, one of the same size.
        for (const std::string theirs : {"their longer text", "their text"}) {
            SCOPED_TRACE(::testing::Message() << how << " " << theirs);
            put("plan.md", "mine text!");
            const auto opened = load_note(folder(), "plan.md");
            ASSERT_TRUE(opened.has_value());
            write_outside(how, theirs);
            ASSERT_EQ(modified_ms(at("plan.md")), opened->modified);
            const auto saved = store_note(folder(), "plan.md", "my words", opened->modified);
            ASSERT_TRUE(saved.has_value()) << saved.error();
            EXPECT_TRUE(saved->copied);
            EXPECT_EQ(content("plan.md"), theirs);
            std::filesystem::remove(at(saved->name));
        }
        // After saving.
        const auto opened = load_note(folder(), "plan.md");
        ASSERT_TRUE(opened.has_value());
        // The answer's time from a save is what the next save sends, so an outside write after a
        // save must show too.
        const auto saved = store_note(folder(), "plan.md", "saved text", opened->modified);
        ASSERT_TRUE(saved.has_value() && !saved->copied);
        write_outside(how, "their words");
        const auto again = store_note(folder(), "plan.md", "more words", saved->modified);
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(again->copied);
        EXPECT_EQ(content("plan.md"), "their words");
        std::filesystem::remove(at(again->name));
    }
}

// Each save sends the time from the save before it and must stay in place. The byte-order mark on
// disk is stripped on opening, while a text starting with U+FEFF is written exactly as given, and
// so is an empty text.
TEST_F(SameTick, TheEditorsOwnSavesStayInPlace) {
    put("plan.md", "\xEF\xBB\xBF"
                   "first");
    auto note = load_note(folder(), "plan.md");
    for (const std::string text : {"second", "\uFEFFthird", "fourth", ""}) {
        ASSERT_TRUE(note.has_value());
        note = store_note(folder(), note->name, text, note->modified);
        ASSERT_TRUE(note.has_value());
        EXPECT_FALSE(note->copied);
        EXPECT_EQ(content("plan.md"), text);
    }
    // The same text written again by someone else is no conflict either.
    write_outside(0, "");
    EXPECT_FALSE(store_note(folder(), "plan.md", "fifth", note->modified)->copied);
    EXPECT_EQ(names(), Names{"plan.md"});
}

class OddNotes : public NotesFolder {
  protected:
    // The three ways a text replaces plan.md ("old"), each answering whether it did, and what
    // plan.md then holds; store_note saves against `seen`.
    struct Call {
        // What the call is, for the trace.
        const char* what;
        // Answers true only where the text replaced plan.md; a conflict copy from store_note
        // counts as false.
        std::function<bool()> run;
        // plan.md's text after a successful call; add_tag adds to the line "old".
        std::string after;
    };
    // `seen` is captured by reference, so the caller may set it after building the calls but must
    // keep it alive while they run.
    std::vector<Call> replacing_calls(const std::uint64_t& seen) {
        return {
            {"write_atomic", [this] { return write_atomic(at("plan.md"), "new").has_value(); },
             "new"},
            {"store_note",
             [this, &seen] {
                 const auto saved = store_note(folder(), "plan.md", "new", seen);
                 return saved.has_value() && !saved->copied;
             },
             "new"},
            {"add_tag", [this] { return add_tag(folder(), "plan.md", "home") == "home"; },
             "old #home"},
        };
    }
};

// "-conflict" adds 9 bytes to a name, so a 246-byte name is the longest whose first copy fits in
// 255 bytes; longer names, and "-conflict-2" or "-3", need a shorter stem. With the four-byte
// emoji fill, the shortened name must still be valid UTF-8.
TEST_F(OddNotes, LongNamesCanBeSavedAndCopied) {
    for (std::size_t bytes : {246u, 247u, 251u, 255u}) {
        for (const std::string fill : {"a", "\U0001F600"}) {
            const std::string name = long_name(bytes, fill);
            SCOPED_TRACE(::testing::Message() << bytes << " " << fill);
            put(name, "old");
            const auto opened = load_note(folder(), name);
            ASSERT_TRUE(opened.has_value()) << opened.error();
            const auto saved = store_note(folder(), name, "new", opened->modified);
            ASSERT_TRUE(saved.has_value()) << saved.error();
            EXPECT_FALSE(saved->copied);

            Strings copies;
            for (int n = 0; n < 3; ++n) {
                // Time 1 never matches the note's time, so each call makes a new copy.
                const auto copy = store_note(folder(), name, "mine", 1); // changed outside
                ASSERT_TRUE(copy.has_value()) << copy.error();
                EXPECT_TRUE(copy->copied);
                EXPECT_LE(copy->name.size(), 255u);
                EXPECT_TRUE(is_valid_utf8(copy->name));
                copies.push_back(copy->name);
                // The editor goes on with the copy: it must save too.
                EXPECT_FALSE(store_note(folder(), copy->name, "on", copy->modified)->copied);
            }
            EXPECT_TRUE(copies[0].ends_with("-conflict.md")) << copies[0];
            EXPECT_TRUE(copies[1].ends_with("-conflict-2.md")) << copies[1];
            EXPECT_TRUE(copies[2].ends_with("-conflict-3.md")) << copies[2];
            EXPECT_EQ(content(name), "new");
            // The note and three copies, each name one the listing accepts.
            EXPECT_EQ(list_note_files(folder(), "")->size(), 4u);
            EXPECT_EQ(names().size(), 4u); // no temporary file left
            for (const auto& entry : names())
                std::filesystem::remove(at(entry));
        }
    }
    // A name with room keeps its full conflict name.
    put(long_stem(243) + ".md", "theirs");
    EXPECT_EQ(store_note(folder(), long_stem(243) + ".md", "x", 1)->name,
              long_stem(243) + "-conflict.md");
}

// A pipe is refused by opening, tagging and saving, whether the save's time matches or not, and it
// is still a pipe afterwards with nothing else beside it.
TEST_F(OddNotes, APipeIsNeitherOpenedNorReplaced) {
    ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0600), 0);
    EXPECT_EQ(load_note(folder(), "pipe.md").error(), not_regular);
    EXPECT_EQ(add_tag(folder(), "pipe.md", "work").error(), not_regular);
    EXPECT_EQ(store_note(folder(), "pipe.md", "text", modified_ms(at("pipe.md"))).error(),
              not_regular);
    EXPECT_EQ(store_note(folder(), "pipe.md", "text", 1).error(), not_regular);
    EXPECT_EQ(std::filesystem::status(at("pipe.md")).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(names(), Names{"pipe.md"});
}

// Even with the note's current time, the save goes to a copy rather than over a read-only note;
// tagging is refused, and the note keeps its text and mode 0444.
TEST_F(OddNotes, AReadOnlyNoteIsKeptAndTheWordsGoToACopy) {
    put("kept.md", "old");
    ASSERT_EQ(::chmod(at("kept.md").c_str(), 0444), 0);
    const auto opened = load_note(folder(), "kept.md");
    ASSERT_TRUE(opened.has_value());
    const auto saved = store_note(folder(), "kept.md", "my words", opened->modified);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(saved->copied);
    EXPECT_EQ(saved->name, "kept-conflict.md");
    EXPECT_EQ(content("kept-conflict.md"), "my words");
    EXPECT_EQ(add_tag(folder(), "kept.md", "work").error(), read_only);
    EXPECT_EQ(content("kept.md"), "old");
    struct stat info;
    ASSERT_EQ(::stat(at("kept.md").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
}

// The link stays a link and its target takes the text. The second save sends the first save's time
// and stays in place, so the answered time is the target's.
TEST_F(OddNotes, ALinkedNoteIsSavedThroughItsLink) {
    put("target.md", "old");
    std::filesystem::create_symlink("target.md", at("link.md"));
    auto note = load_note(folder(), "link.md");
    for (const std::string text : {"new", "newer"}) {
        ASSERT_TRUE(note.has_value());
        note = store_note(folder(), "link.md", text, note->modified);
        ASSERT_TRUE(note.has_value()) << note.error();
        EXPECT_FALSE(note->copied);
        EXPECT_TRUE(std::filesystem::is_symlink(at("link.md")));
        EXPECT_EQ(content("target.md"), text);
    }
    EXPECT_EQ(add_tag(folder(), "link.md", "work"), "work");
    EXPECT_TRUE(std::filesystem::is_symlink(at("link.md")));
    EXPECT_EQ(content("target.md"), "newer #work");
    EXPECT_EQ(names(), (Names{"link.md", "target.md"}));
}

TEST_F(OddNotes, CopiesAreNeverMoreOpenThanTheirNote) {
    // With umask 022, each copy gets its note's mode with the owner's write bit added and the
    // umask's bits cleared: 0444 becomes 0644, 0400 becomes 0600, and 0664 becomes 0644.
    const Umask usual(022);
    struct Case {
        mode_t note;
        mode_t copy; // the editor goes on with it, so its owner may always write it
    };
    const std::vector<Case> cases = {
        {0600, 0600}, {0640, 0640}, {0644, 0644}, {0664, 0644}, {0444, 0644}, {0400, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << c.note);
        put("plan.md", "theirs");
        ASSERT_EQ(::chmod(at("plan.md").c_str(), c.note), 0);
        const auto saved = store_note(folder(), "plan.md", "mine", 1);
        ASSERT_TRUE(saved.has_value()) << saved.error();
        ASSERT_TRUE(saved->copied);
        EXPECT_EQ(mode_of(at(saved->name)), c.copy);
        std::filesystem::remove(at(saved->name));
        // Made writable again so that the next case's put can replace it.
        ASSERT_EQ(::chmod(at("plan.md").c_str(), 0600), 0);
    }
    // Saved in place, a private note stays private; a new note gets the user's usual mode.
    const auto opened = load_note(folder(), "plan.md");
    ASSERT_TRUE(opened.has_value());
    ASSERT_FALSE(store_note(folder(), "plan.md", "still mine", opened->modified)->copied);
    EXPECT_EQ(mode_of(at("plan.md")), 0600u);
    // A new note is not tied to another's mode, so it gets 0644, the usual result under this
    // umask.
    const auto created = create_from_text(folder(), "A new note");
    ASSERT_TRUE(created.has_value()) << created.error();
    EXPECT_EQ(mode_of(at(*created)), 0644u);
}

// Whatever sits at the temporary name is never written through: a pipe there would block the
// save for ever, and a hard link would pour the text into another note. Each call runs in a
// child process, so that a hang fails the test.
TEST_F(OddNotes, NothingAtTheTemporaryNameIsWrittenThrough) {
    struct Plant {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Plant> plants = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(at(".plan.md.tmp").c_str(), 0600), 0); }},
        {"hard link to another note",
         [&] { std::filesystem::create_hard_link(at("other.md"), at(".plan.md.tmp")); }},
        {"link to another note",
         [&] { std::filesystem::create_symlink("other.md", at(".plan.md.tmp")); }},
        {"left-over open to all", [&] {
             put(".plan.md.tmp", "a longer text left over from a failed save");
             ASSERT_EQ(::chmod(at(".plan.md.tmp").c_str(), 0666), 0);
         }}};
    // Set for each case below, before the call runs, through the reference the calls hold.
    std::uint64_t seen = 0;
    const std::vector<Call> calls = replacing_calls(seen);
    for (const auto& plant : plants) {
        for (const auto& call : calls) {
            SCOPED_TRACE(::testing::Message() << plant.what << ", " << call.what);
            for (const auto& name : names())
                std::filesystem::remove(at(name));
            put("plan.md", "old");
            ASSERT_EQ(::chmod(at("plan.md").c_str(), 0600), 0);
            put("other.md", "the other note");
            seen = modified_ms(at("plan.md"));
            // Whatever was planted must be gone afterwards, while plan.md keeps mode 0600 and
            // other.md keeps its text.
            plant.make();
            const auto status = exit_status_within(call.run);
            EXPECT_EQ(status, 0) << (status ? "fails" : "hangs");
            EXPECT_EQ(content("plan.md"), call.after);
            EXPECT_EQ(mode_of(at("plan.md")), 0600u);
            EXPECT_EQ(content("other.md"), "the other note");
            EXPECT_EQ(names(), (Names{"other.md", "plan.md"}));
        }
    }
}

// A note shared with a group keeps that group, saved, tagged or copied: the user's own group,
// which others often share, must not get the words. Where the user may not give a file the
// note's group, the file gets no group bits.
TEST_F(OddNotes, ANotesGroupStaysWithItsWords) {
    // Group 12345 stands for the shared group and 65534 for an unprivileged user.
    if (::geteuid() != 0) GTEST_SKIP() << "giving files a group of one's choice needs root";
    const Umask usual(022);
    const gid_t team = 12345;
    const uid_t nobody = 65534;
    struct Case {
        const char* who;
        bool as_nobody;
        gid_t group;
        mode_t mode;
    };
    // Root may give the file the note's group, so the 0640 mode stays. As 65534, the files get
    // that user's own group and lose their group bits, ending as 0600.
    const std::vector<Case> cases = {{"may give the group", false, team, 0640},
                                     {"may not give it", true, nobody, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        for (const auto& name : names())
            std::filesystem::remove(at(name));
        put("plan.md", "Plan");
        const uid_t owner = c.as_nobody ? nobody : 0;
        // The folder is given to the acting user so that it may create the temporary file and the
        // copy.
        ASSERT_EQ(::chown(folder().c_str(), owner, c.as_nobody ? nobody : 0), 0);
        ASSERT_EQ(::chown(at("plan.md").c_str(), owner, team), 0);
        ASSERT_EQ(::chmod(at("plan.md").c_str(), 0640), 0);
        const auto status = exit_status_within([&] {
            // Supplementary groups and the group are dropped before the user id, while the process
            // still may change them; if any step fails, the lambda answers false.
            if (c.as_nobody &&
                (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                return false;
            const auto opened = load_note(folder(), "plan.md");
            const auto saved = store_note(folder(), "plan.md", "Plan saved", opened->modified);
            const auto copy = store_note(folder(), "plan.md", "Plan copied", 1);
            const auto tagged = add_tag(folder(), "plan.md", "home");
            return saved && !saved->copied && copy && copy->name == "plan-conflict.md" && tagged;
        });
        ASSERT_EQ(status, 0);
        EXPECT_EQ(content("plan.md"), "Plan saved #home");
        for (const std::string name : {"plan.md", "plan-conflict.md"}) {
            SCOPED_TRACE(name);
            struct stat info {};
            ASSERT_EQ(::stat(at(name).c_str(), &info), 0);
            EXPECT_EQ(info.st_gid, c.group);
            EXPECT_EQ(info.st_mode & 0777, c.mode);
        }
    }
}

// Root may write anything, so its access check is no guide to whether the owner wants a note
// kept as it is: the owner's write bit is.
TEST_F(OddNotes, ForRootTheOwnersWriteBitMakesANoteReadOnly) {
    // In 0464 the owner lacks the write bit while the group has it, so only the owner's bit can
    // mark the note as read-only.
    if (::geteuid() != 0) GTEST_SKIP() << "a question for root only";
    put("kept.md", "old");
    ASSERT_EQ(::chmod(at("kept.md").c_str(), 0464), 0);
    const auto opened = load_note(folder(), "kept.md");
    ASSERT_TRUE(opened.has_value());
    const auto saved = store_note(folder(), "kept.md", "my words", opened->modified);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(saved->copied);
    EXPECT_EQ(add_tag(folder(), "kept.md", "work").error(), read_only);
    // write_atomic refuses too, so the check holds for any writer, not only saves and tags.
    EXPECT_EQ(write_atomic(at("kept.md"), "new").error(), read_only);
    EXPECT_EQ(content("kept.md"), "old");
    EXPECT_EQ(mode_of(at("kept.md")), 0464u);
}

// A file at the temporary name that some process holds open and writes later must never be
// the file that becomes the note. Held by another save (which locks it), it is that save's,
// and stays as it is.
TEST_F(OddNotes, ATemporaryFileHeldOpenElsewhereIsNeverWrittenThrough) {
    std::uint64_t seen = 0;
    const std::vector<Call> calls = replacing_calls(seen);
    for (const bool locked : {false, true}) {
        for (const auto& call : calls) {
            SCOPED_TRACE(::testing::Message() << call.what << (locked ? ", locked" : ""));
            for (const auto& name : names())
                std::filesystem::remove(at(name));
            put("plan.md", "old");
            seen = modified_ms(at("plan.md"));
            put(".plan.md.tmp", "theirs");
            // Opened before the call runs, so this descriptor outlives the call and writes
            // afterwards.
            const int held = ::open(at(".plan.md.tmp").c_str(), O_WRONLY);
            ASSERT_GE(held, 0);
            if (locked) {
                ASSERT_EQ(::flock(held, LOCK_EX), 0);
            }
            EXPECT_TRUE(call.run());
            ASSERT_EQ(::pwrite(held, "late words", 10, 0), 10);
            ::close(held);
            EXPECT_EQ(content("plan.md"), call.after);
            if (locked) {
                EXPECT_EQ(content(".plan.md.tmp"), "late words");
                EXPECT_EQ(names(), (Names{".plan.md.tmp", "plan.md"}));
            } else {
                EXPECT_EQ(names(), Names{"plan.md"});
            }
        }
    }
}

class AddTag : public NotesFolder {};

// The tag goes after any trailing spaces of the first non-blank line, before its CR or LF. A lone
// CR ends a line, U+2028 does not, a blank text gets the tag after its last break, and a
// byte-order mark is dropped on rewrite.
TEST_F(AddTag, GoesToTheEndOfTheFirstNonBlankLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Groceries", "Groceries #home"},
        {"Groceries\nmilk", "Groceries #home\nmilk"},
        {"\n\n  Groceries  \r\nmilk", "\n\n  Groceries   #home\r\nmilk"},
        {"Title\rmore\nrest", "Title #home\rmore\nrest"},
        {"\u3000Stra\u00DFe\u2028next",
         "\u3000Stra\u00DFe\u2028next #home"}, // only CR and LF break lines here
        {"", "#home"},
        {"  ", "  #home"},
        {" \n\r\n", " \n\r\n#home"},
        {"\xEF\xBB\xBFGroceries #work", "Groceries #work #home"},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(::testing::PrintToString(before));
        put("list.md", before);
        EXPECT_EQ(add_tag(folder(), "list.md", "home"), "home");
        EXPECT_EQ(content("list.md"), after);
    }
}

// Trimmed, with leading "#" signs removed and lower-cased, including Greek capitals, where the
// last sigma turns into a final one; "-" and "_" may stay.
TEST_F(AddTag, CleansTheTag) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" ##Work ", "work"},
        {"w\u00F6rk", "w\u00F6rk"},
        {"#To-Do_2", "to-do_2"},
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        {"_x", "_x"},
    };
    for (const auto& [tag, clean] : cases) {
        SCOPED_TRACE(tag);
        put("n.md", "Note");
        EXPECT_EQ(add_tag(folder(), "n.md", tag), clean);
        EXPECT_EQ(content("n.md"), "Note #" + clean);
    }
}

// Two words, punctuation, a "#" inside, a no-break space, an emoji, or only "-", "_" and "#" are
// refused; "_x" passes, so a tag needs a letter or number.
TEST_F(AddTag, RefusesAnythingButOneWord) {
    put("n.md", "Note");
    for (std::string tag :
         {"two words", "-", "#", "", "   ", "a,b", "__", "#-_", "x#y", "ta\u00A0g", "\U0001F600"}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(add_tag(folder(), "n.md", tag).error(), bad_tag);
    }
    // Lower-cased, the dotted capital I brings a combining mark, which no tag can hold.
    EXPECT_EQ(add_tag(folder(), "n.md", "\u0130stanbul").error(), bad_tag);
    // The tag is checked before the name, so a bad tag with a bad name reports the tag.
    EXPECT_EQ(add_tag(folder(), "../bad", "two words").error(), bad_tag);
    EXPECT_EQ(content("n.md"), "Note");
}

// Errors from the name and from reading are passed on unchanged, and nothing is written.
TEST_F(AddTag, PassesOnNameAndReadErrors) {
    put("latin.md", "caf\xE9");
    EXPECT_EQ(add_tag(folder(), "../bad", "ok").error(), "That is not a note.");
    EXPECT_EQ(add_tag(folder(), "missing.md", "ok").error(), "The note is not there any more.");
    EXPECT_EQ(add_tag(folder(), "latin.md", "ok").error(),
              "The note is not UTF-8 text. Open it with Notepad.");
    EXPECT_EQ(content("latin.md"), "caf\xE9");
    EXPECT_EQ(names(), (Names{"latin.md"}));
}

// "#Work," already counts as the tag, whatever its case and whatever follows it, so nothing is
// written and the time stays at 1'000'000 ms.
TEST_F(AddTag, ATagAlreadyThereIsNotWrittenAgain) {
    put("n.md", "Title\nsome text #Work, more");
    set_mtime("n.md", 1000);
    EXPECT_EQ(add_tag(folder(), "n.md", "WORK"), "work");
    EXPECT_EQ(content("n.md"), "Title\nsome text #Work, more");
    EXPECT_EQ(modified_ms(at("n.md")), 1'000'000u);
}

// Tagging does not hold to the size limit: " #big" adds 5 bytes to make 1'000'005, after which the
// note can no longer be opened and is titled by its name.
TEST_F(AddTag, CanTakeANoteOverTheSizeLimit) {
    put("full.md", std::string(1'000'000, 'x'));
    EXPECT_EQ(add_tag(folder(), "full.md", "big"), "big");
    EXPECT_EQ(content("full.md").size(), 1'000'005u);
    EXPECT_EQ(load_note(folder(), "full.md").error(),
              "The note is larger than 1 MB. Open it with another editor.");
    const auto notes = list_note_files(folder(), "");
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ(notes->front().title, "full");
}

// Another program writes the note while a tag is added, at the worst moment: the tagged text
// is on the disk and about to take the note's place.
class TagRace : public NotesFolder {
  protected:
    // The hooks are global, so each test's hook is cleared and the name swap turned back on.
    void TearDown() override {
        detail::before_last_look = nullptr;
        detail::exchange_names = true;
        NotesFolder::TearDown();
    }
    // Runs the n-th of `writes` at the n-th worst moment; nothing once they are used up.
    void race(std::vector<std::function<void()>> writes) {
        // Each call of the hook takes the next write, counting in n.
        detail::before_last_look = [this, writes = std::move(writes),
                                    n = std::size_t{0}](const std::filesystem::path&) mutable {
            if (n < writes.size()) writes[n++]();
        };
    }
    // As most editors and sync clients write: a new file renamed over the note.
    void by_rename(const std::string& text) {
        put("their.tmp", text);
        std::filesystem::rename(at("their.tmp"), at("list.md"));
    }
    // Emptied and written in the same file.
    void in_place(const std::string& text) {
        const int fd = ::open(at("list.md").c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
};

// At each worst moment another program writes; the tag must land in that text. "My list\nitems"
// and "Our list\nmore" are both 13 bytes.
TEST_F(TagRace, TheTagGoesIntoTheOtherProgramsText) {
    struct Case {
        const char* style;
        std::vector<std::function<void()>> writes;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"by rename", {[&] { by_rename("Their list\nmore"); }}, "Their list #home\nmore"},
        {"in place", {[&] { in_place("Their list\nmore"); }}, "Their list #home\nmore"},
        // The same size, possibly within the same clock tick: only the text shows the change.
        {"in place, same size", {[&] { in_place("Our list\nmore"); }}, "Our list #home\nmore"},
        // The tag's second try reads the note while it is empty.
        {"emptied, then written in place",
         {[&] { in_place(""); }, [&] { in_place("Their list\nmore"); }},
         "Their list #home\nmore"},
        {"by rename, with the tag", {[&] { by_rename("Their #home list"); }}, "Their #home list"},
    };
    // Also where the file system cannot swap two names in one step.
    for (const bool exchange : {true, false}) {
        // false makes the store replace the note by plain rename instead of a swap.
        detail::exchange_names = exchange;
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.style << (exchange ? "" : ", renamed"));
            put("list.md", "My list\nitems");
            race(c.writes);
            EXPECT_EQ(add_tag(folder(), "list.md", "home"), "home");
            EXPECT_EQ(content("list.md"), c.after);
            EXPECT_EQ(names(), Names{"list.md"});
        }
    }
}

// Every try sees a new write, so add_tag gives up and the note keeps the other program's last
// text, with no temporary file left.
TEST_F(TagRace, ANoteThatKeepsChangingIsLeftToTheOtherProgram) {
    put("list.md", "My list");
    int writes = 0;
    detail::before_last_look = [&](const std::filesystem::path&) {
        by_rename("Their list " + std::to_string(++writes));
    };
    EXPECT_EQ(add_tag(folder(), "list.md", "home").error(),
              "The note kept changing, so the tag was not added.");
    EXPECT_EQ(content("list.md"), "Their list " + std::to_string(writes));
    EXPECT_EQ(names(), Names{"list.md"});
}

// Another program acts on the note after the last look, right before the new text takes its
// place. Nothing it did may be undone, and the answer must say what happened.
class SwapRace : public NotesFolder {
  protected:
    void TearDown() override {
        detail::before_swap = nullptr;
        detail::before_read_only_check = nullptr;
        NotesFolder::TearDown();
    }
    // Runs `act` at the first swap only, so that a tag's next try sees it done.
    void once_before_swap(std::function<void()> act) {
        // std::exchange sets done and answers its old value, so act runs at the first swap only.
        detail::before_swap = [act = std::move(act), done = false](const auto&) mutable {
            if (!std::exchange(done, true)) act();
        };
    }
};

// Just before the swap another program acts. A save then goes to a copy and the note keeps what
// was done to it; a tag tries again, landing in the new text, or fails if the note turned
// read-only or was deleted.
TEST_F(SwapRace, WhatAnotherProgramDidRightBeforeTheSwapStays) {
    struct Case {
        const char* what;
        std::function<void()> act;
        std::string note_after_save; // "" where the note is gone
        Result<std::string> tag;     // the tag's answer
        std::string note_after_tag;
    };
    const std::vector<Case> cases = {
        {"rename over",
         [&] {
             put("their.tmp", "Their list");
             std::filesystem::rename(at("their.tmp"), at("list.md"));
         },
         "Their list", "home", "Their list #home"},
        {"append",
         [&] {
             const int fd = ::open(at("list.md").c_str(), O_WRONLY | O_APPEND);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, " more", 5), 5);
             ::close(fd);
         },
         "My list\nitems more", "home", "My list #home\nitems more"},
        {"chmod 0444", [&] { ASSERT_EQ(::chmod(at("list.md").c_str(), 0444), 0); },
         "My list\nitems", fail(read_only), "My list\nitems"},
        {"symbolic link",
         [&] {
             put("elsewhere.md", "Elsewhere");
             std::filesystem::remove(at("list.md"));
             std::filesystem::create_symlink("elsewhere.md", at("list.md"));
         },
         "Elsewhere", "home", "Elsewhere #home"},
        {"delete", [&] { std::filesystem::remove(at("list.md")); }, "",
         fail("The note is not there any more."), ""},
    };
    // A deleted note reads as empty, matching the "" cases.
    const auto note = [&] { return exists("list.md") ? content("list.md") : std::string(); };
    const auto reset = [&] {
        for (const auto& name : names())
            std::filesystem::remove(at(name));
        put("list.md", "My list\nitems");
        // Undoes the 0444 case so that the next put can write.
        ASSERT_EQ(::chmod(at("list.md").c_str(), 0644), 0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const auto opened = load_note(folder(), "list.md");
        ASSERT_TRUE(opened.has_value());
        once_before_swap(c.act);
        const auto saved = store_note(folder(), "list.md", "my words", opened->modified);
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_TRUE(saved->copied);
        EXPECT_EQ(content(saved->name), "my words");
        EXPECT_EQ(note(), c.note_after_save);

        reset();
        once_before_swap(c.act);
        EXPECT_EQ(add_tag(folder(), "list.md", "home"), c.tag);
        EXPECT_EQ(note(), c.note_after_tag);
        if (std::string(c.what) == "chmod 0444") {
            EXPECT_EQ(mode_of(at("list.md")), 0444u);
        }
        if (std::string(c.what) == "symbolic link") {
            EXPECT_TRUE(std::filesystem::is_symlink(at("list.md")));
        }
        // Names starting with a dot are temporary files that must not be left behind.
        const Names hidden = [&] {
            Names found;
            for (const auto& name : names())
                if (name.starts_with(".")) found.insert(name);
            return found;
        }();
        // The message after << is built only when the check fails, so begin() is used only on a
        // set that is not empty.
        EXPECT_TRUE(hidden.empty()) << *hidden.begin();
    }
}

// Leaves exactly one file descriptor free for as long as it lives.
class OneDescriptorLeft {
  public:
    // open answers the lowest free descriptor, so a soft limit one above it leaves only that one
    // number. With 0 to 4 open, /dev/null gets 5, the limit becomes 6, and only 5 remains free.
    OneDescriptorLeft() {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        const int lowest_free = ::open("/dev/null", O_RDONLY);
        ::close(lowest_free);
        rlimit limited = old_;
        limited.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;
        ::setrlimit(RLIMIT_NOFILE, &limited);
    }
    // Restores the old limit; copying is deleted so it is restored only once.
    ~OneDescriptorLeft() { ::setrlimit(RLIMIT_NOFILE, &old_); }
    OneDescriptorLeft(const OneDescriptorLeft&) = delete;
    OneDescriptorLeft& operator=(const OneDescriptorLeft&) = delete;

  private:
    rlimit old_{};
};

// The last look must read the note once the new text is written, which takes a second
// descriptor. That it cannot says nothing of a change: the answer is the failure.
TEST_F(SwapRace, AReadThatFailsInTheLastLookIsThatError) {
    put("list.md", "My list");
    const auto opened = load_note(folder(), "list.md"); // remembered, so the last look reads
    ASSERT_TRUE(opened.has_value());
    Result<OpenedNote> saved;
    Result<std::string> tagged;
    {
        // The save and the tag each hold the note open and need a second descriptor for the last
        // look, which fails with EMFILE; that error is their answer, and nothing changes on disk.
        const OneDescriptorLeft limit;
        saved = store_note(folder(), "list.md", "my words", opened->modified);
        tagged = add_tag(folder(), "list.md", "home");
    }
    ASSERT_FALSE(saved.has_value()) << saved->name;
    EXPECT_EQ(saved.error(), os_error_text(EMFILE));
    ASSERT_FALSE(tagged.has_value());
    EXPECT_EQ(tagged.error(), os_error_text(EMFILE));
    EXPECT_EQ(names(), Names{"list.md"});
    EXPECT_EQ(content("list.md"), "My list");
}

// A note deleted between the look at it and the check whether the user may write it is a
// missing note, not a read-only one.
TEST_F(SwapRace, ANoteDeletedAtTheReadOnlyCheckIsMissing) {
    // Deletes the note once, at the first read-only check only, so later checks see what is there.
    const auto delete_once = [&] {
        detail::before_read_only_check = [&, done = false](const auto& note) mutable {
            if (!std::exchange(done, true)) std::filesystem::remove(note);
        };
    };
    put("list.md", "My list");
    delete_once();
    const auto saved = store_note(folder(), "list.md", "my words", modified_ms(at("list.md")));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_FALSE(saved->copied); // written anew, as any save of a deleted note
    EXPECT_EQ(names(), Names{"list.md"});
    EXPECT_EQ(content("list.md"), "my words");

    delete_once();
    // This time the note stays deleted, and the tag reports it missing rather than read-only.
    EXPECT_EQ(add_tag(folder(), "list.md", "home").error(), "The note is not there any more.");
    EXPECT_TRUE(names().empty());
}

// The answer is a byte offset: "é\n" gives 2 because "é" takes two bytes. Only CR and LF count,
// not U+2028.
TEST(FindLineBreak, FirstCarriageReturnOrLineFeed) {
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"", std::nullopt}, {"abc", std::nullopt},      {"a\nb", 1}, {"a\r\nb", 1}, {"\u00E9\n", 2},
        {"\n", 0},          {"x\u2028y", std::nullopt},
    };
    for (const auto& [text, at] : cases)
        EXPECT_EQ(find_line_break(text), at) << text;
}

// Keys come in a fixed order, quotes are escaped, and the largest 64-bit time is written as an
// exact integer.
TEST(RecordsJson, KeysInTheirFixedOrder) {
    EXPECT_EQ(
        note_info_json(NoteInfo{"a.md", "A \"quoted\" title", {"x", "y"}, 1'700'000'000'123})
            .dump(),
        R"({"name":"a.md","title":"A \"quoted\" title","tags":["x","y"],"modified":1700000000123})");
    EXPECT_EQ(note_info_json(NoteInfo{"b.md", "B", {}, 0}).dump(),
              R"({"name":"b.md","title":"B","tags":[],"modified":0})");
    EXPECT_EQ(
        opened_note_json(OpenedNote{"c.md", "line\nnext", 18'446'744'073'709'551'615ull, true})
            .dump(),
        R"({"name":"c.md","text":"line\nnext","modified":18446744073709551615,"copied":true})");
    EXPECT_EQ(opened_note_json(OpenedNote{"d.md", "", 5, false}).dump(),
              R"({"name":"d.md","text":"","modified":5,"copied":false})");
}

} // namespace
} // namespace palvex::notes
