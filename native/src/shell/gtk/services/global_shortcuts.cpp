// System-wide shortcuts as passive key grabs on the X root window. A grab names one exact
// modifier state, so each shortcut is grabbed four times: as is, and with Caps Lock, Num Lock
// or both on, since those change the state without the user meaning another combination.
#include "shell/gtk/services/services.hpp"
#include "shell/gtk/services/x11_keys.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace palvex::shell::gtk {
namespace {

constexpr unsigned shortcut_modifier_mask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

unsigned x11_modifiers(const Shortcut& shortcut) {
    unsigned mods = 0;
    if (shortcut.has(Modifier::ctrl)) mods |= ControlMask;
    if (shortcut.has(Modifier::shift)) mods |= ShiftMask;
    if (shortcut.has(Modifier::alt)) mods |= Mod1Mask;
    if (shortcut.has(Modifier::super)) mods |= Mod4Mask;
    return mods;
}

// The key's code on the keyboard as mapped now.
KeyCode key_code(Display* display, Key key) {
    if (KeyCode code = XKeysymToKeycode(display, key_to_keysym(key))) return code;
    if (key < Key::f13 || key > Key::f24) return 0;
    // The usual XKB keymaps give the keys F13 to F24 other keysyms (XF86Tools and so on), so
    // F13 is found as the key that XKB names FK13.
    char name[XkbKeyNameLength + 1] = {};
    std::snprintf(name, sizeof name, "FK%02d", 13 + (static_cast<int>(key) - static_cast<int>(Key::f13)));
    KeyCode found = 0;
    if (XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd)) {
        if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names && keyboard->names->keys)
            for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && !found; ++code)
                if (std::strncmp(keyboard->names->keys[code].name, name, XkbKeyNameLength) == 0)
                    found = static_cast<KeyCode>(code);
        XkbFreeKeyboard(keyboard, 0, True);
    }
    return found;
}

GdkDisplay* x11_display() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

// Delivery leaves the X event filter first: the handler shows and hides windows, which is
// no work for the middle of GDK's event translation.
struct Delivery {
    ShortcutDelivery deliver;
};

struct PendingDelivery {
    std::weak_ptr<Delivery> target;
    Shortcut shortcut;
    ShortcutState state;
};

gboolean run_delivery(gpointer data) {
    auto* pending = static_cast<PendingDelivery*>(data);
    if (auto target = pending->target.lock(); target && target->deliver)
        target->deliver(pending->shortcut, pending->state);
    return G_SOURCE_REMOVE;
}

void post_delivery(const std::shared_ptr<Delivery>& target, const Shortcut& shortcut,
                   ShortcutState state) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_delivery, new PendingDelivery{target, shortcut, state},
                    [](gpointer data) { delete static_cast<PendingDelivery*>(data); });
}

class X11GlobalShortcuts final : public GlobalShortcuts {
public:
    explicit X11GlobalShortcuts(ShortcutDelivery deliver)
        : delivery_(std::make_shared<Delivery>(Delivery{std::move(deliver)})) {}

    ~X11GlobalShortcuts() override {
        if (!display_) return;
        g_signal_handlers_disconnect_by_data(gdk_keymap_get_for_display(display_), this);
        for (const auto& grab : grabs_) ungrab(grab);
        gdk_window_remove_filter(gdk_get_default_root_window(), filter, this);
        gdk_window_remove_filter(nullptr, focus_filter, this);
    }

