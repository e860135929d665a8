#include "lib/crash_log.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/identity.hpp"

namespace palvex::core {

namespace {

constexpr std::string_view lead_in = "Palvex crashed at ";

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (const passwd* user = ::getpwuid(::geteuid());
        user && user->pw_dir && user->pw_dir[0] == '/')
        return user->pw_dir;
    return {};
}

// The XDG rules: a relative $XDG_STATE_HOME is ignored.
std::filesystem::path state_home_folder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') return state;
    auto home = home_folder();
    if (home.empty()) return {};
    return home / ".local" / "state";
}

// Creates every missing folder above the file at `path`, private to the user. Only system
// calls, so that a signal handler may use it.
void create_parent_folders(const char* path) noexcept {
    char folder[4096];
    const std::size_t length = std::strlen(path);
    if (length >= sizeof folder) return;
    std::memcpy(folder, path, length + 1);
    for (std::size_t at = 1; at < length; ++at) {
        if (folder[at] != '/') continue;
        folder[at] = '\0';
        (void)::mkdir(folder, 0700);
        folder[at] = '/';
    }
}

} // namespace

std::filesystem::path crash_log_path() noexcept {
    try {
        auto folder = state_home_folder();
        if (folder.empty()) return {};
        return folder / app_identifier / crash_log_name;
    } catch (...) {
        return {};
    }
}

std::string crash_record(const PanicInfo& info) {
    std::string record(lead_in);
    record += info.file;
    record += ':' + std::to_string(info.line) + ':' + std::to_string(info.column);
    if (info.has_message) {
        record += ":\n";
        record += info.message;
    }
    record += '\n';
    return record;
}

bool append_to_log(const char* path, const char* bytes, std::size_t size) noexcept {
    create_parent_folders(path);
    // O_NONBLOCK: a FIFO in the log's place would otherwise hold the crashing program open
    // for good. O_NOFOLLOW: a link must not carry the record elsewhere.
    const int fd = ::open(
        path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    // One record, one write where the system allows it, so that crashes on two threads at
    // once do not interleave inside a record.
    while (ok && size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
    }
    ::close(fd);
    return ok;
}

void log_panic(const PanicInfo& info) noexcept {
    try {
        const auto path = crash_log_path();
        if (path.empty()) return;
        const std::string record = crash_record(info);
        append_to_log(path.c_str(), record.data(), record.size());
    } catch (...) {
        // Out of memory while writing the record: it is lost, nothing else changes.
    }
}

void log_line(std::string_view line) noexcept {
    try {
        const auto path = crash_log_path();
        if (path.empty()) return;
        std::string text(line);
        text += '\n';
        append_to_log(path.c_str(), text.data(), text.size());
    } catch (...) {
        // Out of memory while building the line: it is lost, nothing else changes.
    }
}

} // namespace palvex::core
