#pragma once
// What the editor last saw of each note: the text that the store last read or wrote under the
// note's time stamp. The stamp counts whole milliseconds, and the kernel's clock moves in ticks
// of a few, so a file that another program writes within the tick of a save keeps that stamp;
// only the file's text tells such a change apart.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palvex::notes::detail {

// `text` as the editor holds it, the file at `path` having the time stamp `modified`.
void remember_seen(const std::string& path, std::uint64_t modified, std::string_view text);

// The fingerprint of the text that the editor last saw in the file at `path` when it was
// stamped `modified`; nothing when none is remembered under that stamp, as after a restart or
// for a note that the editor has not opened.
std::optional<std::size_t> seen_text(const std::string& path, std::uint64_t modified);

std::size_t text_fingerprint(std::string_view text);

} // namespace palvex::notes::detail
