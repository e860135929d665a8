#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "shell/gtk/services/services.hpp"
#include "shell/gtk/services/x11_keys.hpp"
#include "support.hpp"

using namespace palvex::shell;
using namespace palvex::shell::gtk;
using palvex::test::pump_until;

namespace {

constexpr Key last_key = Key::media_track_prev;

std::vector<Key> all_keys() {
    std::vector<Key> keys;
    for (int k = 0; k <= static_cast<int>(last_key); ++k) keys.push_back(static_cast<Key>(k));
    return keys;
}

TEST(KeyTable, EveryKeyHasItsOwnKeysym) {
    std::set<unsigned long> seen;
    for (Key key : all_keys()) {
        unsigned long sym = key_to_keysym(key);
        EXPECT_NE(sym, 0u) << "key " << int(key);
        // X has one keysym for a play key and a play/pause key.
        if (key != Key::media_play_pause) {
            EXPECT_TRUE(seen.insert(sym).second) << "key " << int(key);
        }
    }
    EXPECT_EQ(key_to_keysym(Key::media_play_pause), key_to_keysym(Key::media_play));
}

// Another X client of its own: the program that may hold a shortcut first.
class OtherClient {
public:
    OtherClient() : display_(XOpenDisplay(nullptr)) {}
    ~OtherClient() { XCloseDisplay(display_); }
    // Answers whether the grab succeeded.
    bool grab(KeySym sym, unsigned mods) {
        return trap([&] { XGrabKey(display_, code(sym), mods, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync); });
    }
    void ungrab(KeySym sym, unsigned mods) { XUngrabKey(display_, code(sym), mods, DefaultRootWindow(display_)), XSync(display_, False); }
    unsigned num_lock() { return XkbKeysymToModifiers(display_, XK_Num_Lock); }

private:
    KeyCode code(KeySym sym) { return XKeysymToKeycode(display_, sym); }
    static int on_error(Display*, XErrorEvent*) { failed_ = true; return 0; }
    template <class F> bool trap(F f) {
        XSync(display_, False);
        failed_ = false;
        auto old = XSetErrorHandler(on_error);
        f();
        XSync(display_, False);
        XSetErrorHandler(old);
        return !failed_;
    }
    Display* display_;
    static inline bool failed_ = false;
};

// Keys typed through XTEST on the test's display, as a real keyboard would.
void key(KeySym sym, bool down) {
    Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down, CurrentTime);
    XFlush(d);
}
void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
}

struct Delivered {
    std::vector<ShortcutState> states;
    std::vector<Shortcut> shortcuts;
    bool on_main_thread = true;
};

class GlobalShortcutsTest : public testing::Test {
protected:
    void SetUp() override {
        if (!palvex::test::start_display()) GTEST_SKIP() << "Xvfb is not installed";
        main_thread = std::this_thread::get_id();
        service = make_x11_global_shortcuts([this](const Shortcut& s, ShortcutState state) {
            delivered.states.push_back(state);
            delivered.shortcuts.push_back(s);
            delivered.on_main_thread = delivered.on_main_thread && std::this_thread::get_id() == main_thread;
        });
    }

    // Ctrl+Shift+Space, pressed and released in the usual order (modifiers up first).
    void type_default() {
        key(XK_Control_L, true);
        key(XK_Shift_L, true);
        key(XK_space, true);
        key(XK_Control_L, false);
        key(XK_Shift_L, false);
        key(XK_space, false);
    }

    bool wait_for(std::size_t count) {
        return pump_until([&] { return delivered.states.size() >= count; });
    }

    // Every event that the keys typed so far have caused has been handled.
    void settle() { ASSERT_TRUE(palvex::test::drain_display()); }

    const Shortcut ctrl_shift_space{std::uint8_t(Modifier::ctrl) | std::uint8_t(Modifier::shift), Key::space};
    std::thread::id main_thread;
    Delivered delivered;
    std::unique_ptr<GlobalShortcuts> service;
};

