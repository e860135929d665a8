// Listing and searching the notes folder. Every listing reads every note, so its cost is the
// folder's reading: the folder's entries are read in order on the calling thread, then the notes
// are read, titled and searched in runs of a few on the calling thread and the store's helper
// threads, and their records sorted. The result is the same on any number of threads.
#include "notes/listing.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include "base/os_error.hpp"
#include "base/unicode.hpp"
#include "notes/file_io.hpp"
#include "notes/files.hpp"
#include "notes/helper_threads.hpp"
#include "notes/names.hpp"

namespace palvex::notes {

namespace detail {

namespace {

// A cached note reads in some fifteen microseconds; handing work to a helper and waiting for
// what it took can cost a millisecond on a busy machine. So a folder is read on one thread below
// 256 notes, and a thread is added for every further 128.
constexpr std::size_t notes_per_thread = 128;
constexpr unsigned max_threads = 8;
// The notes a thread takes at a time: small, so that the threads finish together, and large
// enough that they rarely meet at the shared counter.
constexpr std::size_t notes_per_take = 16;

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

bool contains(std::string_view text, std::string_view key) {
    return ::memmem(text.data(), text.size(), key.data(), key.size()) != nullptr;
}

// The names in the folder that may be notes, in the order the folder listing yields them, one
// string for all of them so that reading the folder allocates almost nothing per entry.
class Entries {
  public:
    void add(std::string_view name) {
        starts_.push_back(names_.size());
        names_.append(name);
        names_.push_back('\0'); // for the system calls
    }
    std::size_t size() const noexcept { return starts_.size(); }
    // NUL-terminated.
    std::string_view operator[](std::size_t i) const noexcept {
        const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : names_.size();
        return std::string_view(names_).substr(starts_[i], end - starts_[i] - 1);
    }

