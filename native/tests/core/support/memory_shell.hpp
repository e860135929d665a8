#pragma once
// The shell in memory: every window operation, event, menu, icon, service call and
// registration is written to one ordered journal, and each can be told to fail by the name it
// is journaled under (for example "quick.show", "create_window main", "emit quick-saved",
// "add_tray_icon", "autostart.query", "trash").
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"

namespace palvex::test {

class Journal {
public:
    void add(std::string entry);
    std::vector<std::string> entries() const;
    void clear();
    bool has(std::string_view entry) const;
    // The entries that start with the prefix, in order.
    std::vector<std::string> starting_with(std::string_view prefix) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// What a test sets up before the shell is used, and what the shell records.
struct MemoryShell {
    Journal journal;
    std::set<std::string> failing; // journal names of the operations that fail

    std::vector<std::string> arguments{"/usr/bin/palvex"};
    Result<std::filesystem::path> documents = fail("no Documents folder here");
    Result<std::filesystem::path> roaming = fail("no roaming data folder here");
    std::filesystem::path trash_folder; // where the trash moves files; empty: trash refuses

    // Combinations another program holds.
    std::vector<shell::Shortcut> taken;

    // Pages given an event to finish with keep the shell waiting until the test lets them
    // answer (MemoryApp::answer_pages); otherwise they answer at once.
    bool pages_hold_answers = false;

    // Records the operation and answers whether it fails.
    bool attempt(const std::string& operation);
};

std::string describe(const shell::Shortcut& shortcut);

class MemoryWindow : public shell::Window {
public:
    MemoryWindow(MemoryShell& shell, std::string label, bool visible)
        : shell_(shell), label_(std::move(label)), visible_(visible) {}
    const std::string& label() const override { return label_; }
    Outcome center() override;
    Outcome unminimize() override;
    Outcome show() override;
    Outcome hide() override;
    Outcome set_focus() override;
    Result<bool> is_visible() override;

    bool visible() const { return visible_; }
    bool minimized = false;

private:
    Outcome operation(const char* name);
    MemoryShell& shell_;
    std::string label_;
    bool visible_;
};

class MemoryAutostart : public shell::Autostart {
public:
    explicit MemoryAutostart(MemoryShell& shell) : shell_(shell) {}
    Outcome enable() override;
    Outcome disable() override;
    Result<bool> is_enabled() override;
    bool enabled = false;

private:
    MemoryShell& shell_;
};

class MemoryGlobalShortcuts : public shell::GlobalShortcuts {
public:
    explicit MemoryGlobalShortcuts(MemoryShell& shell) : shell_(shell) {}
    // Refused when another program holds the combination or this one has it already.
    Outcome register_shortcut(const shell::Shortcut& shortcut) override;
    Outcome unregister_shortcut(const shell::Shortcut& shortcut) override;
    bool is_registered(const shell::Shortcut& shortcut) override;
    std::vector<shell::Shortcut> registered;

private:
    MemoryShell& shell_;
};

// Answers given as JSON text are read back, so that tests see every answer as a value; the
// text is kept as well. Text that does not parse reads as a discarded value.
class MemoryResponder : public shell::Responder {
public:
    struct Answer {
        bool resolved = false;
        shell::Json value;
        std::thread::id thread;
        std::optional<std::string> text = std::nullopt; // when given as JSON text
    };
    void resolve(shell::Json value) override { answer(true, std::move(value)); }
    void resolve_text(shell::JsonText text) override;
    void reject(shell::Json value) override { answer(false, std::move(value)); }
    std::optional<Answer> first() const;
    int count() const;

private:
    void answer(bool resolved, shell::Json value, std::optional<std::string> text = std::nullopt);
    mutable std::mutex mutex_;
    std::optional<Answer> first_;
    int count_ = 0;
};

class MemoryApp : public shell::App {
public:
    MemoryApp(MemoryShell& shell, shell::AppContext context);
    ~MemoryApp() override;

