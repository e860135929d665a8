#include "lib/shortcut.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/panic.hpp"
#include "base/unicode.hpp"
#include "lib/windows.hpp"

namespace palvex::core {

namespace {

// Far more than any shortcut text; a larger file is not one this program wrote.
constexpr std::size_t shortcut_file_limit = 4096;

// The saved text, or nothing when the file is missing or cannot be used: anything but a
// regular file (a FIFO would hold set-up until somebody writes to it, a device such as
// /dev/zero never ends), or a file over the limit. A link is followed, as users keep their
// settings in linked files.
std::optional<std::string> read_shortcut_file(const std::filesystem::path& path) {
    struct stat info;
    // Checked before opening too: opening some devices does something by itself.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[shortcut_file_limit + 1];
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
        ok = content.size() <= shortcut_file_limit;
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return content;
}

// Creates or empties the file and writes the bytes; the error is the system's.
Outcome write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(os_error_text(errno));
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            const int error = errno;
            ::close(fd);
            return fail(os_error_text(error));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0) return fail(os_error_text(errno));
    return {};
}

// A system-wide shortcut without Ctrl, Alt or the Windows key would swallow ordinary typing
// (Shift+F9, a lone letter), so one of them must be there, spelled in one of these words.
bool names_a_strong_modifier(std::string_view text) {
    for (std::string_view piece : shell::split_at_plus(text)) {
        const std::string word = to_lower(trim(piece));
        if (word == "ctrl" || word == "control" || word == "alt" || word == "win" ||
            word == "super")
            return true;
    }
    return false;
}

// The two checks before registering: the modifier rule, then the grammar.
Result<shell::Shortcut> check_shortcut(std::string_view text) {
    if (!names_a_strong_modifier(text))
        return fail("Use Ctrl, Alt or Win with another key, for example Ctrl+Alt+N.");
    auto parsed = shell::parse_shortcut(text);
    if (!parsed) return fail(std::string(text) + " is not a shortcut.");
    return *parsed;
}

shell::GlobalShortcuts& hot_keys(shell::App& app) {
    shell::GlobalShortcuts* service = app.global_shortcuts();
    if (!service) panic("the hot-key service is not set up");
    return *service;
}

Outcome register_checked(shell::App& app, std::string_view text, const shell::Shortcut& parsed) {
    if (!hot_keys(app).register_shortcut(parsed))
        return fail(std::string(text) + " is used by another app.");
    return {};
}

// Equal byte for byte once A to Z are taken as a to z; every other byte compares exactly.
bool same_text_but_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

} // namespace

std::optional<std::filesystem::path> shortcut_file(shell::App& app) {
    auto roaming = app.known_folders().roaming_data();
    if (!roaming) return std::nullopt;
    return *roaming / app_identifier / "shortcut.txt";
}

std::string read_saved_shortcut(shell::App& app) {
    const auto path = shortcut_file(app);
    if (!path) return std::string(default_shortcut);
    const auto content = read_shortcut_file(*path);
    if (!content || !is_valid_utf8(*content)) return std::string(default_shortcut);
    const std::string_view text = trim(*content);
    if (text.empty()) return std::string(default_shortcut);
    return std::string(text);
}

Outcome register_shortcut(shell::App& app, std::string_view text) {
    auto parsed = check_shortcut(text);
    if (!parsed) return fail(std::move(parsed.error()));
    return register_checked(app, text, *parsed);
}

Result<std::string> set_shortcut(shell::App& app, std::string_view text) {
    const std::string candidate(trim(text));

    // Held through registering and writing the file, so the record always names what is
    // registered.
    auto held = hotkey_record(app).lock();
    if (!held) return fail(std::move(held.error()));
    HotkeyState& state = **held;

    if (state.ok && same_text_but_ascii_case(candidate, state.shortcut)) return state.shortcut;

    auto parsed = check_shortcut(candidate);
    if (!parsed) return fail(std::move(parsed.error()));

    std::optional<shell::Shortcut> old;
    if (state.ok) {
        if (auto old_parsed = shell::parse_shortcut(state.shortcut)) old = *old_parsed;
    }
    if (old && *old == *parsed) {
        // The same combination written another way (Shift+Ctrl+Space for Ctrl+Shift+Space):
        // it is registered already. Registering it again could be refused as taken, and
        // unregistering the old one would drop the new one with it.
    } else {
        if (auto registered = register_checked(app, candidate, *parsed); !registered)
            return fail(std::move(registered.error()));
        if (old) (void)hot_keys(app).unregister_shortcut(*old);
    }
    state = HotkeyState{candidate, true};

    const auto path = shortcut_file(app);
    if (!path) return candidate;
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    if (auto written = write_whole_file(*path, candidate); !written)
        return fail("Set, but not remembered: " + written.error());
    return candidate;
}

void on_shortcut(shell::App& app, const shell::Shortcut&, shell::ShortcutState state) {
    if (state == shell::ShortcutState::pressed) toggle_quick_window(app);
}

Hotkey& hotkey_record(shell::App& app) {
    Hotkey* record = app.state<Hotkey>();
    if (!record) panic("the shortcut record is not set up");
    return *record;
}

} // namespace palvex::core
