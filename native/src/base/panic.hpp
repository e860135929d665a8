#pragma once
// Crashes: failures nobody handles. `panic` records where it was raised, runs the process-wide
// hook (the crash log) at once, then unwinds the thread as a `Panic` exception. Whoever catches
// a `Panic` knows its record is already written.
#include <exception>
#include <source_location>
#include <string>

namespace palvex {

struct PanicInfo {
    std::string message; // may be empty when the crash carries no text
    bool has_message = true;
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
};

class Panic : public std::exception {
public:
    explicit Panic(PanicInfo info) : info_(std::move(info)) {}
    const PanicInfo& info() const noexcept { return info_; }
    const char* what() const noexcept override { return info_.message.c_str(); }

private:
    PanicInfo info_;
};

// The hook must not throw; it runs on the crashing thread. nullptr removes it.
using PanicHook = void (*)(const PanicInfo&) noexcept;
void set_panic_hook(PanicHook hook) noexcept;
PanicHook panic_hook() noexcept;

// Runs the hook with the info, then throws Panic.
[[noreturn]] void panic(std::string message,
                        std::source_location where = std::source_location::current());
[[noreturn]] void raise_panic(PanicInfo info);

} // namespace palvex
