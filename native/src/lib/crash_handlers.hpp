#pragma once
// Every way a C++ process can crash, routed to the crash log.
namespace palvex::core {

inline constexpr int crash_exit_code = 101;

// Installs, process-wide and replacing what was there:
// - `log_panic` as the panic hook, so a panic writes its record where it is raised;
// - a terminate handler: an exception nobody catches (a Panic is not recorded twice) or a
//   call of std::terminate writes a record and ends the process with `crash_exit_code`;
// - handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, on an alternate stack for the
//   calling thread so that a stack overflow there is recorded too: they write a record
//   (async-signal-safe) and end the process with `crash_exit_code`.
// The signal records go to the crash log as it is named at the time of the call.
void install_crash_handlers();

} // namespace palvex::core
