#pragma once
// Private to the note store: the few POSIX pieces that its files and its listing share.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>

#include "base/result.hpp"

namespace palvex::notes::detail {

// The UTF-8 byte-order mark that some editors put in front of a text; it is not part of it.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Owns one file descriptor; closes it on every path out.
class UniqueFd {
  public:
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    explicit operator bool() const noexcept { return fd_ >= 0; }
    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd) noexcept;

  private:
    int fd_;
};

// Which file names are notes (the rule behind `note_path`), without building a path.
bool is_note_name(std::string_view name) noexcept;

// Reads `fd` to its end into `out`, replacing what it held. Stops as soon as more than `limit`
// bytes are in, so a file that grew past the limit, or a device without end, is never read
// whole; the caller sees `out.size() > limit`. `size_hint` (the size the metadata gave) sizes
// the buffer so that a file is read in one call. Answers 0 or the errno.
//
// With `trust_hint`, a first read that returns exactly `size_hint` bytes of the one more that it
// asked for is taken as the end, saving the call that would only confirm it. A regular file
// reads short only at its end on local file systems; some network and user-space file systems
// may read short earlier, so only a caller for whom a cut text costs nothing lasting (the
// listing) may trust the hint.
int read_capped(int fd, std::string& out, std::uintmax_t size_hint, std::size_t limit,
                bool trust_hint = false);

// Writes all of `bytes`; answers 0 or the errno.
int write_all(int fd, std::string_view bytes) noexcept;

// Whole milliseconds since 1970 of a file time; 0 before 1970.
std::uint64_t whole_ms_since_1970(const timespec& time) noexcept;

// A pipe, socket or device named like a note is never read as one nor replaced by a file.
// (A folder is left to the system's own error.)
inline constexpr std::string_view not_a_regular_file = "The note is not a regular file.";
inline constexpr std::string_view read_only_note = "The note is read-only.";
bool is_special_file(const struct stat& info) noexcept;
// The user took away the right to write the note: replacing it would silently undo that.
bool is_read_only(const std::filesystem::path& path, const struct stat& info) noexcept;
// Whether two looks at a file saw the same file in the same state.
bool same_file_state(const struct stat& a, const struct stat& b) noexcept;
// The same, but for the change time, which a rename moves.
bool same_file_but_ctime(const struct stat& a, const struct stat& b) noexcept;

// Fails when the note at `path`, whose metadata is `info`, must not be replaced by a new file.
Outcome may_replace(const std::filesystem::path& path, const struct stat& info);

// `read_note`, also giving the metadata of the very file that was read. Where the file was
// there but could not be opened or read, `system_error` (if given) receives the errno.
Result<std::string> read_note_file(const std::filesystem::path& path, struct stat& info,
                                   int* system_error = nullptr);

// What the last look before a replacement decided, and the file it judged: nothing when the
// note was missing.
struct LastLook {
    bool replace = false;
    std::optional<struct stat> seen;
};

// Runs once the new text is on the disk, right before it takes the note's place: `replace`
// lets it, provided the note is then still the file `seen`; otherwise the new text is dropped
// (the note stays as it is). An error text drops it and is the answer.
using BeforeRename = std::function<Result<LastLook>()>;

// `write_atomic` that asks `before_rename` at the last moment; answers whether the note was
// replaced, and fills `written` with the new file's metadata when it was. Where the file
// system can swap two names in one step, nothing that another program does to the note after
// the last look is lost: a note that is not the file the last look judged is put back, and the
// answer is false, as when the last look saw a change.
Result<bool> replace_note(const std::filesystem::path& path, std::string_view text,
                          const BeforeRename& before_rename, struct stat& written);

// Seams for tests, standing in for what only another program's timing or another file system
// would make happen. Set them only while no store call runs.
//
// Runs in `replace_note` once the new text is on the disk and before the last look at the note:
// the moment where another program's write is most likely to land.
inline std::function<void(const std::filesystem::path& note)> before_last_look;
// Runs after the last look, right before the new file takes the note's place.
inline std::function<void(const std::filesystem::path& note)> before_swap;
// Runs right before the check whether the user may write the note.
inline std::function<void(const std::filesystem::path& note)> before_read_only_check;
// Whether new files are made unnamed first (O_TMPFILE); false plays a file system without.
inline bool unnamed_files = true;
// Whether a replacement swaps the two names in one step; false plays a file system without.
inline bool exchange_names = true;

// The permission bits of a new note: the user's usual ones (the umask still applies).
inline constexpr mode_t new_note_mode = 0666;

// `create_unique`; the last `kept` bytes of `base` (such as "-conflict") stay whole when a name
// must be cut to fit the file system. The file is made with `mode` (less the umask) and, when
// `group` is given, that group (without group bits where the user may not give it). Fills
// `written` with the new file's metadata.
Result<std::string> create_unique_note(const std::filesystem::path& folder, std::string_view base,
                                       std::size_t kept, std::string_view text, mode_t mode,
                                       std::optional<gid_t> group, struct stat& written);

} // namespace palvex::notes::detail
