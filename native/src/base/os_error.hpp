#pragma once
// System errors as the pages see them: the system's message, then its number in parentheses,
// for example "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace palvex {

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

} // namespace palvex
