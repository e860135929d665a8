#pragma once
// What the shell reports to the core: window events, icon events, menu choices, hot-key presses.
#include <functional>
#include <string>

namespace palvex::shell {

struct WindowEvent {
    enum class Kind {
        resized,
        moved,
        close_requested,
        destroyed,
        focus_changed,
        scale_factor_changed,
        drag_drop,
        theme_changed,
        page_process_ended // the page's web process ended on its own; the page loads again
    };
    Kind kind = Kind::resized;
    bool focused = false; // focus_changed: gained (true) or lost (false)
    // close_requested: call to refuse the close; the window then stays.
    std::function<void()> prevent_close;
    std::string reason; // page_process_ended: why, in words
};

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };
    Kind kind = Kind::click;
    MouseButton button = MouseButton::left; // click and double_click
    ButtonState state = ButtonState::up;    // click only
    std::string id;                         // the icon's id
    double x = 0, y = 0;                    // pointer position
    Rect rect;                              // the icon's rectangle
};

struct MenuEvent {
    std::string id;
};

enum class ShortcutState { pressed, released };

} // namespace palvex::shell
