#include "shell/gtk/services/services.hpp"

namespace palvex::shell::gtk {
namespace {
class X11GlobalShortcuts final : public GlobalShortcuts {
public:
    Outcome register_shortcut(const Shortcut&) override { return fail("Not yet available."); }
    Outcome unregister_shortcut(const Shortcut&) override { return {}; }
    bool is_registered(const Shortcut&) override { return false; }
};
} // namespace
std::unique_ptr<GlobalShortcuts> make_x11_global_shortcuts(ShortcutDelivery) {
    return std::make_unique<X11GlobalShortcuts>();
}
} // namespace palvex::shell::gtk
