/*
 * Gathers the settings the terminal page shows: a copy of the shortcut record taken under its
 * lock, the start-at-login state, and the notes folder, which is created if missing. status_json
 * turns the result into the page's JSON object.
 */
#include "lib/status.hpp"

#include "base/panic.hpp"
#include "lib/notes_folder.hpp"
#include "lib/shortcut.hpp"

namespace palvex::core {

shell::Json status_json(const Status& status) {
    shell::Json json = shell::Json::object();
    json["shortcut"] = status.shortcut;
    json["shortcut_ok"] = status.shortcut_ok;
    json["autostart"] = status.autostart;
    json["folder"] = status.folder;
    return json;
}

Result<Status> status(shell::App& app) {
    Status status;
    {
        // Only the copy happens under the lock; no service is asked while it is held.
        auto held = hotkey_record(app).lock();
        if (!held) return fail(std::move(held.error()));
        status.shortcut = (*held)->shortcut;
        status.shortcut_ok = (*held)->ok;
    }
    shell::Autostart* autostart = app.autostart();
    if (!autostart) panic("the start-at-login service is not set up");
    const auto enabled = autostart->is_enabled();
    // An error from is_enabled counts as off, the same as a plain false.
    status.autostart = enabled && *enabled;

    auto folder = notes_folder(app);
    if (!folder) return fail(std::move(folder.error()));
    status.folder = display_text(*folder);
    return status;
}

} // namespace palvex::core
