/*
 * Answers the shell's own commands through one static table that maps a "family:name" id to a
 * handler taking the calling window and the call. run_builtin looks up the command and runs its
 * handler, and a command missing from the table is reported as unsupported. The handlers read
 * their arguments with the shell's readers and return the first reader's error text unchanged.
 * Window questions are wrapped by question, which first picks the window named by an optional
 * "label" argument, else the caller, and then asks GTK; sizes and positions are scaled to physical
 * pixels.
 */
#include "shell/gtk/builtin_commands.hpp"

#include <functional>
#include <map>

#include <gtk/gtk.h>

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_window.hpp"

namespace palvex::shell::gtk {

namespace {

using Builtin = std::function<Result<Json>(WebWindow& caller, const CommandCall& call)>;

// A missing or non-string "event" fails with the reader's own text; only a name that was read is
// then checked against the allowed characters.
Result<std::string> event_name(const CommandCall& call) {
    auto name = read_string(call, "event");
    if (!name) return name;
    if (!valid_event_name(*name))
        return fail("Event names hold only letters, digits, \"-\", \"/\", \":\" and \"_\".");
    return name;
}

Result<Json> payload_of(const CommandCall& call) {
    return read_optional_value(call, "payload");
}

// The window a question is about: the one named by the optional "label", else the caller.
Result<WebWindow*> target(WebWindow& caller, const CommandCall& call) {
    // Only an absent "label", or arguments that are not an object, fall back to the caller; a
    // "label" that is present but unreadable is an error, not a fallback.
    if (!call.args.is_object() || !call.args.contains("label")) return &caller;
    auto label = read_string(call, "label");
    if (!label) return fail(std::move(label.error()));
    // find gives null for a label no window carries, which is turned into an error naming that
    // label.
    WebWindow* window = caller.app().find(*label);
    if (!window) return fail("There is no window labelled \"" + *label + "\".");
    return window;
}

// A question about a window, answered from GTK on the main thread.
Builtin question(std::function<Json(WebWindow&)> answer) {
    // Each call resolves its target first, so an unknown label fails before GTK is touched.
    return
        [answer = std::move(answer)](WebWindow& caller, const CommandCall& call) -> Result<Json> {
            auto window = target(caller, call);
            if (!window) return fail(std::move(window.error()));
            return answer(**window);
        };
}

int scale(WebWindow& w) {
    // GTK's scale factor is an integer, such as 2 on a high-density display.
    return gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk_window()));
}

// Sizes and positions in physical pixels; GTK reports them in its own (logical) units.
Json size_json(int width, int height, int factor) {
    // Worked case: a view allocated 800 by 600 logical units at factor 2 answers width 1600 and
    // height 1200.
    return Json{{"width", width * factor}, {"height", height * factor}};
}
Json position_json(int x, int y, int factor) {
    return Json{{"x", x * factor}, {"y", y * factor}};
}

GdkRectangle frame_of(WebWindow& w) {
    // Before the window has a GdkWindow the frame stays at 0,0 and takes only the window's
    // requested size, without decorations.
    GdkRectangle frame{0, 0, 0, 0};
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.gtk_window())))
        gdk_window_get_frame_extents(gdk_window, &frame);
    else
        gtk_window_get_size(w.gtk_window(), &frame.width, &frame.height);
    return frame;
}

bool in_state(WebWindow& w, GdkWindowState bit) {
    // Tests one bit of the window's state mask, so several states such as maximized and fullscreen
    // can hold at once.
    return (w.state() & bit) != 0;
}

