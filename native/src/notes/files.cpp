#include "notes/files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <dirent.h>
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

bool is_special_file(const struct stat& info) noexcept {
    return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool is_read_only(const std::filesystem::path& path, const struct stat& info) noexcept {
    // The mode bits first: the system lets a privileged user write anything.
    return (info.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

bool same_file_state(const struct stat& a, const struct stat& b) noexcept {
    const auto same_time = [](const timespec& x, const timespec& y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) &&
           same_time(a.st_ctim, b.st_ctim);
}

Outcome may_replace(const std::filesystem::path& path, const struct stat& info) {
    if (is_special_file(info)) return fail(std::string(not_a_regular_file));
    if (S_ISREG(info.st_mode) && is_read_only(path, info)) return fail(std::string(read_only_note));
    return {};
}

} // namespace detail

namespace {

using detail::UniqueFd;

// The longest file name that the usual Linux file systems take, in bytes.
constexpr std::size_t max_name_bytes = NAME_MAX;
// Links followed before a save gives up, as the kernel does.
constexpr int max_link_hops = 40;

// Makes a finished rename or creation in `folder` survive a power cut: until the folder's own
// entry is on disk, the new name may vanish with it. Some file systems cannot sync a folder;
// the file's data is already safe then, so a failure here is not the save's failure.
void sync_folder(const std::filesystem::path& folder) {
    const UniqueFd fd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

// Puts the whole text onto the disk before anybody may rely on it.
int write_durably(const UniqueFd& fd, std::string_view text) {
    if (const int error = detail::write_all(fd.get(), text)) return error;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

// At most `bytes` bytes of `text`, never cut inside a character.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes;
    return text.substr(0, bytes);
}

std::string hex(std::uint64_t value) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return digits;
}

// The hidden sibling that a replacement writes first. A name near the file system's limit has
// no room for the usual dot and ".tmp", so it gets a shorter hidden name, still one per note.
std::string temporary_name(const std::string& name) {
    std::string temp = ".";
    temp += name;
    temp += ".tmp";
    if (temp.size() <= max_name_bytes) return temp;
    std::string tail = "~";
    tail += hex(std::hash<std::string>{}(name));
    tail += ".tmp";
    std::string shorter(1, '.');
    shorter += cut_utf8(name, max_name_bytes - 1 - tail.size());
    shorter += tail;
    return shorter;
}

// The n-th candidate name for `base`, its front cut (never `kept` bytes at its end) where the
// whole name would not fit the file system.
std::string candidate_name(std::string_view base, std::size_t kept, int n) {
    std::string suffix;
    if (n > 1) {
        suffix += '-';
        suffix += std::to_string(n);
    }
    suffix += ".md";
    const std::string_view tail = base.substr(base.size() - kept);
    const std::string_view front = base.substr(0, base.size() - kept);
    std::string name(
        cut_utf8(front, max_name_bytes - std::min(max_name_bytes, tail.size() + suffix.size())));
    name += tail;
    name += suffix;
    return name;
}

// Where a save through `path` lands: the file at the end of its links, so that a linked note
// keeps its link and its target gets the words, as text editors do. A missing target is made.
Result<std::filesystem::path> link_target(std::filesystem::path path) {
    for (int hop = 0; hop < max_link_hops; ++hop) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) return fail(os_error_text(error));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return fail(os_error_text(ELOOP));
}

// Opens the temporary sibling `temp` for a new text, made with `mode` less the umask. A file
// that an earlier failed save left there is emptied and reused. Anything else found there is
// never written through: a pipe would block the save for ever, a second link would pour the
// text into another note, another user's file is not ours. It is removed and the temporary
// made anew.
Result<int> open_temporary(const std::filesystem::path& temp, mode_t mode, bool reuse) {
    constexpr int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int made = ::open(temp.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (made >= 0) return made;
        if (errno != EEXIST) return fail(os_error_text(errno));
        if (reuse) {
            UniqueFd found(::open(temp.c_str(), flags | O_NONBLOCK));
            struct stat info;
            if (found && ::fstat(found.get(), &info) == 0 && S_ISREG(info.st_mode) &&
                info.st_nlink == 1 && info.st_uid == ::geteuid() &&
                ::fchmod(found.get(), mode) == 0 && ::ftruncate(found.get(), 0) == 0 &&
                ::fcntl(found.get(), F_SETFL, 0) == 0)
                return found.release();
        }
        // A folder there stays, and its error is the save's.
        if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
    }
    return fail(os_error_text(EEXIST));
}

// The hidden name that a new note is written to first where the file system cannot make
// unnamed files: ".new-", 16 hex digits, ".tmp".
constexpr std::string_view hidden_lead = ".new-", hidden_tail = ".tmp";
constexpr std::size_t hidden_digits = 16;

bool is_hidden_new_name(std::string_view name) {
    if (name.size() != hidden_lead.size() + hidden_digits + hidden_tail.size() ||
        !name.starts_with(hidden_lead) || !name.ends_with(hidden_tail))
        return false;
    const std::string_view digits = name.substr(hidden_lead.size(), hidden_digits);
    return digits.find_first_not_of("0123456789abcdef") == digits.npos;
}

// A crash between writing a hidden new file and naming it leaves the file behind, holding a
// whole text that nothing will ever show, also of notes deleted since. Such leftovers are
// removed once they are clearly stale: a new file lives for the moment of one write, so one
// that is an hour old belongs to no save still running (also not to another instance of the
// program that shares the folder, unless its clock is off by an hour). Only this program's
// hidden names and the user's own files go; the folder is looked at no more than once an hour.
void remove_stale_hidden_files(const std::filesystem::path& folder) {
    constexpr std::time_t stale_after = 3600;
    const std::time_t now = std::time(nullptr);
    {
        static std::mutex lock;
        static std::map<std::filesystem::path, std::time_t> swept;
        const std::lock_guard guard(lock);
        std::time_t& last = swept[folder];
        if (last != 0 && now - last < stale_after) return;
        last = now;
    }
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const int folder_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_hidden_new_name(entry->d_name)) continue;
        struct stat info;
        if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            info.st_mtim.tv_sec < now - stale_after)
            (void)::unlinkat(folder_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Creates a hidden file in `folder` under a name that is new, so nobody else has it open;
// answers its descriptor and sets `path`, or the system's error text.
Result<int> create_hidden(const std::filesystem::path& folder, mode_t mode,
                          std::filesystem::path& path) {
    static std::atomic<std::uint64_t> counter{0};
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::uint64_t unique = (static_cast<std::uint64_t>(::getpid()) << 40) ^
                                     (static_cast<std::uint64_t>(now.tv_nsec) << 8) ^
                                     static_cast<std::uint64_t>(now.tv_sec) ^ counter++;
        std::string name(hidden_lead);
        name += hex(unique);
        name += hidden_tail;
        path = folder / name;
        const int fd = ::open(
            path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return fail(os_error_text(errno));
    }
}

// Gives the whole file at `from` the name `to` only if `to` is free; answers 0 or the errno
// (EEXIST when taken). A hard link keeps `from`; where the file system has none, `from` moves.
int name_if_free(const std::filesystem::path& from, const std::filesystem::path& to, bool& moved) {
    if (::link(from.c_str(), to.c_str()) == 0) return 0;
    const int error = errno;
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS) return error;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return errno;
    moved = true;
    return 0;
}

// Gives the unnamed file `fd` the name `to` only if `to` is free; answers 0 or the errno
// (EEXIST when taken). Linking through /proc needs no privilege, unlike AT_EMPTY_PATH.
int name_unnamed_if_free(const UniqueFd& fd, const std::filesystem::path& to) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
}

