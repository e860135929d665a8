#include "notes/store.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <sys/stat.h>

#include "base/unicode.hpp"
#include "notes/file_io.hpp"
#include "notes/files.hpp"
#include "notes/last_seen.hpp"
#include "notes/names.hpp"

namespace palvex::notes {

namespace {

constexpr std::string_view conflict_mark = "-conflict";

// The text as it reads back from a file that holds `text`.
std::string_view as_read(std::string_view text) {
    if (text.starts_with(detail::byte_order_mark))
        text.remove_prefix(detail::byte_order_mark.size());
    return text;
}

// Whether `text` may replace the note at `path` without losing anything: the note is gone, or
// holds what the editor last saw (its time is `seen` and, where the store remembers what it
// read or wrote under that time, so is its text), or already holds `text`. The file is looked
// at once more after the decision, so that a change made while it was read is not missed; the
// answer names the file judged, which the swap then holds the note to. In the last look before
// the swap (`last_look`), a note that is there but cannot be read is that error: it says
// nothing of a change, and a copy would only scatter the words.
Result<detail::LastLook> may_write_in_place(const std::filesystem::path& path,
                                            std::string_view text, std::uint64_t seen,
                                            bool last_look) {
    for (int look = 0; look < 3; ++look) {
        struct stat before {};
        const bool exists = ::stat(path.c_str(), &before) == 0;
        bool in_place = !exists; // gone: written anew
        if (exists) {
            if (detail::is_special_file(before))
                return fail(std::string(detail::not_a_regular_file));
            // The user's protection holds; the words go to a copy, as for any note that cannot
            // be written in place.
            if (S_ISREG(before.st_mode) && detail::is_read_only(path, before))
                return detail::LastLook{};
            const bool same_time = detail::whole_ms_since_1970(before.st_mtim) == seen;
            const auto seen_text =
                same_time ? detail::seen_text(path.native(), seen) : std::nullopt;
            if (same_time && !seen_text) {
                in_place = true;
            } else {
                // Changed, touched only, or written within the clock tick of the editor's last
                // look: overwriting is safe only when it holds what the editor saw, or these words.
                struct stat read_info;
                int system_error = 0;
                const auto current = detail::read_note_file(path, read_info, &system_error);
                if (last_look && system_error != 0 && system_error != ENOENT)
                    return fail(current.error());
                in_place =
                    current && ((seen_text && detail::text_fingerprint(*current) == *seen_text) ||
                                *current == text);
            }
        }
        struct stat after {};
        const bool still_exists = ::stat(path.c_str(), &after) == 0;
        if (still_exists == exists && (!exists || detail::same_file_state(before, after))) {
            if (!exists) return detail::LastLook{in_place, std::nullopt};
            return detail::LastLook{in_place, after};
        }
    }
    return detail::LastLook{}; // changing all the while: the words are safest in a copy
}

// How a conflict copy of the note at `path` is made: never more open than the note, since the
// copy holds words meant for it, but always the owner's to read and write, as the editor goes
// on saving to it (a read-only note's words go to a copy too); and in the note's group.
struct CopyLike {
    mode_t mode = detail::new_note_mode;
    std::optional<gid_t> group;
};
CopyLike copy_like(const std::filesystem::path& path) {
    struct stat note;
    if (::stat(path.c_str(), &note) != 0) return {};
    return {(note.st_mode & 0666) | S_IRUSR | S_IWUSR, note.st_gid};
}

// Whether the note at `path` is still as it was when `read` was read from it (`info` being
// the metadata of that read): a write within the same clock tick keeps every time stamp, so
// where they are equal the text is looked at too. A note that is gone has changed; one that
// is there but cannot be read is that error.
Result<detail::LastLook> unchanged_since(const std::filesystem::path& path, const struct stat& info,
                                         std::string_view read) {
    struct stat now;
    if (::stat(path.c_str(), &now) != 0) return detail::LastLook{};
    if (const auto allowed = detail::may_replace(path, now); !allowed) return fail(allowed.error());
    if (!detail::same_file_state(info, now)) return detail::LastLook{};
    struct stat again;
    int system_error = 0;
    const auto current = detail::read_note_file(path, again, &system_error);
    if (system_error != 0 && system_error != ENOENT) return fail(current.error());
    if (current && *current == read && detail::same_file_state(info, again))
        return detail::LastLook{true, again};
    return detail::LastLook{};
}

// Where a tag goes into `text`: the end of the first non-blank line, before its line break.
void insert_tag(std::string& text, std::string_view clean) {
    const std::string_view content = trim(text);
    std::string insertion = " #";
    insertion += clean;
    std::size_t at = text.size();
    if (content.empty()) {
        insertion.erase(0, 1);
    } else {
        const std::size_t first = static_cast<std::size_t>(content.data() - text.data());
        if (const auto line_break = find_line_break(std::string_view(text).substr(first)))
            at = first + *line_break;
    }
    text.insert(at, insertion);
}

// Another program may write the note while the tagged text goes to the disk; the tag is then
// added to that program's text instead. A note that changes on every try is left to it.
constexpr int tag_tries = 4;

} // namespace

Result<OpenedNote> load_note(const std::filesystem::path& folder, std::string_view name) {
    const auto path = note_path(folder, name);
    if (!path) return fail(path.error());
    // The time comes from the file that is read, taken before its text: should the file change
    // in between, the editor holds an older time than the file, and its next save makes a
    // conflict copy rather than losing the change.
    struct stat info;
    auto text = detail::read_note_file(*path, info);
    if (!text) return fail(text.error());
    const std::uint64_t modified = detail::whole_ms_since_1970(info.st_mtim);
    detail::remember_seen(path->native(), modified, *text);
    return OpenedNote{std::string(name), std::move(*text), modified, false};
}

Result<OpenedNote> store_note(const std::filesystem::path& folder, std::string_view name,
                              std::string_view text, std::uint64_t seen) {
    if (text.size() > max_note_bytes) return fail("A note can be at most 1 MB.");
    const auto path = note_path(folder, name);
    if (!path) return fail(path.error());

    const auto first = may_write_in_place(*path, text, seen, false);
    if (!first) return fail(first.error());
    bool in_place = first->replace;
    struct stat written {};
    if (in_place) {
        // Asked again once the text is on the disk: writing it takes a while, and a change
        // made meanwhile must not be overwritten.
        const auto replaced = detail::replace_note(
            *path, text, [&] { return may_write_in_place(*path, text, seen, true); }, written);
        if (!replaced) return fail(replaced.error());
        in_place = *replaced;
    }

    std::string written_name(name);
    if (!in_place) {
        std::string base(name.substr(0, name.size() - 3));
        base += conflict_mark;
        const CopyLike like = copy_like(*path);
        auto copy = detail::create_unique_note(folder, base, conflict_mark.size(), text, like.mode,
                                               like.group, written);
        if (!copy) return fail(copy.error());
        written_name = std::move(*copy);
    }
    const std::uint64_t modified = detail::whole_ms_since_1970(written.st_mtim);
    detail::remember_seen((folder / written_name).native(), modified, as_read(text));
    return OpenedNote{std::move(written_name), std::string(text), modified, !in_place};
}

Result<std::string> add_tag(const std::filesystem::path& folder, std::string_view name,
                            std::string_view tag) {
    std::string_view body = trim(tag);
    body.remove_prefix(std::min(body.find_first_not_of('#'), body.size()));
    const std::string clean = to_lower(tag_word(body));
    bool has_letter_or_digit = false;
    for (std::size_t i = 0; i < clean.size() && !has_letter_or_digit;)
        has_letter_or_digit = is_letter_or_digit(next_code_point(clean, i));
    // The body must be tag characters only: "two words" or "a,b" would not read back as this tag.
    // So must the lower-cased tag: U+0130 lower-cases to "i" and U+0307, a combining dot that
    // ends a tag, so the note would read back the tag "i" and every retry would add it again.
    if (clean.empty() || to_lower(body) != clean || !has_letter_or_digit ||
        tag_word(clean).size() != clean.size())
        return fail("A tag is one word: letters, numbers, - or _.");

    const auto path = note_path(folder, name);
    if (!path) return fail(path.error());
    for (int attempt = 0; attempt < tag_tries; ++attempt) {
        struct stat read_info;
        const auto text = detail::read_note_file(*path, read_info);
        if (!text) return fail(text.error());

        const auto tags = note_tags(*text);
        if (std::find(tags.begin(), tags.end(), clean) != tags.end()) return clean;

        std::string tagged = *text;
        insert_tag(tagged, clean);
        struct stat written;
        const auto replaced = detail::replace_note(
            *path, tagged, [&] { return unchanged_since(*path, read_info, *text); }, written);
        if (!replaced) return fail(replaced.error());
        if (*replaced) return clean;
    }
    return fail("The note kept changing, so the tag was not added.");
}

std::optional<std::size_t> find_line_break(std::string_view text) {
    // In UTF-8 these two bytes occur only as the characters themselves.
    const std::size_t at = text.find_first_of("\r\n");
    if (at == text.npos) return std::nullopt;
    return at;
}

bool newest_first(const NoteInfo& a, const NoteInfo& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    // std::string compares its bytes as unsigned values, a prefix first.
    return a.name < b.name;
}

nlohmann::ordered_json note_info_json(const NoteInfo& note) {
    nlohmann::ordered_json json;
    json["name"] = note.name;
    json["title"] = note.title;
    json["tags"] = note.tags;
    json["modified"] = note.modified;
    return json;
}

nlohmann::ordered_json opened_note_json(const OpenedNote& note) {
    nlohmann::ordered_json json;
    json["name"] = note.name;
    json["text"] = note.text;
    json["modified"] = note.modified;
    json["copied"] = note.copied;
    return json;
}

} // namespace palvex::notes
