#pragma once
// A page's command call as it crosses the command channel: the page object sends one JSON
// text, {"cmd": name, "args": value}, and answers come back as JSON text too, so each side
// parses or writes one string instead of converting a value piece by piece.
#include <string_view>

#include "shell/app.hpp"

namespace palvex::shell {

inline constexpr std::string_view malformed_call_text = "The command call is malformed.";

// The call's command and arguments (no window and no responder yet), or the malformed text.
// A string with an unpaired surrogate (which a JavaScript string may hold and Unicode text may
// not) does not refuse the whole call: the argument that holds it is marked, so that the
// readers refuse it by its key, and a key the command does not read is ignored as usual.
Result<CommandCall> read_call_text(std::string_view text);

} // namespace palvex::shell
