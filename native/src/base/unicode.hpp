#pragma once
// The text rules shared by the whole program: Unicode White_Space, "letter or digit"
// (Alphabetic or a number category), and full default case conversion. Texts are UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace palvex {

bool is_white_space(char32_t c);
bool is_letter_or_digit(char32_t c); // Alphabetic, or general category Nd, Nl or No

// Well-formed UTF-8 (no surrogates, no overlongs, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// Every ill-formed sequence replaced by U+FFFD, one per maximal subpart.
std::string decode_lossy(std::string_view bytes);

// Decodes the code point starting at `pos` of valid UTF-8 and moves `pos` past it. In other
// bytes an ill-formed sequence reads as U+FFFD, and `pos` moves past its maximal subpart.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// White space removed at both ends (the text must be valid UTF-8).
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);
// Cut at every run of white space; only non-empty words.
std::vector<std::string_view> split_words(std::string_view text);

// Default full case mappings of the whole text, no language rules (Final_Sigma applies).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

} // namespace palvex
