/*
 * Tests how notes are named and described, using only the functions of notes/names.hpp.
 * `note_path` is checked against names it must accept unchanged and names it must refuse with one
 * fixed message. `note_title`, `note_tags` and `tag_word` are fed texts and their results
 * compared. `create_from_text` runs in a fresh folder from the `NotesFolder` fixture, and each
 * name it answers must itself pass `note_path`.
 */
#include "notes/names.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/os_error.hpp"
#include "notes_folder.hpp"

namespace palvex::notes {
namespace {

using testing::NotesFolder;
using Strings = std::vector<std::string>;

TEST(NotePath, AcceptsNotesAndKeepsTheNameAsGiven) {
    // The extension's letter case, non-ASCII letters, spaces, a second dot and a device-like stem
    // such as "con" are all accepted, and the path is the folder joined with the name exactly as
    // given.
    for (std::string name :
         {"a.md", "A.MD", "a.Md", "\u00E4.md", "con.md", "two words.md", "x.tar.md"}) {
        SCOPED_TRACE(name);
        const auto path = note_path("/notes", name);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->string(), "/notes/" + name);
    }
}

TEST(NotePath, RefusesHiddenForeignAndPathLikeNames) {
    // Refused: empty and dot-led names, other or near extensions, trailing white space, either
    // kind of separator, a drive prefix, and an embedded NUL, which needs the sized constructor
    // because a literal would end at it.
    const Strings refused = {
        "",           ".md",
        ".hidden.md", ".plan.md.tmp",
        "x.txt",      "a.markdown",
        "a.md ",      "a.mdx",
        "abc",        "sub/a.md",
        "/a.md",      "..\\a.md",
        "c:a.md",     std::string("a\0b.md", 6),
        "a.md\n",
    };
    for (const auto& name : refused) {
        SCOPED_TRACE(::testing::PrintToString(name));
        const auto path = note_path("/notes", name);
        ASSERT_FALSE(path.has_value());
        EXPECT_EQ(path.error(), "That is not a note.");
    }
}

struct TitleCase {
    std::string text;
    std::string title;
};

TEST(NoteTitle, FirstNonBlankLineWithoutItsTags) {
    const std::string letters100(100, 'x');
    const std::string e_acute100 = [] {
        std::string s;
        for (int i = 0; i < 100; ++i)
            s += "\u00E9";
        return s;
    }();
    // Spaces collapse to one and Unicode spaces count as spaces while a zero-width space does not;
    // a lone "\r" joins lines; the cut is at 80 characters, not bytes, so 100 two-byte letters
    // give 160 bytes, and a space as the 80th character stays.
    const std::vector<TitleCase> cases = {
        {"", "untitled"},
        {"  \n\t\n \r\n", "untitled"},
        {"\n\n  Shopping   list  #home \nmilk", "Shopping list"},
        {"## Heading", "Heading"},
        {"#work #home", "work #home"},
        {"# #", "#"},
        {"#\nHello", "untitled"},
        {"Title\r\nBody", "Title"},
        {"Title\rBody", "Title Body"},
        {"\r\n\r\n  Title", "Title"},
        {"#todo Call #Anna back", "Call back"},
        {"\u3000Stra\u00DFe\u00A0ist  #x\u2003da", "Stra\u00DFe ist da"},
        {"zero\u200Bwidth", "zero\u200Bwidth"},
        {letters100, std::string(80, 'x')},
        {std::string(79, 'x') + " and more", std::string(79, 'x') + " "},
        {e_acute100, e_acute100.substr(0, 160)}, // 80 characters, 160 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(note_title(c.text), c.title);
    }
}

struct TagsCase {
    std::string text;
    Strings tags;
};

TEST(NoteTags, LowerCasedOnceEachInOrderOfFirstAppearance) {
    // A tag starts only at the text's start or after white space, must not start with '-' and ends
    // at other punctuation, so "#a,#b" gives only "a"; lower-casing is Unicode-wide, e.g. a final
    // capital sigma becomes "ς".
    const std::vector<TagsCase> cases = {
        {"", {}},
        {"#Work and #work, #WORK", {"work"}},
        {"#a,#b", {"a"}},
        {"x#y", {}},
        {"#", {}},
        {"##x", {}},
        {"#-_-", {}},
        {"#_x", {"_x"}},
        {"#Stra\u00DFe", {"stra\u00DFe"}},
        {"#\u039F\u0394\u039F\u03A3", {"\u03BF\u03B4\u03BF\u03C2"}},
        {"#\u216B #2024", {"\u217B", "2024"}},
        {"Title #one\nbody #two\r\n#one #three", {"one", "two", "three"}},
        {"\u3000#wide\u00A0#narrow", {"wide", "narrow"}}, // words begin after any white space
        {"\u00E9#not", {}},
        {"#x-1!y #x-1", {"x-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(note_tags(c.text), c.tags);
    }
}

// 180 tags with each word three times, in two letter cases, must still give the 60 distinct words
// once each, in first order.
TEST(NoteTags, ManyTagsStayUniqueAndOrdered) {
    std::string text;
    Strings expected;
    for (int i = 0; i < 60; ++i) {
        text += "#T" + std::to_string(i) + " ";
        expected.push_back(std::string("t").append(std::to_string(i)));
    }
    text += text; // every tag again, in another letter case below
    for (int i = 0; i < 60; ++i)
        text += "#t" + std::to_string(i) + " ";
    EXPECT_EQ(note_tags(text), expected);
}

TEST(TagWord, LeadingRunOfTagCharacters) {
    // Unlike `note_tags`, a word here may start with '-', and it stops at any other character, '#'
    // and ideographic space included.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"work,", "work"}, {"-x_y!z", "-x_y"},           {"!x", ""},
        {"", ""},          {"\u00C4rger", "\u00C4rger"}, {"tag\u3000x", "tag"},
        {"a#b", "a"},
    };
    for (const auto& [text, word] : cases)
        EXPECT_EQ(tag_word(text), word) << text;
}

class CreateFromText : public NotesFolder {};

TEST_F(CreateFromText, NamesTheNoteAfterItsTitle) {
    // The title is lower-cased and each run of other characters becomes one '-', trimmed at both
    // ends; names capped at 50 characters: 49 'b' then a space would end in '-', which is dropped.
    // Only exact device names get "note-".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Shopping list #home\nmilk", "shopping-list.md"},
        {"  \u00DCber   Stra\u00DFe!", "\u00FCber-stra\u00DFe.md"},
        {"", "untitled.md"},
        {" \n \n", "untitled.md"},
        {"!!!", "note.md"},
        {"CON", "note-con.md"},
        {"Lpt1", "note-lpt1.md"},
        {"aux", "note-aux.md"},
        {"com10", "com10.md"},
        {"con-1", "con-1.md"},
        {"com\u00B2", "com\u00B2.md"},
        {"C.O.N.", "c-o-n.md"},
        {"--Hello--World--", "hello-world.md"},
        {"\u039F\u0394\u039F\u03A3 \U0001F600 plan", "\u03BF\u03B4\u03BF\u03C2-plan.md"},
        {std::string(60, 'A'), std::string(50, 'a') + ".md"},
        {std::string(49, 'b') + " more", std::string(49, 'b') + ".md"},
    };
    int round = 0;
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        // Each case gets its own subfolder, so equal names never turn into counted ones.
        const std::string sub = std::to_string(round++);
        std::filesystem::create_directory(at(sub));
        const auto name = create_from_text(at(sub), text);
        ASSERT_TRUE(name.has_value()) << name.error();
        EXPECT_EQ(*name, expected);
        // The note holds the whole text, unchanged, not its title.
        EXPECT_EQ(content(sub + "/" + expected), text);
        // Whatever name comes back must pass `note_path`, so a created note can be opened again.
        EXPECT_TRUE(note_path(at(sub), *name).has_value());
    }
}

TEST_F(CreateFromText, ASecondNoteWithTheSameTitleGetsACounter) {
    EXPECT_EQ(create_from_text(folder(), "Plan\nfirst"), "plan.md");
    // "plan" in another letter case gives the same name, so the second note gets "-2" and keeps
    // its own text.
    EXPECT_EQ(create_from_text(folder(), "plan\nsecond"), "plan-2.md");
    EXPECT_EQ(content("plan-2.md"), "plan\nsecond");
}

TEST_F(CreateFromText, PassesOnTheErrorsOfCreation) {
    // One byte past 1'000'000 is refused.
    EXPECT_EQ(create_from_text(folder(), std::string(1'000'001, 'x')).error(),
              "A note can be at most 1 MB.");
    EXPECT_EQ(create_from_text(folder() / "missing", "x").error(), os_error_text(ENOENT));
    // Neither failure leaves a file in the folder; the missing subfolder is not made.
    EXPECT_TRUE(names().empty());
}

} // namespace
} // namespace palvex::notes
