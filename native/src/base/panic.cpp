/*
 * Keeps the process-wide hook in an atomic so any thread may set or read it. Raising a panic calls
 * the hook first, then throws.
 */
#include "base/panic.hpp"

#include <atomic>

namespace palvex {

namespace {
std::atomic<PanicHook> hook{nullptr};
}

void set_panic_hook(PanicHook h) noexcept { hook.store(h); }
PanicHook panic_hook() noexcept { return hook.load(); }

void raise_panic(PanicInfo info) {
    if (auto h = hook.load()) h(info);
    throw Panic(std::move(info));
}

void panic(std::string message, std::source_location where) {
    raise_panic(PanicInfo{std::move(message), true, where.file_name(), where.line(), where.column()});
}

} // namespace palvex
