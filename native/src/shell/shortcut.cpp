/*
 * Parses shortcut text such as "Ctrl+Shift+F5" into a Shortcut. The text is split at "+", and each
 * trimmed piece is passed through to_upper and looked up first among the modifier words, then
 * among the key words. Modifier bits are OR-ed together, and the key must come last. Both word
 * tables are upper-case and give several spellings per key; each is built once, on first use, as a
 * function-local static.
 */
#include "shell/shortcut.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/unicode.hpp"

namespace palvex::shell {

namespace {

using Words = std::unordered_map<std::string, Key>;

// Counts on the keys of each run (a to z, digit0 to digit9, num0 to num9, f1 to f24) following
// each other in Key's order: key_at(Key::a, 2) is the key two places after a.
Key key_at(Key first, int offset) { return static_cast<Key>(static_cast<int>(first) + offset); }

// Texts are joined by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal
// followed by "+" and a temporary string.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts)
        text += part;
    return text;
}

// Every key word of the grammar, upper-case, mapped to the key it names.
const Words& key_words() {
    // Built on the first call and then kept; C++ runs the initialising lambda only once, even when
    // several threads make that first call at the same time.
    static const Words words = [] {
        Words w;
        for (int i = 0; i < 26; ++i) {
            const std::string letter(1, static_cast<char>('A' + i));
            w[letter] = key_at(Key::a, i);
            w["KEY" + letter] = key_at(Key::a, i);
        }
        for (int i = 0; i < 10; ++i) {
            const std::string digit(1, static_cast<char>('0' + i));
            // Digit 7 can be written "7" or "DIGIT7" for the top row, and "NUM7" or "NUMPAD7" for
            // the number pad.
            w[digit] = key_at(Key::digit0, i);
            w["DIGIT" + digit] = key_at(Key::digit0, i);
            w["NUM" + digit] = key_at(Key::num0, i);
            w["NUMPAD" + digit] = key_at(Key::num0, i);
        }
        // i runs from 1 to 24, so "F1" maps to f1 (offset 0) and "F24" maps to f1 + 23.
        for (int i = 1; i <= 24; ++i)
            w[joined({"F", std::to_string(i)})] = key_at(Key::f1, i - 1);

        // Each row lists every accepted spelling of one key, so a symbol such as "-" and its word
        // "MINUS" both name the same key.
        const std::pair<std::vector<const char*>, Key> named[] = {
            {{"`", "BACKQUOTE"}, Key::backquote},
            {{"\\", "BACKSLASH"}, Key::backslash},
            {{"[", "BRACKETLEFT"}, Key::bracket_left},
            {{"]", "BRACKETRIGHT"}, Key::bracket_right},
            {{",", "COMMA"}, Key::comma},
            {{"=", "EQUAL"}, Key::equal},
            {{"-", "MINUS"}, Key::minus},
            {{".", "PERIOD"}, Key::period},
            {{"'", "QUOTE"}, Key::quote},
            {{";", "SEMICOLON"}, Key::semicolon},
            {{"/", "SLASH"}, Key::slash},
            {{"UP", "ARROWUP"}, Key::up},
            {{"DOWN", "ARROWDOWN"}, Key::down},
            {{"LEFT", "ARROWLEFT"}, Key::left},
            {{"RIGHT", "ARROWRIGHT"}, Key::right},
            {{"TAB"}, Key::tab},
            {{"ENTER"}, Key::enter},
            {{"SPACE"}, Key::space},
            {{"BACKSPACE"}, Key::backspace},
            {{"ESC", "ESCAPE"}, Key::escape},
            {{"INSERT"}, Key::insert},
            {{"DELETE"}, Key::del},
            {{"HOME"}, Key::home},
            {{"END"}, Key::end},
            {{"PAGEUP"}, Key::page_up},
            {{"PAGEDOWN"}, Key::page_down},
            {{"CAPSLOCK"}, Key::caps_lock},
            {{"NUMLOCK"}, Key::num_lock},
            {{"SCROLLLOCK"}, Key::scroll_lock},
            {{"PRINTSCREEN"}, Key::print_screen},
            {{"PAUSE", "PAUSEBREAK"}, Key::pause},
            {{"NUMADD", "NUMPADADD", "NUMPLUS", "NUMPADPLUS"}, Key::num_add},
            {{"NUMSUBTRACT", "NUMPADSUBTRACT"}, Key::num_subtract},
            {{"NUMMULTIPLY", "NUMPADMULTIPLY"}, Key::num_multiply},
            {{"NUMDIVIDE", "NUMPADDIVIDE"}, Key::num_divide},
            {{"NUMDECIMAL", "NUMPADDECIMAL"}, Key::num_decimal},
            {{"NUMENTER", "NUMPADENTER"}, Key::num_enter},
            {{"NUMEQUAL", "NUMPADEQUAL"}, Key::num_equal},
            {{"VOLUMEUP", "AUDIOVOLUMEUP"}, Key::volume_up},
            {{"VOLUMEDOWN", "AUDIOVOLUMEDOWN"}, Key::volume_down},
            {{"VOLUMEMUTE", "AUDIOVOLUMEMUTE"}, Key::volume_mute},
            {{"MEDIAPLAY"}, Key::media_play},
            {{"MEDIAPAUSE"}, Key::media_pause},
            {{"MEDIAPLAYPAUSE"}, Key::media_play_pause},
            {{"MEDIASTOP"}, Key::media_stop},
            {{"MEDIATRACKNEXT"}, Key::media_track_next},
            {{"MEDIATRACKPREV", "MEDIATRACKPREVIOUS"}, Key::media_track_prev},
        };
        for (const auto& [spellings, key] : named)
            for (const char* word : spellings) w[word] = key;
        return w;
    }();
    return words;
}

std::optional<Modifier> modifier_word(const std::string& upper) {
    // The CMDORCTRL family gives ctrl, while CMD, COMMAND and WIN give super; the keys are
    // upper-case, so callers must pass upper-cased text.
    static const std::unordered_map<std::string, Modifier> words = {
        {"ALT", Modifier::alt},
        {"OPTION", Modifier::alt},
        {"CTRL", Modifier::ctrl},
        {"CONTROL", Modifier::ctrl},
        {"CMDORCTRL", Modifier::ctrl},
        {"CMDORCONTROL", Modifier::ctrl},
        {"COMMANDORCTRL", Modifier::ctrl},
        {"COMMANDORCONTROL", Modifier::ctrl},
        {"SHIFT", Modifier::shift},
        {"SUPER", Modifier::super},
        {"WIN", Modifier::super},
        {"CMD", Modifier::super},
        {"COMMAND", Modifier::super},
    };
    auto it = words.find(upper);
    if (it == words.end()) return std::nullopt;
    return it->second;
}

std::optional<Key> key_word(const std::string& upper) {
    auto it = key_words().find(upper);
    if (it == key_words().end()) return std::nullopt;
    return it->second;
}

} // namespace

