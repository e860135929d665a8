#include "shell/gtk/services/services.hpp"

namespace palvex::shell::gtk {
namespace {
class StatusIcon final : public TrayIconHandle {};
} // namespace
Result<std::unique_ptr<TrayIconHandle>> make_status_icon(const Icon&, const std::string&, const Menu&,
                                                         bool, TrayMenuDelivery, TrayEventDelivery) {
    return std::unique_ptr<TrayIconHandle>(std::make_unique<StatusIcon>());
}
} // namespace palvex::shell::gtk
