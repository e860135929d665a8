#pragma once
// Test builds only (PALVEX_TEST_HOOKS): lets the desktop tests run a script in a page and read
// its result. The program that users get is built without this file.
#ifndef PALVEX_TEST_HOOKS
#error "test hooks are part of test builds only"
#endif

#include <optional>
#include <string>

namespace palvex::shell::gtk {

class GtkApp;

// With PALVEX_TEST_SETUP_ERROR set, set-up answers that text as its error in place of running
// the program's set-up hook, so a test can watch the program end as a failed set-up does.
std::optional<std::string> forced_setup_error();

// With PALVEX_TEST_HOOK_SOCKET naming a path, listens on a Unix socket there. Each connection
// sends one line of JSON, {"label": ..., "script": ...}, where the script is the body of an
// async function run in that window's page; the answer is one line, {"ok": true, "value": ...}
// or {"ok": false, "error": ...}. {"op": "exit", "code": n} asks the shell to end the program
// with that code, as the tray menu's Quit does.
void install_test_hooks(GtkApp& app);

} // namespace palvex::shell::gtk