    Outcome register_shortcut(const Shortcut& shortcut) override {
        GdkDisplay* display = x11_display();
        if (!display) return fail("System-wide shortcuts need an X11 display.");
        Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
        KeyCode code = key_code(xdisplay, shortcut.key);
        if (code == 0) return fail("The keyboard has no key for that shortcut.");
        unsigned mods = x11_modifiers(shortcut);

        // The same combination registered again (the same keys written another way) shares
        // the grab; it is released when the last registration goes.
        if (auto* grab = find(code, mods)) {
            ++grab->users;
            return {};
        }
        if (!display_) {
            display_ = display;
            gdk_window_add_filter(gdk_get_default_root_window(), filter, this);
            int opcode = 0, first_event = 0, first_error = 0;
            if (XQueryExtension(xdisplay, "XInputExtension", &opcode, &first_event, &first_error))
                xi_opcode_ = opcode;
            gdk_window_add_filter(nullptr, focus_filter, this);
            g_signal_connect_swapped(gdk_keymap_get_for_display(display), "keys-changed",
                                     G_CALLBACK(on_keys_changed), this);
        }

        Grab grab{shortcut, code, mods, {}};
        if (int error = grab_variants(grab))
            return fail(error == BadAccess ? "The shortcut is taken by another program."
                                           : "The shortcut cannot be grabbed.");
        grabs_.push_back(std::move(grab));
        return {};
    }

    Outcome unregister_shortcut(const Shortcut& shortcut) override {
        auto it = std::ranges::find_if(grabs_, [&](const Grab& g) { return matches(g, shortcut); });
        if (it == grabs_.end()) return fail("The shortcut is not registered.");
        if (--it->users > 0) return {};
        ungrab(*it);
        grabs_.erase(it);
        return {};
    }

    bool is_registered(const Shortcut& shortcut) override {
        return std::ranges::any_of(grabs_, [&](const Grab& g) { return matches(g, shortcut); });
    }

private:
    struct Grab {
        Shortcut shortcut; // the one delivered
        KeyCode code = 0;
        unsigned mods = 0;
        std::vector<unsigned> variants; // the modifier states actually grabbed
        int users = 1;
        bool down = false;
    };

    bool matches(const Grab& grab, const Shortcut& shortcut) const {
        Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
        return grab.mods == x11_modifiers(shortcut) &&
               grab.code == key_code(xdisplay, shortcut.key);
    }

    Grab* find(KeyCode code, unsigned mods) {
        auto it = std::ranges::find_if(grabs_, [&](const Grab& g) { return g.code == code && g.mods == mods; });
        return it == grabs_.end() ? nullptr : &*it;
    }

    // Grabs the combination as is and with each lock state. Answers the X error of the plain
    // grab, which decides: another client holding it means the shortcut is taken. A variant
    // held elsewhere only loses that lock state; the shortcut still works.
    int grab_variants(Grab& grab) {
        Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
        unsigned num_lock = XkbKeysymToModifiers(xdisplay, XK_Num_Lock);
        for (unsigned extra : {0u, unsigned(LockMask), num_lock, num_lock | LockMask}) {
            unsigned variant = grab.mods | extra;
            if (std::ranges::find(grab.variants, variant) != grab.variants.end()) continue;
            gdk_x11_display_error_trap_push(display_);
            XGrabKey(xdisplay, grab.code, variant, DefaultRootWindow(xdisplay), False, GrabModeAsync,
                     GrabModeAsync);
            int error = gdk_x11_display_error_trap_pop(display_);
            if (error == 0) grab.variants.push_back(variant);
            else if (extra == 0) return error;
        }
        return 0;
    }

    // Another keyboard layout can put a key word's keysym on another key (Y and Z trade
    // places between English and German): the grabs follow the keysyms.
    static void on_keys_changed(X11GlobalShortcuts* self) {
        Display* xdisplay = GDK_DISPLAY_XDISPLAY(self->display_);
        for (auto& grab : self->grabs_) {
            KeyCode code = key_code(xdisplay, grab.shortcut.key);
            if (code == grab.code) continue;
            self->ungrab(grab);
            grab.variants.clear();
            grab.down = false;
            grab.code = code;
            // Taken on the new key, or no such key any more: it stays listed without a grab,
            // and comes back if a later layout frees or brings the key.
            if (code != 0) self->grab_variants(grab);
        }
    }

