/*
 * Checks page calls against the grant maps: command_allowed finds the command's denial and grant
 * lists by id, and a grant counts when its origin kind agrees with the page's and one of its
 * window or web-view patterns, compiled once after a character check, glob-matches the window
 * label.
 */
#include "shell/permissions.hpp"

#include <algorithm>

namespace palvex::shell {

namespace {

bool label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
}

// Glob match with "*" only; the last star absorbs the backtracking, so it runs in
// O(pattern × label) at worst.
bool glob(std::string_view pattern, std::string_view text) {
    // p and t walk the pattern and the text; star is the last "*" seen, and resume is how far into
    // the text that star currently reaches.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch after a star, the star takes one more text character and matching
            // starts again just after it: for "a*c" on "abc", "c" fails against "b", resume moves
            // to 2, and "c" then matches the last character.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match nothing, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool grant_matches(const CommandGrant& grant, std::string_view label, bool local_origin) {
    if ((grant.origin == CommandGrant::Origin::local) != local_origin) return false;
    auto matches = [&](const LabelPattern& pattern) { return pattern.matches(label); };
    return std::ranges::any_of(grant.window_labels, matches) ||
           std::ranges::any_of(grant.webview_labels, matches);
}

bool any_grant_matches(const std::map<CommandId, std::vector<CommandGrant>, std::less<>>& grants,
                       std::string_view command, std::string_view label, bool local_origin) {
    auto it = grants.find(command);
    return it != grants.end() && std::ranges::any_of(it->second, [&](const CommandGrant& grant) {
               return grant_matches(grant, label, local_origin);
           });
}

} // namespace

Result<LabelPattern> LabelPattern::compile(std::string_view text) {
    if (text.empty()) return fail("A label pattern cannot be empty.");
    for (char c : text) {
        if (c != '*' && !label_char(c))
            return fail("The label pattern \"" + std::string(text) +
                        "\" holds a character that no label can hold.");
    }
    return LabelPattern(std::string(text));
}

bool LabelPattern::matches(std::string_view label) const {
    return glob(text_, label);
}

bool command_allowed(const PagePermissions& permissions, std::string_view command_id,
                     std::string_view window_label, bool local_origin) {
    bool own = command_id.find(':') == std::string_view::npos;
    // Own commands, those with no ':', skip both lists unless own_commands_listed is set.
    if (own && !permissions.own_commands_listed) return true;
    // A denial outweighs every grant.
    if (any_grant_matches(permissions.denied, command_id, window_label, local_origin)) return false;
    return any_grant_matches(permissions.allowed, command_id, window_label, local_origin);
}

} // namespace palvex::shell
