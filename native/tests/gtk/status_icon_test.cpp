/*
 * Drives a status icon end to end on a private X server. Each test starts a tray program and
 * builds the icon through make_status_icon. It then fakes pointer input with XTest and pumps the
 * GLib main loop until the icon's callbacks have recorded what they saw. The fixture owns the tray
 * process and the icon handle, and the callbacks append every TrayIconEvent and every chosen menu
 * id to the fixture's vectors. Widgets are found among GTK's mapped toplevels: the icon as a plug
 * wider than one pixel, and an open menu as a window whose child is a GtkMenu.
 */
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include "shell/gtk/services/services.hpp"
#include "support.hpp"

using namespace palvex::shell;
using namespace palvex::shell::gtk;
using palvex::test::Background;
using palvex::test::pump_until;

namespace {

// GDK's default display is the one gtk_init_check opened on the private Xvfb, so XTest events
// reach the same server the icon lives on.
Display* xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

template <class Pred> GtkWidget* find_toplevel(Pred pred) {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    // The loop stops at the first match. Unmapped toplevels are skipped, so a window that was
    // hidden again counts as gone.
    for (GList* l = all; l && !found; l = l->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(l->data)) && pred(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
    // gtk_window_list_toplevels hands out a new list without references on its widgets, so only
    // the list itself is freed.
    g_list_free(all);
    return found;
}

GtkWidget* tray_plug() {
    // A plug one pixel wide is not counted, so waiting on this waits until the tray has given the
    // icon a real size, not merely until the plug exists.
    return find_toplevel([](GtkWidget* w) { return GTK_IS_PLUG(w) && gtk_widget_get_allocated_width(w) > 1; });
}

GtkWidget* open_menu() {
    return find_toplevel([](GtkWidget* w) {
        // A popped-up menu sits in its own toplevel with the GtkMenu as child, so checking the
        // child finds it without knowing the window.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
        return child && GTK_IS_MENU(child);
    });
}

// The middle of a widget in root coordinates.
std::pair<int, int> centre(GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int x = 0, y = 0, ox = 0, oy = 0;
    // The centre is translated into toplevel coordinates, then the toplevel's root origin is
    // added: a 16x16 widget at (4,4) in a toplevel at (1000,0) gives (1012,12).
    gtk_widget_translate_coordinates(widget, top, gtk_widget_get_allocated_width(widget) / 2,
                                     gtk_widget_get_allocated_height(widget) / 2, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    return {ox + x, oy + y};
}

void click_at(std::pair<int, int> at, unsigned button, int times = 1) {
    // Screen -1 means the current screen. The pointer is moved first so that the presses land on
    // the point.
    XTestFakeMotionEvent(xdisplay(), -1, at.first, at.second, CurrentTime);
    // Presses and releases follow each other with no pause, so times = 2 reaches the icon as a
    // double click.
    for (int i = 0; i < times; ++i) {
        XTestFakeButtonEvent(xdisplay(), button, True, CurrentTime);
        XTestFakeButtonEvent(xdisplay(), button, False, CurrentTime);
    }
    // Xlib buffers the XTest requests; flushing sends them now, before the caller starts pumping.
    XFlush(xdisplay());
}

Icon red_square() {
    Icon icon;
    icon.width = icon.height = 16;
    // Appends four bytes per pixel, 16 * 16 * 4 = 1024 bytes, matching width and height; the
    // refusal test breaks this on purpose.
    for (int i = 0; i < 16 * 16; ++i) icon.rgba.insert(icon.rgba.end(), {255, 0, 0, 255});
    return icon;
}

// The ids are what the menu callback reports; "quick", the second item, is the one the menu test
// clicks.
const Menu tray_menu{{{"open", "Open Palvex", true, std::nullopt},
                      {"quick", "Quick note", true, std::nullopt},
                      {"quit", "Quit", true, std::nullopt}}};

class StatusIconTest : public testing::Test {
protected:
    void SetUp() override {
        // Every test needs the X server, so a machine without Xvfb skips the tests rather than
        // failing them.
        if (!palvex::test::start_display()) GTEST_SKIP() << "Xvfb is not installed";
        tray = std::make_unique<Background>(std::vector<std::string>{"trayer", "--expand", "false", "--width", "5"});
        Atom selection = XInternAtom(xdisplay(), "_NET_SYSTEM_TRAY_S0", False);
        // A system-tray manager on screen 0 owns this selection, so an owner means the tray is
        // ready to embed icons.
        ASSERT_TRUE(pump_until([&] { return XGetSelectionOwner(xdisplay(), selection) != None; }))
            << "the tray did not start";
    }
    void TearDown() override {
        // The icon goes first, so it leaves a tray that is still running.
        icon.reset();
        tray.reset();
    }

    void make(bool menu_on_left_click = false) {
        // The callbacks capture this and write into the fixture's vectors, which is why TearDown
        // drops the icon before anything else.
        auto made = make_status_icon(red_square(), "Palvex", tray_menu, menu_on_left_click,
                                     [this](const MenuEvent& e) { chosen.push_back(e.id); },
                                     [this](const TrayIconEvent& e) { events.push_back(e); });
        ASSERT_TRUE(made) << made.error();
        icon = std::move(*made);
        // Embedding happens asynchronously, so make returns only once the plug has a real size.
        ASSERT_TRUE(pump_until([] { return tray_plug() != nullptr; })) << "the icon was not embedded";
    }

    std::vector<TrayIconEvent> clicks() const {
        std::vector<TrayIconEvent> out;
        // Enter and other non-click kinds are dropped, so tests can index the press at 0 and the
        // release at 1.
        for (const auto& e : events)
            if (e.kind == TrayIconEvent::Kind::click || e.kind == TrayIconEvent::Kind::double_click) out.push_back(e);
        return out;
    }

    std::unique_ptr<Background> tray;
    std::unique_ptr<TrayIconHandle> icon;
    std::vector<TrayIconEvent> events;
    std::vector<std::string> chosen;
};

TEST_F(StatusIconTest, LeftClickGivesPressAndReleaseAndNoMenu) {
    make();
    click_at(centre(tray_plug()), 1);
    ASSERT_TRUE(pump_until([&] { return clicks().size() >= 2; }));
    auto c = clicks();
    EXPECT_EQ(c[0].button, MouseButton::left);
    EXPECT_EQ(c[0].state, ButtonState::down);
    EXPECT_EQ(c[1].button, MouseButton::left);
    EXPECT_EQ(c[1].state, ButtonState::up);
    // The release carries the icon's rectangle; a width above one shows it is the embedded size.
    EXPECT_GT(c[1].rect.width, 1);
    // A menu that must not appear cannot be awaited, so every pending event is handled first and
    // only then is the absence checked.
    ASSERT_TRUE(palvex::test::drain_display());
    EXPECT_EQ(open_menu(), nullptr);
    EXPECT_TRUE(std::ranges::any_of(events, [](auto& e) { return e.kind == TrayIconEvent::Kind::enter; }))
        << "the pointer entering the icon is reported";
}

TEST_F(StatusIconTest, RightReleaseOpensTheMenuWhoseItemsReportTheirIds) {
    make();
    click_at(centre(tray_plug()), 3);
    ASSERT_TRUE(pump_until([] { return open_menu() != nullptr; }));
    auto c = clicks();
    // Exactly two events, the press and release of button 3, and the menu opened on the release.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].button, MouseButton::right);
    EXPECT_EQ(c[1].state, ButtonState::up);

    GtkWidget* menu = gtk_bin_get_child(GTK_BIN(open_menu()));
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    std::vector<std::string> labels;
    for (GList* l = items; l; l = l->next) labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    EXPECT_EQ(labels, (std::vector<std::string>{"Open Palvex", "Quick note", "Quit"}));
    // The menu must be laid out before an item has a centre to click; waiting on the second item's
    // height avoids clicking a zero-size widget.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_allocated_height(GTK_WIDGET(items->next->data)) > 1; }));
    click_at(centre(GTK_WIDGET(items->next->data)), 1);
    // The list is freed only after the click because items->next is read until then; the widgets
    // belong to the menu.
    g_list_free(items);
    ASSERT_TRUE(pump_until([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen, std::vector<std::string>{"quick"});
    // Choosing an item also closes the menu.
    EXPECT_TRUE(pump_until([] { return open_menu() == nullptr; }));
}

TEST_F(StatusIconTest, ADoubleClickIsReported) {
    make();
    click_at(centre(tray_plug()), 1, 2);
    ASSERT_TRUE(pump_until([&] {
        return std::ranges::any_of(events, [](auto& e) { return e.kind == TrayIconEvent::Kind::double_click; });
    }));
}

TEST_F(StatusIconTest, TheIconLeavesTheTrayWithItsHandle) {
    make();
    // Dropping the handle alone must take the plug off the tray.
    icon.reset();
    EXPECT_TRUE(pump_until([] { return tray_plug() == nullptr; }));
}

TEST_F(StatusIconTest, AnImageThatDoesNotMatchItsSizeIsRefused) {
    Icon bad = red_square();
    // One byte short: 1023 bytes for a 16x16 image.
    bad.rgba.pop_back();
    EXPECT_FALSE(make_status_icon(bad, "Palvex", tray_menu, false, {}, {}));
    bad.rgba.clear();
    // A 0x0 image is refused as well, although its byte count of 0 agrees with 0 * 0 * 4.
    bad.width = bad.height = 0;
    EXPECT_FALSE(make_status_icon(bad, "Palvex", tray_menu, false, {}, {}));
}

} // namespace
