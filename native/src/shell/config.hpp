#pragma once
// The built-in configuration the shell is built with: identity, windows, policy, pages, icon.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/permissions.hpp"

namespace palvex::shell {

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
    std::vector<std::string> page_scripts; // run in every page before its own scripts, in order
};

} // namespace palvex::shell
