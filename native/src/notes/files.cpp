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
#include <sys/file.h>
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

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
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
    if (before_read_only_check) before_read_only_check(path);
    // The mode bits first: the system lets a privileged user write anything, so for root the
    // system's answer says nothing of what the owner wants; the owner's own bit does.
    if ((info.st_mode & 0222) == 0) return true;
    if (::geteuid() == 0) return (info.st_mode & S_IWUSR) == 0;
    // A note deleted meanwhile is missing, not read-only; the caller's next look sees that.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT;
}

namespace {
bool same_time(const timespec& x, const timespec& y) noexcept {
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
}
} // namespace

bool same_file_but_ctime(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim);
}

bool same_file_state(const struct stat& a, const struct stat& b) noexcept {
    return same_file_but_ctime(a, b) && same_time(a.st_ctim, b.st_ctim);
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

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file system takes no flock: nothing can tell a save's temporary file from a leftover.
bool no_locks(int error) {
    return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

// Opens the note's usual temporary sibling `temp` for this save alone, made with `mode` less
// the umask; answers -1 when it cannot be had, and the save then writes through a hidden file
// of its own. Two copies of the program (on two displays, or two machines sharing the folder)
// may save one note at once; each must write only into a file that it alone has open, so the
// sibling is held by an exclusive flock, taken without waiting, for the whole save.
//
// A file found there that no save holds is a leftover, and it goes; the sibling is made anew.
// It is never written through: some process may still hold it open and write later, which would
// land in the note; a pipe would block the save for ever; a second link would pour the text into
// another note; another user's file is not ours.
Result<int> open_shared_temporary(const std::filesystem::path& temp, mode_t mode) {
    constexpr int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    for (int attempt = 0; attempt < 3; ++attempt) {
        UniqueFd made(::open(temp.c_str(), flags | O_WRONLY | O_CREAT | O_EXCL, mode));
        if (made) {
            if (::flock(made.get(), LOCK_EX | LOCK_NB) == 0) {
                // Another save may have taken it for a leftover and removed it meanwhile.
                struct stat mine, named;
                if (::fstat(made.get(), &mine) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
                    same_inode(mine, named))
                    return made.release();
                return -1;
            }
            // Another save opened it first and holds it now: it is that save's file.
            if (!no_locks(errno)) return -1;
            (void)::unlink(temp.c_str());
            return -1;
        }
        if (errno != EEXIST) return fail(os_error_text(errno));
        struct stat found;
        if (::lstat(temp.c_str(), &found) != 0) continue; // gone meanwhile
        if (S_ISREG(found.st_mode)) {
            // Opened for reading only, which a flock needs and which writes nothing.
            const UniqueFd held(::open(temp.c_str(), flags | O_RDONLY | O_NONBLOCK));
            if (held) {
                struct stat opened;
                if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) return -1;
                if (::fstat(held.get(), &opened) != 0 || !same_inode(opened, found)) continue;
            }
        }
        // A folder there stays, and its error is the save's.
        if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
    }
    return -1;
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

// The file systems that cannot swap two names in one step say so with these.
bool no_exchange(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Gives the new file `fd` the group of the note `note` (and then the bits `mode`), so that the
// words stay with the people the note was shared with. Where the user may not give it that
// group, the file gets no group bits rather than the user's own group, which others may share.
void take_group(const UniqueFd& fd, gid_t group, mode_t mode) {
    struct stat made;
    if (::fstat(fd.get(), &made) == 0 && made.st_gid != group &&
        ::fchown(fd.get(), static_cast<uid_t>(-1), group) != 0)
        mode &= ~static_cast<mode_t>(S_IRWXG);
    (void)::fchmod(fd.get(), mode);
}

// Removes `temp` if it is still the file `fd`: a name can have been taken over meanwhile.
void remove_own(const UniqueFd& fd, const std::filesystem::path& temp) {
    struct stat mine, named;
    if (::fstat(fd.get(), &mine) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
        same_inode(mine, named))
        (void)::unlink(temp.c_str());
}

// Opens the note that the last look judged, `seen`, and keeps it open over the swap. Its lock
// keeps another save from taking it for a leftover once it stands at the usual temporary name;
// its descriptor shows writes made into it up to the swap. Answers -1 when the note is no longer
// that file.
Result<int> hold_seen_note(const std::filesystem::path& note, const struct stat& seen) {
    constexpr int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    UniqueFd held(::open(note.c_str(), flags | O_RDONLY | O_NONBLOCK));
    if (!held && errno == EACCES) held.reset(::open(note.c_str(), flags | O_PATH));
    if (!held) {
        if (errno == ENOENT || errno == ELOOP) return -1;
        return fail(os_error_text(errno));
    }
    struct stat now;
    if (::fstat(held.get(), &now) != 0) return fail(os_error_text(errno));
    if (!detail::same_file_state(seen, now)) return -1;
    (void)::flock(held.get(), LOCK_EX | LOCK_NB); // best effort: a file opened by path takes none
    return held.release();
}

// Puts the new file `fd`, named `temp`, in the place of `note`, provided the note is still
// what the last look saw (`seen`, or nothing). Answers whether it did.
//
// The two names are swapped in one step where the file system can: the file then at `temp` is
// what stood at the note's name at that instant. Unless it is the very file the last look
// judged, unchanged, it is swapped back, so that another program's write that landed after the
// last look is where that program put it. What no swap catches is a program that writes the
// old file in place after this check: its later bytes go into the replaced file.
Result<bool> swap_in(const UniqueFd& fd, const std::filesystem::path& temp,
                     const std::filesystem::path& note, const std::optional<struct stat>& seen) {
    struct stat ours;
    if (::fstat(fd.get(), &ours) != 0) return fail(os_error_text(errno));
    const bool exchange = detail::exchange_names && seen && S_ISREG(seen->st_mode);
    UniqueFd held(-1);
    if (exchange) {
        const auto opened = hold_seen_note(note, *seen);
        if (!opened) return fail(opened.error());
        if (*opened < 0) return false;
        held.reset(*opened);
    }
    if (detail::before_swap) detail::before_swap(note);
    // Checked by descriptor: only this save's own file may take the note's place.
    struct stat named;
    if (::lstat(temp.c_str(), &named) != 0 || !same_inode(named, ours))
        return fail(os_error_text(ENOENT));

    if (!seen) {
        // A new note: whatever another program made there meanwhile is its note.
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, note.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST) return false;
        if (!no_exchange(errno)) return fail(os_error_text(errno));
    } else if (exchange) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, note.c_str(), RENAME_EXCHANGE) == 0) {
            struct stat swapped, old;
            // The swap itself moves both files' change time.
            if (::lstat(temp.c_str(), &swapped) == 0 && same_inode(swapped, *seen) &&
                ::fstat(held.get(), &old) == 0 && detail::same_file_but_ctime(old, *seen)) {
                (void)::unlink(temp.c_str());
                return true;
            }
            if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, note.c_str(), RENAME_EXCHANGE) != 0 &&
                ::rename(temp.c_str(), note.c_str()) != 0)
                return fail(os_error_text(errno));
            return false;
        }
        if (errno == ENOENT) return false; // gone since the last look
        if (!no_exchange(errno)) return fail(os_error_text(errno));
    }
    if (::rename(temp.c_str(), note.c_str()) != 0) return fail(os_error_text(errno));
    return true;
}

} // namespace

