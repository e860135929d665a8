#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/gtk/services/single_instance_detail.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace palvex::shell::gtk;
using palvex::test::pump_until;
using palvex::test::ScopedEnv;
using palvex::test::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* identifier = "com.kelvane.palvex.test"; // as main.cpp's child roles use

struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output
    int in = -1;  // its standard input
};

Child spawn_self(std::vector<std::string> role) {
    role.insert(role.begin(), {palvex::test::self_path().string(), "--instance"});
    int out[2], in[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        std::vector<char*> argv;
        for (auto& a : role) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    return {pid, out[0], in[1]};
}

// Runs the main loop (the primary's hand-overs arrive there) until the child ends.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
    int status = 0;
    bool ended = pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_line(int fd) {
    std::string line;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

int socket_fd_listening(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    return fd;
}

struct Received {
    int count = 0;
    std::vector<std::string> args;
    std::string cwd;
};

std::unique_ptr<SingleInstance> claim_primary(Received& received, std::vector<std::string> args = {"first"}) {
    auto claimed = claim_single_instance(identifier, args, "/");
    EXPECT_TRUE(claimed) << claimed.error();
    if (!claimed || !*claimed) return nullptr;
    (*claimed)->listen([&received](std::vector<std::string> a, std::string cwd) {
        ++received.count;
        received.args = std::move(a);
        received.cwd = std::move(cwd);
    });
    return std::move(*claimed);
}

class SingleInstanceTest : public testing::Test {
protected:
    TempDir runtime;
    ScopedEnv env{"XDG_RUNTIME_DIR", runtime.path().string()};
    fs::path lock = runtime / (std::string(identifier) + "-" + std::to_string(getuid()) + ".lock");
    fs::path socket = runtime / (std::string(identifier) + "-" + std::to_string(getuid()) + ".sock");
};

TEST_F(SingleInstanceTest, ALaterStartHandsOverItsArgumentsAndFolder) {
    Received received;
    auto primary = claim_primary(received);
    ASSERT_TRUE(primary);
    EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    Child second = spawn_self({"second", "/some where/else", "/usr/bin/palvex", "--hidden", "an argument", ""});
    EXPECT_EQ(wait_exit(second.pid), 0) << "a later start ends with 0";
    ASSERT_TRUE(pump_until([&] { return received.count == 1; }));
    EXPECT_EQ(received.args, (std::vector<std::string>{"/usr/bin/palvex", "--hidden", "an argument", ""}));
    EXPECT_EQ(received.cwd, "/some where/else");
}

TEST_F(SingleInstanceTest, OfStartsAtOnceExactlyOneRunsAndHearsTheOthers) {
    constexpr int starts = 6;
    std::vector<Child> children;
    for (int i = 0; i < starts; ++i) children.push_back(spawn_self({"race"}));
    std::vector<Child> primaries;
    for (auto& child : children) {
        pollfd p{child.out, POLLIN, 0};
        // A later start ends by itself; the running one says so and waits for its input to close.
        if (poll(&p, 1, 5000) > 0 && read_line(child.out) == "primary") {
            primaries.push_back(child);
        } else {
            EXPECT_EQ(wait_exit(child.pid), 0);
        }
    }
    ASSERT_EQ(primaries.size(), 1u);
    // Every other start has ended; so every hand-over has been acknowledged.
    close(primaries[0].in);
    EXPECT_EQ(read_line(primaries[0].out), std::to_string(starts - 1));
    EXPECT_EQ(wait_exit(primaries[0].pid), 10);
}

TEST_F(SingleInstanceTest, ACrashedRunDoesNotBlockTheNext) {
    Child crashed = spawn_self({"race"});
    ASSERT_EQ(read_line(crashed.out), "primary");
    kill(crashed.pid, SIGKILL);
    waitpid(crashed.pid, nullptr, 0);
    ASSERT_TRUE(fs::exists(socket)) << "the crash leaves its socket file behind";

    Received received;
    auto primary = claim_primary(received);
    ASSERT_TRUE(primary) << "the lock died with its holder";
    Child second = spawn_self({"second", "/", "x"});
    EXPECT_EQ(wait_exit(second.pid), 0);
    EXPECT_TRUE(pump_until([&] { return received.count == 1; }));
}

// A running instance that holds the lock but never answers: the later start gives up.
TEST_F(SingleInstanceTest, ALaterStartGivesUpOnASilentInstance) {
    int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    InstancePaths paths{lock, socket};

    // No receiver at all: 40 looks, 25 ms apart.
    auto start = Clock::now();
    auto claimed = claim_single_instance_at(paths, {"x"}, "/", HandOverLimits{});
    auto looked = Clock::now() - start;
    ASSERT_TRUE(claimed);
    EXPECT_EQ(*claimed, nullptr);
    // Only a gross fault overruns the upper bound, which a busy machine cannot reach.
    EXPECT_GE(looked, std::chrono::milliseconds(900));
    EXPECT_LT(looked, std::chrono::milliseconds(30000));

    // A receiver that takes the connection into its queue and never reads: the wait ends.
    int silent = socket_fd_listening(socket);
    start = Clock::now();
    claimed = claim_single_instance_at(paths, {"x"}, "/", HandOverLimits{40, std::chrono::milliseconds(25),
                                                                          std::chrono::milliseconds(300)});
    auto waited = Clock::now() - start;
    ASSERT_TRUE(claimed);
    EXPECT_EQ(*claimed, nullptr);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::milliseconds(30000));
    close(silent);
    close(held);
}

// The socket's mode keeps other users out; with it opened up, the peer check still does.
TEST_F(SingleInstanceTest, AnotherUserCannotDriveTheRunningInstance) {
    Received received;
    auto primary = claim_primary(received);
    ASSERT_TRUE(primary);
    for (fs::path p = runtime.path().parent_path(); p.string().starts_with("/tmp/"); p = p.parent_path())
        chmod(p.c_str(), 0711); // the sandbox's own folders
    chmod(runtime.path().c_str(), 0777);
    chmod(socket.c_str(), 0777);

    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
        // A well-formed hand-over: one argument "x", working folder "".
        const unsigned char message[] = {13, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 0};
        // The running instance may close the connection before the message is out.
        if (send(fd, message, sizeof message, MSG_NOSIGNAL) != sizeof message) _exit(0);
        pollfd p{fd, POLLIN, 0};
        char answer;
        if (poll(&p, 1, 5000) <= 0) _exit(6);
        _exit(read(fd, &answer, 1) == 1 ? 7 : 0); // 0: closed (or reset) without an answer
    }
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(received.count, 0);
}

} // namespace

