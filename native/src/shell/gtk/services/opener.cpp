// Folders and web addresses go to the desktop's default handler, as GIO's MIME and
// x-scheme-handler associations choose it.
#include "shell/gtk/services/glib_util.hpp"
#include "shell/gtk/services/services.hpp"

#include <gio/gio.h>

namespace palvex::shell::gtk {
namespace {

Outcome launch_default(const char* uri) {
    ErrorSlot error;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, error.out()))
        return fail(gio_error_text(error.get()));
    return {};
}

class GioOpener final : public Opener {
public:
    Outcome open_path(std::string_view path) override {
        // A path is no URI: a space or "#" in it would be read as URI syntax. GFile escapes it.
        ObjectPtr<GFile> file(g_file_new_for_path(std::string(path).c_str()));
        CharsPtr uri(g_file_get_uri(file.get()));
        return launch_default(uri.get());
    }

    Outcome open_url(std::string_view url) override { return launch_default(std::string(url).c_str()); }
};

} // namespace

std::unique_ptr<Opener> make_gio_opener() { return std::make_unique<GioOpener>(); }

} // namespace palvex::shell::gtk
