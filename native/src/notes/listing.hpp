#pragma once
// Private to the note store: how many threads read the notes of a listing. Open to the tests
// and the benchmark, so that they can hold the parallel listing against the sequential one.
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "notes/store.hpp"

namespace palvex::notes::detail {

// The threads that read a folder holding `entries` names of notes: one for a small folder,
// where handing work to other threads costs more than it saves, and more for a larger one, up
// to one per processor and at most eight.
unsigned listing_threads(std::size_t entries) noexcept;

// `list_note_files` on `threads` threads (the calling one included), or on `listing_threads`
// of them when `threads` is 0.
Result<std::vector<NoteInfo>> list_note_files_on(const std::filesystem::path& folder,
                                                 std::string_view query, unsigned threads);

} // namespace palvex::notes::detail
