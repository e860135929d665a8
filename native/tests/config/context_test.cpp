// The whole built-in configuration as the shell receives it.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/context.hpp"

namespace {

using palvex::config::build_context;
using palvex::config::embedded_assets;
using palvex::shell::AppContext;
using palvex::shell::WindowConfig;

// Built once on first use through a function-local static and shared by every test in this file
// that calls context().
const AppContext& context() {
    static const AppContext built = build_context(embedded_assets());
    return built;
}

TEST(BuildContext, Identity) {
    // The product name, version and identifier are fixed strings.
    EXPECT_EQ(context().product_name, "Palvex");
    EXPECT_EQ(context().version, "0.1.0");
    EXPECT_EQ(context().identifier, "com.kelvane.palvex");
}

// Compares field by field, so a failure names the differing field. The trace adds the window
// label.
void expect_window(const WindowConfig& actual, const WindowConfig& expected) {
    SCOPED_TRACE(expected.label);
    EXPECT_EQ(actual.label, expected.label);
    EXPECT_EQ(actual.url, expected.url);
    EXPECT_EQ(actual.title, expected.title);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.min_width, expected.min_width);
    EXPECT_EQ(actual.min_height, expected.min_height);
    EXPECT_EQ(actual.center, expected.center);
    EXPECT_EQ(actual.create, expected.create);
    EXPECT_EQ(actual.visible, expected.visible);
    EXPECT_EQ(actual.resizable, expected.resizable);
    EXPECT_EQ(actual.decorations, expected.decorations);
    EXPECT_EQ(actual.always_on_top, expected.always_on_top);
    EXPECT_EQ(actual.skip_taskbar, expected.skip_taskbar);
}

TEST(BuildContext, WindowDefinitions) {
    // ASSERT before indexing, so a wrong count cannot read past the vector. The main window must
    // come first and the quick window second.
    ASSERT_EQ(context().windows.size(), 2u);
    // Neither window is created or shown by the shell at start: "--hidden" must show nothing.
    expect_window(context().windows[0], {.label = "main",
                                         .url = "index.html",
                                         .title = "Palvex",
                                         .width = 860,
                                         .height = 560,
                                         .min_width = 520,
                                         .min_height = 360,
                                         .center = true,
                                         .create = false,
                                         .visible = false,
                                         .resizable = true,
                                         .decorations = true,
                                         .always_on_top = false,
                                         .skip_taskbar = false});
    // The quick window has no minimum size, so both limits are expected to be std::nullopt. It is
    // fixed-size, has no frame, stays on top, and stays off the taskbar.
    expect_window(context().windows[1], {.label = "quick",
                                         .url = "quick.html",
                                         .title = "Quick note",
                                         .width = 640,
                                         .height = 96,
                                         .min_width = std::nullopt,
                                         .min_height = std::nullopt,
                                         .center = true,
                                         .create = false,
                                         .visible = false,
                                         .resizable = false,
                                         .decorations = false,
                                         .always_on_top = true,
                                         .skip_taskbar = true});
}

TEST(BuildContext, ContentSecurityPolicy) {
    EXPECT_EQ(context().content_security_policy,
              "default-src 'self'; style-src 'self'; script-src 'self'; connect-src ipc: "
              "http://ipc.localhost");
}

TEST(BuildContext, BuildAndPackageSettings) {
    // With no development URL, the pages come from the embedded table.
    EXPECT_EQ(context().build.frontend_dist, "../src");
    EXPECT_EQ(
        context().build.icons,
        (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.ico", "icons/icon.png"}));
    EXPECT_EQ(context().build.dev_url, std::nullopt);

    const auto& package = context().package;
    EXPECT_EQ(package.name, "Palvex");
    EXPECT_EQ(package.version, (palvex::shell::SemVer{0, 1, 0, "", ""}));
    EXPECT_EQ(package.authors, "");
    EXPECT_EQ(package.description, "");
    EXPECT_EQ(package.package_name, "palvex");
}

TEST(BuildContext, TakesThePageTableOverUnchanged) {
    // The table is built separately and handed in, so its spans can be compared with the ones
    // build_context keeps.
    auto table = embedded_assets();
    auto built = build_context(table);
    // The same spans: the entries still point into the program's constant data.
    ASSERT_EQ(built.assets.files.size(), table.files.size());
    for (const auto& [key, bytes] : table.files) {
        // Equal data pointers show that the context holds views into the same bytes rather than
        // copies.
        EXPECT_EQ(built.assets.files.at(key).data(), bytes.data()) << key;
        EXPECT_EQ(built.assets.files.at(key).size(), bytes.size()) << key;
    }
    EXPECT_EQ(built.assets.global_script_hashes, table.global_script_hashes);
    EXPECT_EQ(built.assets.page_script_hashes, table.page_script_hashes);
}

TEST(BuildContext, PageScriptsInOrder) {
    // The order matters: the core script is listed first, ahead of the service scripts.
    EXPECT_EQ(context().page_scripts,
              (std::vector<std::string>{"shell:core", "service:autostart",
                                        "service:global-shortcut", "service:opener"}));
}

TEST(BuildContext, WindowIconIsThe32PixelImage) {
    const auto& icon = context().default_window_icon;
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    // 32 × 32 pixels × 4 channels gives 4096 bytes.
    ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
    // A rounded square: transparent corner, opaque dark middle of the frame.
    EXPECT_EQ(icon->rgba[3], 0);
    // Pixel (row 16, column 2) sits at byte offset (16 × 32 + 2) × 4 = 2056.
    const std::uint8_t* edge = &icon->rgba[(16 * 32 + 2) * 4];
    EXPECT_EQ(edge[3], 255);
    EXPECT_EQ(edge[0], 0x17);
}

TEST(BuildContext, WithoutTheIconResourceThereIsNoWindowIcon) {
    // What set-up turns into "missing icon".
    auto built = build_context(embedded_assets(), {});
    EXPECT_FALSE(built.default_window_icon.has_value());
    EXPECT_EQ(built.windows.size(), 2u); // the rest is built as usual
}

} // namespace
