// The thirteen page commands, answered through the in-memory shell.
#include <thread>

#include <gtest/gtest.h>

#include "lib/commands.hpp"
#include "lib/setup.hpp"
#include "lib/shortcut.hpp"
#include "lib/status.hpp"
#include "support/fixture.hpp"

namespace palvex::test {
namespace {

using Answer = MemoryResponder::Answer;
using shell::Json;

// Collects keys in iteration order. The tests compare the result with a non-alphabetical list, so
// they pin the field order of each answer.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Counts the direct entries of the folder, not those in subfolders. directory_iterator throws if
// the folder does not exist.
long entries_in(const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator{});
}

class Commands : public ShellTest {
protected:
    // Starts the shell hidden and runs set-up. The journal is then cleared, so each test sees only
    // the shell calls that its own commands make.
    Commands() {
        shell.arguments = {"/usr/bin/palvex", "--hidden"};
        EXPECT_TRUE(core::set_up_app(*app));
        shell.journal.clear();
    }

    // Calls a command as the shell does (a name nobody handles is rejected as not found) and
    // waits for worker tasks. Each call must be answered exactly once.
    Answer call(const std::string& command, std::string_view args = "{}") {
        // A fresh responder for each call lets the test count how many answers this one command
        // gave.
        auto responder = std::make_shared<MemoryResponder>();
        shell::CommandCall c{command, Json::parse(args), "main", responder};
        // dispatch_command returns false when no handler takes the name. It must not have answered
        // in that case; the test then rejects with the not-found text, as the shell would.
        if (!core::dispatch_command(*app, c)) {
            EXPECT_EQ(responder->count(), 0) << command;
            responder->reject(shell::command_not_found_text(command));
        }
        // Waits for worker tasks, so commands answered from a worker, such as delete_note, have
        // answered before the count is checked.
        app->finish_tasks();
        EXPECT_EQ(responder->count(), 1) << command;
        // If no answer came, a rejected placeholder is returned, so later checks fail instead of
        // reading an empty value.
        return responder->first().value_or(Answer{false, "no answer", {}});
    }
    Json ok(const std::string& command, std::string_view args = "{}") {
        auto answer = call(command, args);
        EXPECT_TRUE(answer.resolved) << command << " answered " << answer.value.dump();
        return answer.value;
    }
    std::string error(const std::string& command, std::string_view args = "{}") {
        auto answer = call(command, args);
        EXPECT_FALSE(answer.resolved) << command << " answered " << answer.value.dump();
        // Error answers that are not strings come back as their JSON text.
        return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
    }
    void note(const std::string& name, std::string_view text) { write_file(notes() / name, text); }
};

// Names match exactly: a different case, a trailing space, an empty name or an unknown command all
// get the not-found text.
TEST_F(Commands, NamesAreMatchedExactly) {
    for (const char* name : {"Status", "LIST_NOTES", "list_Notes", "delete_Note", "status ", "",
                             "quit"}) {
        EXPECT_EQ(error(name), "command " + std::string(name) + " not found");
    }
    // A not-found command touches no shell call and does not create the notes folder.
    EXPECT_EQ(shell.journal.entries(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(notes()));
}

TEST_F(Commands, RefusedArgumentsStopTheCommandBeforeItRuns) {
    note("plan.md", "Plan");
    // Each row names the key that must be refused first. A save_note with only text and seen
    // reports name. list_notes needs a query even though it takes nothing else. A quick_save sent
    // "line" reports the missing "text".
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"list_notes", "{}", "query"},
        {"list_notes", "[]", "query"},
        {"open_note", R"({"name": 5})", "name"},
        {"save_note", R"({"text": "x", "seen": 1})", "name"},
        {"save_note", R"({"name": "plan.md", "seen": 1})", "text"},
        {"save_note", R"({"name": "plan.md", "text": "x"})", "seen"},
        {"save_note", R"({"name": "plan.md", "text": "x", "seen": -1})", "seen"},
        {"save_note", R"({"name": "plan.md", "text": "x", "seen": 1.5})", "seen"},
        {"save_note", R"({"name": "plan.md", "text": "x", "seen": 1e3})", "seen"},
        {"save_note", R"({"name": "plan.md", "text": "x", "seen": "123"})", "seen"},
        {"create_note", R"({"text": null})", "text"},
        {"tag_note", R"({"name": "plan.md"})", "tag"},
        {"tag_note", R"({"Name": "plan.md", "tag": "x"})", "name"},
        {"delete_note", R"({"name": ["plan.md"]})", "name"},
        {"set_shortcut", R"({"text": 1})", "text"},
        {"set_autostart", R"({"on": "on"})", "on"},
        {"set_autostart", R"({"on": 1})", "on"},
        {"quick_save", R"({"line": "x"})", "text"},
    };
    for (const auto& [command, args, key] : cases) {
        EXPECT_TRUE(error(command, args).starts_with("invalid args `" + key + "` for command `" +
                                                     command + "`: "))
            << command << " " << args;
    }
    // The refusals changed nothing: the note is unchanged, no file was added, and start-at-login
    // was never asked for or enabled.
    EXPECT_EQ(read_file(notes() / "plan.md"), "Plan");
    EXPECT_EQ(entries_in(notes()), 1);
    EXPECT_EQ(shell.journal.starting_with("autostart."), std::vector<std::string>{});
    EXPECT_FALSE(app->memory_autostart()->enabled);
}

