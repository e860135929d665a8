#pragma once
// The platform services the core uses, one small interface each. Backends implement them;
// the in-memory shell of the tests records them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/shortcut.hpp"

namespace palvex::shell {

class KnownFolders {
public:
    virtual ~KnownFolders() = default;
    // Each answers the folder, or the lookup's error text when it cannot be determined.
    // documents() is also asked from worker threads: deleting a note runs there.
    virtual Result<std::filesystem::path> documents() = 0;
    virtual Result<std::filesystem::path> roaming_data() = 0; // settings that follow the user
    virtual Result<std::filesystem::path> local_data() = 0;   // data of this machine
};

// Start at login with the arguments given when the service was added.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Outcome enable() = 0;
    virtual Outcome disable() = 0; // succeeds also when there is no entry
    virtual Result<bool> is_enabled() = 0;
};

class Opener {
public:
    virtual ~Opener() = default;
    virtual Outcome open_path(std::string_view path) = 0;
    virtual Outcome open_url(std::string_view url) = 0;
};

// May be called from worker threads.
class Trash {
public:
    virtual ~Trash() = default;
    virtual Outcome move_to_trash(const std::filesystem::path& path) = 0;
};

// System-wide hot keys. Each operation is carried out before it answers.
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    virtual Outcome register_shortcut(const Shortcut& shortcut) = 0;
    virtual Outcome unregister_shortcut(const Shortcut& shortcut) = 0;
    virtual bool is_registered(const Shortcut& shortcut) = 0;
};

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
    std::optional<std::string> accelerator;
};

struct Menu {
    std::vector<MenuItem> items;
};

} // namespace palvex::shell
