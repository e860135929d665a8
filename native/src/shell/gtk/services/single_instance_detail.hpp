#pragma once
// The single-instance hand-over with its paths and limits open, for the tests. Internal.
#include <chrono>
#include <filesystem>

#include "shell/gtk/services/services.hpp"

namespace palvex::shell::gtk {

struct InstancePaths {
    std::filesystem::path lock;
    std::filesystem::path socket;
};

// "<identifier>-<uid>-<display>.lock" and ".sock" (no display part without $DISPLAY) in
// $XDG_RUNTIME_DIR when it is this user's alone and short enough for a socket path, else
// "instance-<display>.lock" and ".sock" in "<identifier>", mode 0700, in the user's cache folder.
Result<InstancePaths> instance_paths(const std::string& identifier);

struct HandOverLimits {
    int looks = 40;                        // tries to reach the running instance...
    std::chrono::milliseconds gap{25};     // ...this far apart
    std::chrono::milliseconds wait{10000}; // for its acknowledgement, once reached
};

Result<std::unique_ptr<SingleInstance>> claim_single_instance_at(const InstancePaths& paths,
                                                                 const std::vector<std::string>& args,
                                                                 const std::string& cwd,
                                                                 const HandOverLimits& limits);

} // namespace palvex::shell::gtk