Result<std::string> detail::read_note_file(const std::filesystem::path& path, struct stat& info,
                                           int* system_error) {
    if (::stat(path.c_str(), &info) != 0) return fail("The note is not there any more.");
    // Tested before opening: opening a device can have effects, and a socket cannot be opened.
    if (detail::is_special_file(info)) return fail(std::string(detail::not_a_regular_file));
    constexpr std::string_view too_large =
        "The note is larger than 1 MB. Open it with another editor.";
    if (static_cast<std::uintmax_t>(info.st_size) > max_note_bytes)
        return fail(std::string(too_large));

    const auto failed = [system_error](int error) {
        if (system_error) *system_error = error;
        return fail(os_error_text(error));
    };
    // Non-blocking, so that a pipe put in the note's place meanwhile cannot hang the caller.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return failed(errno);
    if (::fstat(fd.get(), &info) != 0) return failed(errno);
    if (detail::is_special_file(info)) return fail(std::string(detail::not_a_regular_file));
    std::string text;
    if (const int error = detail::read_capped(
            fd.get(), text, static_cast<std::uintmax_t>(info.st_size), max_note_bytes))
        return failed(error);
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
    const std::filesystem::path folder = target->parent_path();
    std::filesystem::path temp = *target;
    temp.replace_filename(temporary_name(target->filename().native()));

    struct stat old;
    const bool replacing = ::stat(target->c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (!replacing) remove_stale_hidden_files(folder); // a new note is made

    // The swap puts a new file in the note's place; a note the user kept private stays
    // private, also while the text is written. (The umask may narrow the bits at first; they
    // are set exactly once the file is ours.) A new note gets the user's usual bits.
    const mode_t mode = replacing ? (old.st_mode & 0777) | S_IWUSR : detail::new_note_mode;
    const auto shared = open_shared_temporary(temp, mode);
    if (!shared) return fail(shared.error());
    int opened = *shared;
    if (opened < 0) { // another save holds the usual sibling
        const auto own = create_hidden(folder, mode, temp);
        if (!own) return fail(own.error());
        opened = *own;
    }
    const UniqueFd fd(opened);
    if (replacing) take_group(fd, old.st_gid, mode);
    // From here the temporary file is ours: whatever goes wrong, it goes, or it would hold disk
    // space that the next save of any note needs.
    const auto drop = [&fd, &temp] { remove_own(fd, temp); };
    // The text must be on the disk before the swap makes it the note: otherwise a power cut
    // can leave the note empty where it held the old text.
    if (const int error = write_durably(fd, text)) {
        drop();
        return fail(os_error_text(error));
    }
    if (detail::before_last_look) detail::before_last_look(*target);
    const auto look = before_rename();
    if (!look || !look->replace) {
        drop();
        if (!look) return fail(look.error());
        return false;
    }
    const auto swapped = swap_in(fd, temp, *target, look->seen);
    if (!swapped || !*swapped) {
        drop();
        return swapped;
    }
    // Our own file's metadata, whatever has taken its name since.
    if (::fstat(fd.get(), &written) != 0) written = {};
    sync_folder(folder);
    return true;
}

Outcome write_atomic(const std::filesystem::path& path, std::string_view text) {
    // Another program may change the note between the last look and the swap; the text then
    // replaces what that program wrote, looked at afresh. A note that changes all the while is
    // left to it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat written;
        const auto replaced = detail::replace_note(
            path, text,
            [&path]() -> Result<detail::LastLook> {
                struct stat info;
                if (::stat(path.c_str(), &info) != 0) return detail::LastLook{true, std::nullopt};
                if (const auto allowed = detail::may_replace(path, info); !allowed)
                    return fail(allowed.error());
                return detail::LastLook{true, info};
            },
            written);
        if (!replaced) return fail(replaced.error());
        if (*replaced) return {};
    }
    return fail(os_error_text(EAGAIN));
}

