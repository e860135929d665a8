/*
 * Maps each key word of the shortcut grammar to the X keysym a key grab would use. It is one
 * exhaustive switch with no state and no failure path apart from an out-of-range value.
 */
#include "shell/gtk/services/x11_keys.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace palvex::shell::gtk {

unsigned long key_to_keysym(Key key) {
    // No default: a key word added to the grammar without a keysym here is a compile error
    // (-Wswitch), not a shortcut that silently never fires.
    switch (key) {
    // Letters map to their lowercase keysyms, the ones X reports for the unshifted key.
    case Key::a: return XK_a;
    case Key::b: return XK_b;
    case Key::c: return XK_c;
    case Key::d: return XK_d;
    case Key::e: return XK_e;
    case Key::f: return XK_f;
    case Key::g: return XK_g;
    case Key::h: return XK_h;
    case Key::i: return XK_i;
    case Key::j: return XK_j;
    case Key::k: return XK_k;
    case Key::l: return XK_l;
    case Key::m: return XK_m;
    case Key::n: return XK_n;
    case Key::o: return XK_o;
    case Key::p: return XK_p;
    case Key::q: return XK_q;
    case Key::r: return XK_r;
    case Key::s: return XK_s;
    case Key::t: return XK_t;
    case Key::u: return XK_u;
    case Key::v: return XK_v;
    case Key::w: return XK_w;
    case Key::x: return XK_x;
    case Key::y: return XK_y;
    case Key::z: return XK_z;
    // These are the digits of the main row; the keypad digits below have keysyms of their own.
    case Key::digit0: return XK_0;
    case Key::digit1: return XK_1;
    case Key::digit2: return XK_2;
    case Key::digit3: return XK_3;
    case Key::digit4: return XK_4;
    case Key::digit5: return XK_5;
    case Key::digit6: return XK_6;
    case Key::digit7: return XK_7;
    case Key::digit8: return XK_8;
    case Key::digit9: return XK_9;
    // Punctuation is named by the keysym of the unshifted character: the backquote key is grave
    // and the quote key is apostrophe.
    case Key::backquote: return XK_grave;
    case Key::backslash: return XK_backslash;
    case Key::bracket_left: return XK_bracketleft;
    case Key::bracket_right: return XK_bracketright;
    case Key::comma: return XK_comma;
    case Key::equal: return XK_equal;
    case Key::minus: return XK_minus;
    case Key::period: return XK_period;
    case Key::quote: return XK_apostrophe;
    case Key::semicolon: return XK_semicolon;
    case Key::slash: return XK_slash;
    // The function keys run from F1 through F24; keyboards without the upper ones simply never
    // send them.
    case Key::f1: return XK_F1;
    case Key::f2: return XK_F2;
    case Key::f3: return XK_F3;
    case Key::f4: return XK_F4;
    case Key::f5: return XK_F5;
    case Key::f6: return XK_F6;
    case Key::f7: return XK_F7;
    case Key::f8: return XK_F8;
    case Key::f9: return XK_F9;
    case Key::f10: return XK_F10;
    case Key::f11: return XK_F11;
    case Key::f12: return XK_F12;
    case Key::f13: return XK_F13;
    case Key::f14: return XK_F14;
    case Key::f15: return XK_F15;
    case Key::f16: return XK_F16;
    case Key::f17: return XK_F17;
    case Key::f18: return XK_F18;
    case Key::f19: return XK_F19;
    case Key::f20: return XK_F20;
    case Key::f21: return XK_F21;
    case Key::f22: return XK_F22;
    case Key::f23: return XK_F23;
    case Key::f24: return XK_F24;
    case Key::up: return XK_Up;
    case Key::down: return XK_Down;
    case Key::left: return XK_Left;
    case Key::right: return XK_Right;
    case Key::tab: return XK_Tab;
    // Enter is the main Return key; the keypad Enter is a separate keysym further down.
    case Key::enter: return XK_Return;
    case Key::space: return XK_space;
    case Key::backspace: return XK_BackSpace;
    case Key::escape: return XK_Escape;
    case Key::insert: return XK_Insert;
    // Here del maps to the Delete keysym, and print_screen further down maps to Print.
    case Key::del: return XK_Delete;
    case Key::home: return XK_Home;
    case Key::end: return XK_End;
    case Key::page_up: return XK_Page_Up;
    case Key::page_down: return XK_Page_Down;
    case Key::caps_lock: return XK_Caps_Lock;
    case Key::num_lock: return XK_Num_Lock;
    case Key::scroll_lock: return XK_Scroll_Lock;
    case Key::print_screen: return XK_Print;
    case Key::pause: return XK_Pause;
    // Keypad keys use the KP keysyms, so a shortcut on num5 differs from one on digit5.
    case Key::num0: return XK_KP_0;
    case Key::num1: return XK_KP_1;
    case Key::num2: return XK_KP_2;
    case Key::num3: return XK_KP_3;
    case Key::num4: return XK_KP_4;
    case Key::num5: return XK_KP_5;
    case Key::num6: return XK_KP_6;
    case Key::num7: return XK_KP_7;
    case Key::num8: return XK_KP_8;
    case Key::num9: return XK_KP_9;
    case Key::num_add: return XK_KP_Add;
    case Key::num_subtract: return XK_KP_Subtract;
    case Key::num_multiply: return XK_KP_Multiply;
    case Key::num_divide: return XK_KP_Divide;
    case Key::num_decimal: return XK_KP_Decimal;
    case Key::num_enter: return XK_KP_Enter;
    case Key::num_equal: return XK_KP_Equal;
    // Volume and media keys use the XF86 vendor keysyms.
    case Key::volume_up: return XF86XK_AudioRaiseVolume;
    case Key::volume_down: return XF86XK_AudioLowerVolume;
    case Key::volume_mute: return XF86XK_AudioMute;
    // X has one keysym for the play key and the play/pause key: keyboards send
    // XF86AudioPlay for both.
    case Key::media_play: return XF86XK_AudioPlay;
    // Both play words give the same keysym, so shortcuts bound to each of them fire on the same
    // key.
    case Key::media_play_pause: return XF86XK_AudioPlay;
    case Key::media_pause: return XF86XK_AudioPause;
    case Key::media_stop: return XF86XK_AudioStop;
    case Key::media_track_next: return XF86XK_AudioNext;
    case Key::media_track_prev: return XF86XK_AudioPrev;
    }
    // Reached only for a value outside the enumerators; 0 is X's NoSymbol.
    return 0;
}

} // namespace palvex::shell::gtk
