#pragma once
// Shortcut texts such as "Ctrl+Alt+N": the grammar every hot-key backend accepts, and the
// parsed form that backends map to their own key codes.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace palvex::shell {

enum class Modifier : std::uint8_t { alt = 1, ctrl = 2, shift = 4, super = 8 };

// One key of the grammar's key words; words that name the same key share one value.
enum class Key : std::uint8_t {
    // letters and main-block digits
    a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
    digit0, digit1, digit2, digit3, digit4, digit5, digit6, digit7, digit8, digit9,
    // punctuation
    backquote, backslash, bracket_left, bracket_right, comma, equal, minus, period, quote,
    semicolon, slash,
    // function keys
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24,
    // arrows
    up, down, left, right,
    // editing and control keys
    tab, enter, space, backspace, escape, insert, del, home, end, page_up, page_down,
    caps_lock, num_lock, scroll_lock, print_screen, pause,
    // keypad
    num0, num1, num2, num3, num4, num5, num6, num7, num8, num9,
    num_add, num_subtract, num_multiply, num_divide, num_decimal, num_enter, num_equal,
    // media and volume
    volume_up, volume_down, volume_mute, media_play, media_pause, media_play_pause, media_stop,
    media_track_next, media_track_prev,
};

struct Shortcut {
    std::uint8_t modifiers = 0; // bits of Modifier
    Key key = Key::space;

    bool has(Modifier m) const { return (modifiers & static_cast<std::uint8_t>(m)) != 0; }
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// The pieces of a shortcut text: what stands before the first "+", between two neighbouring
// ones and after the last, so a leading, trailing or doubled "+" gives an empty piece.
std::vector<std::string_view> split_at_plus(std::string_view text);

// The grammar: pieces split at "+", trimmed, upper-cased; modifiers first, exactly one key.
// The error text is not shown to users; callers only learn that the text is no shortcut.
Result<Shortcut> parse_shortcut(std::string_view text);

} // namespace palvex::shell
