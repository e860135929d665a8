#include "notes/files.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/unicode.hpp"
#include "notes/file_io.hpp"

namespace palvex::notes {

namespace detail {

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close fails, so it is never retried.
    return ::close(fd) == 0 ? 0 : errno;
}

bool is_note_name(std::string_view name) noexcept {
    if (name.size() < 4 || name.front() == '.') return false;
    if (name.find_first_of(std::string_view("\0/\\:", 4)) != name.npos) return false;
    const std::string_view ext = name.substr(name.size() - 3);
    return ext[0] == '.' && (ext[1] == 'm' || ext[1] == 'M') && (ext[2] == 'd' || ext[2] == 'D');
}

int read_capped(int fd, std::string& out, std::uintmax_t size_hint, std::size_t limit,
                bool trust_hint) {
    out.clear();
    // One byte more than the expected size, so the first read takes the whole file and the
    // second one sees its end.
    std::size_t capacity = static_cast<std::size_t>(std::min<std::uintmax_t>(size_hint, limit)) + 1;
    for (;;) {
        const std::size_t have = out.size();
        if (have > limit) return 0;
        if (have >= capacity) capacity = std::min(std::max(capacity * 2, have + 1), limit + 1);
        ssize_t got = 0;
        int error = 0;
        // The string may hand over more room than asked for; no more than the limit is read.
        out.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
            got = ::read(fd, data + have, std::min(size, limit + 1) - have);
            if (got < 0) {
                error = errno;
                return have;
            }
            return have + static_cast<std::size_t>(got);
        });
        if (got < 0) {
            if (error == EINTR) continue;
            return error;
        }
        if (got == 0) return 0;
        if (trust_hint && have == 0 && static_cast<std::uintmax_t>(got) == size_hint &&
            size_hint < capacity)
            return 0;
    }
}

int write_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

std::uint64_t whole_ms_since_1970(const timespec& time) noexcept {
    if (time.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(time.tv_sec) * 1000 +
           static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;
}

} // namespace detail

namespace {

using detail::UniqueFd;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Makes a finished rename or creation in `folder` survive a power cut: until the folder's own
// entry is on disk, the new name may vanish with it. Some file systems cannot sync a folder;
// the file's data is already safe then, so a failure here is not the save's failure.
void sync_folder(const std::filesystem::path& folder) {
    const UniqueFd fd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

// Puts the whole text into the file and onto the disk before anybody may rely on it.
int write_durably(UniqueFd& fd, std::string_view text) {
    if (const int error = detail::write_all(fd.get(), text)) return error;
    if (::fsync(fd.get()) != 0) return errno;
    return fd.close();
}

} // namespace

Result<std::string> read_note(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return fail("The note is not there any more.");
    constexpr std::string_view too_large =
        "The note is larger than 1 MB. Open it with another editor.";
    if (static_cast<std::uintmax_t>(info.st_size) > max_note_bytes)
        return fail(std::string(too_large));

    // Non-blocking, so that a pipe that someone named like a note cannot hang the caller.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return fail(os_error_text(errno));
    std::string text;
    if (const int error = detail::read_capped(
            fd.get(), text, static_cast<std::uintmax_t>(info.st_size), max_note_bytes))
        return fail(os_error_text(error));
    if (text.size() > max_note_bytes) return fail(std::string(too_large)); // grew since the stat

    if (!is_valid_utf8(text)) return fail("The note is not UTF-8 text. Open it with Notepad.");
    if (text.starts_with(byte_order_mark)) text.erase(0, byte_order_mark.size());
    return text;
}

Outcome write_atomic(const std::filesystem::path& path, std::string_view text) {
    const std::string name = path.filename().native();
    if (name.empty() || !is_valid_utf8(name)) return fail("Bad file name.");
    std::filesystem::path temp = path;
    temp.replace_filename("." + name + ".tmp");

    struct stat old;
    const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    // O_NOFOLLOW: a link planted at the temporary name must not send the text elsewhere.
    UniqueFd fd(::open(temp.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666));
    if (!fd) return fail(os_error_text(errno));
    // The rename puts a new file in the note's place; a note the user kept private stays private.
    // It stays writable for its owner, so that a temporary file left by a failure is reusable.
    if (replacing) (void)::fchmod(fd.get(), (old.st_mode & 0777) | S_IWUSR);
    // The text must be on the disk before the rename makes it the note: otherwise a power cut
    // can leave the note empty where it held the old text.
    if (const int error = write_durably(fd, text)) return fail(os_error_text(error));

    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        (void)::unlink(temp.c_str());
        return fail(os_error_text(error));
    }
    sync_folder(path.parent_path());
    return {};
}

Result<std::string> create_unique(const std::filesystem::path& folder, std::string_view base,
                                  std::string_view text) {
    if (text.size() > max_note_bytes) return fail("A note can be at most 1 MB.");
    for (int n = 1; n <= 999; ++n) {
        std::string name(base);
        if (n > 1) name += "-" + std::to_string(n);
        name += ".md";
        const std::filesystem::path path = folder / name;
        // Exclusive creation: the file system decides whether the name is free, so two writers
        // (or another program) can never both get it.
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (!fd) {
            if (errno == EEXIST) continue;
            return fail(os_error_text(errno));
        }
        if (const int error = write_durably(fd, text)) {
            // The file is ours (it did not exist a moment ago), and a half-written note would only
            // push the caller's retry to the next counter; the caller still holds the text.
            (void)::unlink(path.c_str());
            return fail(os_error_text(error));
        }
        sync_folder(folder);
        return name;
    }
    return fail("Too many notes with the same title.");
}

std::uint64_t modified_ms(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return 0;
    return detail::whole_ms_since_1970(info.st_mtim);
}

} // namespace palvex::notes
