#pragma once
// The note store's working surface: list and search, open, save with conflict copies, tag;
// and the two records the page commands answer with.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace palvex::notes {

struct NoteInfo {
    std::string name;
    std::string title;
    std::vector<std::string> tags;
    std::uint64_t modified = 0;
};

struct OpenedNote {
    std::string name;
    std::string text;
    std::uint64_t modified = 0;
    bool copied = false;
};

Result<std::vector<NoteInfo>> list_note_files(const std::filesystem::path& folder,
                                              std::string_view query);
Result<OpenedNote> load_note(const std::filesystem::path& folder, std::string_view name);
Result<OpenedNote> store_note(const std::filesystem::path& folder, std::string_view name,
                              std::string_view text, std::uint64_t seen);
Result<std::string> add_tag(const std::filesystem::path& folder, std::string_view name,
                            std::string_view tag);

std::optional<std::size_t> find_line_break(std::string_view text);
bool newest_first(const NoteInfo& a, const NoteInfo& b);

// JSON forms, keys in their fixed order.
nlohmann::ordered_json note_info_json(const NoteInfo& note);
nlohmann::ordered_json opened_note_json(const OpenedNote& note);

} // namespace palvex::notes
