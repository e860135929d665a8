// The listing reads the notes on several threads: whatever the thread count, a folder lists
// the same records in the same order, and notes that vanish meanwhile are handled alike.
#include "notes/listing.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/unicode.hpp"
#include "notes_folder.hpp"

namespace palvex::notes {
namespace {

using testing::NotesFolder;
using Strings = std::vector<std::string>;

// One line per record, so that a difference shows as the notes that differ.
Strings rows(const std::vector<NoteInfo>& notes) {
    Strings out;
    for (const auto& note : notes) {
        // Tags follow " #" each, so a note without tags reads "v3 | v3 | | 1600000003000".
        std::string row = note.name + " | " + note.title + " |";
        for (const auto& tag : note.tags)
            row += " #" + tag;
        out.push_back(row + " | " + std::to_string(note.modified));
    }
    return out;
}

// Writes notes into the folder and records beside each one the listing's expected answer.
class ListingAcrossThreads : public NotesFolder {
  protected:
    struct Expected {
        NoteInfo info;
        std::string text; // as the listing searches it
    };

    // Times are set in seconds but listed in milliseconds: 1'600'000'000 s becomes
    // 1'600'000'000'000.
    void note(const std::string& name, const std::string& bytes, std::int64_t seconds,
              const std::string& title, Strings tags, const std::string& text) {
        put(name, bytes);
        set_mtime(name, seconds);
        expected_.push_back(
            {NoteInfo{name, title, std::move(tags), static_cast<std::uint64_t>(seconds) * 1000},
             text});
    }

    // What the listing must answer for `query`, worked out from the notes as written.
    Strings expected(std::string_view query) const {
        // Trimmed and lower-cased, so "  TITLE 12 " matches "Title 12" and also "Title 120".
        const std::string key = to_lower(trim(query));
        // Only title and searched text are matched, never the name; an empty key is contained in
        // every string, so all notes match.
        std::vector<NoteInfo> notes;
        for (const auto& [info, text] : expected_)
            if (to_lower(info.title).contains(key) || to_lower(text).contains(key))
                notes.push_back(info);
        std::stable_sort(notes.begin(), notes.end(), newest_first);
        return rows(notes);
    }

    // One entry per file the listing must show, in the order written.
    std::vector<Expected> expected_;
};

TEST_F(ListingAcrossThreads, ManyNotesListTheSameOnEveryThreadCount) {
    // Enough notes that every thread reads several runs of them; times repeat in groups that
    // straddle the runs, so the order at equal times is the name's wherever a note was read.
    for (int i = 0; i < 600; ++i) {
        const std::string n = std::to_string(i);
        // Every ninth name is upper case, e.g. 18 gives "N18.MD", and is still listed.
        const std::string name = (i % 9 == 0 ? "N" + n + ".MD" : "n" + n + ".md");
        // Forty notes share each second: 0 to 39 at 1'600'000'000, 40 to 79 one second later.
        const std::int64_t time = 1'600'000'000 + i / 40;
        switch (i % 10) {
        case 3:
            // The lone bytes are not UTF-8; title and text expect each as U+FFFD.
            note(name, "Caf\xE9 " + n + "\nd\xE9j\xE0 vu", time, "Caf\uFFFD " + n, {},
                 "Caf\uFFFD " + n + "\nd\uFFFDj\uFFFD vu");
            break;
        case 7:
            // Only white space: the title falls back to the name without ".md", e.g. "N27.MD"
            // becomes "N27", and nothing is searchable.
            note(name, "  \r\n\t", time, name.substr(0, name.size() - 3), {}, "");
            break;
        case 5:
            // Both leading byte order marks are expected gone from title and text.
            note(name, "\xEF\xBB\xBF\xEF\xBB\xBFMarked " + n + " #b" + std::to_string(i % 4), time,
                 "Marked " + n, {std::string("b").append(std::to_string(i % 4))},
                 "Marked " + n + " #b" + std::to_string(i % 4));
            break;
        default: {
            // "#Shared" is listed lower-cased; every 25th note holds "kumquat" for the query
            // below.
            const std::string text = "Title " + n + " #t" + std::to_string(i % 7) + "\nsome words" +
                                     (i % 25 == 0 ? " kumquat" : "") + " #Shared";
            note(name, text, time, "Title " + n, {std::string("t").append(std::to_string(i % 7)), "shared"},
                 text);
        }
        }
    }
    // Over 1 MB: listed with its name as title, no tags and no searchable text, so "kumquat" in
    // its bytes finds nothing.
    note("big.md", std::string("#huge kumquat\n").append(1'500'000, 'x'), 1'600'000'005, "big", {},
         "");
    // What else a folder holds, spread through it: none of it is listed.
    for (int k = 0; k < 10; ++k) {
        const std::string n = std::to_string(k);
        put(".hidden" + n + ".md", "Hidden");
        put(".n" + n + ".md.tmp", "Half written");
        std::filesystem::create_directory(at("dir" + n + ".md"));
        put("\xFF" + n + ".md", "Name not UTF-8");
        put("x" + n + ".txt", "Not a note");
    }
    ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0600), 0);
    std::filesystem::create_symlink("nowhere.md", at("dangling.md"));
    // A link to a note is listed under its own name with its target's text and time, the target
    // being n1.md at 1'600'000'000 s.
    std::filesystem::create_symlink("n1.md", at("link.md"));
    expected_.push_back({NoteInfo{"link.md", "Title 1", {"t1", "shared"}, 1'600'000'000'000},
                         "Title 1 #t1\nsome words #Shared"});

