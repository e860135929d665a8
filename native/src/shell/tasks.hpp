#pragma once
// Worker tasks and crashes. A task that fails on a worker thread must not take the program
// down: its crash record is written and only that task ends. Every backend's App::spawn runs
// its tasks through `run_task_guarded`, on the worker thread, so the rule holds in one place.
#include <functional>

namespace palvex::shell {

// Runs the task. A Panic escaping it already has its record (the panic hook ran when it was
// raised); any other exception gets one here through the process-wide panic hook. Nothing
// escapes.
void run_task_guarded(const std::function<void()>& task) noexcept;

} // namespace palvex::shell
