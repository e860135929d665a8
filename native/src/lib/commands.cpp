#include "lib/commands.hpp"

#include <variant>

#include "base/panic.hpp"
#include "base/unicode.hpp"
#include "lib/notes_folder.hpp"
#include "lib/shortcut.hpp"
#include "lib/status.hpp"
#include "lib/windows.hpp"
#include "notes/list_json.hpp"
#include "notes/names.hpp"
#include "notes/store.hpp"

namespace palvex::core {

namespace {

using shell::App;
using shell::CommandCall;
using shell::Json;
using shell::JsonText;

// What a command answers with: a value, or the JSON text of one that it wrote itself.
using Answer = std::variant<Json, JsonText>;

// Each command reads its arguments in order and stops at the first refusal; the refusal, an
// error of the notes folder, of the store or of a service, all answer the page as one text.

Result<Answer> list_notes(App& app, const CommandCall& call) {
    auto query = shell::read_string(call, "query");
    if (!query) return fail(query.error());
    auto folder = notes_folder(app);
    if (!folder) return fail(folder.error());
    auto notes = notes::list_note_files(*folder, *query);
    if (!notes) return fail(notes.error());
    return JsonText{notes::note_list_json(*notes)};
}

Result<Answer> open_note(App& app, const CommandCall& call) {
    auto name = shell::read_string(call, "name");
    if (!name) return fail(name.error());
    auto folder = notes_folder(app);
    if (!folder) return fail(folder.error());
    auto note = notes::load_note(*folder, *name);
    if (!note) return fail(note.error());
    return notes::opened_note_json(*note);
}

Result<Answer> save_note(App& app, const CommandCall& call) {
    auto name = shell::read_string(call, "name");
    if (!name) return fail(name.error());
    auto text = shell::read_string(call, "text");
    if (!text) return fail(text.error());
    auto seen = shell::read_u64(call, "seen");
    if (!seen) return fail(seen.error());
    auto folder = notes_folder(app);
    if (!folder) return fail(folder.error());
    auto note = notes::store_note(*folder, *name, *text, *seen);
    if (!note) return fail(note.error());
    return notes::opened_note_json(*note);
}

Result<Answer> create_note(App& app, const CommandCall& call) {
    auto text = shell::read_string(call, "text");
    if (!text) return fail(text.error());
    auto folder = notes_folder(app);
    if (!folder) return fail(folder.error());
    // The text is stored exactly as typed: the editor opens it next and must find it whole.
    auto name = notes::create_from_text(*folder, *text);
    if (!name) return fail(name.error());
    return Json(*name);
}

Result<Answer> tag_note(App& app, const CommandCall& call) {
    auto name = shell::read_string(call, "name");
    if (!name) return fail(name.error());
    auto tag = shell::read_string(call, "tag");
    if (!tag) return fail(tag.error());
    auto folder = notes_folder(app);
    if (!folder) return fail(folder.error());
    auto added = notes::add_tag(*folder, *name, *tag);
    if (!added) return fail(added.error());
    return Json(*added);
}

// Runs on a worker thread: moving a file to the trash can take a while on some file systems.
Result<Answer> delete_note(App& app, const CommandCall& call) {
    auto name = shell::read_string(call, "name");
    if (!name) return fail(name.error());
    auto folder = notes_folder(app);
    if (!folder) return fail(folder.error());
    auto path = notes::note_path(*folder, *name);
    if (!path) return fail(path.error());
    if (auto moved = app.trash().move_to_trash(*path); !moved) return fail(moved.error());
    return nullptr;
}

Result<Answer> status_command(App& app, const CommandCall&) {
    auto current = status(app);
    if (!current) return fail(current.error());
    return status_json(*current);
}

Result<Answer> set_shortcut_command(App& app, const CommandCall& call) {
    auto text = shell::read_string(call, "text");
    if (!text) return fail(text.error());
    auto shortcut = set_shortcut(app, *text);
    if (!shortcut) return fail(shortcut.error());
    return Json(*shortcut);
}

Result<Answer> set_autostart(App& app, const CommandCall& call) {
    auto on = shell::read_bool(call, "on");
    if (!on) return fail(on.error());
    shell::Autostart* autostart = app.autostart();
    if (!autostart) panic("the start-at-login service is not set up");
    if (auto changed = *on ? autostart->enable() : autostart->disable(); !changed)
        return fail(changed.error());
    return nullptr;
}

Result<Answer> open_folder(App& app, const CommandCall&) {
    auto folder = notes_folder(app);
    if (!folder) return fail(folder.error());
    // The real path, bytes and all: its display text names no folder when it is not UTF-8.
    if (auto opened = app.opener().open_path(folder->native()); !opened)
        return fail(opened.error());
    return nullptr;
}

Result<Answer> open_website(App& app, const CommandCall&) {
    if (auto opened = app.opener().open_url(website); !opened) return fail(opened.error());
    return nullptr;
}

Result<Answer> quick_save(App& app, const CommandCall& call) {
    auto text = shell::read_string(call, "text");
    if (!text) return fail(text.error());
    const std::string_view line = trim(*text);
    if (!line.empty()) {
        // On failure the bar stays shown with the text, so nothing typed is lost.
        auto folder = notes_folder(app);
        if (!folder) return fail(folder.error());
        auto created = notes::create_from_text(*folder, line);
        if (!created) return fail(created.error());
        (void)app.emit_to(main_window, quick_saved_event, notes::note_title(line));
    }
    hide_quick_window(app);
    return nullptr;
}

Result<Answer> hide_quick(App& app, const CommandCall&) {
    hide_quick_window(app);
    return nullptr;
}

enum class Thread { main, worker };

struct Command {
    std::string_view name;
    Result<Answer> (*body)(App&, const CommandCall&);
    Thread thread = Thread::main;
};

// Every command the pages may call, with where it runs. Both windows may call each of them.
constexpr Command commands[] = {
    {"list_notes", list_notes},
    {"open_note", open_note},
    {"save_note", save_note},
    {"create_note", create_note},
    {"tag_note", tag_note},
    {"delete_note", delete_note, Thread::worker},
    {"status", status_command},
    {"set_shortcut", set_shortcut_command},
    {"set_autostart", set_autostart},
    {"open_folder", open_folder},
    {"open_website", open_website},
    {"quick_save", quick_save},
    {"hide_quick", hide_quick},
};

void answer(const CommandCall& call, Result<Answer> result) {
    if (!result) {
        call.responder->reject(Json(std::move(result.error())));
    } else if (auto* text = std::get_if<JsonText>(&*result)) {
        call.responder->resolve_text(std::move(*text));
    } else {
        call.responder->resolve(std::move(std::get<Json>(*result)));
    }
}

} // namespace

bool dispatch_command(App& app, CommandCall& call) {
    for (const Command& command : commands) {
        if (command.name != call.command) continue;
        if (command.thread == Thread::worker) {
            // The task owns its copy of the call, responder included, and answers from there.
            app.spawn([&app, call, body = command.body] { answer(call, body(app, call)); });
        } else {
            answer(call, command.body(app, call));
        }
        return true;
    }
    return false;
}

} // namespace palvex::core
