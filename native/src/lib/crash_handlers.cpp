/*
 * Installs crash reporting for the process. Panics go straight to log_panic, uncaught exceptions
 * and std::terminate go through on_terminate, and fatal signals go to on_fatal_signal. The signal
 * records and the log path are rendered once at install time into static buffers, so the handler
 * only picks a prebuilt record and appends it.
 */
#include "lib/crash_handlers.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>

#include "lib/crash_log.hpp"

namespace palvex::core {

namespace {

// Exceptions and signals carry no source place; the record says so rather than invent one.
PanicInfo unplaced(std::string message) {
    // Rendered by crash_record as "<unknown>:0:0:" followed by the message on the next line.
    return PanicInfo{std::move(message), true, "<unknown>", 0, 0};
}

[[noreturn]] void on_terminate() noexcept {
    // The outer catch swallows anything thrown while logging, so _exit is reached in every case.
    // _exit skips destructors and atexit handlers.
    try {
        if (auto current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const Panic&) {
                // Its record was written when it was raised.
            } catch (const std::exception& e) {
                log_panic(unplaced(std::string("uncaught exception: ") + e.what()));
            } catch (...) {
                log_panic(unplaced("uncaught exception of unknown type"));
            }
        } else {
            log_panic(unplaced("std::terminate was called"));
        }
    } catch (...) {
    }
    ::_exit(crash_exit_code);
}

struct FatalSignal {
    int number;
    const char* name;
};
constexpr FatalSignal fatal_signals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"},
    {SIGILL, "SIGILL"},   {SIGABRT, "SIGABRT"},
};
constexpr std::size_t signal_count = std::size(fatal_signals);

// Everything the signal handler needs is prepared here, so that it only copies and writes.
char log_path[4096];
char records[signal_count][128];
std::size_t record_sizes[signal_count];

// 64 KiB. sigaltstack registers it only for the thread that calls install_crash_handlers.
alignas(16) char alternate_stack[64 * 1024];

extern "C" void on_fatal_signal(int number) {
    // An empty path means none was found or it did not fit. The record is then dropped, but the
    // exit code still reports the crash.
    if (log_path[0] != '\0') {
        for (std::size_t i = 0; i < signal_count; ++i)
            if (fatal_signals[i].number == number)
                append_to_log(log_path, records[i], record_sizes[i]);
    }
    ::_exit(crash_exit_code);
}

void prepare_signal_records() {
    const auto path = crash_log_path().native();
    // The path must fit together with its terminator, or the signal handler gets no log.
    if (path.size() < sizeof log_path) {
        std::memcpy(log_path, path.c_str(), path.size() + 1);
    } else {
        log_path[0] = '\0';
    }
    for (std::size_t i = 0; i < signal_count; ++i) {
        const std::string record =
            crash_record(unplaced(std::string("fatal signal ") + fatal_signals[i].name));
        // A record longer than 128 bytes is cut off at 128.
        record_sizes[i] = std::min(record.size(), sizeof records[i]);
        std::memcpy(records[i], record.data(), record_sizes[i]);
    }
}

} // namespace

void install_crash_handlers() {
    set_panic_hook(&log_panic);
    std::set_terminate(&on_terminate);

    prepare_signal_records();
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_handler = &on_fatal_signal;
    // The handler ends the process and never returns, so SA_ONSTACK is the only flag it needs.
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const auto& signal : fatal_signals) ::sigaction(signal.number, &action, nullptr);
}

} // namespace palvex::core
