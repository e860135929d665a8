#include "shell/gtk/ipc.hpp"

#include <atomic>
#include <memory>
#include <string>

#include "shell/gtk/builtin_commands.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/webview.hpp"
#include "shell/permissions.hpp"

namespace palvex::shell::gtk {

namespace {

// One answer on its way to the page: it owns the reply and the script context until it has
// been sent on the main thread, so their last references always go there.
struct Answer {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool resolved;
    Json value;

    Answer(WebKitScriptMessageReply* r, JSCContext* c, bool ok, Json v)
        : reply(r), context(c), resolved(ok), value(std::move(v)) {}
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

    void send() const {
        if (resolved) {
            std::string json = value.dump(-1, ' ', false, Json::error_handler_t::replace);
            g_autoptr(JSCValue) result = jsc_value_new_from_json(context, json.c_str());
            webkit_script_message_reply_return_value(reply, result);
        } else {
            // The page object hands the message on as the bare error text.
            std::string text = value.is_string()
                                   ? value.get<std::string>()
                                   : value.dump(-1, ' ', false, Json::error_handler_t::replace);
            webkit_script_message_reply_return_error_message(reply, text.c_str());
        }
    }
};

class ReplyResponder final : public Responder {
public:
    ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}

    // A call that nobody answered must not leave the page waiting for ever.
    ~ReplyResponder() override { answer(false, "The command ended without an answer."); }

    void resolve(Json value) override { answer(true, std::move(value)); }
    void reject(Json value) override { answer(false, std::move(value)); }

private:
    void answer(bool resolved, Json value) {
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

void dispatch(WebWindow& window, JSCValue* message, const std::shared_ptr<Responder>& responder) {
    GtkApp& app = window.app();
    g_autofree char* text = jsc_value_to_json(message, 0);
    Json call = Json::parse(text ? text : "", nullptr, false);
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
        responder->reject("The command call is malformed.");
        return;
    }
    std::string command = call["cmd"].get<std::string>();
    Json args = call.contains("args") ? call["args"] : Json::object();

    // The origin is the view's, as WebKit reports it: the page cannot claim another.
    const char* uri = webkit_web_view_get_uri(window.view());
    bool local = uri && is_own_page(uri);
    // No page from elsewhere reaches any command, the program's own included; the navigation
    // rules keep such pages out, and this keeps them powerless should one ever get in.
    if (!local || !command_allowed(app.context().permissions, command, window.label(), local)) {
        responder->reject(not_allowed(command));
        return;
    }

    if (command.find(':') != std::string::npos) {
        auto result = run_builtin(window, command, args);
        if (result)
            responder->resolve(std::move(*result));
        else
            responder->reject(std::move(result.error()));
        return;
    }

    CommandCall own{command, std::move(args), window.label(), responder};
    const CommandHandler& handler = app.hooks().commands;
    if (!handler || !handler(app, own)) responder->reject(command_not_found_text(command));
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
