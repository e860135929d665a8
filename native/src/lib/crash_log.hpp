#pragma once
// The crash log, the program's only log: one record per crash, appended to "palvex-error.log"
// in the user's temporary folder. Nothing in the program reads it.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/panic.hpp"

namespace palvex::core {

inline constexpr std::string_view crash_log_name = "palvex-error.log";

// The temporary folder ($TMPDIR, else /tmp) joined with the log's name; empty when the system
// names no usable temporary folder.
std::filesystem::path crash_log_path() noexcept;

// One record: lead-in, "file:line:column", then ":" and a line feed and the message when the
// crash carries one, then a line feed.
std::string crash_record(const PanicInfo& info);

// Appends the crash's record to the log. Never fails and never raises: a record that cannot
// be written is lost, and the crash goes on.
void log_panic(const PanicInfo& info) noexcept;

// Appends bytes to the file at `path` in one write, creating it when missing (owner-only) and
// never truncating it. Refuses links and files of another user, since the temporary folder
// may be shared. Async-signal-safe; answers whether everything was written.
bool append_to_log(const char* path, const char* bytes, std::size_t size) noexcept;

} // namespace palvex::core
