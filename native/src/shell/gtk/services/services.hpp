#pragma once
// The desktop counterparts of the platform services, each behind the shell interface.
// The GTK backend creates them; they need a running GTK main loop on the main thread
// (but for known folders, the trash and the single-instance check, which need none).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace palvex::shell::gtk {

// XDG folders: XDG_DOCUMENTS_DIR from user-dirs.dirs (else $HOME/Documents),
// $XDG_CONFIG_HOME (else ~/.config), $XDG_DATA_HOME (else ~/.local/share).
std::unique_ptr<KnownFolders> make_xdg_known_folders();

// GIO's default handler for a path or an address.
std::unique_ptr<Opener> make_gio_opener();

// The freedesktop.org trash through GIO; safe on worker threads.
std::unique_ptr<Trash> make_gio_trash();

// An XDG autostart entry "<app_name>.desktop" in the first writable folder of `folders`
// (machine-wide first, then the user's); Exec is `program` followed by `args`, quoted.
// The query answers whether an entry exists in any of them and is enabled.
std::unique_ptr<Autostart> make_xdg_autostart(std::string app_name, std::filesystem::path program,
                                              std::vector<std::string> args,
                                              std::vector<std::filesystem::path> folders);
// The folders above as the desktop defines them: /etc/xdg/autostart, $XDG_CONFIG_HOME/autostart.
std::vector<std::filesystem::path> default_autostart_folders();

// The running program's own file, for the entry's Exec: what /proc/self/exe names.
Result<std::filesystem::path> running_program_file();
// When the program's file was replaced after it started (an upgrade), the link names the old
// file with " (deleted)" after its path; the entry must name the file now at that path. Any
// other target, a file really named so included, comes back as it is.
std::filesystem::path program_file_from_link(const std::filesystem::path& target);

// X11 key grabs on the root window. `deliver` runs on the main thread for each press, and
// for each release; holding the keys gives one press. A press leaves the program's windows
// their focus, and the grabs follow the keyboard layout when it changes.
using ShortcutDelivery = std::function<void(const Shortcut&, ShortcutState)>;
std::unique_ptr<GlobalShortcuts> make_x11_global_shortcuts(ShortcutDelivery deliver);

// A notification-area icon (XEmbed). Removed when the handle is destroyed.
class TrayIconHandle {
public:
    virtual ~TrayIconHandle() = default;
};
using TrayMenuDelivery = std::function<void(const MenuEvent&)>;
using TrayEventDelivery = std::function<void(const TrayIconEvent&)>;
Result<std::unique_ptr<TrayIconHandle>> make_status_icon(const Icon& image, const std::string& tooltip,
                                                         const Menu& menu, bool menu_on_left_click,
                                                         TrayMenuDelivery on_menu,
                                                         TrayEventDelivery on_event);

// One running instance per user and X display: a lock file and a Unix socket named from the
// identifier, the user id and the display, in $XDG_RUNTIME_DIR (else, or when another user
// could write there, in the user's cache folder).
class SingleInstance {
public:
    virtual ~SingleInstance() = default;
    // Primary instance: starts receiving hand-overs on the main loop; each arrives through
    // `on_second` on the main thread.
    virtual void listen(std::function<void(std::vector<std::string> args, std::string cwd)> on_second) = 0;
};
// Answers the primary's handle, or nullptr for a later start, which has then already handed
// its arguments and working folder over (or given up: 40 looks 25 ms apart, at most 10 s wait).
Result<std::unique_ptr<SingleInstance>> claim_single_instance(const std::string& identifier,
                                                               const std::vector<std::string>& args,
                                                               const std::string& cwd);

} // namespace palvex::shell::gtk
