#include "shell/gtk/services/services.hpp"

namespace palvex::shell::gtk {
namespace {
class GioTrash final : public Trash {
public:
    Outcome move_to_trash(const std::filesystem::path&) override { return fail("Not yet available."); }
};
} // namespace
std::unique_ptr<Trash> make_gio_trash() { return std::make_unique<GioTrash>(); }
} // namespace palvex::shell::gtk