const std::map<std::string_view, Builtin>& builtins() {
    // Built once on the first call as a function-local static; the string_view keys point to
    // literals, so they stay valid.
    static const std::map<std::string_view, Builtin> table = {
        // Events: a page registers the names it listens to, so that events go only where a
        // handler waits for them; the handlers themselves stay in the page.
        {"event:listen",
         [](WebWindow& caller, const CommandCall& call) -> Result<Json> {
             auto name = event_name(call);
             if (!name) return fail(std::move(name.error()));
             auto id = read_u64(call, "handler");
             if (!id) return fail(std::move(id.error()));
             // The page picks the handler id; the same id is returned so the page can later
             // unlisten with it.
             caller.listen(*name, *id);
             return Json(*id);
         }},
        {"event:unlisten",
         [](WebWindow& caller, const CommandCall& call) -> Result<Json> {
             auto name = event_name(call);
             if (!name) return fail(std::move(name.error()));
             // Unlisten reads the id from "eventId", not "handler".
             auto id = read_u64(call, "eventId");
             if (!id) return fail(std::move(id.error()));
             caller.unlisten(*name, *id);
             return Json(nullptr);
         }},
        {"event:emit",
         [](WebWindow& caller, const CommandCall& call) -> Result<Json> {
             auto name = event_name(call);
             if (!name) return fail(std::move(name.error()));
             auto payload = payload_of(call);
             if (!payload) return fail(std::move(payload.error()));
             // The event is handed to every window, the caller included.
             for (const auto& window : caller.app().windows())
                 window->deliver(*name, *payload);
             return Json(nullptr);
         }},
        {"event:emit_to",
         [](WebWindow& caller, const CommandCall& call) -> Result<Json> {
             // The target is read before the event name, so a call missing both reports the
             // missing target.
             auto label = read_string(call, "target");
             if (!label) return fail(std::move(label.error()));
             auto name = event_name(call);
             if (!name) return fail(std::move(name.error()));
             auto payload = payload_of(call);
             if (!payload) return fail(std::move(payload.error()));
             // emit_to's error text, such as an unknown target, is passed back to the page as it
             // stands.
             if (auto outcome = caller.app().emit_to(*label, *name, *payload); !outcome)
                 return fail(std::move(outcome.error()));
             return Json(nullptr);
         }},

        // The application's identity.
        {"app:name",
         [](WebWindow& caller, const CommandCall&) -> Result<Json> {
             return Json(caller.app().context().product_name);
         }},
        {"app:version",
         [](WebWindow& caller, const CommandCall&) -> Result<Json> {
             return Json(caller.app().context().version);
         }},
        {"app:identifier",
         [](WebWindow& caller, const CommandCall&) -> Result<Json> {
             return Json(caller.app().context().identifier);
         }},

        // Read-only questions about a window.
        {"window:get_all",
         [](WebWindow& caller, const CommandCall&) -> Result<Json> {
             // The labels come in the order the application lists its windows, and the array is
             // empty when there are none.
             Json labels = Json::array();
             for (const auto& window : caller.app().windows())
                 labels.push_back(window->label());
             return labels;
         }},
        {"window:scale_factor", question([](WebWindow& w) { return Json(scale(w)); })},
        {"window:inner_size", question([](WebWindow& w) {
             GtkAllocation a;
             gtk_widget_get_allocation(GTK_WIDGET(w.view()), &a);
             // The view's allocation only means something once the view is realized; before that,
             // the window's requested size is used instead.
             if (!gtk_widget_get_realized(GTK_WIDGET(w.view())))
                 gtk_window_get_size(w.gtk_window(), &a.width, &a.height);
             return size_json(a.width, a.height, scale(w));
         })},
        {"window:outer_size", question([](WebWindow& w) {
             GdkRectangle f = frame_of(w);
             return size_json(f.width, f.height, scale(w));
         })},
        {"window:inner_position", question([](WebWindow& w) {
             int x = 0, y = 0;
             if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.gtk_window())))
                 gdk_window_get_origin(gdk_window, &x, &y);
             return position_json(x, y, scale(w));
         })},
        {"window:outer_position", question([](WebWindow& w) {
             GdkRectangle f = frame_of(w);
             return position_json(f.x, f.y, scale(w));
         })},
        {"window:is_fullscreen",
         question([](WebWindow& w) { return Json(in_state(w, GDK_WINDOW_STATE_FULLSCREEN)); })},
        {"window:is_minimized",
         question([](WebWindow& w) { return Json(in_state(w, GDK_WINDOW_STATE_ICONIFIED)); })},
        {"window:is_maximized",
         question([](WebWindow& w) { return Json(in_state(w, GDK_WINDOW_STATE_MAXIMIZED)); })},
        {"window:is_focused", question([](WebWindow& w) { return Json(w.focused()); })},
        {"window:is_decorated", question([](WebWindow& w) {
             return Json(gtk_window_get_decorated(w.gtk_window()) != FALSE);
         })},
        {"window:is_resizable", question([](WebWindow& w) {
             return Json(gtk_window_get_resizable(w.gtk_window()) != FALSE);
         })},
        {"window:is_maximizable", question([](WebWindow& w) {
             return Json(gtk_window_get_resizable(w.gtk_window()) != FALSE);
         })},
        {"window:is_minimizable", question([](WebWindow&) { return Json(true); })},
        {"window:is_closable", question([](WebWindow& w) {
             return Json(gtk_window_get_deletable(w.gtk_window()) != FALSE);
         })},
        {"window:is_visible", question([](WebWindow& w) {
             return Json(gtk_widget_get_visible(GTK_WIDGET(w.gtk_window())) != FALSE);
         })},
        {"window:is_enabled", question([](WebWindow& w) {
             return Json(gtk_widget_get_sensitive(GTK_WIDGET(w.gtk_window())) != FALSE);
         })},
        // GTK keeps no getter for keep-above; the window manager's state says whether it holds.
        {"window:is_always_on_top", question([](WebWindow& w) {
             // The window manager's state only exists while the window is mapped; before that, the
             // configured always_on_top value is reported.
             return Json(gtk_widget_get_mapped(GTK_WIDGET(w.gtk_window()))
                             ? in_state(w, GDK_WINDOW_STATE_ABOVE)
                             : w.config().always_on_top);
         })},
        {"window:title", question([](WebWindow& w) {
             const char* title = gtk_window_get_title(w.gtk_window());
             // A window with no title answers an empty string rather than null.
             return Json(title ? title : "");
         })},
    };
    return table;
}

} // namespace

bool valid_event_name(std::string_view name) {
    // Checks ASCII ranges byte by byte, so any non-ASCII byte fails; "app:ready" passes, while
    // "app ready" and "" do not.
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<Json> run_builtin(WebWindow& caller, const CommandCall& call) {
    const auto& table = builtins();
    auto it = table.find(call.command);
    // For example a catalogue command with no entry here, such as "window:set_size", answers
    // "window:set_size is not supported by this shell."
    if (it == table.end()) return fail(call.command + " is not supported by this shell.");
    return it->second(caller, call);
}

} // namespace palvex::shell::gtk
