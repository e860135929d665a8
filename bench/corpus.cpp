/*
 * Builds a synthetic notes folder from a seed and returns counts of what it wrote. One small
 * generator drives every choice, and each note draws its flags, title, tags, size and prose in a
 * fixed order, so the same seed and shape give the same files, names and times on any machine. The
 * first shape.over_limit notes are made larger than a megabyte and the next shape.not_utf8 are
 * recoded to Latin-1. The returned CorpusFacts are taken from the bytes actually written, and the
 * extra files added at the end are left out of them.
 */
#include "corpus.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace palvex::bench {

namespace {

// splitmix64: tiny, and its output is the same everywhere, unlike the standard distributions.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // The whole sequence follows from the seed alone: each call adds a fixed step to state_ and
    // mixes the sum, with no other state involved.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, n).
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // Keeps the top 53 bits of a draw and scales them by 2^-53, giving an even spread over [0, 1)
    // that never reaches 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    double normal() { // Box-Muller
        // u lies in (0, 1] because unit() is below 1, so log(u) stays finite; u = 1 gives a radius
        // of 0. Each call uses two draws and returns one standard normal value.
        const double u = 1.0 - unit();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * unit());
    }
    // The list must not be empty, since below(0) would divide by zero.
    template <class List> const auto& pick(const List& list) {
        return list[below(std::size(list))];
    }

  private:
    std::uint64_t state_;
};

constexpr std::string_view prose_words[] = {
    "the",      "a",        "and",      "to",         "of",       "in",       "for",    "on",
    "with",     "at",       "by",       "from",       "about",    "after",    "before", "we",
    "they",     "it",       "this",     "that",       "next",     "week",     "today",  "tomorrow",
    "call",     "email",    "send",     "check",      "review",   "draft",    "plan",   "budget",
    "team",     "project",  "client",   "invoice",    "report",   "slides",   "notes",  "ideas",
    "question", "answer",   "decision", "follow",     "up",       "deadline", "Monday", "Tuesday",
    "Friday",   "morning",  "evening",  "lunch",      "dinner",   "recipe",   "garlic", "onion",
    "tomato",   "pasta",    "butter",   "flour",      "sugar",    "eggs",     "milk",   "bread",
    "coffee",   "tea",      "book",     "chapter",    "author",   "quote",    "read",   "write",
    "edit",     "publish",  "garden",   "seeds",      "water",    "soil",     "window", "door",
    "paint",    "shelf",    "bike",     "train",      "ticket",   "hotel",    "flight", "passport",
    "museum",   "beach",    "mountain", "river",      "walk",     "run",      "gym",    "doctor",
    "dentist",  "pharmacy", "birthday", "gift",       "party",    "music",    "guitar", "song",
    "lyrics",   "film",     "series",   "episode",    "server",   "database", "backup", "deploy",
    "release",  "bug",      "fix",      "test",       "branch",   "merge",    "should", "could",
    "would",    "maybe",    "probably", "definitely", "remember", "forget",   "ask",    "Anna",
    "Ben",      "Carla",    "David",    "Emma",       "Farid",    "Grace",    "Hugo",   "Iris",
    "Jonas",    "is",       "was",      "are",        "be",       "have",     "has",    "not",
    "all",      "some",     "more",     "less",       "new",      "old",      "good",   "quick",
    "small",    "big",      "first",    "last",       "again",    "still",    "also",   "only",
    "just",     "very"};

// The few notes that are not plain English.
constexpr std::string_view foreign_words[] = {"caf\u00E9",
                                              "na\u00EFve",
                                              "Stra\u00DFe",
                                              "M\u00FCller",
                                              "r\u00E9sum\u00E9",
                                              "jalape\u00F1o",
                                              "Z\u00FCrich",
                                              "\u0141\u00F3d\u017A",
                                              "\u041C\u043E\u0441\u043A\u0432\u0430",
                                              "\u6771\u4EAC",
                                              "\u039F\u0394\u039F\u03A3",
                                              "\u00C5ngstr\u00F6m",
                                              "Espa\u00F1a",
                                              "gar\u00E7on",
                                              "\u00DCbersicht",
                                              "\U0001F600"};

