/*
 * Implements the shell interfaces in memory for tests, all tied to one MemoryShell. Nearly every
 * operation builds a readable name and passes it to attempt(), which adds it to the journal and
 * fails it when the name is in `failing`. MemoryApp owns the windows, folders, opener, trash and
 * spawned task threads, and builds autostart and global shortcuts only when they are added.
 * MemoryBuilder records the hooks it is given and, on build_and_run, makes a MemoryApp and drives
 * set-up and the loop. Tests then read the journal and the public fields to see what happened and
 * in what order.
 */
#include "support/memory_shell.hpp"

#include <algorithm>
#include <utility>

#include "base/os_error.hpp"
#include "base/panic.hpp"
#include "shell/tasks.hpp"

namespace palvex::test {

void Journal::add(std::string entry) {
    // Guarded because spawned task threads may journal at the same time as the test thread.
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<std::string> Journal::entries() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers iterate without holding the lock.
    return entries_;
}

void Journal::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

bool Journal::has(std::string_view entry) const {
    std::lock_guard lock(mutex_);
    return std::ranges::find(entries_, entry) != entries_.end();
}

std::vector<std::string> Journal::starting_with(std::string_view prefix) const {
    std::vector<std::string> found;
    // Works on one copy from entries(), so the lock is taken only once.
    for (auto& entry : entries())
        if (entry.starts_with(prefix)) found.push_back(entry);
    return found;
}

bool MemoryShell::attempt(const std::string& operation) {
    // Journals the attempt before deciding, so a failing operation still shows in the journal.
    // True means the operation must fail.
    journal.add(operation);
    return failing.contains(operation);
}

// Modifiers come out in a fixed order (ctrl, alt, shift, super) and the key as its number.
// "Ctrl+Shift+Space" and "Shift+Ctrl+Space" therefore describe alike.
std::string describe(const shell::Shortcut& shortcut) {
    std::string text;
    if (shortcut.has(shell::Modifier::ctrl)) text += "ctrl+";
    if (shortcut.has(shell::Modifier::alt)) text += "alt+";
    if (shortcut.has(shell::Modifier::shift)) text += "shift+";
    if (shortcut.has(shell::Modifier::super)) text += "super+";
    return text + "key" + std::to_string(static_cast<int>(shortcut.key));
}

namespace {

Outcome refused(const std::string& operation) { return fail(operation + " failed in memory"); }

class MemoryKnownFolders : public shell::KnownFolders {
public:
    explicit MemoryKnownFolders(MemoryShell& shell) : shell_(shell) {}
    Result<std::filesystem::path> documents() override { return shell_.documents; }
    Result<std::filesystem::path> roaming_data() override { return shell_.roaming; }
    // Local data is never available here.
    Result<std::filesystem::path> local_data() override { return fail("no local data here"); }

private:
    MemoryShell& shell_;
};

class MemoryOpener : public shell::Opener {
public:
    explicit MemoryOpener(MemoryShell& shell) : shell_(shell) {}
    Outcome open_path(std::string_view path) override {
        if (shell_.attempt("open_path " + std::string(path)))
            return fail("No application is registered as handling this file (os error 95)");
        return {};
    }
    Outcome open_url(std::string_view url) override {
        if (shell_.attempt("open_url " + std::string(url)))
            return fail("Operation not supported (os error 95)");
        return {};
    }

private:
    MemoryShell& shell_;
};

// Moves files into a folder of the test, as a desktop trash would.
class MemoryTrash : public shell::Trash {
public:
    explicit MemoryTrash(MemoryShell& shell) : shell_(shell) {}
    Outcome move_to_trash(const std::filesystem::path& path) override {
        // Fails when the operation is marked failing or no trash folder is set. Otherwise the file
        // is renamed into the folder under its own name.
        if (shell_.attempt("trash " + path.filename().string()) || shell_.trash_folder.empty())
            return fail("Error trashing file " + path.string() + ": the trash refused");
        std::error_code error;
        std::filesystem::rename(path, shell_.trash_folder / path.filename(), error);
        if (error) return fail("Error trashing file " + path.string() + ": " + os_error_text(error));
        return {};
    }

private:
    MemoryShell& shell_;
};

} // namespace

Outcome MemoryWindow::operation(const char* name) {
    // Entries are named "<label>.<operation>", for example "quick.show".
    if (shell_.attempt(label_ + "." + name)) return refused(label_ + "." + name);
    return {};
}

Outcome MemoryWindow::center() { return operation("center"); }

Outcome MemoryWindow::unminimize() {
    auto done = operation("unminimize");
    // The state changes only when the operation succeeded.
    if (done) minimized = false;
    return done;
}

Outcome MemoryWindow::show() {
    auto done = operation("show");
    if (done) visible_ = true;
    return done;
}

Outcome MemoryWindow::hide() {
    auto done = operation("hide");
    if (done) visible_ = false;
    return done;
}

Outcome MemoryWindow::set_focus() { return operation("set_focus"); }

Result<bool> MemoryWindow::is_visible() {
    // Asking for visibility can itself fail, like any other window operation.
    if (auto done = operation("is_visible"); !done) return fail(done.error());
    return visible_;
}

Outcome MemoryAutostart::enable() {
    if (shell_.attempt("autostart.enable")) return refused("autostart.enable");
    enabled = true;
    return {};
}

Outcome MemoryAutostart::disable() {
    if (shell_.attempt("autostart.disable")) return refused("autostart.disable");
    enabled = false;
    return {};
}

Result<bool> MemoryAutostart::is_enabled() {
    if (shell_.attempt("autostart.query")) return fail("autostart.query failed in memory");
    return enabled;
}

Outcome MemoryGlobalShortcuts::register_shortcut(const shell::Shortcut& shortcut) {
    const std::string name = "register " + describe(shortcut);
    // Journals first, so a taken combination still appears as a register attempt. It then refuses
    // taken combinations, and duplicates of one already in `registered`.
    if (shell_.attempt(name) || std::ranges::find(shell_.taken, shortcut) != shell_.taken.end())
        return fail("the combination is taken");
    if (is_registered(shortcut)) return fail("the combination is registered already");
    registered.push_back(shortcut);
    return {};
}

Outcome MemoryGlobalShortcuts::unregister_shortcut(const shell::Shortcut& shortcut) {
    const std::string name = "unregister " + describe(shortcut);
    if (shell_.attempt(name)) return refused(name);
    auto it = std::ranges::find(registered, shortcut);
    // Dropping a combination that was never registered fails.
    if (it == registered.end()) return fail("the combination is not registered");
    registered.erase(it);
    return {};
}

bool MemoryGlobalShortcuts::is_registered(const shell::Shortcut& shortcut) {
    return std::ranges::find(registered, shortcut) != registered.end();
}

void MemoryResponder::resolve_text(shell::JsonText text) {
    shell::Json value = shell::Json::parse(text.text, nullptr, false);
    // The raw text is kept next to the parsed value, so tests can check both.
    answer(true, std::move(value), std::move(text.text));
}

void MemoryResponder::answer(bool resolved, shell::Json value, std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    // Every answer is counted but only the first is kept, along with its thread, so a test can
    // detect a second answer.
    ++count_;
    if (!first_)
        first_ = Answer{resolved, std::move(value), std::this_thread::get_id(), std::move(text)};
}

std::optional<MemoryResponder::Answer> MemoryResponder::first() const {
    std::lock_guard lock(mutex_);
    return first_;
}

int MemoryResponder::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

MemoryApp::MemoryApp(MemoryShell& shell, shell::AppContext context)
    : shell_(shell), context_(std::move(context)),
      folders_(std::make_unique<MemoryKnownFolders>(shell)),
      opener_(std::make_unique<MemoryOpener>(shell)), trash_(std::make_unique<MemoryTrash>(shell)) {}

// Joins every spawned thread, so no task outlives the app and its reference to the shell.
MemoryApp::~MemoryApp() { finish_tasks(); }

shell::Window* MemoryApp::window(std::string_view label) { return memory_window(label); }

MemoryWindow* MemoryApp::memory_window(std::string_view label) {
    for (auto& window : windows_)
        if (window->label() == label) return window.get();
    return nullptr;
}

Outcome MemoryApp::create_window(const shell::WindowConfig& config) {
    const std::string name = "create_window " + config.label;
    if (shell_.attempt(name)) return refused(name);
    // The window starts with the visibility given in its config.
    windows_.push_back(std::make_unique<MemoryWindow>(shell_, config.label, config.visible));
    return {};
}

Outcome MemoryApp::emit_to(std::string_view label, std::string_view event,
                           const shell::Json& payload) {
    const std::string name = "emit " + std::string(event);
    // Checks `failing` directly rather than through attempt, because the failure name leaves out
    // the label and payload that the journal entry includes.
    const bool fails = shell_.failing.contains(name);
    shell_.journal.add(name + " to " + std::string(label) + " " + payload.dump());
    if (fails) return refused(name);
    return {};
}

void MemoryApp::emit_and_wait(std::string_view label, std::string_view event,
                              const shell::Json& payload, std::chrono::milliseconds bound,
                              std::function<void()> then) {
    shell_.journal.add("emit_and_wait " + std::string(event) + " to " + std::string(label) + " " +
                       payload.dump() + " within " + std::to_string(bound.count()) + " ms");
    // With pages_hold_answers set, callbacks wait until answer_pages. Otherwise they run at once
    // on the caller's thread.
    if (shell_.pages_hold_answers) {
        waiting_.push_back(std::move(then));
        return;
    }
    then();
}

void MemoryApp::answer_pages() {
    // Empties the queue before running, so callbacks queued meanwhile wait for the next call.
    for (auto& then : std::exchange(waiting_, {}))
        then();
}

void MemoryApp::exit(int code) {
    shell_.journal.add("exit " + std::to_string(code));
    // Nothing ends. The code is kept for build_and_run to return.
    exit_code = code;
}

void MemoryApp::spawn(std::function<void()> task) {
    shell_.journal.add("spawn");
    std::lock_guard lock(tasks_mutex_);
    // Each task starts at once on its own thread, wrapped by run_task_guarded. The lock guards
    // against spawns from other threads.
    tasks_.emplace_back([task = std::move(task)] { shell::run_task_guarded(task); });
}

void MemoryApp::finish_tasks() {
    std::vector<std::thread> running;
    {
        std::lock_guard lock(tasks_mutex_);
        // Takes the threads under the lock and joins them without it, so a task that spawns
        // another cannot deadlock. Those spawned during the join wait for a later call.
        running.swap(tasks_);
    }
    for (auto& thread : running) thread.join();
}

Outcome MemoryApp::add_autostart(std::vector<std::string> args) {
    std::string name = "add_autostart";
    for (auto& arg : args) name += " " + arg;
    if (shell_.attempt(name)) return refused("add_autostart");
    // The autostart object exists only after a successful add.
    autostart_ = std::make_unique<MemoryAutostart>(shell_);
    return {};
}

Outcome MemoryApp::add_global_shortcuts(shell::ShortcutHandler handler) {
    if (shell_.attempt("add_global_shortcuts")) return refused("add_global_shortcuts");
    // Each successful call replaces the shortcuts object, so earlier registrations are lost.
    shortcuts_ = std::make_unique<MemoryGlobalShortcuts>(shell_);
    shortcut_handler_ = std::move(handler);
    return {};
}

Result<shell::MenuItem> MemoryApp::make_menu_item(std::string id, std::string text, bool enabled,
                                                  std::optional<std::string> accelerator) {
    // The name carries "disabled" and the accelerator, so a test can fail one particular form of
    // an item.
    std::string name = "menu_item " + id + " \"" + text + "\"";
    if (!enabled) name += " disabled";
    if (accelerator) name += " " + *accelerator;
    if (shell_.attempt(name)) return fail("menu_item failed in memory");
    return shell::MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

Result<shell::Menu> MemoryApp::make_menu(std::vector<shell::MenuItem> items) {
    std::string name = "menu";
    for (auto& item : items) name += " " + item.id;
    if (shell_.attempt(name)) return fail("menu failed in memory");
    return shell::Menu{std::move(items)};
}

Outcome MemoryApp::add_tray_icon(shell::TrayIconSpec spec) {
    if (shell_.attempt("add_tray_icon")) return refused("add_tray_icon");
    tray_ = std::move(spec);
    return {};
}

void MemoryBuilder::add_single_instance(shell::SecondInstanceHandler handler) {
    shell_.journal.add("builder.add_single_instance");
    second_instance = std::move(handler);
}

void MemoryBuilder::add_opener(bool open_links) {
    shell_.journal.add(std::string("builder.add_opener ") + (open_links ? "open_links" : "no_links"));
}

void MemoryBuilder::set_setup(shell::SetupHook hook) {
    shell_.journal.add("builder.set_setup");
    setup = std::move(hook);
}

void MemoryBuilder::add_window_event_hook(shell::WindowEventHook hook) {
    shell_.journal.add("builder.add_window_event_hook");
    window_hooks.push_back(std::move(hook));
}

void MemoryBuilder::set_command_handler(shell::CommandHandler handler) {
    shell_.journal.add("builder.set_command_handler");
    command_handler = std::move(handler);
}

void MemoryBuilder::set_stop_signal_handler(shell::StopSignalHandler handler) {
    shell_.journal.add("builder.set_stop_signal_handler");
    stop_signal = std::move(handler);
}

Result<int> MemoryBuilder::build_and_run(shell::AppContext context) {
    shell_.journal.add("builder.build_and_run");
    // A build error fails, and a running instance answers 0 without any app. Otherwise set-up runs
    // (a failure panics), then the loop; tasks are joined and the exit code defaults to 0.
    if (build_error) return fail(*build_error);
    if (another_instance_runs) return 0;
    app = std::make_unique<MemoryApp>(shell_, std::move(context));
    if (setup) {
        if (auto done = setup(*app); !done) panic("set-up failed: " + done.error());
    }
    if (loop) loop(*this, *app);
    app->finish_tasks();
    return app->exit_code.value_or(0);
}

shell::AppContext test_context() {
    shell::AppContext context;
    context.product_name = "Palvex";
    context.version = "0.1.0";
    context.identifier = "com.kelvane.palvex";
    // Both windows are declared but neither is created nor visible, so tests decide when they
    // appear.
    for (const char* label : {"main", "quick"}) {
        shell::WindowConfig window;
        window.label = label;
        window.create = false;
        window.visible = false;
        context.windows.push_back(window);
    }
    context.default_window_icon = shell::Icon{{255, 0, 0, 255}, 1, 1};
    return context;
}

} // namespace palvex::test
