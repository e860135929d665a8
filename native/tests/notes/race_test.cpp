// Two copies of the program (on two displays, or two machines sharing the folder) save or tag
// one note at the same moment. The note must end as one whole text, and every success
// answered must be true: the text it reports is on the disk, in the note or in a conflict copy.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "notes/store.hpp"
#include "notes_folder.hpp"

namespace palvex::notes {
namespace {

using testing::NotesFolder;

// What one writer answered: whether it succeeded, and the file that it says holds its text.
struct Answer {
    std::size_t writer = 0;
    bool ok = false;
    char file[256] = {};
};

// Starts one child per writer; each makes itself ready, then waits for the release, which
// comes to all at once when every one is ready; then it acts and sends its answer.
std::vector<Answer> run_together(const std::vector<std::function<Answer()>>& writers,
                                 const std::function<void(std::size_t)>& ready) {
    int readiness[2], release[2], answers[2];
    if (::pipe(readiness) != 0 || ::pipe(release) != 0 || ::pipe(answers) != 0) return {};
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < writers.size(); ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(readiness[0]);
            ::close(release[1]);
            ::close(answers[0]);
            ready(i);
            (void)!::write(readiness[1], "r", 1);
            char byte;
            (void)!::read(release[0], &byte, 1); // ends when the parent closes its end
            Answer answer = writers[i]();
            answer.writer = i;
            (void)!::write(answers[1], &answer, sizeof answer); // one atomic pipe write
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(readiness[1]);
    ::close(release[0]);
    ::close(answers[1]);
    char byte;
    for (std::size_t i = 0; i < writers.size(); ++i)
        if (::read(readiness[0], &byte, 1) != 1) break; // a child that died is not waited for
    ::close(readiness[0]);
    ::close(release[1]);
    std::vector<Answer> got;
    Answer answer;
    while (::read(answers[0], &answer, sizeof answer) == sizeof answer)
        got.push_back(answer);
    ::close(answers[0]);
    for (const pid_t child : children)
        ::waitpid(child, nullptr, 0);
    return got;
}

Answer answer_of(const Result<OpenedNote>& saved) {
    Answer answer;
    answer.ok = saved.has_value();
    std::snprintf(answer.file, sizeof answer.file, "%s",
                  saved ? saved->name.c_str() : saved.error().c_str());
    return answer;
}

Answer answer_of(const Result<std::string>& tagged, const std::string& tag) {
    Answer answer;
    answer.ok = tagged == tag;
    std::snprintf(answer.file, sizeof answer.file, "%s",
                  tagged ? tagged->c_str() : tagged.error().c_str());
    return answer;
}

// The first bytes of a text, enough to tell the texts of a test apart.
std::string start_of(const std::string& text) {
    return text.substr(0, 24);
}

class TwoWriters : public NotesFolder {
  protected:
    void SetUp() override {
        NotesFolder::SetUp();
        // Without a swap of two names in one step, the moment before the rename stays open.
        put("a", "a");
        put("b", "b");
        if (::renameat2(AT_FDCWD, at("a").c_str(), AT_FDCWD, at("b").c_str(), RENAME_EXCHANGE) != 0)
            GTEST_SKIP() << "the file system cannot swap two names";
        std::filesystem::remove(at("a"));
        std::filesystem::remove(at("b"));
    }
    void clear() {
        for (const auto& name : names())
            std::filesystem::remove(at(name));
    }
};

constexpr int rounds = 40;

TEST_F(TwoWriters, SavesOfOneNote) {
    // Long enough that the two writes overlap.
    const std::vector<std::string> texts = {"First\n" + std::string(200'000, '1'),
                                            "Second\n" + std::string(200'000, '2')};
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        clear();
        put("plan.md", "Plan");
        std::vector<std::uint64_t> seen(texts.size());
        const auto answers = run_together(
            {[&] { return answer_of(store_note(folder(), "plan.md", texts[0], seen[0])); },
             [&] { return answer_of(store_note(folder(), "plan.md", texts[1], seen[1])); }},
            [&](std::size_t i) { seen[i] = load_note(folder(), "plan.md")->modified; });
        ASSERT_EQ(answers.size(), 2u);
        const std::string note = content("plan.md");
        EXPECT_TRUE(note == texts[0] || note == texts[1]) << start_of(note);
        int in_note = 0;
        for (const auto& answer : answers) {
            ASSERT_TRUE(answer.ok) << answer.file;
            const std::string file = answer.file;
            EXPECT_TRUE(content(file) == texts[answer.writer])
                << "writer " << answer.writer << ": " << file << " holds "
                << start_of(content(file));
            in_note += file == "plan.md";
        }
        EXPECT_EQ(in_note, 1); // the other's text is in a conflict copy
        for (const auto& name : names())
            EXPECT_FALSE(name.starts_with(".")) << name << " left behind";
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_F(TwoWriters, TagsOfOneNote) {
    const std::string tail = "\n" + std::string(200'000, 'x');
    const std::vector<std::string> tags = {"home", "work"};
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        clear();
        put("list.md", "My list" + tail);
        const auto answers = run_together(
            {[&] { return answer_of(add_tag(folder(), "list.md", tags[0]), tags[0]); },
             [&] { return answer_of(add_tag(folder(), "list.md", tags[1]), tags[1]); }},
            [](std::size_t) {});
        ASSERT_EQ(answers.size(), 2u);
        for (const auto& answer : answers)
            EXPECT_TRUE(answer.ok) << "writer " << answer.writer << ": " << answer.file;
        const std::string note = content("list.md");
        EXPECT_TRUE(note == "My list #home #work" + tail || note == "My list #work #home" + tail)
            << start_of(note);
        EXPECT_EQ(names(), std::set<std::string>{"list.md"});
        if (::testing::Test::HasFailure()) break;
    }
}

} // namespace
} // namespace palvex::notes
