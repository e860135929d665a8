#pragma once
// What the build embeds in the program file: the front-end files of src/ and the icon group of
// native/icons/. Both are generated at build time by palvex_embed; a change to any of those
// files rebuilds them.
#include "config/embedded_data.hpp"
#include "config/icon.hpp"
#include "shell/config.hpp"

namespace palvex::config {

// A fresh table over the constant data: path keys "/index.html", "/app.js", "/quick.html",
// "/quick.js", "/theme.js", "/undo.js", "/style.css"; the script hashes of "/quick.js",
// "/theme.js", "/undo.js" and "/app.js" in that order; empty hash lists for "/index.html" and
// "/quick.html".
shell::AssetTable embedded_assets();

// The program's icon in 16, 24, 32, 48, 64 and 256 pixels.
IconGroup embedded_icon_group();

// The table over one run of palvex_embed pages; the entries point into its constant data.
shell::AssetTable asset_table(const EmbeddedPages& pages);

} // namespace palvex::config
