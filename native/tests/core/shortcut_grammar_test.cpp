// The shortcut grammar that every hot-key backend accepts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/shortcut.hpp"

namespace palvex::shell {
namespace {

// Modifier values as raw bytes so expected sets can be combined with |. The cases rely on each
// Modifier being a separate bit, and none (0) means no modifier.
constexpr std::uint8_t none = 0;
constexpr std::uint8_t alt = static_cast<std::uint8_t>(Modifier::alt);
constexpr std::uint8_t ctrl = static_cast<std::uint8_t>(Modifier::ctrl);
constexpr std::uint8_t shift = static_cast<std::uint8_t>(Modifier::shift);
constexpr std::uint8_t super = static_cast<std::uint8_t>(Modifier::super);

// Steps an enum value by offset. The loops below rely on letters, digits, numpad digits and F keys
// being consecutive in Key; for example, nth(Key::a, 2) is the key two past Key::a.
Key nth(Key first, int offset) { return static_cast<Key>(static_cast<int>(first) + offset); }

// One accepted case: the text, the modifier bits it must give, and its key.
struct Accepted {
    std::string text;
    std::uint8_t modifiers;
    Key key;
};

TEST(ShortcutGrammar, AcceptsModifiersAndKeysAsWritten) {
    // The cases show that modifiers are case-insensitive, may come in any order, and may repeat.
    // Win, Super, Cmd and Command all give super, and Option gives alt. Every CmdOrCtrl spelling
    // gives ctrl, and white space around pieces is ignored.
    const std::vector<Accepted> cases = {
        {"Ctrl+Shift+Space", ctrl | shift, Key::space},
        {"ctrl + alt + n", ctrl | alt, Key::n},
        {"Shift+Ctrl+Space", ctrl | shift, Key::space},
        {"Win+N", super, Key::n},
        {"Super+N", super, Key::n},
        {"Cmd+N", super, Key::n},
        {"command+n", super, Key::n},
        {"Option+N", alt, Key::n},
        {"Ctrl+Option+N", ctrl | alt, Key::n},
        {"Control+N", ctrl, Key::n},
        {"CmdOrCtrl+N", ctrl, Key::n},
        {"CmdOrControl+N", ctrl, Key::n},
        {"CommandOrCtrl+N", ctrl, Key::n},
        {"commandorcontrol+n", ctrl, Key::n},
        {"Ctrl+Control+Ctrl+N", ctrl, Key::n}, // naming a modifier twice does no harm
        {"Alt+Shift+Win+Ctrl+F12", alt | shift | super | ctrl, Key::f12},
        // Pieces are trimmed of Unicode white space: no-break space, em space, tab.
        {"Ctrl+\u00A0N\u2003", ctrl, Key::n},
        {"\tAlt +\tSpace ", alt, Key::space},
        // Upper-casing is Unicode's: the dotless i becomes I.
        {"Ctrl+\u0131", ctrl, Key::i},
        // One piece is a key without modifiers.
        {"F9", none, Key::f9},
        {"n", none, Key::n},
        {"Digit0", none, Key::digit0},
        {"Ctrl+-", ctrl, Key::minus},
    };
    for (const auto& c : cases) {
        auto parsed = parse_shortcut(c.text);
        // ASSERT stops the loop at the first text that fails to parse and prints the parser's
        // error next to it.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, (Shortcut{c.modifiers, c.key})) << c.text;
    }
}

TEST(ShortcutGrammar, RefusesWhatIsNoShortcut) {
    // Refused texts: missing keys, more than one key, a modifier after the key, empty pieces,
    // out-of-range numbered keys, unknown words, white space inside a piece, a lone piece with
    // padding, and bytes that are not UTF-8.
    const std::vector<std::string> refused = {
        "",
        "Ctrl",         // a lone modifier is no key
        "Ctrl+Alt",     // no key
        "Ctrl+N+Shift", // a modifier after the key
        "Ctrl+A+B",     // two keys
        "Ctrl++N",      // an empty piece
        "Ctrl+",
        "+N",
        "Ctrl+ +N",
        "Ctrl+Plus", // "+" can never be a key, nor its name
        "Ctrl+F0",
        "Ctrl+F25",
        "Ctrl+Num10",
        "Ctrl+KeyAA",
        "Ctrl+Digit10",
        "Ctrl+Arrow",
        "Ctrl+\u00DF",   // upper-cases to SS, which names no key
        "Ctrl+N\u00A0M", // white space inside a piece is not trimmed away
        " F9",           // a lone piece is taken whole
        "Ctrl+\xff",     // not UTF-8
        "Hyper+N",
    };
    for (const auto& text : refused) EXPECT_FALSE(parse_shortcut(text)) << '"' << text << '"';
}

// Every key word, in upper and lower case, with Ctrl.
TEST(ShortcutGrammar, KnowsEveryKeyWord) {
    // Key words written in upper case. The loop below also tries each in lower case, so
    // case-insensitivity is checked for every word.
    std::vector<std::pair<std::string, Key>> words = {
        {"`", Key::backquote},         {"BACKQUOTE", Key::backquote},
        {"\\", Key::backslash},        {"BACKSLASH", Key::backslash},
        {"[", Key::bracket_left},      {"BRACKETLEFT", Key::bracket_left},
        {"]", Key::bracket_right},     {"BRACKETRIGHT", Key::bracket_right},
        {",", Key::comma},             {"COMMA", Key::comma},
        {"=", Key::equal},             {"EQUAL", Key::equal},
        {"-", Key::minus},             {"MINUS", Key::minus},
        {".", Key::period},            {"PERIOD", Key::period},
        {"'", Key::quote},             {"QUOTE", Key::quote},
        {";", Key::semicolon},         {"SEMICOLON", Key::semicolon},
        {"/", Key::slash},             {"SLASH", Key::slash},
        {"UP", Key::up},               {"ARROWUP", Key::up},
        {"DOWN", Key::down},           {"ARROWDOWN", Key::down},
        {"LEFT", Key::left},           {"ARROWLEFT", Key::left},
        {"RIGHT", Key::right},         {"ARROWRIGHT", Key::right},
        {"TAB", Key::tab},             {"ENTER", Key::enter},
        {"SPACE", Key::space},         {"BACKSPACE", Key::backspace},
        {"ESC", Key::escape},          {"ESCAPE", Key::escape},
        {"INSERT", Key::insert},       {"DELETE", Key::del},
        {"HOME", Key::home},           {"END", Key::end},
        {"PAGEUP", Key::page_up},      {"PAGEDOWN", Key::page_down},
        {"CAPSLOCK", Key::caps_lock},  {"NUMLOCK", Key::num_lock},
        {"SCROLLLOCK", Key::scroll_lock}, {"PRINTSCREEN", Key::print_screen},
        {"PAUSE", Key::pause},         {"PAUSEBREAK", Key::pause},
        {"NUMADD", Key::num_add},      {"NUMPADADD", Key::num_add},
        {"NUMPLUS", Key::num_add},     {"NUMPADPLUS", Key::num_add},
        {"NUMSUBTRACT", Key::num_subtract}, {"NUMPADSUBTRACT", Key::num_subtract},
        {"NUMMULTIPLY", Key::num_multiply}, {"NUMPADMULTIPLY", Key::num_multiply},
        {"NUMDIVIDE", Key::num_divide},     {"NUMPADDIVIDE", Key::num_divide},
        {"NUMDECIMAL", Key::num_decimal},   {"NUMPADDECIMAL", Key::num_decimal},
        {"NUMENTER", Key::num_enter},       {"NUMPADENTER", Key::num_enter},
        {"NUMEQUAL", Key::num_equal},       {"NUMPADEQUAL", Key::num_equal},
        {"VOLUMEUP", Key::volume_up},       {"AUDIOVOLUMEUP", Key::volume_up},
        {"VOLUMEDOWN", Key::volume_down},   {"AUDIOVOLUMEDOWN", Key::volume_down},
        {"VOLUMEMUTE", Key::volume_mute},   {"AUDIOVOLUMEMUTE", Key::volume_mute},
        {"MEDIAPLAY", Key::media_play},     {"MEDIAPAUSE", Key::media_pause},
        {"MEDIAPLAYPAUSE", Key::media_play_pause}, {"MEDIASTOP", Key::media_stop},
        {"MEDIATRACKNEXT", Key::media_track_next},
        {"MEDIATRACKPREV", Key::media_track_prev}, {"MEDIATRACKPREVIOUS", Key::media_track_prev},
    };
    // Adds A to Z both bare and with the "KEY" prefix, each mapped to the letter keys in order
    // from Key::a.
    for (int i = 0; i < 26; ++i) {
        const std::string letter(1, static_cast<char>('A' + i));
        words.emplace_back(letter, nth(Key::a, i));
        words.emplace_back("KEY" + letter, nth(Key::a, i));
    }
    // The bare digit and "DIGITn" map to the digit row, while "NUMn" and "NUMPADn" map to the
    // numpad keys from Key::num0.
    for (int i = 0; i < 10; ++i) {
        const std::string digit(1, static_cast<char>('0' + i));
        words.emplace_back(digit, nth(Key::digit0, i));
        words.emplace_back("DIGIT" + digit, nth(Key::digit0, i));
        words.emplace_back("NUM" + digit, nth(Key::num0, i));
        words.emplace_back("NUMPAD" + digit, nth(Key::num0, i));
    }
    // F1 to F24 map to Key::f1 plus (i - 1), so F24 is 23 past f1. F0 and F25 are refused in the
    // test above.
    for (int i = 1; i <= 24; ++i)
        words.emplace_back(std::string("F").append(std::to_string(i)), nth(Key::f1, i - 1));

    for (const auto& [word, key] : words) {
        std::string lower = word;
        // Lower-cases byte by byte through unsigned char, because passing a negative char to
        // std::tolower is undefined. Punctuation words are unchanged, so they are simply parsed
        // twice.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& spelled : {word, lower}) {
            // Every word is prefixed with "Ctrl+", so a correct parse must give exactly the ctrl
            // bit and the listed key.
            auto parsed = parse_shortcut("Ctrl+" + spelled);
            ASSERT_TRUE(parsed) << spelled;
            EXPECT_EQ(parsed->key, key) << spelled;
            EXPECT_EQ(parsed->modifiers, ctrl) << spelled;
        }
    }
}

} // namespace
} // namespace palvex::shell