TEST_F(Commands, CommandsWithoutArgumentsTakeAnyValue) {
    // These four commands read no argument, so even null, an array, a string or a number is
    // accepted.
    for (const char* args : {"{}", "null", "[1, 2]", "\"x\"", "5"}) {
        EXPECT_TRUE(call("status", args).resolved) << args;
        EXPECT_TRUE(call("hide_quick", args).resolved) << args;
        EXPECT_TRUE(call("open_website", args).resolved) << args;
        EXPECT_TRUE(call("open_folder", args).resolved) << args;
    }
}

TEST_F(Commands, ListNotesAnswersNoteRecords) {
    // The first call creates the missing notes folder and answers an empty list.
    EXPECT_EQ(ok("list_notes", R"({"query": ""})"), Json::array()); // the folder is created
    note("groceries.md", "Groceries #home\nmilk");
    note("plan.md", "Plan");

    const Json all = ok("list_notes", R"({"query": ""})");
    ASSERT_EQ(all.size(), 2u);
    for (const auto& info : all) {
        EXPECT_EQ(keys_of(info), (std::vector<std::string>{"name", "title", "tags", "modified"}));
        EXPECT_TRUE(info["modified"].is_number_unsigned());
    }
    // The query is trimmed and matched without case. The title comes from the first line without
    // its tag, and "#home" becomes the tag "home".
    const Json found = ok("list_notes", R"({"query": "  GROCERIES "})");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["name"], "groceries.md");
    EXPECT_EQ(found[0]["title"], "Groceries");
    EXPECT_EQ(found[0]["tags"], Json::array({"home"}));

    // The list goes out as text written from the records: the text of the value it holds.
    const Answer listed = call("list_notes", R"({"query": ""})");
    ASSERT_TRUE(listed.text.has_value());
    EXPECT_EQ(*listed.text, listed.value.dump(-1, ' ', false, Json::error_handler_t::replace));
    EXPECT_EQ(listed.value, all);
}

