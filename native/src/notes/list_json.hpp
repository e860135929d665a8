#pragma once
// The note list as the text the page receives, written straight from the records: the list is
// the largest answer of all, and building it as a JSON value only to write that value out cost
// the main thread several times what writing the text itself does.
#include <span>
#include <string>

#include "notes/store.hpp"

namespace palvex::notes {

// The text of a JSON array of `note_info_json` records, byte for byte what nlohmann's
// `dump(-1, ' ', false, error_handler_t::replace)` writes for it: nothing but `"`, `\` and
// the characters below U+0020 escaped, and every ill-formed UTF-8 sequence in a string
// replaced by one U+FFFD per maximal subpart, as that handler does.
std::string note_list_json(std::span<const NoteInfo> notes);

} // namespace palvex::notes
