#include "shell/gtk/webview.hpp"

#include <memory>
#include <string>

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/ipc.hpp"
#include "shell/gtk/page_scripts.hpp"
#include "shell/gtk/scheme.hpp"

namespace palvex::shell::gtk {

namespace {

struct UriParts {
    std::string scheme, host;
};

std::optional<UriParts> parse_uri(std::string_view uri) {
    std::string text(uri);
    g_autoptr(GUri) parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return std::nullopt;
    const char* host = g_uri_get_host(parsed);
    return UriParts{g_uri_get_scheme(parsed), host ? host : ""};
}

void add_user_script(WebKitUserContentManager* manager, const std::string& source) {
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
}

// Whether the view may go ahead; a refused outside link may go to the system's handler instead.
bool allowed(WebWindow& window, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Nothing the pages ask for is meant to be saved as a download.
        return webkit_response_policy_decision_is_mime_type_supported(
                   WEBKIT_RESPONSE_POLICY_DECISION(decision)) != FALSE;
    }

    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!new_window && is_own_page(uri)) return true;

    bool clicked = webkit_navigation_action_get_navigation_type(action) ==
                       WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                   webkit_navigation_action_is_user_gesture(action);
    guint held = webkit_navigation_action_get_modifiers(action);
    bool outside = new_window || (held & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    if (window.app().hooks().open_links && clicked && outside && opens_outside(uri)) {
        // A failure to open has nowhere to go: the page made no call that could hear it.
        (void)window.app().opener().open_url(uri);
    }
    return false;
}

// Only the program's own pages load, in the top frame and in frames; a clicked outside link
// (a new-window link, or one clicked with Ctrl or Shift) goes to the system's handler when the
// opener was added that way; nothing opens a window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    bool use = false; // also when deciding failed
    window->app().loop().guard([&] { use = allowed(*window, decision, type); });
    if (use)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Pages get no camera, microphone, location, notifications or the like.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has none of the old one's listeners.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebWindow*>(data)->forget_listeners();
}

// A page that cannot load never says it is ready: its window shows anyway.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    window->app().loop().guard([&] { window->page_ready(std::nullopt); });
    return FALSE;
}

// Tells the window that its page has its theme and its script has run, and the colour its body
// is painted with. Posted once the document is parsed: by then the style sheet is applied (the
// page's scripts wait for it) and the theme script has set the stored theme.
constexpr const char* ready_channel = "palvexReady";
constexpr const char* ready_script = R"((() => {
  const channel = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.palvexReady;
  if (!channel || window.top !== window) return;
  const post = channel.postMessage.bind(channel);
  document.addEventListener('DOMContentLoaded', () => {
    post(document.body ? getComputedStyle(document.body).backgroundColor : '');
  }, { once: true });
})();)";

// The 4.1 API hands the message over wrapped in a WebKitJavascriptResult.
void on_ready(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* window = static_cast<WebWindow*>(data);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    std::optional<GdkRGBA> colour;
    if (jsc_value_is_string(message)) {
        g_autofree char* text = jsc_value_to_string(message);
        GdkRGBA parsed;
        // A transparent body shows the view's own background: nothing to paint ahead of it.
        if (text && gdk_rgba_parse(&parsed, text) && parsed.alpha > 0) colour = parsed;
    }
    window->app().loop().guard([&] { window->page_ready(colour); });
}

// A page process that ended on its own (killed, crashed, out of memory) left its page blank.
void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
    // Only this program could end it on purpose, and it never does.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* window = static_cast<WebWindow*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                          ? "it used more memory than allowed"
                          : "it crashed or was killed";
    window->app().loop().guard([&] { window->page_process_ended(why); });
}

} // namespace

Result<std::string> page_uri(std::string_view page) {
    while (page.starts_with('/'))
        page.remove_prefix(1);
    if (page.empty() || page.find("://") != std::string_view::npos ||
        page.find('\\') != std::string_view::npos)
        return fail("The window's page \"" + std::string(page) + "\" is not an embedded file.");
    return std::string(page_origin) + "/" + std::string(page);
}

bool is_own_page(std::string_view uri) {
    auto parts = parse_uri(uri);
    return parts && parts->scheme == "palvex" && parts->host == "localhost";
}

bool opens_outside(std::string_view uri) {
    auto parts = parse_uri(uri);
    if (!parts) return false;
    const std::string& s = parts->scheme;
    return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

WebViews::WebViews(const AppContext& context, std::optional<std::filesystem::path> data_folder)
    : context_(context) {
    GObjectPtr<WebKitWebsiteDataManager> data;
    if (data_folder) {
        std::string base = data_folder->string();
        std::string cache = (*data_folder / "cache").string();
        data = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    } else {
        data = GObjectPtr<WebKitWebsiteDataManager>::adopt(
            webkit_website_data_manager_new_ephemeral());
    }
    web_context_ = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(data.get()));
    // Two small pages from memory: no use for a large page cache.
    webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(web_context_.get(), context_);

    settings_ = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings_.get(), FALSE);
    // Text and flat colours need no GPU: drawn on the processor, the first frame of a window
    // comes several hundred milliseconds sooner where GL is slow to start or is emulated in
    // software (measured under Xvfb: 700 to 900 ms less from start to the first list drawn), and
    // each page process holds no GL context.
    webkit_settings_set_hardware_acceleration_policy(settings_.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Both windows are created hidden and their pages must run at full pace from the start
    // (the terminal prints its banner and the list into its hidden window).
    std::unique_ptr<WebKitFeatureList, decltype(&webkit_feature_list_unref)> features(
        webkit_settings_get_all_features(), &webkit_feature_list_unref);
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0)
            webkit_settings_set_feature_enabled(settings_.get(), feature, FALSE);
    }
}

WebViews::~WebViews() = default;

Result<GObjectPtr<WebKitWebView>> WebViews::make(WebWindow& owner) {
    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (const std::string& name : context_.page_scripts) {
        auto text = page_script_text(name);
        if (!text) return fail("The shell has no page script named \"" + name + "\".");
        add_user_script(content.get(), std::string(*text));
    }
    connect_command_channel(content.get(), owner);
    add_user_script(content.get(), ready_script);
    g_signal_connect(content.get(),
                     (std::string("script-message-received::") + ready_channel).c_str(),
                     G_CALLBACK(on_ready), &owner);
    webkit_user_content_manager_register_script_message_handler(content.get(), ready_channel);

    // Every view gets a web process of its own (an unrelated view in the shared context): the
    // quick bar must take keys at once, whatever the terminal's page is busy with (laying out
    // thousands of rows, or a large text in the editor), and neither can be split into frames.
    // The context, and with it the web storage that holds the theme, stays shared.
    GtkWidget* widget = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                     "user-content-manager", content.get(), "settings", settings_.get(), nullptr));
    auto view = GObjectPtr<WebKitWebView>::sink(WEBKIT_WEB_VIEW(widget));

    g_signal_connect(view.get(), "decide-policy", G_CALLBACK(on_decide_policy), &owner);
    g_signal_connect(view.get(), "permission-request", G_CALLBACK(on_permission_request), &owner);
    g_signal_connect(view.get(), "load-changed", G_CALLBACK(on_load_changed), &owner);
    g_signal_connect(view.get(), "load-failed", G_CALLBACK(on_load_failed), &owner);
    g_signal_connect(view.get(), "web-process-terminated", G_CALLBACK(on_process_terminated),
                     &owner);
    return view;
}

} // namespace palvex::shell::gtk
