#include "notes/store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/os_error.hpp"
#include "base/unicode.hpp"
#include "notes/file_io.hpp"
#include "notes/files.hpp"
#include "notes/names.hpp"

namespace palvex::notes {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

bool contains(std::string_view text, std::string_view key) {
    return ::memmem(text.data(), text.size(), key.data(), key.size()) != nullptr;
}

// A listed note's text: empty when the file is too large or cannot be read, so that the note
// is still listed, titled by its name. `bytes` and `decoded` are buffers kept across notes.
std::string_view listed_text(int folder_fd, const char* name, const struct stat& info,
                             std::string& bytes, std::string& decoded) {
    if (static_cast<std::uintmax_t>(info.st_size) > max_note_bytes) return {};
    const detail::UniqueFd fd(
        ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return {};
    if (detail::read_capped(fd.get(), bytes, static_cast<std::uintmax_t>(info.st_size),
                            max_note_bytes, true) != 0 ||
        bytes.size() > max_note_bytes)
        return {};
    std::string_view text = bytes;
    if (!is_valid_utf8(text)) {
        decoded = decode_lossy(text);
        text = decoded;
    }
    // Some editors write a mark again in front of one they kept; none of them is text.
    while (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    return text;
}

} // namespace

Result<std::vector<NoteInfo>> list_note_files(const std::filesystem::path& folder,
                                              std::string_view query) {
    const std::string key = to_lower(trim(query));

    const UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) return fail(os_error_text(errno));
    const int folder_fd = ::dirfd(dir.get());

    std::vector<NoteInfo> notes;
    std::string bytes, decoded;
    // A failed read of the folder ends the listing like its end: the notes found so far stand.
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // The name tests need no disk access, so they go first.
        if (!detail::is_note_name(name) || !is_valid_utf8(name)) continue;
        struct stat info;
        if (::fstatat(folder_fd, entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;

        const std::string_view text = listed_text(folder_fd, entry->d_name, info, bytes, decoded);
        std::string title =
            is_blank(text) ? std::string(name.substr(0, name.size() - 3)) : note_title(text);
        if (!key.empty() && !contains(to_lower(title), key) && !contains(to_lower(text), key))
            continue;

        // One metadata read per note serves the type test, the size limit and the time.
        notes.push_back(NoteInfo{std::string(name), std::move(title), note_tags(text),
                                 detail::whole_ms_since_1970(info.st_mtim)});
    }
    std::stable_sort(notes.begin(), notes.end(), newest_first);
    return notes;
}

Result<OpenedNote> load_note(const std::filesystem::path& folder, std::string_view name) {
    const auto path = note_path(folder, name);
    if (!path) return fail(path.error());
    // The time before the text: should the file change in between, the editor holds an older
    // time than the file, and its next save makes a conflict copy rather than losing the change.
    const std::uint64_t modified = modified_ms(*path);
    auto text = read_note(*path);
    if (!text) return fail(text.error());
    return OpenedNote{std::string(name), std::move(*text), modified, false};
}

Result<OpenedNote> store_note(const std::filesystem::path& folder, std::string_view name,
                              std::string_view text, std::uint64_t seen) {
    if (text.size() > max_note_bytes) return fail("A note can be at most 1 MB.");
    const auto path = note_path(folder, name);
    if (!path) return fail(path.error());

    bool in_place;
    struct stat info;
    if (::stat(path->c_str(), &info) != 0) {
        in_place = true; // gone: written anew
    } else if (detail::whole_ms_since_1970(info.st_mtim) == seen) {
        in_place = true; // unchanged since the editor last saw it
    } else {
        // Changed, or touched only: overwriting is safe only when it already holds these words.
        const auto current = read_note(*path);
        in_place = current && *current == text;
    }

    std::string written;
    if (in_place) {
        if (auto saved = write_atomic(*path, text); !saved) return fail(saved.error());
        written = name;
    } else {
        std::string base(name.substr(0, name.size() - 3));
        base += "-conflict";
        auto copy = create_unique(folder, base, text);
        if (!copy) return fail(copy.error());
        written = std::move(*copy);
    }
    const std::uint64_t modified = modified_ms(folder / written);
    return OpenedNote{std::move(written), std::string(text), modified, !in_place};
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
    auto text = read_note(*path);
    if (!text) return fail(text.error());

    const auto tags = note_tags(*text);
    if (std::find(tags.begin(), tags.end(), clean) != tags.end()) return clean;

    // The end of the first non-blank line, before its line break.
    const std::string_view content = trim(*text);
    std::string insertion = " #" + clean;
    std::size_t at = text->size();
    if (content.empty()) {
        insertion.erase(0, 1);
    } else {
        const std::size_t first = static_cast<std::size_t>(content.data() - text->data());
        if (const auto line_break = find_line_break(std::string_view(*text).substr(first)))
            at = first + *line_break;
    }
    text->insert(at, insertion);

    if (auto written = write_atomic(*path, *text); !written) return fail(written.error());
    return clean;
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
