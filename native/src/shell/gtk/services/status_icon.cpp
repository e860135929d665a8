// The notification-area icon as an XEmbed tray icon. GtkStatusIcon is deprecated in GTK 3
// but is the one GTK way to an XEmbed tray that reports which button was used; the indicator
// libraries report activations only, which cannot tell a left click from a right one.
#include "shell/gtk/services/glib_util.hpp"
#include "shell/gtk/services/services.hpp"

#include <optional>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace palvex::shell::gtk {
namespace {

// Deprecation warnings for the GtkStatusIcon calls are silenced from here to the matching end
// marker after the class, so the whole class builds without them.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class StatusIcon final : public TrayIconHandle {
public:
    // The icon, its menu and the button handlers are all set up here; the pointer watch may start
    // now or later, when the tray embeds the icon.
    StatusIcon(GdkPixbuf* image, const std::string& tooltip, const Menu& menu, bool menu_on_left_click,
               TrayMenuDelivery on_menu, TrayEventDelivery on_event)
        : icon_(gtk_status_icon_new_from_pixbuf(image)), menu_on_left_click_(menu_on_left_click),
          on_menu_(std::move(on_menu)), on_event_(std::move(on_event)) {
        gtk_status_icon_set_tooltip_text(icon_, tooltip.c_str());

        // gtk_menu_new returns a floating reference; sinking it makes this object the owner, which
        // the destructor's destroy and then unref rely on.
        menu_ = GTK_MENU(g_object_ref_sink(gtk_menu_new()));
        for (const auto& item : menu.items) {
            // Not a mnemonic label: an underscore in the text stays an underscore.
            GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
            gtk_widget_set_sensitive(widget, item.enabled);
            // Each item carries its id as object data, freed with the widget, so the one on_item
            // callback can serve every item.
            g_object_set_data_full(G_OBJECT(widget), "palvex-id", g_strdup(item.id.c_str()), g_free);
            // Every item's activate signal goes to the same on_item callback with this object as
            // data; the destructor does not disconnect these, since it destroys the menu.
            g_signal_connect(widget, "activate", G_CALLBACK(on_item), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
        }
        // Showing the items now means each popup only has to pop the menu up.
        gtk_widget_show_all(GTK_WIDGET(menu_));

        g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
        g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
        // Embedding can happen after construction, so a change of the embedded property retries
        // the pointer watch.
        g_signal_connect(icon_, "notify::embedded", G_CALLBACK(on_embedded), this);
        gtk_status_icon_set_visible(icon_, TRUE);
        // This call covers a tray that has already embedded the icon; otherwise it returns at once
        // and on_embedded tries again.
        watch_pointer();
    }

    // Signal handlers go first, so no callback can reach this object while the icon and menu are
    // being torn down.
    ~StatusIcon() override {
        if (plug_) {
            g_signal_handlers_disconnect_by_data(plug_, this);
            // The weak pointer must be removed, or GLib would write null into this freed member
            // when the plug is later finalized.
            g_object_remove_weak_pointer(G_OBJECT(plug_), reinterpret_cast<gpointer*>(&plug_));
        }
        g_signal_handlers_disconnect_by_data(icon_, this);
        gtk_status_icon_set_visible(icon_, FALSE);
        g_object_unref(icon_);
        gtk_widget_destroy(GTK_WIDGET(menu_));
        g_object_unref(menu_);
    }

    StatusIcon(const StatusIcon&) = delete;
    StatusIcon& operator=(const StatusIcon&) = delete;

private:
    static void on_item(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<StatusIcon*>(data);
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "palvex-id"));
        // A menu item without an id reports an empty string rather than a null pointer.
        if (self->on_menu_) self->on_menu_(MenuEvent{id ? id : ""});
    }

    // Button presses and releases both come here; GTK also delivers double presses through the
    // press signal.
    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<StatusIcon*>(data);
        auto button = to_button(event->button);
        // Buttons other than left, right and middle return FALSE, so GTK's own handling of the
        // event goes on.
        if (!button) return FALSE;
        TrayIconEvent out = self->event_at(event->x_root, event->y_root);
        out.button = *button;
        switch (event->type) {
        case GDK_BUTTON_PRESS: out.kind = TrayIconEvent::Kind::click; out.state = ButtonState::down; break;
        case GDK_BUTTON_RELEASE: out.kind = TrayIconEvent::Kind::click; out.state = ButtonState::up; break;
        // A double click sets the kind only and leaves the state as the event's default; GTK
        // reports the single press before it.
        case GDK_2BUTTON_PRESS: out.kind = TrayIconEvent::Kind::double_click; break;
        // Triple presses and other event types report nothing and are left to GTK.
        default: return FALSE;
        }
        if (self->on_event_) self->on_event_(out);

        // The right button always opens the menu; the left one does so only when
        // menu_on_left_click was asked for. The program's handler has already seen the event by
        // this point.
        bool opens_menu = event->button == GDK_BUTTON_SECONDARY ||
                          (self->menu_on_left_click_ && event->button == GDK_BUTTON_PRIMARY);
        // The menu opens on release, not on press, and is placed at the pointer of the releasing
        // event.
        if (event->type == GDK_BUTTON_RELEASE && opens_menu)
            gtk_menu_popup_at_pointer(self->menu_, reinterpret_cast<GdkEvent*>(event));
        // TRUE ends GTK's handling of the event, so nothing but this class reacts to the click.
        return TRUE;
    }

    static std::optional<MouseButton> to_button(guint button) {
        switch (button) {
        case GDK_BUTTON_PRIMARY: return MouseButton::left;
        case GDK_BUTTON_SECONDARY: return MouseButton::right;
        case GDK_BUTTON_MIDDLE: return MouseButton::middle;
        default: return std::nullopt; // side buttons and wheel clicks have no event of their own
        }
    }

    // GtkStatusIcon has no crossing or motion signals. Its tray plug is an ordinary toplevel
    // of this process, found through the X window the icon reports, and gives them.
    static void on_embedded(GObject*, GParamSpec*, gpointer data) { static_cast<StatusIcon*>(data)->watch_pointer(); }

    void watch_pointer() {
        // An existing plug_ means the handlers are already connected; returning stops a second
        // embedded notification from connecting them twice.
        if (plug_ || !gtk_status_icon_is_embedded(icon_)) return;
        guint32 xid = gtk_status_icon_get_x11_window_id(icon_);
        GdkDisplay* display = gdk_display_get_default();
        // The lookup only works on an X11 display; on any other backend the icon still works but
        // reports no crossing or motion.
        if (!xid || !display || !GDK_IS_X11_DISPLAY(display)) return;
        GdkWindow* window = gdk_x11_window_lookup_for_display(display, xid);
        gpointer widget = nullptr;
        if (window) gdk_window_get_user_data(window, &widget);
        // The X window must belong to a GTK widget of this process; foreign windows have no user
        // data.
        if (!widget || !GTK_IS_WIDGET(widget)) return;
        plug_ = GTK_WIDGET(widget);
        // The weak pointer clears plug_ when the plug is destroyed, so a later embedding can hook
        // the new plug.
        g_object_add_weak_pointer(G_OBJECT(plug_), reinterpret_cast<gpointer*>(&plug_));
        // The plug's window does not ask for crossing and motion events by itself, so the mask is
        // widened and the existing bits are kept.
        gdk_window_set_events(window, static_cast<GdkEventMask>(gdk_window_get_events(window) |
                                                                GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                                                GDK_POINTER_MOTION_MASK));
        g_signal_connect(plug_, "enter-notify-event", G_CALLBACK(on_crossing), this);
        g_signal_connect(plug_, "leave-notify-event", G_CALLBACK(on_crossing), this);
        g_signal_connect(plug_, "motion-notify-event", G_CALLBACK(on_motion), this);
    }

    static gboolean on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
        auto* self = static_cast<StatusIcon*>(data);
        TrayIconEvent out = self->event_at(event->x_root, event->y_root);
        out.kind = event->type == GDK_ENTER_NOTIFY ? TrayIconEvent::Kind::enter : TrayIconEvent::Kind::leave;
        if (self->on_event_) self->on_event_(out);
        return FALSE;
    }

    static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
        auto* self = static_cast<StatusIcon*>(data);
        TrayIconEvent out = self->event_at(event->x_root, event->y_root);
        out.kind = TrayIconEvent::Kind::move;
        if (self->on_event_) self->on_event_(out);
        return FALSE;
    }

    // Each event carries the pointer position in root-window coordinates, and the icon's screen
    // area when GTK can report it. Otherwise rect keeps its default.
    TrayIconEvent event_at(double x, double y) const {
        TrayIconEvent out;
        out.x = x;
        out.y = y;
        GdkRectangle area{};
        if (gtk_status_icon_get_geometry(icon_, nullptr, &area, nullptr))
            out.rect = Rect{double(area.x), double(area.y), double(area.width), double(area.height)};
        return out;
    }

    GtkStatusIcon* icon_;
    GtkMenu* menu_ = nullptr;
    GtkWidget* plug_ = nullptr; // weak
    bool menu_on_left_click_;
    TrayMenuDelivery on_menu_;
    TrayEventDelivery on_event_;
};