constexpr std::string_view title_starts[] = {
    "Notes on",     "Plan for",     "Ideas for",  "Shopping list",   "Recipe:",   "Call with",
    "Reading list", "Draft",        "Todo",       "Questions about", "Trip to",   "Budget",
    "Review of",    "Thoughts on",  "Journal",    "Weekly",          "Checklist", "Book:",
    "Project",      "Packing list", "Gift ideas", "Bugs in",         "Retro",     "Log"};

constexpr std::string_view tags[] = {"work",      "home",      "todo",     "ideas", "reading",
                                     "recipes",   "travel",    "health",   "money", "family",
                                     "project-x", "q3_review", "urgent",   "later", "music",
                                     "garden",    "code",      "meetings", "books", "2024"};

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != text.npos;
}

std::string title_line(Random& random, bool meeting) {
    std::string line;
    if (random.chance(0.25)) line += "# ";
    // Meeting titles are the only ones built with the word "meeting"; generate_corpus counts them
    // as with_title_word.
    if (meeting) {
        line += random.chance(0.5) ? "Meeting with " : "Team meeting ";
    } else {
        line += random.pick(title_starts);
        line += ' ';
    }
    // One to four prose words after the title's start, so "Plan for budget" is a possible title.
    const std::size_t words = 1 + random.below(4);
    for (std::size_t i = 0; i < words; ++i) {
        std::string_view word = random.pick(prose_words);
        if (i > 0) line += ' ';
        line += word;
    }
    return line;
}

void append_prose(Random& random, std::string& text, std::size_t target, bool foreign, bool crlf) {
    const std::string_view line_end = crlf ? "\r\n" : "\n";
    // Stops only once text reaches target, so the text overshoots target by up to one line.
    while (text.size() < target) {
        // Out of ten kinds, 0 is a blank line, 1 to 3 a bullet of 2 to 7 words with no full stop,
        // and 4 to 9 a sentence of 8 to 23 words ending in a full stop.
        const std::size_t kind = random.below(10);
        if (kind == 0) {
            text += line_end; // paragraph break
            continue;
        }
        if (kind <= 3) text += "- ";
        const std::size_t words = kind <= 3 ? 2 + random.below(6) : 8 + random.below(16);
        for (std::size_t i = 0; i < words; ++i) {
            if (i > 0) text += random.chance(0.08) ? ", " : " ";
            text += foreign && random.chance(0.05) ? random.pick(foreign_words)
                                                   : random.pick(prose_words);
        }
        text += kind <= 3 ? "" : ".";
        text += line_end;
    }
}

// Notes written by older Windows editors: Latin-1, so "é" is the lone byte E9.
std::string to_latin1(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // A two-byte sequence led by C3 becomes one byte: C3 A9 gives 0x40 + 0xA9 = 0xE9. Every
        // other byte of 0x80 or more is dropped, so characters with other lead bytes, or of three
        // or four bytes, vanish, and so does a C3 at the very end.
        if (b == 0xC3 && i + 1 < text.size()) {
            out += static_cast<char>(0x40 + static_cast<unsigned char>(text[++i]));
        } else if (b < 0x80) {
            out += static_cast<char>(b);
        }
    }
    return out;
}

