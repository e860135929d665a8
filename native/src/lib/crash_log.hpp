#pragma once
// The crash log, the program's only log: one record per crash, and a line for each failure of a
// part that the program survives, appended to "palvex-error.log" in the user's own state
// folder. Nothing in the program reads it.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/panic.hpp"

namespace palvex::core {

inline constexpr std::string_view crash_log_name = "palvex-error.log";

// $XDG_STATE_HOME (else ~/.local/state) / "com.kelvane.palvex" / "palvex-error.log". A
// per-user folder that outlives a reboot: a shared temporary folder would let the first user
// to crash own everybody's log. Empty when no home folder can be found.
std::filesystem::path crash_log_path() noexcept;

// One record: lead-in, "file:line:column", then ":" and a line feed and the message when the
// crash carries one, then a line feed.
std::string crash_record(const PanicInfo& info);

// Appends the crash's record to the log. Never fails and never raises: a record that cannot
// be written is lost, and the crash goes on.
void log_panic(const PanicInfo& info) noexcept;

// Appends one line of the program's own words and a line feed: not a crash record (no lead-in,
// no source place), for a failure the program survives that nothing else would ever tell of.
// Never fails and never raises, as `log_panic`.
void log_line(std::string_view line) noexcept;

// Appends bytes to the file at `path` in one write, creating it (owner-only) and its missing
// folders (private to the user) when missing, never truncating it. Writes only to a regular
// file of this user: a link, a FIFO or anything else in the log's place gets nothing, and
// never makes the call wait. Async-signal-safe; answers whether everything was written.
bool append_to_log(const char* path, const char* bytes, std::size_t size) noexcept;

} // namespace palvex::core
