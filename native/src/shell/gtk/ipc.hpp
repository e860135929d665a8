#pragma once
// The command channel: a page's `__SHELL__.core.invoke` arrives as a script message with a
// reply on the view's own user-content manager, so the calling window is known from the view
// that sent it, never from what the page says.
#include <webkit2/webkit2.h>

namespace palvex::shell::gtk {

class WebWindow;

void connect_command_channel(WebKitUserContentManager* manager, WebWindow& window);

} // namespace palvex::shell::gtk