std::string slug(std::string_view title) {
    std::string out;
    for (const char c : title) {
        const auto b = static_cast<unsigned char>(c);
        // ASCII capitals are lower-cased, and any run of other ASCII characters becomes one
        // hyphen, never a leading one: "# Meeting with Anna" gives "meeting-with-anna", "Recipe:
        // pasta" gives "recipe-pasta".
        if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b >= 0x80) {
            out += c;
        } else if (b >= 'A' && b <= 'Z') {
            out += static_cast<char>(b + 32);
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    // The limit counts bytes, so a name can be cut inside a multi-byte character.
    if (out.size() > 50) out.resize(50);
    return out.empty() ? "note" : out;
}

void write_file(const std::filesystem::path& path, std::string_view bytes, std::int64_t mtime) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
    // The access time is set to mtime and the modification time to mtime plus 0.123 seconds.
    const timespec times[2] = {{mtime, 0}, {mtime, 123'000'000}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

} // namespace

CorpusFacts generate_corpus(const std::filesystem::path& folder, const CorpusShape& shape) {
    Random random(shape.seed);
    CorpusFacts facts;
    std::set<std::string> names;
    const std::int64_t now = 1'718'000'000; // mid 2024; notes spread over the two years before

    for (int i = 0; i < shape.notes; ++i) {
        // Index ranges pick the special notes: with over_limit 2 and not_utf8 3, notes 0 and 1 are
        // over the limit and notes 2 to 4 are Latin-1.
        const bool over_limit = i < shape.over_limit;
        const bool latin1 = !over_limit && i < shape.over_limit + shape.not_utf8;
        const bool meeting = random.chance(0.08);
        // Latin-1 notes are always made foreign, so they hold accented words to recode.
        const bool foreign = latin1 || random.chance(0.06);
        const bool crlf = random.chance(0.1);
        const bool tagged = random.chance(1.0 / 3.0);

        std::string text;
        // A tenth of the notes start with an empty line, so their title is not on the first line.
        if (random.chance(0.1)) text += crlf ? "\r\n" : "\n";
        const std::string title = title_line(random, meeting);
        text += title;
        std::string tag_text;
        if (tagged) {
            const std::size_t count = 1 + random.below(3);
            for (std::size_t t = 0; t < count; ++t) {
                tag_text += " #";
                tag_text += random.pick(tags);
            }
            // Tags stand on the title line or on a line of their own at the end.
            if (random.chance(0.5)) text += tag_text;
        }
        text += crlf ? "\r\n" : "\n";

        // Sizes from 200 bytes to 8 KB, most around 1.5 KB, a mean near 2 KB.
        std::size_t target = static_cast<std::size_t>(std::exp(7.35 + 0.72 * random.normal()));
        target = std::clamp<std::size_t>(target, 200, 8192);
        // Over-limit notes replace the drawn size with 1,100,000 to 1,599,999 bytes.
        if (over_limit) target = 1'100'000 + random.below(500'000);
        // Two notes in a hundred carry the body word in a line halfway through their text.
        if (random.chance(0.02)) {
            append_prose(random, text, target / 2, foreign, crlf);
            text += std::string("Bring the ") + body_word + " jam.";
            text += crlf ? "\r\n" : "\n";
        }
        append_prose(random, text, target, foreign, crlf);
        // Only notes whose tags were not put on the title line get them here, on a last line
        // without the leading space and always ending in a bare LF.
        if (tagged && !contains(text, tag_text)) text += tag_text.substr(1) + "\n";
        // The accented line is added before recoding so that it too turns into Latin-1 bytes.
        if (latin1) text = to_latin1(text + "D\u00E9j\u00E0 vu.\n");

        std::string base = slug(title);
        std::string name = base + ".md";
        // Duplicate titles get a number: a second "plan-for-budget.md" becomes
        // "plan-for-budget-2.md", then "-3" and so on.
        for (int n = 2; names.count(name) > 0; ++n)
            name = base + "-" + std::to_string(n) + ".md";
        names.insert(name);

        // Modification times fall anywhere in the two years before now, in whole seconds.
        write_file(folder / name, text,
                   now - static_cast<std::int64_t>(random.below(2 * 365 * 86400)));
        ++facts.notes;
        facts.bytes += text.size();
        if (over_limit) {
            ++facts.over_limit_notes;
            facts.over_limit_bytes += text.size();
        }
        facts.tagged += tagged ? 1 : 0;
        facts.with_title_word += meeting ? 1 : 0;
        // Counted by searching the final text, so every note containing the body word counts,
        // whether or not it came from the inserted line.
        facts.with_body_word += contains(text, body_word) ? 1 : 0;
    }

    // What else gathers in a notes folder: attachments, a stray file, an editor's swap file.
    std::filesystem::create_directory(folder / "attachments");
    // A note-like file in a subfolder, a text file and a hidden swap file are written with the
    // fixed time now and none of them is counted in the facts.
    write_file(folder / "attachments" / "scan.md", "not a note of this folder", now);
    write_file(folder / "readme.txt", "exported from somewhere", now);
    write_file(folder / ".plan.md.swp", "swap", now);
    return facts;
}

} // namespace palvex::bench
