#pragma once
// A realistic notes folder for the benchmarks, the same on every run (fixed seed).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace palvex::bench {

struct CorpusShape {
    int notes = 10'000;
    int over_limit = 4; // notes over 1,000,000 bytes, which the listing does not read
    int not_utf8 = 12;  // notes in Latin-1, as older editors wrote them
    std::uint64_t seed = 0x5eed'2024'0611ull;
};

struct CorpusFacts {
    int notes = 0;           // files with note names
    int tagged = 0;          // of them, with at least one tag
    int with_title_word = 0; // titles holding `title_word`
    int with_body_word = 0;  // texts holding `body_word` (never in a title)
    std::uintmax_t bytes = 0;
    int over_limit_notes = 0; // notes over 1,000,000 bytes
    std::uintmax_t over_limit_bytes = 0;
};

// Words that the searches of the benchmark look for.
inline constexpr const char* title_word = "meeting";
inline constexpr const char* body_word = "kumquat";
inline constexpr const char* missing_word = "xylograph";

// Writes the corpus into `folder`, which must exist and be empty.
CorpusFacts generate_corpus(const std::filesystem::path& folder, const CorpusShape& shape = {});

} // namespace palvex::bench