// Where new files can be made unnamed: the file system must support it, and naming one takes
// /proc. A crash then leaves nothing behind, the unnamed file vanishing with the process.
bool may_make_unnamed() {
    static const bool proc_mounted = ::access("/proc/self/fd", X_OK) == 0;
    return detail::unnamed_files && proc_mounted;
}

// The errors of an O_TMPFILE open that say the file system (or the kernel) has no unnamed files.
bool no_unnamed_files(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

} // namespace

Result<std::string> detail::read_note_file(const std::filesystem::path& path, struct stat& info) {
    if (::stat(path.c_str(), &info) != 0) return fail("The note is not there any more.");
    // Tested before opening: opening a device can have effects, and a socket cannot be opened.
    if (detail::is_special_file(info)) return fail(std::string(detail::not_a_regular_file));
    constexpr std::string_view too_large =
        "The note is larger than 1 MB. Open it with another editor.";
    if (static_cast<std::uintmax_t>(info.st_size) > max_note_bytes)
        return fail(std::string(too_large));

    // Non-blocking, so that a pipe put in the note's place meanwhile cannot hang the caller.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return fail(os_error_text(errno));
    if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
    if (detail::is_special_file(info)) return fail(std::string(detail::not_a_regular_file));
    std::string text;
    if (const int error = detail::read_capped(
            fd.get(), text, static_cast<std::uintmax_t>(info.st_size), max_note_bytes))
        return fail(os_error_text(error));
    if (text.size() > max_note_bytes) return fail(std::string(too_large)); // grew since the stat

    if (!is_valid_utf8(text)) return fail("The note is not UTF-8 text. Open it with Notepad.");
    if (text.starts_with(byte_order_mark)) text.erase(0, byte_order_mark.size());
    return text;
}

Result<std::string> read_note(const std::filesystem::path& path) {
    struct stat info;
    return detail::read_note_file(path, info);
}