  private:
    std::string names_;
    std::vector<std::size_t> starts_;
};

// One thread's buffers, kept across its notes so that reading a note allocates nothing.
struct ReadBuffers {
    std::string bytes;
    std::string decoded;
};

// One entry of a run: its metadata, and the note opened when it is to be read.
struct Opened {
    struct stat info;
    bool regular = false;
    std::optional<UniqueFd> fd;
};

// Non-blocking: should a pipe take the note's name after its type test, opening it must not
// hang the listing.
int open_note(int folder_fd, std::string_view name) {
    return ::openat(folder_fd, name.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// Whether the start of the file is in the page cache; asking costs one call that reads a byte
// without waiting for the disk. A system that cannot tell counts as cached.
bool starts_cached(int fd) {
    char byte;
    iovec one{&byte, 1};
    return ::preadv2(fd, &one, 1, 0, RWF_NOWAIT) >= 0 || errno != EAGAIN;
}

// Takes the metadata of a run of entries and opens the notes among them that are to be read.
// When they are not in the page cache, the disk is asked for all of them at once, since reading
// them one after the other would wait for the disk once per note. Only the first one is asked
// about: the question costs a call, and the notes of a folder are mostly all cached or all not.
void open_run(int folder_fd, const Entries& entries, std::size_t begin, std::span<Opened> run) {
    int first = -1;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const std::string_view name = entries[begin + i];
        Opened& entry = run[i];
        entry.fd.reset();
        // One metadata read per note serves the type test, the size limit and the time.
        entry.regular =
            ::fstatat(folder_fd, name.data(), &entry.info, 0) == 0 && S_ISREG(entry.info.st_mode);
        if (!entry.regular || static_cast<std::uintmax_t>(entry.info.st_size) > max_note_bytes)
            continue;
        entry.fd.emplace(open_note(folder_fd, name));
        if (first < 0 && *entry.fd) first = entry.fd->get();
    }
    if (first < 0 || starts_cached(first)) return;
    for (const Opened& entry : run)
        if (entry.fd && *entry.fd)
            (void)::posix_fadvise(entry.fd->get(), 0, entry.info.st_size, POSIX_FADV_WILLNEED);
}

// A listed note's text: empty when the file is too large or cannot be read, so that the note
// is still listed, titled by its name.
std::string_view listed_text(int folder_fd, std::string_view name, Opened& entry,
                             ReadBuffers& buffers) {
    if (!entry.fd) return {}; // over the size limit
    // Tried again once the run's other notes are closed, so that a process short of
    // descriptors reads the note as it would read it alone.
    if (!*entry.fd) entry.fd.emplace(open_note(folder_fd, name));
    if (!*entry.fd) return {};
    const int error =
        read_capped(entry.fd->get(), buffers.bytes, static_cast<std::uintmax_t>(entry.info.st_size),
                    max_note_bytes, true);
    entry.fd.reset();
    if (error != 0 || buffers.bytes.size() > max_note_bytes) return {};
    std::string_view text = buffers.bytes;
    if (!is_valid_utf8(text)) {
        buffers.decoded = decode_lossy(text);
        text = buffers.decoded;
    }
    // Some editors write a mark again in front of one they kept; none of them is text.
    while (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    return text;
}

// One entry's record, or nothing when it is left out: not a regular file, or not a match.
std::optional<NoteInfo> list_entry(int folder_fd, std::string_view name, Opened& entry,
                                   std::string_view key, ReadBuffers& buffers) {
    if (!entry.regular) return std::nullopt;
    const std::string_view text = listed_text(folder_fd, name, entry, buffers);
    std::string title =
        is_blank(text) ? std::string(name.substr(0, name.size() - 3)) : note_title(text);
    if (!key.empty() && !contains(to_lower(title), key) && !contains(to_lower(text), key))
        return std::nullopt;
    return NoteInfo{std::string(name), std::move(title), note_tags(text),
                    whole_ms_since_1970(entry.info.st_mtim)};
}

// A listed note and its place in the folder's order.
struct Found {
    std::size_t entry;
    NoteInfo info;
};

// One listing's work, shared by its threads in runs of a few entries. Each helper holds it too,
// so that the listing never waits for a helper that the system has yet to run: once every run is
// taken, a helper that starts late finds nothing left to do.
class Listing {
  public:
    Listing(int folder_fd, Entries entries, std::string key, unsigned threads)
        : folder_fd_(folder_fd), entries_(std::move(entries)), key_(std::move(key)),
          runs_((entries_.size() + notes_per_take - 1) / notes_per_take), found_(threads),
          failures_(threads) {}

    // Takes runs until none are left. Each thread passes its own number, which names its list of
    // records, so that no two threads write to the same list.
    void work(unsigned thread) noexcept {
        ReadBuffers buffers;
        std::array<Opened, notes_per_take> opened;
        for (std::size_t run; (run = next_run_.fetch_add(1)) < runs_;) {
            try {
                const std::size_t begin = run * notes_per_take;
                const auto entries =
                    std::span(opened).first(std::min(notes_per_take, entries_.size() - begin));
                open_run(folder_fd_, entries_, begin, entries);
                for (std::size_t i = 0; i < entries.size(); ++i)
                    if (auto info =
                            list_entry(folder_fd_, entries_[begin + i], entries[i], key_, buffers))
                        found_[thread].push_back({begin + i, std::move(*info)});
            } catch (...) {
                // Out of memory: the listing fails as it would on one thread. The runs that
                // nobody has taken are given up.
                failures_[thread] = std::current_exception();
                const std::size_t untaken = next_run_.exchange(runs_);
                finish(1 + (untaken < runs_ ? runs_ - untaken : 0));
                return;
            }
            finish(1);
        }
    }

    // Waits until every run is finished.
    void wait() noexcept {
        for (std::size_t finished; (finished = finished_runs_.load()) < runs_;)
            finished_runs_.wait(finished);
    }

    // Once finished: the records of every thread, or a thread's failure raised again.
    std::vector<std::vector<Found>> take() {
        for (const auto& failure : failures_)
            if (failure) std::rethrow_exception(failure);
        return std::move(found_);
    }

  private:
    void finish(std::size_t runs) {
        if (finished_runs_.fetch_add(runs) + runs == runs_) finished_runs_.notify_all();
    }

    const int folder_fd_;
    const Entries entries_;
    const std::string key_;
    const std::size_t runs_;
    std::atomic<std::size_t> next_run_{0};
    std::atomic<std::size_t> finished_runs_{0};
    std::vector<std::vector<Found>> found_;
    std::vector<std::exception_ptr> failures_;
};

// Lists the entries on up to `threads` threads, the calling one among them.
std::vector<std::vector<Found>> list_entries(int folder_fd, Entries entries, std::string key,
                                             unsigned threads) {
    const unsigned helpers = std::min(threads - 1, HelperThreads::max_helpers);
    const auto listing =
        std::make_shared<Listing>(folder_fd, std::move(entries), std::move(key), helpers + 1);
    if (helpers > 0)
        helper_threads().post([listing](unsigned number) { listing->work(number); }, helpers);
    listing->work(0);
    listing->wait();
    if (helpers > 0) helper_threads().withdraw();
    return listing->take();
}

// The records in `newest_first` order, and at equal keys in the folder's order, as a stable
// sort of the folder's order gives them. The sort moves small keys rather than the records,
// which are then moved once, into their place.
std::vector<NoteInfo> sorted(std::vector<std::vector<Found>>& found) {
    struct Key {
        std::uint64_t modified;
        Found* found;
    };
    std::vector<Key> keys;
    for (auto& list : found)
        for (auto& one : list)
            keys.push_back({one.info.modified, &one});
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.modified != b.modified) return a.modified > b.modified;
        if (newest_first(a.found->info, b.found->info)) return true;
        if (newest_first(b.found->info, a.found->info)) return false;
        return a.found->entry < b.found->entry;
    });
    std::vector<NoteInfo> notes;
    notes.reserve(keys.size());
    for (const Key& key : keys)
        notes.push_back(std::move(key.found->info));
    return notes;
}

} // namespace

unsigned listing_threads(std::size_t entries) noexcept {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t useful = std::max<std::size_t>(1, entries / notes_per_thread);
    return static_cast<unsigned>(std::min<std::size_t>({processors, max_threads, useful}));
}

Result<std::vector<NoteInfo>> list_note_files_on(const std::filesystem::path& folder,
                                                 std::string_view query, unsigned threads) {
    std::string key = to_lower(trim(query));

    const UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) return fail(os_error_text(errno));
    const int folder_fd = ::dirfd(dir.get());

    Entries entries;
    // A failed read of the folder ends the listing like its end: the notes found so far stand.
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // The name tests need no disk access, so they go first, here.
        if (is_note_name(name) && is_valid_utf8(name)) entries.add(name);
    }

    if (threads == 0) threads = listing_threads(entries.size());
    auto found = list_entries(folder_fd, std::move(entries), std::move(key), std::max(1u, threads));
    return sorted(found);
}

} // namespace detail

Result<std::vector<NoteInfo>> list_note_files(const std::filesystem::path& folder,
                                              std::string_view query) {
    return detail::list_note_files_on(folder, query, 0);
}

} // namespace palvex::notes
