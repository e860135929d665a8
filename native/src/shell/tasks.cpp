#include "shell/tasks.hpp"

#include <exception>
#include <string>

#include "base/panic.hpp"

namespace palvex::shell {

namespace {

// An exception carries no source place; the record says so rather than invent one.
void record(std::string message) noexcept {
    try {
        if (auto hook = panic_hook()) hook(PanicInfo{std::move(message), true, "<unknown>", 0, 0});
    } catch (...) {
        // Out of memory while describing the failure: the record is lost, the program goes on.
    }
}

} // namespace

void run_task_guarded(const std::function<void()>& task) noexcept {
    try {
        task();
    } catch (const Panic&) {
        // Recorded when it was raised.
    } catch (const std::exception& e) {
        record(std::string("uncaught exception: ") + e.what());
    } catch (...) {
        record("uncaught exception of unknown type");
    }
}

} // namespace palvex::shell
