#pragma once
// Private to the note store: the few POSIX pieces that its files and its listing share.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace palvex::notes::detail {

// Owns one file descriptor; closes it on every path out.
class UniqueFd {
  public:
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    explicit operator bool() const noexcept { return fd_ >= 0; }
    int get() const noexcept { return fd_; }
    // Closes now and answers 0 or the errno: a write can first fail at close on some file systems.
    int close() noexcept;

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

} // namespace palvex::notes::detail