namespace {

// A copy of a note shared with a group stays with that group (see `take_group`).
void give_group(const UniqueFd& fd, std::optional<gid_t> group) {
    struct stat made;
    if (group && ::fstat(fd.get(), &made) == 0) take_group(fd, *group, made.st_mode & 0777);
}

// `create_unique_note` through an unnamed file: written whole, then named.
Result<std::string> create_from_unnamed(const UniqueFd& fd, const std::filesystem::path& folder,
                                        std::string_view base, std::size_t kept,
                                        std::string_view text, std::optional<gid_t> group,
                                        struct stat& written) {
    give_group(fd, group);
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
                                          std::optional<gid_t> group, struct stat& written) {
    std::filesystem::path temp;
    const auto hidden = create_hidden(folder, mode, temp);
    if (!hidden) return fail(hidden.error());
    const UniqueFd fd(*hidden);
    give_group(fd, group);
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
                                               std::optional<gid_t> group, struct stat& written) {
    if (text.size() > max_note_bytes) return fail("A note can be at most 1 MB.");
    // Leftovers of the hidden way (and of earlier versions, which always took it) are swept
    // whichever way this note is made.
    remove_stale_hidden_files(folder);
    // The whole text is written first and then gets the note's name in one step, so a crash can
    // never leave a listed note empty or cut. Written to an unnamed file, a crash leaves nothing.
    if (may_make_unnamed()) {
        const UniqueFd fd(
            ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd) return create_from_unnamed(fd, folder, base, kept, text, group, written);
        if (!no_unnamed_files(errno)) return fail(os_error_text(errno));
    }
    return create_through_hidden(folder, base, kept, text, mode, group, written);
}

Result<std::string> create_unique(const std::filesystem::path& folder, std::string_view base,
                                  std::string_view text) {
    struct stat written;
    return detail::create_unique_note(folder, base, 0, text, detail::new_note_mode, std::nullopt,
                                      written);
}

std::uint64_t modified_ms(const std::filesystem::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return 0;
    return detail::whole_ms_since_1970(info.st_mtim);
}

} // namespace palvex::notes
