#pragma once
// The application identifier, which names the program's folders in the user's data.
#include <string_view>

namespace palvex::core {

inline constexpr std::string_view app_identifier = "com.kelvane.palvex";

} // namespace palvex::core
