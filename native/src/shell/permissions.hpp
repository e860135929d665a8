#pragma once
// Which of the shell's built-in and service commands a page may call. The records are filled by
// the program's configuration and enforced by the backend on every page call.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace palvex::shell {

// A window or web-view label pattern. "*" stands for any run of label characters; every other
// character stands for itself, so a pattern without "*" matches exactly one label. Patterns
// are compiled once, when the configuration is built, never per call.
class LabelPattern {
  public:
    // Fails on an empty pattern and on a character that no label can hold (labels are made of
    // ASCII letters, digits, "-", "/", ":" and "_").
    static Result<LabelPattern> compile(std::string_view text);

    bool matches(std::string_view label) const;
    const std::string& text() const noexcept { return text_; }

    friend bool operator==(const LabelPattern& a, const LabelPattern& b) {
        return a.text_ == b.text_;
    }

  private:
    explicit LabelPattern(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// Values a command may or may not be given (paths, web addresses), as the command reads them.
struct Scope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    friend bool operator==(const Scope&, const Scope&) = default;
};

using ScopeId = std::uint64_t;

struct CommandGrant {
    enum class Origin {
        local, // the program's own embedded pages
        remote // a page from an outside address
    };
    Origin origin = Origin::local;
    std::vector<LabelPattern> window_labels;
    std::vector<LabelPattern> webview_labels;
    std::optional<ScopeId> scope; // into PagePermissions::command_scopes
};

// "family:name", e.g. "window:is_visible". A command name without a family (no ":") is one of
// the program's own commands.
using CommandId = std::string;

struct PagePermissions {
    std::map<CommandId, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<CommandId, std::vector<CommandGrant>, std::less<>> denied;
    std::map<ScopeId, Scope> command_scopes;
    std::map<std::string, Scope, std::less<>> global_scopes; // by family, for all its commands
    bool own_commands_listed = false; // false: the program's own commands are held against no list
};

// Whether a page in the window `window_label` may call the command. Own commands pass unless
// the program lists them; a built-in or service command needs a grant that matches the page's
// origin and label, and no matching denial. Each window here carries one web view under the
// window's own label, so web-view label patterns are matched against the same label.
bool command_allowed(const PagePermissions& permissions, std::string_view command_id,
                     std::string_view window_label, bool local_origin);

} // namespace palvex::shell
