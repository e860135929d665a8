#pragma once
// The web-view application shell as the core sees it: a builder that takes the program's
// hooks, and the running application that owns windows, pages, services and managed state.
// No GTK, WebKit or X11 type appears here; backends live below this folder.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "shell/config.hpp"
#include "shell/events.hpp"
#include "shell/services.hpp"
#include "shell/shortcut.hpp"

namespace palvex::shell {

using Json = nlohmann::ordered_json;

// One web-view window. The operations run on the main thread and take effect before they
// return, so a later question sees an earlier change.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual Outcome center() = 0;
    virtual Outcome unminimize() = 0;
    virtual Outcome show() = 0;
    virtual Outcome hide() = 0;
    virtual Outcome set_focus() = 0;
    virtual Result<bool> is_visible() = 0;
};

// A result that a command has already written as JSON text, UTF-8 and well-formed. The page
// receives every result as JSON text; a large one is cheaper to write straight from its
// records than to build as a Json value and write out again.
struct JsonText {
    std::string text;
};

// Answers one page call. The first answer wins; later ones are dropped. Any thread may answer.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(Json value) = 0;
    // Resolves with the value that `text` holds, handing the text on as it is.
    virtual void resolve_text(JsonText text) = 0;
    virtual void reject(Json value) = 0;
};

struct CommandCall {
    std::string command;
    Json args; // normally an object keyed by argument name
    std::string window_label;
    std::shared_ptr<Responder> responder;
    // Arguments whose value held a string with an unpaired surrogate, which a page's string
    // may hold but Unicode text may not; it arrived mended, and the readers refuse the key.
    std::vector<std::string> unpaired_surrogate_keys = {};
};

class App;

using SetupHook = std::function<Outcome(App&)>;
using WindowEventHook = std::function<void(Window&, const WindowEvent&)>;
// Answers whether the command was handled; not handled makes the shell reject it as not found.
using CommandHandler = std::function<bool(App&, CommandCall&)>;
using SecondInstanceHandler =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;
using ShortcutHandler = std::function<void(App&, const Shortcut&, ShortcutState)>;
using MenuHandler = std::function<void(App&, const MenuEvent&)>;
using TrayIconHandler = std::function<void(App&, const TrayIconEvent&)>;
// Called with the signal's number.
using StopSignalHandler = std::function<void(App&, int)>;

struct TrayIconSpec {
    Icon image;
    std::string tooltip;
    Menu menu;
    bool menu_on_left_click = true;
    MenuHandler on_menu;
    TrayIconHandler on_event;
};

class App {
public:
    virtual ~App() = default;

    // The configuration the shell was built with.
    virtual const AppContext& context() const = 0;
    // The process's command-line arguments, the program's own path first.
    virtual const std::vector<std::string>& arguments() const = 0;

    // Windows: nullptr when no window has the label.
    virtual Window* window(std::string_view label) = 0;
    virtual Outcome create_window(const WindowConfig& config) = 0;

    // Sends a named event with a JSON payload to the windows with the label.
    virtual Outcome emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

    // Sends the event as emit_to does, then calls `then`, once, on the main thread: when every
    // page that listens to it has finished with it (a handler may answer a promise, which is
    // waited for), or when `bound` has passed, whichever comes first; at once when no page of
    // the label listens. A page that cannot be reached only holds `then` back until the bound.
    virtual void emit_and_wait(std::string_view label, std::string_view event, const Json& payload,
                               std::chrono::milliseconds bound, std::function<void()> then) = 0;
    // Asks the event loop to end; the process then ends with the code.
    virtual void exit(int code) = 0;
    // Runs a task on the worker threads; nobody waits for it. Backends run each task through
    // run_task_guarded (shell/tasks.hpp): a failing task is recorded and the program goes on.
    virtual void spawn(std::function<void()> task) = 0;

    // Services added at set-up; nullptr until then.
    virtual Outcome add_autostart(std::vector<std::string> args) = 0;
    virtual Autostart* autostart() = 0;
    virtual Outcome add_global_shortcuts(ShortcutHandler handler) = 0;
    virtual GlobalShortcuts* global_shortcuts() = 0;

    // The menu service and the notification-area icon.
    virtual Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                            std::optional<std::string> accelerator) = 0;
    virtual Result<Menu> make_menu(std::vector<MenuItem> items) = 0;
    virtual Outcome add_tray_icon(TrayIconSpec spec) = 0;

    // Services always present.
    virtual KnownFolders& known_folders() = 0;
    virtual Opener& opener() = 0;
    virtual Trash& trash() = 0;

    // Managed state: one value per type, kept for the life of the program.
    template <class T> void manage(std::shared_ptr<T> value) {
        state_[std::type_index(typeid(T))] = std::move(value);
    }
    template <class T> T* state() const {
        auto it = state_.find(std::type_index(typeid(T)));
        return it == state_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> state_;
};

class Builder {
public:
    virtual ~Builder() = default;
    virtual void add_single_instance(SecondInstanceHandler handler) = 0;
    // With `open_links`, links clicked in pages with target "_blank" (or Ctrl/Shift held)
    // whose address uses http, https, mailto or tel go to the system's default handler.
    virtual void add_opener(bool open_links) = 0;
    virtual void set_setup(SetupHook hook) = 0;
    virtual void add_window_event_hook(WindowEventHook hook) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;
    // SIGTERM, SIGHUP and SIGINT go to the handler from the event loop, never from inside the
    // signal handler, once the loop runs; the program then ends when the handler asks for it.
    virtual void set_stop_signal_handler(StopSignalHandler handler) = 0;

    // Builds the shell (starting services in the order added; a second start of the program
    // hands over to the running one and answers 0 here) and runs its event loop, which calls
    // the set-up hook first. Answers the exit code, or the error when building failed.
    // A failed set-up is a crash: it leaves as a Panic.
    virtual Result<int> build_and_run(AppContext context) = 0;
};

// Argument readers with the shell's own rejection texts.
Result<std::string> read_string(const CommandCall& call, std::string_view key);
Result<std::uint64_t> read_u64(const CommandCall& call, std::string_view key);
Result<bool> read_bool(const CommandCall& call, std::string_view key);
// Any JSON value, null when the key is missing (or the arguments are no object); refused only
// when a string in it is not Unicode text.
Result<Json> read_optional_value(const CommandCall& call, std::string_view key);
// The shell's text for a command that nothing handles.
std::string command_not_found_text(std::string_view command);

} // namespace palvex::shell