namespace {

// Where the files go when $XDG_RUNTIME_DIR cannot be used: a folder of the user's cache.
class FallbackTest : public SingleInstanceTest {
protected:
    TempDir cache;
    ScopedEnv cache_env{"XDG_CACHE_HOME", cache.path().string()};
    fs::path fallback = cache / identifier;

    // A whole start there: the first claims, a later start (a child, same environment) hands over.
    void expect_one_instance_in_the_fallback() {
        auto paths = instance_paths(identifier);
        ASSERT_TRUE(paths) << paths.error();
        EXPECT_EQ(paths->lock.parent_path(), fallback);
        EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all);
        Received received;
        auto primary = claim_primary(received);
        ASSERT_TRUE(primary);
        Child second = spawn_self({"second", "/", "x"});
        EXPECT_EQ(wait_exit(second.pid), 0);
        EXPECT_TRUE(pump_until([&] { return received.count == 1; }));
    }
};

// Another user made the old fallback folder in the shared temporary folder first.
TEST_F(FallbackTest, AFolderAnotherUserMadeInTheTemporaryFolderDoesNotStopTheStart) {
    ScopedEnv no_runtime{"XDG_RUNTIME_DIR", std::nullopt};
    TempDir temp;
    ScopedEnv temp_env{"TMPDIR", temp.path().string()};
    fs::path squatted = temp / (std::string(identifier) + "-" + std::to_string(getuid()));
    ASSERT_EQ(mkdir(squatted.c_str(), 0700), 0);
    ASSERT_EQ(chown(squatted.c_str(), 65534, 65534), 0);
    expect_one_instance_in_the_fallback();
}

