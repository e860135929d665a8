#include "lib/crash_log.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace palvex::core {

namespace {
constexpr std::string_view lead_in = "Palvex crashed at ";
}

std::filesystem::path crash_log_path() noexcept {
    try {
        std::error_code error;
        auto folder = std::filesystem::temp_directory_path(error);
        if (error) return {};
        return folder / crash_log_name;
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
    // The folder may be /tmp, shared by every user: a link or somebody else's file planted
    // under the log's name must not receive the record.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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

} // namespace palvex::core
