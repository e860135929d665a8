// Known folders from the XDG base-directory and user-dirs conventions.
#include "shell/gtk/services/services.hpp"
#include "shell/gtk/services/xdg_dirs.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace palvex::shell::gtk {
namespace {

// The base-directory rules ignore a variable that is unset, empty or relative.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// One line of user-dirs.dirs: `XDG_DOCUMENTS_DIR="$HOME/Documents"`. The file is written for
// shells, but is read here without any evaluation: only the two forms the format allows, a
// path under "$HOME" or an absolute one, with backslash escapes inside the quotes.
std::optional<fs::path> parse_user_dir(std::string_view line, std::string_view key,
                                       const fs::path& home) {
    auto skip_blanks = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with(key)) return std::nullopt;
    line.remove_prefix(key.size());
    skip_blanks();
    if (line.empty() || line.front() != '=') return std::nullopt;
    line.remove_prefix(1);
    skip_blanks();
    if (line.empty() || line.front() != '"') return std::nullopt;
    line.remove_prefix(1);

    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            closed = true;
            break;
        }
        if (c == '\\' && i + 1 < line.size()) c = line[++i];
        value += c;
    }
    if (!closed) return std::nullopt;

    constexpr std::string_view home_word = "$HOME";
    if (value.starts_with(home_word)) {
        std::string_view rest = std::string_view(value).substr(home_word.size());
        if (rest.empty()) return home; // the user turned the folder off: it is the home folder
        if (rest.front() != '/') return std::nullopt; // "$HOMEX" is no form of the format
        while (rest.starts_with('/')) rest.remove_prefix(1);
        return rest.empty() ? home : home / rest;
    }
    if (value.starts_with('/')) return fs::path(value);
    return std::nullopt;
}

class XdgKnownFolders final : public KnownFolders {
public:
    Result<fs::path> documents() override { return documents_folder(); }
    Result<fs::path> roaming_data() override { return config_home_folder(); }
    Result<fs::path> local_data() override { return data_home_folder(); }
};

} // namespace

Result<fs::path> home_folder() {
    if (auto home = absolute_env("HOME")) return *home;
    // No usable $HOME (a service started without one): the password database knows it.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return fs::path(found->pw_dir);
    return fail("The home folder cannot be determined.");
}

Result<fs::path> config_home_folder() {
    if (auto dir = absolute_env("XDG_CONFIG_HOME")) return *dir;
    auto home = home_folder();
    if (!home) return home;
    return *home / ".config";
}

Result<fs::path> data_home_folder() {
    if (auto dir = absolute_env("XDG_DATA_HOME")) return *dir;
    auto home = home_folder();
    if (!home) return home;
    return *home / ".local" / "share";
}

Result<fs::path> cache_home_folder() {
    if (auto dir = absolute_env("XDG_CACHE_HOME")) return *dir;
    auto home = home_folder();
    if (!home) return home;
    return *home / ".cache";
}

Result<fs::path> documents_folder() {
    auto home = home_folder();
    if (!home) return home;
    if (auto config = config_home_folder()) {
        std::ifstream in(*config / "user-dirs.dirs");
        std::optional<fs::path> found;
        for (std::string line; std::getline(in, line);)
            if (auto dir = parse_user_dir(line, "XDG_DOCUMENTS_DIR", *home)) found = std::move(dir);
        if (found) return *found;
    }
    return *home / "Documents";
}

std::unique_ptr<KnownFolders> make_xdg_known_folders() { return std::make_unique<XdgKnownFolders>(); }

} // namespace palvex::shell::gtk
