#pragma once
// How the program ends: Quit in the icon's menu and the stop signals first let the terminal's
// page save the words typed since its last save, then end the event loop.
#include <chrono>
#include <string_view>

#include "shell/app.hpp"

namespace palvex::core {

// Sent to the terminal's page, which answers once its editor has saved.
inline constexpr std::string_view ending_event = "ending";
// How long the end waits for the page: a page that cannot be reached must not keep the program
// from ending, at logout least of all.
inline constexpr std::chrono::milliseconds ending_bound{2000};

// Asks the terminal's page to save now and, once it has (or the bound has passed), ends the
// program with the code. Asked again while the program ends, it does nothing more: the first
// request's code stands.
void end_program(shell::App& app, int code);

// SIGTERM, SIGHUP and SIGINT end the program as the signal would have by itself, as far as the
// exit code tells: 128 + the signal's number, after the page has saved.
void on_stop_signal(shell::App& app, int signal);

} // namespace palvex::core