TEST_F(GlobalShortcutsTest, EveryKeyCanBeGrabbedOnAStandardKeyboard) {
    for (Key key : all_keys()) {
        Shortcut s{std::uint8_t(Modifier::ctrl) | std::uint8_t(Modifier::alt), key};
        ASSERT_TRUE(service->register_shortcut(s)) << "key " << int(key);
        ASSERT_TRUE(service->unregister_shortcut(s)) << "key " << int(key);
    }
}

TEST_F(GlobalShortcutsTest, APressAndItsReleaseAreDeliveredOnTheMainThread) {
    ASSERT_TRUE(service->register_shortcut(ctrl_shift_space));
    EXPECT_TRUE(service->is_registered(ctrl_shift_space));
    type_default();
    ASSERT_TRUE(wait_for(2));
    EXPECT_EQ(delivered.states, (std::vector{ShortcutState::pressed, ShortcutState::released}));
    EXPECT_EQ(delivered.shortcuts[0], ctrl_shift_space);
    EXPECT_TRUE(delivered.on_main_thread);

    // Other modifiers, or none, are other combinations.
    key(XK_Control_L, true);
    tap(XK_space);
    key(XK_Control_L, false);
    tap(XK_space);
    settle();
    EXPECT_EQ(delivered.states.size(), 2u);
}

TEST_F(GlobalShortcutsTest, CapsLockAndNumLockDoNotChangeTheShortcut) {
    ASSERT_TRUE(service->register_shortcut(ctrl_shift_space));
    for (KeySym lock : {XK_Caps_Lock, XK_Num_Lock}) {
        SCOPED_TRACE(lock == XK_Caps_Lock ? "Caps Lock" : "Num Lock");
        delivered.states.clear();
        tap(lock); // on
        type_default();
        EXPECT_TRUE(wait_for(2));
        tap(lock); // off
    }
    tap(XK_Caps_Lock);
    tap(XK_Num_Lock);
    delivered.states.clear();
    type_default();
    EXPECT_TRUE(wait_for(2)) << "both locks on";
    tap(XK_Caps_Lock);
    tap(XK_Num_Lock);
}

TEST_F(GlobalShortcutsTest, HoldingGivesOnePress) {
    ASSERT_TRUE(service->register_shortcut(ctrl_shift_space));
    key(XK_Control_L, true);
    key(XK_Shift_L, true);
    for (int i = 0; i < 5; ++i) key(XK_space, true); // the keyboard's repeat
    key(XK_space, false);
    key(XK_space, true); // a new press
    key(XK_space, false);
    key(XK_Shift_L, false);
    key(XK_Control_L, false);
    ASSERT_TRUE(wait_for(4));
    settle();
    EXPECT_EQ(delivered.states, (std::vector{ShortcutState::pressed, ShortcutState::released,
                                             ShortcutState::pressed, ShortcutState::released}));
}

TEST_F(GlobalShortcutsTest, AShortcutHeldByAnotherProgramIsTakenAndLeavesNothingGrabbed) {
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_space, ControlMask | ShiftMask));
    auto registered = service->register_shortcut(ctrl_shift_space);
    EXPECT_FALSE(registered);
    EXPECT_FALSE(service->is_registered(ctrl_shift_space));

    // None of the lock variants stayed with this program: the other one can take them all.
    other.ungrab(XK_space, ControlMask | ShiftMask);
    unsigned num = other.num_lock();
    for (unsigned extra : {0u, unsigned(LockMask), num, num | LockMask})
        EXPECT_TRUE(other.grab(XK_space, ControlMask | ShiftMask | extra)) << extra;
    for (unsigned extra : {0u, unsigned(LockMask), num, num | LockMask}) other.ungrab(XK_space, ControlMask | ShiftMask | extra);

    EXPECT_TRUE(service->register_shortcut(ctrl_shift_space)) << "free again";
}

