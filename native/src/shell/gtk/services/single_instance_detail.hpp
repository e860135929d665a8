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

// "<identifier>-<uid>.lock" and ".sock" in $XDG_RUNTIME_DIR, else in a folder of this user's
// own, mode 0700, in the temporary folder.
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