TEST_F(Commands, OpenNoteAnswersTheNoteOrTheStoresText) {
    note("Plan.MD", "Plan\nsteps");
    // The name keeps the case it was given ("Plan.MD"), and copied is false because nothing was
    // diverted.
    const Json opened = ok("open_note", R"({"name": "Plan.MD"})");
    EXPECT_EQ(keys_of(opened), (std::vector<std::string>{"name", "text", "modified", "copied"}));
    EXPECT_EQ(opened["name"], "Plan.MD");
    EXPECT_EQ(opened["text"], "Plan\nsteps");
    EXPECT_GT(opened["modified"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(opened["copied"], false);

    // A missing note and a name with a folder part get different texts.
    EXPECT_EQ(error("open_note", R"({"name": "gone.md"})"), "The note is not there any more.");
    EXPECT_EQ(error("open_note", R"({"name": "a/b.md"})"), "That is not a note.");
}

TEST_F(Commands, SaveNotePassesSeenToTheStore) {
    note("plan.md", "Plan");
    const Json opened = ok("open_note", R"({"name": "plan.md"})");
    // seen is the modified time the page last saw; the store compares it with the file's current
    // time.
    Json args = {{"name", "plan.md"}, {"text", "Plan\nmore"}, {"seen", opened["modified"]}};
    const Json saved = ok("save_note", args.dump());
    EXPECT_EQ(saved["name"], "plan.md");
    EXPECT_EQ(saved["copied"], false);
    EXPECT_EQ(read_file(notes() / "plan.md"), "Plan\nmore");

    // Another program changed the file since: the text goes to a conflict copy.
    note("plan.md", "Changed outside");
    // Moves the file's time 5 seconds forward, so it no longer equals the seen value even when the
    // outside write lands within the same tick.
    fs::last_write_time(notes() / "plan.md", fs::last_write_time(notes() / "plan.md") +
                                                 std::chrono::seconds(5));
    args = {{"name", "plan.md"}, {"text", "Mine"}, {"seen", saved["modified"]}};
    const Json copied = ok("save_note", args.dump());
    // The conflicting text goes to "plan-conflict.md" with copied set to true, and the changed
    // file is left as the other program wrote it.
    EXPECT_EQ(copied["name"], "plan-conflict.md");
    EXPECT_EQ(copied["copied"], true);
    EXPECT_EQ(read_file(notes() / "plan.md"), "Changed outside");

    // A name that does not end in .md is refused before anything is written.
    EXPECT_EQ(error("save_note", R"({"name": "x.txt", "text": "", "seen": 0})"),
              "That is not a note.");
}

TEST_F(Commands, CreateNoteStoresTheTextExactly) {
    // The file name is built from the text: "Buy milk\n" gives "buy-milk.md". The text itself is
    // stored with its trailing newline.
    const Json name = ok("create_note", R"({"text": "Buy milk\n"})");
    ASSERT_TRUE(name.is_string());
    EXPECT_EQ(name, "buy-milk.md");
    EXPECT_EQ(read_file(notes() / "buy-milk.md"), "Buy milk\n");
}

TEST_F(Commands, TagNoteAnswersTheTagAdded) {
    note("groceries.md", "Groceries");
    // The tag " ##Home " is trimmed, loses its leading '#' signs and is lower-cased to "home". It
    // is then written after the text as " #home".
    EXPECT_EQ(ok("tag_note", R"({"name": "groceries.md", "tag": " ##Home "})"), "home");
    EXPECT_EQ(read_file(notes() / "groceries.md"), "Groceries #home");
    EXPECT_EQ(error("tag_note", R"({"name": "groceries.md", "tag": "two words"})"),
              "A tag is one word: letters, numbers, - or _.");
}

TEST_F(Commands, DeleteNoteMovesTheFileToTheTrashOnAWorker) {
    note("plan.md", "Plan");
    // delete_note answers null from a worker thread. The journal shows a spawn, and the file ends
    // up in the trash folder.
    auto answer = call("delete_note", R"({"name": "plan.md"})");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_NE(answer.thread, std::this_thread::get_id());
    EXPECT_TRUE(shell.journal.has("spawn"));
    EXPECT_FALSE(fs::exists(notes() / "plan.md"));
    EXPECT_EQ(read_file(trash() / "plan.md"), "Plan");

    // Refusals are answered from the task too.
    answer = call("delete_note", "{}");
    EXPECT_FALSE(answer.resolved);
    EXPECT_NE(answer.thread, std::this_thread::get_id());
}

TEST_F(Commands, DeleteNoteFailures) {
    note("plan.md", "Plan");
    write_file(documents() / "outside.md", "not in the notes folder");
    // A name that climbs out of the notes folder is refused before the trash is asked for
    // anything, and the outside file stays.
    EXPECT_EQ(error("delete_note", R"({"name": "../outside.md"})"), "That is not a note.");
    EXPECT_TRUE(fs::exists(documents() / "outside.md"));
    EXPECT_EQ(shell.journal.starting_with("trash"), std::vector<std::string>{});

    // A missing note still reaches the trash step and fails with its error text.
    EXPECT_TRUE(error("delete_note", R"({"name": "gone.md"})").starts_with("Error trashing file "));

    // Making the trash refuse yields the path-specific error text, and the note stays in place.
    shell.failing = {"trash plan.md"};
    EXPECT_EQ(error("delete_note", R"({"name": "plan.md"})"),
              "Error trashing file " + (notes() / "plan.md").string() + ": the trash refused");
    EXPECT_TRUE(fs::exists(notes() / "plan.md"));
}

TEST_F(Commands, StatusAnswersTheSettings) {
    const std::string folder = notes().string();
    // The status dump is compact, with keys in a fixed order. The default shortcut is registered,
    // and start-at-login starts off.
    EXPECT_EQ(ok("status").dump(), R"({"shortcut":"Ctrl+Shift+Space","shortcut_ok":true,)"
                                   R"("autostart":false,"folder":")" + folder + R"("})");
    ok("set_autostart", R"({"on": true})");
    EXPECT_EQ(ok("status")["autostart"], true);

    // The folder comes back when removed; a failed start-at-login query reads as off.
    fs::remove_all(notes());
    shell.failing = {"autostart.query"};
    const Json status = ok("status");
    EXPECT_EQ(status["autostart"], false);
    EXPECT_TRUE(fs::is_directory(notes()));
}

TEST_F(Commands, StatusShowsAnUnregisteredShortcut) {
    // With the default shortcut already taken, a restart and a new set-up leave it unregistered.
    // Status still names it, with shortcut_ok false.
    shell.taken = {*shell::parse_shortcut("Ctrl+Shift+Space")};
    restart();
    ASSERT_TRUE(core::set_up_app(*app));
    const Json status = ok("status");
    EXPECT_EQ(status["shortcut"], "Ctrl+Shift+Space");
    EXPECT_EQ(status["shortcut_ok"], false);
}

TEST_F(Commands, StatusRefusesBehindAPoisonedLock) {
    // Throwing while the guard is held poisons the hotkey record's lock. The exception is
    // swallowed here so the test can go on to call status.
    try {
        auto held = core::hotkey_record(*app).lock();
        throw std::runtime_error("failed while holding the record");
    } catch (const std::runtime_error&) {
    }
    // Status refuses behind the poisoned lock before it asks the shell anything, so the journal
    // stays empty.
    EXPECT_EQ(error("status"), "poisoned lock: another task failed inside");
    EXPECT_EQ(shell.journal.entries(), std::vector<std::string>{}); // nothing else was asked
}

TEST(StatusJson, KeysInOrderCompactAndEscaped) {
    // The fields are, in order: shortcut, shortcut_ok, autostart and folder. Quotes and
    // backslashes must come out escaped in the compact dump.
    const core::Status status{"Ctrl+\"N\"", true, false, "C:\\Users\\Ann\\Documents\\Palvex"};
    EXPECT_EQ(core::status_json(status).dump(),
              R"({"shortcut":"Ctrl+\"N\"","shortcut_ok":true,"autostart":false,)"
              R"("folder":"C:\\Users\\Ann\\Documents\\Palvex"})");
}

TEST_F(Commands, TheFolderIsShownAsUtf8TextAndOpenedByItsRealPath) {
    // The Documents path holds the invalid byte 0xff. Status shows it as U+FFFD, while open_folder
    // opens the path with the raw byte.
    shell.documents = temp.root() / "Docs\xff";
    EXPECT_EQ(ok("status")["folder"], (temp.root() / "Docs\uFFFD" / "Palvex").string());
    EXPECT_EQ(ok("open_folder"), nullptr);
    EXPECT_EQ(
        shell.journal.starting_with("open_path"),
        std::vector<std::string>{"open_path " + (temp.root() / "Docs\xff" / "Palvex").string()});
}

TEST_F(Commands, NotesFolderFailuresAnswerEveryCommandThatNeedsIt) {
    // Every command that needs the notes folder, status and open_folder included, must give the
    // same error when the folder cannot be had.
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"list_notes", R"({"query": ""})"},
        {"open_note", R"({"name": "plan.md"})"},
        {"save_note", R"({"name": "plan.md", "text": "x", "seen": 0})"},
        {"create_note", R"({"text": "x"})"},
        {"tag_note", R"({"name": "plan.md", "tag": "x"})"},
        {"delete_note", R"({"name": "plan.md"})"},
        {"status", "{}"},
        {"open_folder", "{}"},
        {"quick_save", R"({"text": "x"})"},
    };
    // fail(...) makes the Documents lookup itself fail, and its text is passed straight through.
    shell.documents = fail("The Documents folder cannot be found.");
    for (const auto& [command, args] : commands)
        EXPECT_EQ(error(command, args), "The Documents folder cannot be found.") << command;

    write_file(temp.root() / "file", "a file, not a folder");
    // A file where Documents should be makes the folder creation fail. The error names the full
    // path and the OS error text.
    shell.documents = temp.root() / "file";
    const std::string cannot =
        "Cannot create " + (temp.root() / "file" / "Palvex").string() + ": Not a directory (os error 20)";
    for (const auto& [command, args] : commands) EXPECT_EQ(error(command, args), cannot) << command;

    // No folder was opened, no event was sent, and the quick bar was not hidden: each command
    // stopped at the folder.
    EXPECT_EQ(shell.journal.starting_with("open_path"), std::vector<std::string>{});
    EXPECT_EQ(shell.journal.starting_with("emit"), std::vector<std::string>{});
    EXPECT_EQ(shell.journal.starting_with("quick."), std::vector<std::string>{}); // the bar stays
}

TEST_F(Commands, SetShortcutAnswersWhatTheShortcutAnswers) {
    // The text is trimmed and answered back in its normal form. A key without Ctrl, Alt or Win is
    // refused with guidance.
    EXPECT_EQ(ok("set_shortcut", R"({"text": " Ctrl+Alt+N "})"), "Ctrl+Alt+N");
    EXPECT_EQ(error("set_shortcut", R"({"text": "F9"})"),
              "Use Ctrl, Alt or Win with another key, for example Ctrl+Alt+N.");
}

TEST_F(Commands, SetAutostart) {
    // Turning start-at-login off when no entry exists still succeeds.
    EXPECT_EQ(ok("set_autostart", R"({"on": false})"), nullptr); // no entry: still fine
    EXPECT_EQ(ok("set_autostart", R"({"on": true})"), nullptr);
    EXPECT_TRUE(app->memory_autostart()->enabled);
    // A failing disable answers the shell's error and leaves start-at-login on.
    shell.failing = {"autostart.disable"};
    EXPECT_EQ(error("set_autostart", R"({"on": false})"), "autostart.disable failed in memory");
    EXPECT_TRUE(app->memory_autostart()->enabled);
}

TEST_F(Commands, OpenFolderCreatesAndOpensIt) {
    // The folder is created before it is opened, so it exists even when opening fails. The open
    // failure answers the OS error text.
    EXPECT_EQ(ok("open_folder"), nullptr);
    EXPECT_TRUE(fs::is_directory(notes()));
    EXPECT_EQ(shell.journal.entries(), std::vector<std::string>{"open_path " + notes().string()});

    fs::remove_all(notes());
    shell.failing = {"open_path " + notes().string()};
    EXPECT_EQ(error("open_folder"), "No application is registered as handling this file (os error 95)");
    EXPECT_TRUE(fs::is_directory(notes()));
}

TEST_F(Commands, OpenWebsiteOpensTheMakersSite) {
    // Opens a fixed address through the shell's URL opener, and a refusal there answers the OS
    // error text.
    EXPECT_EQ(ok("open_website"), nullptr);
    EXPECT_EQ(shell.journal.entries(), std::vector<std::string>{"open_url https://kelvane.com"});
    shell.failing = {"open_url https://kelvane.com"};
    EXPECT_EQ(error("open_website"), "Operation not supported (os error 95)");
}

TEST_F(Commands, QuickSaveStoresTheTrimmedLineAndTellsTheTerminal) {
    (void)app->memory_window("quick")->show();
    shell.journal.clear();
    // The line is trimmed and saved under a name made from its words. An event carrying the text
    // is sent to "main", and only then is the bar hidden, in that order.
    EXPECT_EQ(ok("quick_save", R"({"text": "  two words \n"})"), nullptr);
    EXPECT_EQ(read_file(notes() / "two-words.md"), "two words");
    EXPECT_EQ(shell.journal.entries(),
              (std::vector<std::string>{R"(emit quick-saved to main "two words")", "quick.hide"}));
    EXPECT_FALSE(app->memory_window("quick")->visible());
}

TEST_F(Commands, QuickSaveOfABlankLineOnlyHidesTheBar) {
    // A line of nothing but whitespace, including a no-break space, saves nothing and does not
    // create the folder. It only hides the bar.
    EXPECT_EQ(ok("quick_save", R"({"text": " \n\t\u00a0 "})"), nullptr);
    EXPECT_EQ(shell.journal.entries(), std::vector<std::string>{"quick.hide"});
    EXPECT_FALSE(fs::exists(notes()));
}

TEST_F(Commands, QuickSaveKeepsTheNoteWhenTheEventIsLost) {
    // A failing event send does not undo the saved note or the hide, and the command still answers
    // null. The tag word is left out of the event's text.
    shell.failing = {"emit quick-saved"};
    EXPECT_EQ(ok("quick_save", R"({"text": "#idea call Ann"})"), nullptr);
    EXPECT_EQ(shell.journal.entries(),
              (std::vector<std::string>{R"(emit quick-saved to main "call Ann")", "quick.hide"}));
    EXPECT_EQ(entries_in(notes()), 1);
}

TEST_F(Commands, HideQuickAnswersNullAlsoWhenHidden) {
    // hide_quick answers null and asks for a hide even when the bar is already hidden.
    EXPECT_EQ(ok("hide_quick"), nullptr);
    EXPECT_EQ(shell.journal.entries(), std::vector<std::string>{"quick.hide"});
}

} // namespace
} // namespace palvex::test
