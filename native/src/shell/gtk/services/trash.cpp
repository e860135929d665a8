// The freedesktop.org trash through GIO: the file goes to the trash folder of its own file
// system (the user's for the home file system) with an info file that says where it came from.
#include "shell/gtk/services/glib_util.hpp"
#include "shell/gtk/services/services.hpp"

#include <gio/gio.h>

namespace palvex::shell::gtk {
namespace {

// No lock: GIO's local trash keeps no state between calls and claims each info file name
// with an exclusive create, so concurrent moves of equally named notes each get their own.
class GioTrash final : public Trash {
public:
    Outcome move_to_trash(const std::filesystem::path& path) override {
        ObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
        ErrorSlot error;
        if (!g_file_trash(file.get(), nullptr, error.out()))
            return fail("Moving to the trash failed: " + gio_error_text(error.get()));
        return {};
    }
};

} // namespace

std::unique_ptr<Trash> make_gio_trash() { return std::make_unique<GioTrash>(); }

} // namespace palvex::shell::gtk