    const shell::AppContext& context() const override { return context_; }
    const std::vector<std::string>& arguments() const override { return shell_.arguments; }
    shell::Window* window(std::string_view label) override;
    Outcome create_window(const shell::WindowConfig& config) override;
    Outcome emit_to(std::string_view label, std::string_view event,
                    const shell::Json& payload) override;
    // Journaled as "emit_and_wait {event} to {label} {payload} within {bound} ms".
    void emit_and_wait(std::string_view label, std::string_view event, const shell::Json& payload,
                       std::chrono::milliseconds bound, std::function<void()> then) override;
    void exit(int code) override;
    // Runs the task on a thread of its own, guarded as every backend's worker tasks are.
    void spawn(std::function<void()> task) override;
    Outcome add_autostart(std::vector<std::string> args) override;
    shell::Autostart* autostart() override { return autostart_.get(); }
    Outcome add_global_shortcuts(shell::ShortcutHandler handler) override;
    shell::GlobalShortcuts* global_shortcuts() override { return shortcuts_.get(); }
    Result<shell::MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                           std::optional<std::string> accelerator) override;
    Result<shell::Menu> make_menu(std::vector<shell::MenuItem> items) override;
    Outcome add_tray_icon(shell::TrayIconSpec spec) override;
    shell::KnownFolders& known_folders() override { return *folders_; }
    shell::Opener& opener() override { return *opener_; }
    shell::Trash& trash() override { return *trash_; }

    // For tests.
    void finish_tasks();
    // The held pages answer (or the bound passes): the waits end, in order.
    void answer_pages();
    MemoryWindow* memory_window(std::string_view label);
    MemoryAutostart* memory_autostart() { return autostart_.get(); }
    MemoryGlobalShortcuts* memory_shortcuts() { return shortcuts_.get(); }
    const std::optional<shell::TrayIconSpec>& tray() const { return tray_; }
    const shell::ShortcutHandler& shortcut_handler() const { return shortcut_handler_; }
    std::optional<int> exit_code;

private:
    MemoryShell& shell_;
    shell::AppContext context_;
    std::vector<std::unique_ptr<MemoryWindow>> windows_;
    std::unique_ptr<MemoryAutostart> autostart_;
    std::unique_ptr<MemoryGlobalShortcuts> shortcuts_;
    shell::ShortcutHandler shortcut_handler_;
    std::optional<shell::TrayIconSpec> tray_;
    std::unique_ptr<shell::KnownFolders> folders_;
    std::unique_ptr<shell::Opener> opener_;
    std::unique_ptr<shell::Trash> trash_;
    std::mutex tasks_mutex_;
    std::vector<std::thread> tasks_;
    std::vector<std::function<void()>> waiting_;
};

// Builds a MemoryApp and runs set-up, then `loop` (the events a test plays), then answers the
// exit code asked for (0 when none). A failed set-up is a crash, as in every shell.
class MemoryBuilder : public shell::Builder {
public:
    explicit MemoryBuilder(MemoryShell& shell) : shell_(shell) {}
    void add_single_instance(shell::SecondInstanceHandler handler) override;
    void add_opener(bool open_links) override;
    void set_setup(shell::SetupHook hook) override;
    void add_window_event_hook(shell::WindowEventHook hook) override;
    void set_command_handler(shell::CommandHandler handler) override;
    void set_stop_signal_handler(shell::StopSignalHandler handler) override;
    Result<int> build_and_run(shell::AppContext context) override;

    std::optional<std::string> build_error; // building fails with this text
    bool another_instance_runs = false;     // this start hands over and ends with 0
    std::function<void(MemoryBuilder&, MemoryApp&)> loop;

    std::unique_ptr<MemoryApp> app;
    shell::SecondInstanceHandler second_instance;
    shell::SetupHook setup;
    std::vector<shell::WindowEventHook> window_hooks;
    shell::CommandHandler command_handler;
    shell::StopSignalHandler stop_signal;

private:
    MemoryShell& shell_;
};

// The configuration the tests build with: both windows hidden and not created at start, an
// icon present.
shell::AppContext test_context();

} // namespace palvex::test
