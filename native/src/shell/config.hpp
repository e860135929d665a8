#pragma once
// The built-in configuration the shell is built with: identity, windows, policy, pages, icon.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/catalogue.hpp"
#include "shell/permissions.hpp"

namespace palvex::shell {

// The web address of the command channel, the local pseudo-host through which pages send
// command calls. The content-security policy names it in connect-src.
inline constexpr std::string_view command_channel_url = "http://ipc.localhost";

// Names of the scripts the shell runs in every page before the page's own (AppContext::
// page_scripts). The backend holds their text: the page object, then the objects that the
// services attach to it.
inline constexpr std::string_view core_page_script = "shell:core";
inline constexpr std::string_view autostart_page_script = "service:autostart";
inline constexpr std::string_view global_shortcut_page_script = "service:global-shortcut";
inline constexpr std::string_view opener_page_script = "service:opener";

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title = "Palvex Shell";
    double width = 800, height = 600;
    std::optional<double> min_width, min_height;
    bool center = false;
    bool create = true;  // created by the shell itself when it starts
    bool visible = true; // visible when created
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
};

// RGBA pixels, row by row, no padding.
struct Icon {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
};

// The embedded front-end files: path key ("/index.html") to Brotli-compressed bytes.
struct AssetTable {
    std::map<std::string, std::span<const std::uint8_t>, std::less<>> files;
    std::vector<std::string> global_script_hashes;                             // 'sha256-...'
    std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes; // per page
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release, build;
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct BuildConfig {
    std::string frontend_dist;
    std::vector<std::string> icons;
    std::optional<std::string> dev_url;
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    BuildConfig build;
    AssetTable assets;
    std::optional<Icon> default_window_icon;
    PackageInfo package;
    PagePermissions permissions;
    PermissionCatalogue permission_catalogue; // kept beside the permissions; grants nothing itself
    std::vector<std::string> page_scripts; // run in every page before its own scripts, in order
};

} // namespace palvex::shell
