// Start at login through an XDG autostart entry. Session managers read the folders of the
// XDG config search path; of two entries with one file name, the user's own folder wins.
#include "shell/gtk/services/glib_util.hpp"
#include "shell/gtk/services/services.hpp"
#include "shell/gtk/services/xdg_dirs.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"

namespace fs = std::filesystem;

namespace palvex::shell::gtk {
namespace {

constexpr const char* entry_group = "Desktop Entry";

// One argument of an Exec line: in double quotes, with the characters that stay special
// inside them escaped, and "%" doubled so that no field code is read into it. The key file's
// own escaping (a backslash becomes two) comes on top when the value is written.
std::string quote_exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

// Temporary sibling, then rename: a session starting meanwhile reads the old entry or the
// new one, never half of one.
Outcome write_file_atomically(const fs::path& path, const std::string& bytes) {
    // Joined by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal followed by
    // "+" and a temporary string.
    std::string name = ".";
    name += path.filename().native();
    name += ".XXXXXX";
    std::string temp = (path.parent_path() / name).string();
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail("Cannot write " + path.string() + ": " + os_error_text(errno));
    auto failed = [&](int error_number) {
        close(fd);
        unlink(temp.c_str());
        return fail("Cannot write " + path.string() + ": " + os_error_text(error_number));
    };
    // Every user's session reads a machine-wide entry; mkostemp made it private.
    if (fchmod(fd, 0644) != 0) return failed(errno);
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) return failed(errno);
    if (close(fd) != 0) {
        int error_number = errno;
        unlink(temp.c_str());
        return fail("Cannot write " + path.string() + ": " + os_error_text(error_number));
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        int error_number = errno;
        unlink(temp.c_str());
        return fail("Cannot write " + path.string() + ": " + os_error_text(error_number));
    }
    return {};
}

// A name that is not there counts as removed, whatever the removal answered: Linux refuses a
// read-only mount (and a folder the user may not write) before it looks the name up.
Outcome remove_entry(const fs::path& path) {
    if (unlink(path.c_str()) == 0) return {};
    const int error_number = errno;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
    return fail("Cannot remove " + path.string() + ": " + os_error_text(error_number));
}

class XdgAutostart final : public Autostart {
public:
    XdgAutostart(std::string app_name, fs::path program, std::vector<std::string> args,
                 std::vector<fs::path> folders)
        : app_name_(std::move(app_name)), file_name_(app_name_ + ".desktop"),
          program_(std::move(program)), args_(std::move(args)), folders_(std::move(folders)) {}

    Outcome enable() override {
        auto contents = entry_text();
        if (!contents) return fail(contents.error());
        if (folders_.empty()) return fail("There is no folder for autostart entries.");

        Outcome written = fail("");
        std::size_t at = 0;
        for (; at < folders_.size(); ++at) {
            // Only the user's own folder is made when missing; a machine-wide folder that is
            // not there is not one this program may write to.
            if (at + 1 == folders_.size()) {
                std::error_code error;
                fs::create_directories(folders_[at], error);
                if (error)
                    return fail("Cannot create " + folders_[at].string() + ": " + os_error_text(error));
            }
            written = write_file_atomically(folders_[at] / file_name_, *contents);
            if (written) break;
        }
        if (!written) return written;

        // An entry in a folder that takes precedence (a copy the desktop turned off, say)
        // would hide the new one.
        for (std::size_t later = at + 1; later < folders_.size(); ++later)
            if (auto removed = remove_entry(folders_[later] / file_name_); !removed) return removed;
        return {};
    }

    Outcome disable() override {
        Outcome result;
        for (const auto& folder : folders_) {
            auto removed = remove_entry(folder / file_name_);
            if (!removed && result) result = removed;
        }
        return result;
    }

    Result<bool> is_enabled() override {
        // The entry that counts is the one in the folder of highest precedence, the last.
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
            fs::path path = *folder / file_name_;
            GKeyFile* raw = g_key_file_new();
            std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)> file(raw, g_key_file_unref);
            ErrorSlot error;
            if (!g_key_file_load_from_file(raw, path.c_str(), G_KEY_FILE_NONE, error.out())) {
                if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT) ||
                    g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOTDIR))
                    continue;
                if (error.get()->domain == G_FILE_ERROR)
                    return fail("Cannot read " + path.string() + ": " + gio_error_text(error.get()));
                return false; // not a key file: no session starts it either
            }
            if (!g_key_file_has_group(raw, entry_group)) return false;
            return !is_true(raw, "Hidden") && !is_false(raw, "X-GNOME-Autostart-enabled");
        }
        return false;
    }

private:
    static bool is_true(GKeyFile* file, const char* key) {
        ErrorSlot error;
        return g_key_file_get_boolean(file, entry_group, key, error.out()) && !error;
    }
    static bool is_false(GKeyFile* file, const char* key) {
        ErrorSlot error;
        return !g_key_file_get_boolean(file, entry_group, key, error.out()) && !error;
    }

    Result<std::string> entry_text() const {
        std::string exec = quote_exec_argument(program_.string());
        for (const auto& argument : args_) {
            exec += ' ';
            exec += quote_exec_argument(argument);
        }
        if (!g_utf8_validate(exec.data(), static_cast<gssize>(exec.size()), nullptr) ||
            !g_utf8_validate(app_name_.data(), static_cast<gssize>(app_name_.size()), nullptr))
            return fail("An autostart entry holds only UTF-8 text, and the program's path is not.");

        std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)> file(g_key_file_new(), g_key_file_unref);
        g_key_file_set_string(file.get(), entry_group, "Type", "Application");
        g_key_file_set_string(file.get(), entry_group, "Name", app_name_.c_str());
        // set_string adds the key file's escapes (backslash, line ends) on top of the quoting.
        g_key_file_set_string(file.get(), entry_group, "Exec", exec.c_str());
        gsize length = 0;
        CharsPtr data(g_key_file_to_data(file.get(), &length, nullptr));
        return std::string(data.get(), length);
    }

    std::string app_name_;
    std::string file_name_;
    fs::path program_;
    std::vector<std::string> args_;
    std::vector<fs::path> folders_;
};

} // namespace

std::unique_ptr<Autostart> make_xdg_autostart(std::string app_name, fs::path program,
                                              std::vector<std::string> args,
                                              std::vector<fs::path> folders) {
    return std::make_unique<XdgAutostart>(std::move(app_name), std::move(program), std::move(args),
                                          std::move(folders));
}

fs::path program_file_from_link(const fs::path& target) {
    constexpr std::string_view deleted = " (deleted)";
    const std::string& text = target.native();
    if (!text.ends_with(deleted)) return target;
    std::error_code error;
    if (fs::exists(target, error)) return target;
    fs::path replaced = text.substr(0, text.size() - deleted.size());
    if (!fs::is_regular_file(replaced, error)) return target;
    return replaced;
}

Result<fs::path> running_program_file() {
    std::error_code error;
    fs::path target = fs::read_symlink("/proc/self/exe", error);
    if (error) return fail("Cannot find the program's own file: " + error.message());
    return program_file_from_link(target);
}

std::vector<fs::path> default_autostart_folders() {
    std::vector<fs::path> folders{"/etc/xdg/autostart"};
    if (auto config = config_home_folder()) folders.push_back(*config / "autostart");
    return folders;
}

} // namespace palvex::shell::gtk
