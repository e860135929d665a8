#pragma once
// The "palvex" URI scheme: the embedded front-end files, expanded when a page asks for one,
// each sent with the content-security policy.
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/config.hpp"

namespace palvex::shell::gtk {

// Serves `context`'s asset table on palvex://localhost/. The context outlives the web context.
void register_page_scheme(WebKitWebContext* web_context, const AppContext& context);

// The policy with the script hashes added to its script sources: appended to script-src, or,
// when the policy has none, to a script-src made from default-src (which script-src would
// otherwise replace). Unchanged when there is no hash to add.
std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes);

// The media type a file is sent as, from its name's extension; text is sent as UTF-8.
std::string_view content_type_of(std::string_view path);

} // namespace palvex::shell::gtk
