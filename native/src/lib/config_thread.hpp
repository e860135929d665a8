#pragma once
// Building the configuration on a thread of its own, with a stack large enough for it.
#include <cstddef>
#include <functional>
#include <optional>

#include "shell/config.hpp"

namespace palvex::core {

inline constexpr std::size_t config_thread_stack_size = 8 * 1024 * 1024;

using ContextBuilder = std::function<shell::AppContext(shell::AssetTable)>;

// Runs `build` with the assets on a new thread with an 8 MiB stack and waits for it. Answers
// the context, or nothing when the build crashed (its crash record is written). A thread that
// cannot be started is a crash.
std::optional<shell::AppContext> build_on_config_thread(const ContextBuilder& build,
                                                        shell::AssetTable assets);

} // namespace palvex::core