G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace

// Checks the display and the image, builds a pixbuf from the RGBA bytes and hands it to a new
// StatusIcon; a failed check returns an error with nothing created.
Result<std::unique_ptr<TrayIconHandle>> make_status_icon(const Icon& image, const std::string& tooltip,
                                                         const Menu& menu, bool menu_on_left_click,
                                                         TrayMenuDelivery on_menu,
                                                         TrayEventDelivery on_event) {
    if (!gdk_display_get_default()) return fail("The notification area needs a display.");
    // The pixel data must be exactly width times height times four bytes; a 16 by 16 icon needs
    // 1024. The product is taken in size_t.
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != std::size_t(image.width) * image.height * 4)
        return fail("The icon image does not match its size.");
    // This bound, with the size check, keeps width times four and the other int conversions below
    // within range.
    if (image.width > 4096 || image.height > 4096) return fail("The icon image is too large.");

    // GBytes holds a copy of the pixels, so the pixbuf does not depend on the Icon outliving this
    // call.
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    // 8-bit RGB with alpha and rows packed without padding, so the row stride is width times four.
    ObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                          int(image.width), int(image.height),
                                                          int(image.width * 4)));
    // The pixbuf keeps its own reference to the bytes, so this one can be dropped at once.
    g_bytes_unref(bytes);
    return std::unique_ptr<TrayIconHandle>(std::make_unique<StatusIcon>(
        pixbuf.get(), tooltip, menu, menu_on_left_click, std::move(on_menu), std::move(on_event)));
}

} // namespace palvex::shell::gtk
