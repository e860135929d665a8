#pragma once
// The web views: one web context (website data, the "palvex" scheme) shared by all views, each
// view with its own user-content manager so that a command's window is the view it came from,
// and its own web process.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/config.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace palvex::shell::gtk {

class WebWindow;

// The origin every embedded page is served from.
inline constexpr std::string_view page_origin = "palvex://localhost";
// The query a page is loaded with again after its web process ended, so that it can tell the
// user what was lost with the process. The scheme serves the same file: a query is no part of
// the path it looks up.
inline constexpr std::string_view reloaded_query = "?reloaded";
// The script message channel of the page object.
inline constexpr const char* channel_name = "palvex";

// The address of an embedded page; fails for anything that is no path among the embedded files.
Result<std::string> page_uri(std::string_view page);
// Whether a URI is one of the program's own pages (the scheme and host the views serve).
bool is_own_page(std::string_view uri);
// Whether a clicked link to this URI may go to the system's handler: http, https, mailto, tel.
bool opens_outside(std::string_view uri);

class WebViews {
public:
    // `data_folder`: where the views keep their website data (web storage among it); without
    // one nothing outlives the process.
    WebViews(const AppContext& context, std::optional<std::filesystem::path> data_folder);
    ~WebViews();
    WebViews(const WebViews&) = delete;
    WebViews& operator=(const WebViews&) = delete;

    // A new view for the window, in a web process of its own, with the page scripts the context
    // names, the command channel, the navigation rules, and word to the window when its page is
    // ready to be shown or its web process ended.
    Result<GObjectPtr<WebKitWebView>> make(WebWindow& owner);

private:
    const AppContext& context_;
    GObjectPtr<WebKitWebContext> web_context_;
    GObjectPtr<WebKitSettings> settings_;
};

} // namespace palvex::shell::gtk