// A runtime folder that another user owns or may write to, that is no folder, or whose path
// leaves no room for the socket's name: the start goes on in the fallback.
TEST_F(FallbackTest, AnUnusableRuntimeFolderGivesWayToTheFallback) {
    TempDir base;
    fs::path foreign = base / "foreign", open_to_all = base / "open", file = base / "file";
    fs::path deep = base / std::string(100 - base.path().string().size(), 'd');
    for (const auto& dir : {foreign, open_to_all, deep}) fs::create_directory(dir);
    chmod(foreign.c_str(), 0700);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    chmod(open_to_all.c_str(), 01777);
    palvex::test::write_file(file, "");
    for (const auto& runtime : {foreign, open_to_all, file, deep, fs::path("relative")}) {
        ScopedEnv env{"XDG_RUNTIME_DIR", runtime.string()};
        SCOPED_TRACE(runtime.string());
        auto paths = instance_paths(identifier);
        ASSERT_TRUE(paths) << paths.error();
        EXPECT_EQ(paths->socket.parent_path(), fallback);
    }
    ScopedEnv env{"XDG_RUNTIME_DIR", foreign.string()};
    expect_one_instance_in_the_fallback();
}

// One instance per X server: screens of one server are one desktop; another server is another.
TEST_F(SingleInstanceTest, EachDisplayHasItsOwnInstance) {
    auto paths_for = [](const char* display) {
        ScopedEnv env{"DISPLAY", display ? std::optional<std::string>(display) : std::nullopt};
        auto paths = instance_paths(identifier);
        EXPECT_TRUE(paths) << paths.error();
        return paths ? paths->socket : fs::path();
    };
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {":0", ":0", true},           {":0", ":0.1", true},
        {":0", "unix:0.0", true},     {"host:10.0", "host:10", true},
        {":0", ":1", false},          {":1", ":10", false},
        {":0", "localhost:0", false}, {":0", nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths_for(c.a) == paths_for(c.b), c.same)
            << (c.a ? c.a : "(none)") << " / " << (c.b ? c.b : "(none)");
    EXPECT_LT(paths_for(std::string(200, 'h').append(":0").c_str()).native().size(), 108u);

    // Two starts on two displays both run; a later start on the first reaches the first.
    ScopedEnv first_display{"DISPLAY", ":5"};
    Received received;
    auto primary = claim_primary(received);
    ASSERT_TRUE(primary);
    {
        ScopedEnv other_display{"DISPLAY", ":6"};
        Child other = spawn_self({"race"});
        EXPECT_EQ(read_line(other.out), "primary");
        close(other.in);
        EXPECT_EQ(read_line(other.out), "0");
        EXPECT_EQ(wait_exit(other.pid), 10);
    }
    ScopedEnv same_display{"DISPLAY", ":5.0"};
    Child second = spawn_self({"second", "/", "x"});
    EXPECT_EQ(wait_exit(second.pid), 0);
    EXPECT_TRUE(pump_until([&] { return received.count == 1; }));
}

// Out of file descriptors, the running instance cannot take a waiting start's connection;
// it must rest rather than wake its loop again at once, and take the start once it can.
TEST(SingleInstanceListener, OutOfDescriptorsItRestsAndThenTakesTheWaitingStart) {
    TempDir runtime;
    ScopedEnv env{"XDG_RUNTIME_DIR", runtime.path().string()};
    Child crowded = spawn_self({"crowded"});
    std::string wakes = read_line(crowded.out);
    ASSERT_FALSE(wakes.empty());
    EXPECT_LT(std::stol(wakes), 100) << "wakes of the main loop in half a second";
    EXPECT_EQ(read_line(crowded.out), "1") << "the waiting start was taken";
    EXPECT_EQ(wait_exit(crowded.pid), 10);
}

} // namespace
