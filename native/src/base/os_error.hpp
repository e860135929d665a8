#pragma once
// System errors as the pages see them: the system's message, then its number in parentheses,
// for example "No such file or directory (os error 2)".
#include <string>
#include <string_view>
#include <system_error>

namespace palvex {

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);
// For a message that a library already wrote in the system's words (often with its own lead-in)
// about the system error `error_number`.
std::string os_error_text(std::string_view message, int error_number);

} // namespace palvex