TEST_F(GlobalShortcutsTest, UnregisteringAndDestroyingReleaseTheKeys) {
    OtherClient other;
    ASSERT_TRUE(service->register_shortcut(ctrl_shift_space));
    EXPECT_FALSE(other.grab(XK_space, ControlMask | ShiftMask));
    ASSERT_TRUE(service->unregister_shortcut(ctrl_shift_space));
    EXPECT_FALSE(service->is_registered(ctrl_shift_space));
    EXPECT_FALSE(service->unregister_shortcut(ctrl_shift_space));
    type_default();
    settle();
    EXPECT_TRUE(delivered.states.empty());
    EXPECT_TRUE(other.grab(XK_space, ControlMask | ShiftMask | LockMask));
    other.ungrab(XK_space, ControlMask | ShiftMask | LockMask);

    ASSERT_TRUE(service->register_shortcut(ctrl_shift_space));
    service.reset();
    EXPECT_TRUE(other.grab(XK_space, ControlMask | ShiftMask));
}

// The same keys written two ways ("Ctrl+Shift+Space", "Shift+Ctrl+Space") while one replaces
// the other: removing the old spelling must not take the new one's grab with it.
TEST_F(GlobalShortcutsTest, ACombinationRegisteredTwiceStaysUntilBothAreGone) {
    ASSERT_TRUE(service->register_shortcut(ctrl_shift_space));
    ASSERT_TRUE(service->register_shortcut(ctrl_shift_space));
    ASSERT_TRUE(service->unregister_shortcut(ctrl_shift_space));
    EXPECT_TRUE(service->is_registered(ctrl_shift_space));
    type_default();
    EXPECT_TRUE(wait_for(2));
    ASSERT_TRUE(service->unregister_shortcut(ctrl_shift_space));
    EXPECT_FALSE(service->is_registered(ctrl_shift_space));
}

// A layout change that moves the key word's keysym to another key: the shortcut moves with it.
TEST_F(GlobalShortcutsTest, TheGrabFollowsItsKeyToAnotherLayout) {
    ASSERT_TRUE(service->register_shortcut(ctrl_shift_space));
    Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int min = 0, max = 0;
    XDisplayKeycodes(d, &min, &max);
    KeyCode old_key = XKeysymToKeycode(d, XK_space), new_key = 0;
    for (int code = max; code >= min && !new_key; --code)
        if (XkbKeycodeToKeysym(d, KeyCode(code), 0, 0) == NoSymbol) new_key = KeyCode(code);
    ASSERT_NE(new_key, 0);

    auto map = [&](KeyCode code, KeySym sym) { XChangeKeyboardMapping(d, code, 1, &sym, 1); };
    map(new_key, XK_space);
    map(old_key, NoSymbol);
    // The new layout reaches the program as events of their own, on which it moves the grab.
    settle();
    ASSERT_EQ(XKeysymToKeycode(d, XK_space), new_key);
    key(XK_Control_L, true);
    key(XK_Shift_L, true);
    XTestFakeKeyEvent(d, new_key, True, CurrentTime);
    XTestFakeKeyEvent(d, new_key, False, CurrentTime);
    key(XK_Shift_L, false);
    key(XK_Control_L, false);
    EXPECT_TRUE(wait_for(2));

    // Back to the usual layout, seen by this process before the next test grabs by keysym.
    map(old_key, XK_space);
    map(new_key, NoSymbol);
    settle();
    EXPECT_EQ(XKeysymToKeycode(d, XK_space), old_key);
}

// The shortcut pressed over a focused window of the program: X moves the keyboard to the grab
// while the keys are down, but the window must not learn of a lost focus (the quick bar hides
// itself on one, and a press meant to hide it would show it again).
TEST_F(GlobalShortcutsTest, AFocusedWindowKeepsItsFocusThroughThePress) {
    ASSERT_TRUE(service->register_shortcut(ctrl_shift_space));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window)); }));
    int lost = 0;
    g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer n) {
                         ++*static_cast<int*>(n);
                         return FALSE;
                     }), &lost);

    // As people type it: the modifiers reach the window first, the key comes a moment later.
    key(XK_Control_L, true);
    key(XK_Shift_L, true);
    settle();
    key(XK_space, true);
    settle();
    key(XK_space, false);
    key(XK_Shift_L, false);
    key(XK_Control_L, false);
    ASSERT_TRUE(wait_for(2));
    settle();
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(window)));
    gtk_widget_destroy(window);
}

} // namespace
