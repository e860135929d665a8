#include "shell/gtk/services/services.hpp"

namespace palvex::shell::gtk {
namespace {
class GioOpener final : public Opener {
public:
    Outcome open_path(std::string_view) override { return fail("Not yet available."); }
    Outcome open_url(std::string_view) override { return fail("Not yet available."); }
};
} // namespace
std::unique_ptr<Opener> make_gio_opener() { return std::make_unique<GioOpener>(); }
} // namespace palvex::shell::gtk