Result<bool> detail::replace_note(const std::filesystem::path& path, std::string_view text,
                                  const BeforeRename& before_rename, struct stat& written) {
    const std::string name = path.filename().native();
    if (name.empty() || !is_valid_utf8(name)) return fail("Bad file name.");
    const auto target = link_target(path);
    if (!target) return fail(target.error());
    if (!target->has_filename()) return fail("Bad file name.");
    std::filesystem::path temp = *target;
    temp.replace_filename(temporary_name(target->filename().native()));

    struct stat old;
    const bool replacing = ::stat(target->c_str(), &old) == 0 && S_ISREG(old.st_mode);

    // The rename puts a new file in the note's place; a note the user kept private stays
    // private, also while the text is written. (The umask may narrow the bits at first; they
    // are set exactly once the file is ours.) A new note gets the user's usual bits.
    const mode_t mode = replacing ? (old.st_mode & 0777) | S_IWUSR : detail::new_note_mode;
    // A leftover of a note that is gone serves nothing, and its bits are no guide: made anew.
    const auto opened = open_temporary(temp, mode, replacing);
    if (!opened) return fail(opened.error());
    const UniqueFd fd(*opened);
    if (replacing) (void)::fchmod(fd.get(), mode);
    // From here the temporary file is ours: whatever goes wrong, it goes, or it would hold disk
    // space that the next save of any note needs.
    const auto drop = [&temp] { (void)::unlink(temp.c_str()); };
    // The text must be on the disk before the rename makes it the note: otherwise a power cut
    // can leave the note empty where it held the old text.
    if (const int error = write_durably(fd, text)) {
        drop();
        return fail(os_error_text(error));
    }
    if (detail::before_last_look) detail::before_last_look(*target);
    const auto go_on = before_rename();
    if (!go_on || !*go_on) {
        drop();
        return go_on;
    }
    if (::rename(temp.c_str(), target->c_str()) != 0) {
        const int error = errno;
        drop();
        return fail(os_error_text(error));
    }
    // Our own file's metadata, whatever has taken its name since.
    if (::fstat(fd.get(), &written) != 0) written = {};
    sync_folder(target->parent_path());
    return true;
}

Outcome write_atomic(const std::filesystem::path& path, std::string_view text) {
    struct stat written;
    const auto replaced = detail::replace_note(
        path, text,
        [&path]() -> Result<bool> {
            struct stat info;
            if (::stat(path.c_str(), &info) != 0) return true;
            if (const auto allowed = detail::may_replace(path, info); !allowed)
                return fail(allowed.error());
            return true;
        },
        written);
    if (!replaced) return fail(replaced.error());
    return {};
}

namespace {

// `create_unique_note` through an unnamed file: written whole, then named.
Result<std::string> create_from_unnamed(const UniqueFd& fd, const std::filesystem::path& folder,
                                        std::string_view base, std::size_t kept,
                                        std::string_view text, struct stat& written) {
    if (const int error = write_durably(fd, text)) return fail(os_error_text(error));
    for (int n = 1; n <= 999; ++n) {
        std::string name = candidate_name(base, kept, n);
        // The file system decides whether the name is free, so two writers (or another
        // program) can never both get it.
        const int error = name_unnamed_if_free(fd, folder / name);
        if (error == EEXIST) continue;
        if (error != 0) return fail(os_error_text(error));
        if (::fstat(fd.get(), &written) != 0) written = {};
        sync_folder(folder);
        return name;
    }
    return fail("Too many notes with the same title.");
}

// `create_unique_note` through a hidden named file, where unnamed files cannot be made.
Result<std::string> create_through_hidden(const std::filesystem::path& folder,
                                          std::string_view base, std::size_t kept,
                                          std::string_view text, mode_t mode,
                                          struct stat& written) {
    remove_stale_hidden_files(folder);
    std::filesystem::path temp;
    const auto hidden = create_hidden(folder, mode, temp);
    if (!hidden) return fail(hidden.error());
    const UniqueFd fd(*hidden);
    if (const int error = write_durably(fd, text)) {
        (void)::unlink(temp.c_str());
        return fail(os_error_text(error));
    }
    bool moved = false;
    for (int n = 1; n <= 999; ++n) {
        std::string name = candidate_name(base, kept, n);
        const int error = name_if_free(temp, folder / name, moved);
        if (error == EEXIST) continue;
        if (!moved) (void)::unlink(temp.c_str());
        if (error != 0) return fail(os_error_text(error));
        if (::fstat(fd.get(), &written) != 0) written = {};
        sync_folder(folder);
        return name;
    }
    (void)::unlink(temp.c_str());
    return fail("Too many notes with the same title.");
}

} // namespace

Result<std::string> detail::create_unique_note(const std::filesystem::path& folder,
                                               std::string_view base, std::size_t kept,
                                               std::string_view text, mode_t mode,
                                               struct stat& written) {
    if (text.size() > max_note_bytes) return fail("A note can be at most 1 MB.");
    // The whole text is written first and then gets the note's name in one step, so a crash can
    // never leave a listed note empty or cut. Written to an unnamed file, a crash leaves nothing.
    if (may_make_unnamed()) {
        const UniqueFd fd(
            ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd) return create_from_unnamed(fd, folder, base, kept, text, written);
        if (!no_unnamed_files(errno)) return fail(os_error_text(errno));
    }
    return create_through_hidden(folder, base, kept, text, mode, written);
}

Result<std::string> create_unique(const std::filesystem::path& folder, std::string_view base,
                                  std::string_view text) {
    struct stat written;
    return detail::create_unique_note(folder, base, 0, text, detail::new_note_mode, written);
}

std::uint64_t modified_ms(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return 0;
    return detail::whole_ms_since_1970(info.st_mtim);
}

} // namespace palvex::notes
