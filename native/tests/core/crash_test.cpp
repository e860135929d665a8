// The crash log and every way a crash reaches it.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "base/panic.hpp"
#include "lib/crash_handlers.hpp"
#include "lib/crash_log.hpp"
#include "shell/tasks.hpp"
#include "support/fixture.hpp"

namespace palvex::test {
namespace {

// Counts records by counting each occurrence of the lead-in "Palvex crashed at ", restarting the
// search one character past the previous hit. Lines written by log_line carry no lead-in and are
// not counted. Two records give 2, and an empty log gives 0.
std::size_t records_in(const std::string& log) {
    std::size_t count = 0;
    for (std::size_t at = log.find("Palvex crashed at "); at != std::string::npos;
         at = log.find("Palvex crashed at ", at + 1))
        ++count;
    return count;
}

// Test fixture; log() reads the whole crash log at the path temp reports. Members are destroyed in
// reverse order, so saved goes before temp.
class CrashLog : public ::testing::Test {
protected:
    std::string log() { return read_file(temp.crash_log()); }
    TempFolder temp;
    SavedCrashHandlers saved;
};

// The record's fields, in the order the test uses them: message, a flag, file, line, column. With
// the flag true, the place line ends in ":" and the message follows on its own line. With the flag
// false and an empty message, the record is the place line alone, with no trailing colon. The last
// check expects the log path to be the one temp reports.
TEST_F(CrashLog, RecordsPlaceAndMessage) {
    EXPECT_EQ(core::crash_record({"boom", true, "src/lib/run.cpp", 12, 5}),
              "Palvex crashed at src/lib/run.cpp:12:5:\nboom\n");
    EXPECT_EQ(core::crash_record({"", false, "src/lib/run.cpp", 12, 5}),
              "Palvex crashed at src/lib/run.cpp:12:5\n");
    EXPECT_EQ(core::crash_log_path(), temp.crash_log());
}

TEST_F(CrashLog, AppendsRecordsInOrderAndNeverTruncates) {
    // Text already in the log must survive: each log_panic appends after it. A message with an
    // embedded newline is written verbatim.
    write_file(temp.crash_log(), "an older record\n");
    core::log_panic({"first", true, "a.cpp", 1, 2});
    core::log_panic({"second\nover two lines", true, "b.cpp", 3, 4});
    EXPECT_EQ(log(), "an older record\n"
                     "Palvex crashed at a.cpp:1:2:\nfirst\n"
                     "Palvex crashed at b.cpp:3:4:\nsecond\nover two lines\n");
}

TEST_F(CrashLog, APanicWritesWhereItWasRaised) {
    core::install_crash_handlers();
    PanicInfo raised;
    // The panic call sits two lines below, so moving either line breaks the expectation. The
    // column is read from the caught Panic instead of being hard-coded, because it depends on
    // where the call expression starts.
    const unsigned line = __LINE__ + 2;
    try {
        panic("an expectation was not met");
    } catch (const Panic& p) {
        raised = p.info();
    }
    // The panic is caught, yet its record is expected in the log, so the record is written when
    // panic is raised, not when it escapes.
    EXPECT_EQ(log(), "Palvex crashed at " + std::string(__FILE__) + ":" + std::to_string(line) +
                         ":" + std::to_string(raised.column) + ":\nan expectation was not met\n");
}

// A failure of a part that the program survives is no crash: no lead-in, no place.
TEST_F(CrashLog, ALineOfTheProgramsOwnGoesAfterTheRecords) {
    // log_line appends a bare line with no lead-in and no place, directly after the existing
    // records.
    core::log_panic({"boom", true, "a.cpp", 1, 2});
    core::log_line("the page process ended");
    EXPECT_EQ(log(), "Palvex crashed at a.cpp:1:2:\nboom\nthe page process ended\n");
}

TEST_F(CrashLog, ARecordThatCannotBeWrittenIsDropped) {
    // A directory at the log's path makes opening it as a file fail. Both calls must return
    // without throwing, and the directory must be left as it was.
    fs::create_directories(temp.crash_log()); // a folder in the log's place
    core::log_panic({"lost", true, "a.cpp", 1, 1});
    core::log_line("lost");
    EXPECT_TRUE(fs::is_directory(temp.crash_log()));

    fs::remove_all(temp.state());
    // Replaces the state folder with a regular file, so the log's folder cannot be created under
    // it. The file's text must be unchanged afterwards.
    write_file(temp.state(), "a file where the state folder should be");
    core::log_panic({"lost", true, "a.cpp", 1, 1});
    EXPECT_EQ(read_file(temp.state()), "a file where the state folder should be");
}

// Every user keeps their own log, and it outlives a reboot: the temporary folder is neither.
TEST_F(CrashLog, RecordsGoToTheUsersStateFolder) {
    // getenv may return null, so HOME is saved as an optional and either restored or unset
    // afterwards. It is restored only after log_panic, which must still see the temporary HOME.
    const std::optional<std::string> old_home =
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    const fs::path home = temp.root() / "home";
    const fs::path log = home / ".local" / "state" / "com.kelvane.palvex" / "palvex-error.log";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("TMPDIR");
    // The first pass unsets XDG_STATE_HOME and the second sets it to a relative path. Both must
    // give the same path under HOME/.local/state, so a relative value is not used as the state
    // folder.
    for (const char* state_home : {static_cast<const char*>(nullptr), "relative/state"}) {
        if (state_home) {
            ::setenv("XDG_STATE_HOME", state_home, 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
        EXPECT_EQ(core::crash_log_path(), log) << (state_home ? state_home : "unset");
    }
    core::log_panic({"boom", true, "a.cpp", 1, 2});
    if (old_home) {
        ::setenv("HOME", old_home->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    EXPECT_EQ(read_file(log), "Palvex crashed at a.cpp:1:2:\nboom\n");
    // The log file is expected to be owner read/write only (0600) and its folder owner-only
    // (0700).
    EXPECT_EQ(fs::status(log).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(log.parent_path()).permissions(), fs::perms::owner_all);
}

// A planted link must not carry the record elsewhere.
TEST_F(CrashLog, DoesNotFollowALinkInTheLogsPlace) {
    write_file(temp.root() / "precious", "keep me");
    fs::create_directories(temp.crash_log().parent_path());
    // Plants a symbolic link at the log's path that points to another file. After log_panic, the
    // target must still hold only its original text.
    fs::create_symlink(temp.root() / "precious", temp.crash_log());
    core::log_panic({"boom", true, "a.cpp", 1, 1});
    EXPECT_EQ(read_file(temp.root() / "precious"), "keep me");
}

TEST_F(CrashLog, AFailedWorkerTaskIsRecordedAndTheProgramGoesOn) {
    core::install_crash_handlers();
    // Both tasks run on a worker thread through run_task_guarded, which must catch the panic and
    // the std::runtime_error. Otherwise the thread would end the process and join would never
    // return.
    std::thread worker([] {
        shell::run_task_guarded([] { panic("the task failed"); });
        shell::run_task_guarded([] { throw std::runtime_error("the task threw"); });
    });
    worker.join();
    const std::string text = log();
    // Exactly two records: the panic is not logged a second time as an exception. The exception's
    // record uses the place "<unknown>:0:0" and the message "uncaught exception: " followed by
    // what().
    EXPECT_EQ(records_in(text), 2u);
    EXPECT_NE(text.find(":\nthe task failed\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("Palvex crashed at <unknown>:0:0:\nuncaught exception: the task threw\n"));
}

// Crashes that end the process: each writes its record, then exits with 101.
using CrashDeathTest = CrashLog;

// EXPECT_EXIT runs the block in a child process. The parent then reads the log file the child
// wrote. An exception leaving a thread function calls std::terminate, and the handlers must record
// it and exit with 101.
TEST_F(CrashDeathTest, AnExceptionNobodyCatches) {
    EXPECT_EXIT(
        {
            core::install_crash_handlers();
            std::thread([] { throw std::runtime_error("nobody caught this"); }).join();
        },
        ::testing::ExitedWithCode(101), "");
    EXPECT_EQ(log(), "Palvex crashed at <unknown>:0:0:\nuncaught exception: nobody caught this\n");
}

// The panic is recorded when raised and then escapes the thread. That escape must not add a second
// record, so exactly one is expected.
TEST_F(CrashDeathTest, APanicNobodyCatchesIsRecordedOnce) {
    EXPECT_EXIT(
        {
            core::install_crash_handlers();
            std::thread([] { panic("lost on a thread"); }).join();
        },
        ::testing::ExitedWithCode(101), "");
    EXPECT_EQ(records_in(log()), 1u);
    EXPECT_TRUE(log().ends_with(":\nlost on a thread\n"));
}

TEST_F(CrashDeathTest, Terminate) {
    EXPECT_EXIT(
        {
            core::install_crash_handlers();
            std::terminate();
        },
        ::testing::ExitedWithCode(101), "");
    EXPECT_EQ(log(), "Palvex crashed at <unknown>:0:0:\nstd::terminate was called\n");
}

TEST_F(CrashDeathTest, FatalSignals) {
    for (const auto& [number, name] : {std::pair{SIGSEGV, "SIGSEGV"}, std::pair{SIGBUS, "SIGBUS"},
                                       std::pair{SIGFPE, "SIGFPE"}, std::pair{SIGILL, "SIGILL"},
                                       std::pair{SIGABRT, "SIGABRT"}}) {
        // Deletes the log before each signal so that each equality check sees only that child's
        // record. std::raise delivers the signal synchronously inside the child.
        fs::remove(temp.crash_log());
        EXPECT_EXIT(
            {
                core::install_crash_handlers();
                std::raise(number);
            },
            ::testing::ExitedWithCode(101), "")
            << name;
        EXPECT_EQ(log(), "Palvex crashed at <unknown>:0:0:\nfatal signal " + std::string(name) + "\n");
    }
}

// Opening a FIFO for writing waits for a reader; a crash must not wait for one.
TEST_F(CrashLog, AFifoInTheLogsPlaceGetsNothingAndTheCrashStillEnds) {
    // Takes the path from crash_log_path, so the FIFO sits where the handlers will write. Both
    // lambdas capture nothing, which lets them convert to the plain function pointers in crashes.
    const fs::path log = core::crash_log_path();
    fs::create_directories(log.parent_path());
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    const std::pair<const char*, void (*)()> crashes[] = {
        {"an exception nobody catches", [] { std::thread([] { panic("lost"); }).join(); }},
        {"a fatal signal", [] { std::raise(SIGSEGV); }},
    };
    for (const auto& [name, crash] : crashes) {
        // Each crash must end with 101 within the 20-second limit, and the FIFO must afterwards
        // still be a FIFO rather than replaced by a file.
        EXPECT_EQ(exit_code_within(
                      [crash] {
                          core::install_crash_handlers();
                          crash();
                      },
                      std::chrono::seconds(20)),
                  101)
            << name;
    }
    EXPECT_TRUE(fs::is_fifo(log));
}

// Deep enough to overflow any stack long before it stops.
[[gnu::noinline]] int recurse(int depth) {
    // Each call keeps a 1 KiB volatile array that cannot be optimised away. Together with
    // noinline, this gives every level a real stack frame.
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    // The limit of 1<<30 levels, at 1 KiB each, is far beyond any stack, so the overflow comes
    // first.
    if (depth > (1 << 30)) return frame[0];
    // frame[0] is added after the recursive call returns, so the call is not in tail position and
    // cannot be turned into a loop.
    return recurse(depth + 1) + frame[0];
}

// Overflowing the main thread's stack is expected to produce the SIGSEGV record. The handler
// therefore has to run even though the faulting thread's stack is used up.
TEST_F(CrashDeathTest, AStackOverflowOnTheMainThread) {
    EXPECT_EXIT(
        {
            core::install_crash_handlers();
            (void)recurse(0);
        },
        ::testing::ExitedWithCode(101), "");
    EXPECT_EQ(log(), "Palvex crashed at <unknown>:0:0:\nfatal signal SIGSEGV\n");
}

} // namespace
} // namespace palvex::test
