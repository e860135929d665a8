#pragma once
// What the desktop-service tests share: a fresh folder per test, scoped environment changes,
// a private Xvfb, and bounded waiting on the GLib main loop.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace palvex::test {

// A fresh folder under the sandbox, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) a variable for the object's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

void write_file(const std::filesystem::path& path, const std::string& text);
std::string read_file(const std::filesystem::path& path);

// Runs the default main context until `done` holds or the time is up; answers `done()`. The
// default bound is generous: the poll ends as soon as `done` holds, and a machine busy with the
// rest of the suite can take many seconds to start a helper or hand an event on.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

// Handles every event that this process's X requests so far have caused, with no set wait:
// the server sends those events before its answer to XSync, and the main loop then empties the
// queue. Answers false if the loop never ran dry within the (generous) bound. For checks that
// something did not happen.
bool drain_display();

// A private Xvfb for this test process, started on first use on a free display number, with
// GTK opened on it. False when Xvfb is not installed.
bool start_display();
// A program run in the background on that display; killed with the object.
class Background {
public:
    explicit Background(std::vector<std::string> argv);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

private:
    int pid_ = -1;
};

// The test program itself, for child roles (see main.cpp).
std::filesystem::path self_path();

} // namespace palvex::test
