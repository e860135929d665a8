#include "shell/gtk/services/services.hpp"

namespace palvex::shell::gtk {
namespace {
class XdgKnownFolders final : public KnownFolders {
public:
    Result<std::filesystem::path> documents() override { return fail("Not yet available."); }
    Result<std::filesystem::path> roaming_data() override { return fail("Not yet available."); }
    Result<std::filesystem::path> local_data() override { return fail("Not yet available."); }
};
} // namespace
std::unique_ptr<KnownFolders> make_xdg_known_folders() { return std::make_unique<XdgKnownFolders>(); }
} // namespace palvex::shell::gtk