    void ungrab(const Grab& grab) {
        Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
        gdk_x11_display_error_trap_push(display_);
        for (unsigned variant : grab.variants)
            XUngrabKey(xdisplay, grab.code, variant, DefaultRootWindow(xdisplay));
        // The pop waits for the server, so the keys are free when this returns.
        gdk_x11_display_error_trap_pop_ignored(display_);
        XSync(xdisplay, False);
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<X11GlobalShortcuts*>(data);
        const XEvent* event = static_cast<const XEvent*>(native);
        if (event->type == KeyPress) {
            Grab* grab = self->find(static_cast<KeyCode>(event->xkey.keycode),
                                    event->xkey.state & shortcut_modifier_mask);
            if (!grab) return GDK_FILTER_CONTINUE;
            // Held keys repeat their press; one press per holding.
            if (!grab->down) {
                grab->down = true;
                post_delivery(self->delivery_, grab->shortcut, ShortcutState::pressed);
            }
            return GDK_FILTER_REMOVE;
        }
        if (event->type == KeyRelease) {
            // The modifiers may be let go first, so the release's state says nothing: the key
            // code alone tells which shortcut ends.
            for (auto& grab : self->grabs_) {
                if (grab.down && grab.code == event->xkey.keycode) {
                    grab.down = false;
                    post_delivery(self->delivery_, grab.shortcut, ShortcutState::released);
                    return GDK_FILTER_REMOVE;
                }
            }
        }
        return GDK_FILTER_CONTINUE;
    }

    // A passive grab that activates moves the keyboard to the grab window: X tells the focused
    // window first (FocusOut, mode NotifyGrab), then reports the key. GDK takes that for a lost
    // focus, so a focused window of this program would hear of one at every press of a
    // shortcut, where on other systems a hot key leaves the focus alone. Such a FocusOut is
    // dropped when the press of one of these grabs is queued right behind it; the focus
    // comes back by itself when the keys are released.
    static GdkFilterReturn focus_filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<X11GlobalShortcuts*>(data);
        XEvent* event = static_cast<XEvent*>(native);
        if (!self->is_grab_focus_out(event)) return GDK_FILTER_CONTINUE;
        struct Scan {
            X11GlobalShortcuts* self;
            bool ours;
        } scan{self, false};
        Display* xdisplay = GDK_DISPLAY_XDISPLAY(self->display_);
        // The server sends the press right after the FocusOut, but on a busy machine it may not
        // have reached our queue yet. A round trip settles it: events the server made before
        // answering arrive before the answer, so after it the press is queued if it is ours.
        XSync(xdisplay, False);
        XEvent unused;
        // The predicate only looks: it takes no event out of the queue.
        XCheckIfEvent(xdisplay, &unused,
                      [](Display*, XEvent* queued, XPointer arg) -> Bool {
                          auto* s = reinterpret_cast<Scan*>(arg);
                          if (queued->type == KeyPress &&
                              s->self->find(static_cast<KeyCode>(queued->xkey.keycode),
                                            queued->xkey.state & shortcut_modifier_mask))
                              s->ours = true;
                          return False;
                      },
                      reinterpret_cast<XPointer>(&scan));
        return scan.ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    }

    // GDK takes its focus events from XInput 2 when the server has it, else from the core.
    bool is_grab_focus_out(XEvent* event) {
        if (event->type == FocusOut) return event->xfocus.mode == NotifyGrab;
        if (event->type != GenericEvent || !xi_opcode_ || event->xcookie.extension != *xi_opcode_ ||
            event->xcookie.evtype != XI_FocusOut || !event->xcookie.data)
            return false;
        return static_cast<const XIFocusOutEvent*>(event->xcookie.data)->mode == XINotifyGrab;
    }

    std::shared_ptr<Delivery> delivery_;
    std::optional<int> xi_opcode_; // the XInput extension's major opcode, when there is one
    GdkDisplay* display_ = nullptr; // set with the first grab, with the root window's filter
    std::vector<Grab> grabs_;
};

} // namespace

std::unique_ptr<GlobalShortcuts> make_x11_global_shortcuts(ShortcutDelivery deliver) {
    return std::make_unique<X11GlobalShortcuts>(std::move(deliver));
}

} // namespace palvex::shell::gtk
