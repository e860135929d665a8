#include "shell/gtk/services/services.hpp"

namespace palvex::shell::gtk {
namespace {
class XdgAutostart final : public Autostart {
public:
    Outcome enable() override { return fail("Not yet available."); }
    Outcome disable() override { return {}; }
    Result<bool> is_enabled() override { return false; }
};
} // namespace
std::unique_ptr<Autostart> make_xdg_autostart(std::string, std::filesystem::path,
                                              std::vector<std::string>,
                                              std::vector<std::filesystem::path>) {
    return std::make_unique<XdgAutostart>();
}
std::vector<std::filesystem::path> default_autostart_folders() { return {}; }
} // namespace palvex::shell::gtk