    // "n1" finds only titles taken from names; "nothing" finds none.
    for (const std::string query : {"", "  TITLE 12 ", "kumquat", "caf\uFFFD", "n1", "nothing"}) {
        SCOPED_TRACE("query \"" + query + "\"");
        const Strings want = expected(query);
        for (const unsigned threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const auto notes = detail::list_note_files_on(folder(), query, threads);
            ASSERT_TRUE(notes.has_value()) << notes.error();
            EXPECT_EQ(rows(*notes), want);
        }
        // The default thread count must agree too.
        const auto notes = list_note_files(folder(), query);
        ASSERT_TRUE(notes.has_value()) << notes.error();
        EXPECT_EQ(rows(*notes), want);
    }
}

TEST_F(ListingAcrossThreads, NotesThatVanishMeanwhileAreLeftOutOrListedByName) {
    // Each round makes the same 500 notes afresh after the last round removed them.
    for (int round = 0; round < 3; ++round) {
        Strings names;
        // Both forms keep the time, as if it was read before the text vanished.
        std::map<std::string, Strings> allowed; // a name's record, read or gone before reading
        for (int i = 0; i < 500; ++i) {
            const std::string name = std::string("v").append(std::to_string(i)).append(".md");
            put(name, std::string("Gone ").append(std::to_string(i)).append(" #tag"));
            set_mtime(name, 1'600'000'000 + i % 7);
            const std::string time = std::to_string((1'600'000'000 + i % 7) * 1000ull);
            allowed[name] = {name + " | Gone " + std::to_string(i) + " | #tag | " + time,
                             name + " | v" + std::to_string(i) + " | | " + time};
            names.push_back(name);
        }
        std::atomic<bool> removed = false;
        // `jthread` joins when the round ends, so no removal runs into the next round.
        std::jthread remover([&] {
            for (const auto& name : names)
                std::filesystem::remove(at(name));
            removed = true;
        });
        int listings = 0;
        // Listed until removal ends, and at least twice, so some listings overlap it.
        do {
            const auto notes = detail::list_note_files_on(folder(), "", 8);
            ASSERT_TRUE(notes.has_value()) << notes.error();
            EXPECT_TRUE(std::is_sorted(notes->begin(), notes->end(), newest_first));
            const Strings listed = rows(*notes);
            for (std::size_t i = 0; i < listed.size(); ++i) {
                // An unexpected name yields an empty entry, so its check fails.
                const Strings& either = allowed[(*notes)[i].name];
                EXPECT_TRUE(std::ranges::find(either, listed[i]) != either.end()) << listed[i];
            }
            ++listings;
        } while (!removed || listings < 2);
    }
}

} // namespace
} // namespace palvex::notes