// Empty pieces are kept: "Ctrl++A" gives "Ctrl", "", "A", "A+" gives "A", "", and an empty text
// gives one empty piece, so the caller sees every stray "+".
std::vector<std::string_view> split_at_plus(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = text.find('+', start);
        // When there is no further "+", substr's npos length takes the rest of the text.
        pieces.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (plus == std::string_view::npos) return pieces;
        start = plus + 1;
    }
}

Result<Shortcut> parse_shortcut(std::string_view text) {
    // The Unicode text rules below need well-formed UTF-8; anything else is no shortcut.
    if (!is_valid_utf8(text)) return fail("the shortcut is not UTF-8 text");

    const auto pieces = split_at_plus(text);
    // This path does no trimming and no modifier lookup: "Ctrl" alone fails as not a key, and "+"
    // alone splits into two empty pieces and fails in the loop below.
    if (pieces.size() == 1) {
        // A lone piece is taken whole: it names a key with no modifiers.
        if (auto key = key_word(to_upper(pieces.front()))) return Shortcut{0, *key};
        return fail(joined({"\"", text, "\" is not a key"}));
    }

    Shortcut shortcut;
    bool have_key = false;
    for (std::string_view raw : pieces) {
        const std::string_view piece = trim(raw);
        if (piece.empty()) return fail("empty piece between \"+\" signs");
        // The key ends the shortcut: in "A+Ctrl" the key is set first, and "Ctrl" is refused here.
        if (have_key) return fail(joined({"\"", piece, "\" comes after the key"}));
        const std::string upper = to_upper(piece);
        if (auto modifier = modifier_word(upper)) {
            // Modifiers gather as bits, so a repeat such as "Ctrl+Control+A" gives the same
            // shortcut as "Ctrl+A".
            shortcut.modifiers |= static_cast<std::uint8_t>(*modifier);
        } else if (auto key = key_word(upper)) {
            shortcut.key = *key;
            have_key = true;
        } else {
            return fail(joined({"\"", piece, "\" is neither a modifier nor a key"}));
        }
    }
    // A shortcut made only of modifiers, as in "Ctrl+Shift", leaves no key.
    if (!have_key) return fail("the shortcut names no key");
    return shortcut;
}

} // namespace palvex::shell
