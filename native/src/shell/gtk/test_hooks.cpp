/*
 * Test-only control of a running program. An environment variable names a Unix socket; each
 * connection sends one JSON line, either asking the program to exit or naming a window label and a
 * script to run in its web view. Exactly one JSON line comes back, and the connection closes. Each
 * Request owns its connection from on_incoming through on_line and the script callback until
 * answer deletes it.
 */
#include "shell/gtk/test_hooks.hpp"

#include <string>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_window.hpp"

namespace palvex::shell::gtk {

namespace {

// Set before the socket starts listening, so every callback below finds it non-null.
GtkApp* hooked_app = nullptr;

// Holds the connection and the line reader alive across the asynchronous steps of one request.
struct Request {
    GObjectPtr<GSocketConnection> connection;
    GObjectPtr<GDataInputStream> input;
};

// Every path of a request ends here exactly once; writing and closing errors are ignored because
// the reply is the last thing said.
void answer(Request* request, const Json& reply) {
    // A compact single line; invalid UTF-8 in strings is replaced rather than thrown as an
    // exception.
    std::string line = reply.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    auto* stream = G_IO_STREAM(request->connection.get());
    g_output_stream_write_all(g_io_stream_get_output_stream(stream), line.data(), line.size(),
                              nullptr, nullptr, nullptr);
    g_io_stream_close(stream, nullptr, nullptr);
    delete request;
}

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<Request*>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(source), result, &error);
    // A failed or thrown script becomes an error reply with WebKit's message.
    if (!value) {
        answer(request, Json{{"ok", false}, {"error", error ? error->message : "no result"}});
        return;
    }
    // An undefined result has no JSON form and becomes null in the reply.
    g_autofree char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    Json parsed = json ? Json::parse(json, nullptr, false) : Json(nullptr);
    answer(request, Json{{"ok", true}, {"value", parsed}});
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<Request*>(data);
    g_autofree char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source),
                                                                      result, nullptr, nullptr);
    // A missing line (end of input or a read error) and unparsable text both fail the checks
    // below; parsing here does not throw.
    Json call = line ? Json::parse(line, nullptr, false) : Json();
    // The way Quit in the tray menu ends the program, without going through the tray.
    if (call.is_object() && call.contains("op") && call["op"] == "exit") {
        // The exit code defaults to 0 when it is absent or not an integer. The reply is written
        // after the exit has been requested.
        hooked_app->exit(call.contains("code") && call["code"].is_number_integer()
                             ? call["code"].get<int>()
                             : 0);
        answer(request, Json{{"ok", true}, {"value", nullptr}});
        return;
    }
    // is_object is tested first, so the lookups by key below run only on an object.
    if (!call.is_object() || !call["label"].is_string() || !call["script"].is_string()) {
        answer(request, Json{{"ok", false}, {"error", "expected {label, script}"}});
        return;
    }
    WebWindow* window = hooked_app->find(call["label"].get<std::string>());
    if (!window) {
        answer(request, Json{{"ok", false}, {"error", "no such window"}});
        return;
    }
    std::string script = call["script"].get<std::string>();
    // The script is run as a function body with no arguments, and the Request passes to
    // on_evaluated.
    webkit_web_view_call_async_javascript_function(window->view(), script.c_str(), -1, nullptr,
                                                   nullptr, nullptr, nullptr, on_evaluated,
                                                   request);
}

// Returning TRUE claims the connection; the Request adds its own reference so the connection
// outlives the signal.
gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
    auto* request = new Request{GObjectPtr<GSocketConnection>::ref(connection),
                                GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(
                                    g_io_stream_get_input_stream(G_IO_STREAM(connection))))};
    g_data_input_stream_read_line_async(request->input.get(), G_PRIORITY_DEFAULT, nullptr, on_line,
                                        request);
    return TRUE;
}

} // namespace

// A set but empty variable still counts as a forced error, with empty text.
std::optional<std::string> forced_setup_error() {
    const char* text = g_getenv("PALVEX_TEST_SETUP_ERROR");
    if (!text) return std::nullopt;
    return std::string(text);
}

void install_test_hooks(GtkApp& app) {
    const char* path = g_getenv("PALVEX_TEST_HOOK_SOCKET");
    // An unset or empty socket path leaves the hooks off.
    if (!path || !*path) return;
    hooked_app = &app;
    // Lives as long as the process: the tests talk to it until they end the program.
    // A socket left by an earlier run of the same test would refuse the bind.
    g_unlink(path);
    // The static holder keeps the service alive for the rest of the process.
    static GObjectPtr<GSocketService> service;
    service = GObjectPtr<GSocketService>::adopt(g_socket_service_new());
    g_autoptr(GSocketAddress) address = g_unix_socket_address_new(path);
    g_autoptr(GError) error = nullptr;
    // A failed bind is reported on stderr, and the program runs on without answering any test.
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address,
                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                       nullptr, &error))
        g_printerr("palvex test hooks: %s\n", error->message);
    g_signal_connect(service.get(), "incoming", G_CALLBACK(on_incoming), nullptr);
    g_socket_service_start(service.get());
}

} // namespace palvex::shell::gtk
