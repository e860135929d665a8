#include "shell/gtk/ipc.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <variant>

#include "shell/call_text.hpp"
#include "shell/gtk/builtin_commands.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/webview.hpp"
#include "shell/permissions.hpp"

namespace palvex::shell::gtk {

namespace {

// A JavaScript string of the bytes, taken by length: a C string would end at the first NUL.
JSCValue* string_value(JSCContext* context, const std::string& text) {
    g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
    return jsc_value_new_string_from_bytes(context, bytes);
}

std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One answer on its way to the page: it owns the reply and the script context until it has
// been sent on the main thread, so their last references always go there.
//
// Every answer crosses as one JSON text, which the page object parses: a large result (a note,
// the whole list) is one string to copy, not a value rebuilt item by item on both sides of the
// process boundary. A result is that text itself, written here or handed over already written;
// a failure is an object whose "error" holds the error text as JSON, so a NUL or any other
// character of it arrives intact.
struct Answer {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool resolved;
    std::variant<Json, JsonText> value; // a failure's is always a Json

    Answer(WebKitScriptMessageReply* r, JSCContext* c, bool ok, std::variant<Json, JsonText> v)
        : reply(r), context(c), resolved(ok), value(std::move(v)) {}
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

    void send() const {
        if (const auto* made = std::get_if<JsonText>(&value)) {
            g_autoptr(JSCValue) result = string_value(context, made->text);
            webkit_script_message_reply_return_value(reply, result);
            return;
        }
        const Json& json = std::get<Json>(value);
        if (resolved) {
            g_autoptr(JSCValue) result = string_value(context, json_text(json));
            webkit_script_message_reply_return_value(reply, result);
            return;
        }
        const std::string text = json.is_string() ? json.get<std::string>() : json_text(json);
        g_autoptr(JSCValue) failure = jsc_value_new_object(context, nullptr, nullptr);
        g_autoptr(JSCValue) error = string_value(context, json_text(Json(text)));
        jsc_value_object_set_property(failure, "error", error);
        webkit_script_message_reply_return_value(reply, failure);
    }
};

class ReplyResponder final : public Responder {
public:
    ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}

    // A call that nobody answered must not leave the page waiting for ever.
    ~ReplyResponder() override { answer(false, Json("The command ended without an answer.")); }

    void resolve(Json value) override { answer(true, std::move(value)); }
    void resolve_text(JsonText text) override { answer(true, std::move(text)); }
    void reject(Json value) override { answer(false, std::move(value)); }

private:
    void answer(bool resolved, std::variant<Json, JsonText> value) {
        if (answered_.exchange(true)) return;
        auto job = std::make_shared<Answer>(reply_, context_, resolved, std::move(value));
        reply_ = nullptr;
        context_ = nullptr;
        MainLoop::on_main([job] { job->send(); });
    }

    std::atomic<bool> answered_{false};
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

std::string not_allowed(std::string_view command) {
    return std::string(command) + " not allowed";
}

// The page object sends the call as one JSON text; see core.js.
Result<CommandCall> read_message(JSCValue* message) {
    if (!jsc_value_is_string(message)) return fail(std::string(malformed_call_text));
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(message);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return read_call_text(std::string_view(data ? data : "", size));
}

void dispatch(WebWindow& window, JSCValue* message, const std::shared_ptr<Responder>& responder) {
    GtkApp& app = window.app();
    auto call = read_message(message);
    if (!call) {
        responder->reject(std::move(call.error()));
        return;
    }
    const std::string& command = call->command;

    // The origin is the view's, as WebKit reports it: the page cannot claim another.
    const char* uri = webkit_web_view_get_uri(window.view());
    bool local = uri && is_own_page(uri);
    // No page from elsewhere reaches any command, the program's own included; the navigation
    // rules keep such pages out, and this keeps them powerless should one ever get in.
    if (!local || !command_allowed(app.context().permissions, command, window.label(), local)) {
        responder->reject(not_allowed(command));
        return;
    }

    call->window_label = window.label();
    call->responder = responder;
    if (command.find(':') != std::string::npos) {
        auto result = run_builtin(window, *call);
        if (result)
            responder->resolve(std::move(*result));
        else
            responder->reject(std::move(result.error()));
        return;
    }

    const CommandHandler& handler = app.hooks().commands;
    if (!handler || !handler(app, *call)) responder->reject(command_not_found_text(command));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& window = *static_cast<WebWindow*>(data);
    auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(message));
    window.app().loop().guard([&] { dispatch(window, message, responder); });
    // Answered now or later through the responder; it keeps the reply until then.
    return TRUE;
}

} // namespace

void connect_command_channel(WebKitUserContentManager* manager, WebWindow& window) {
    std::string signal = std::string("script-message-with-reply-received::") + channel_name;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &window);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel_name,
                                                                           nullptr);
}

} // namespace palvex::shell::gtk
