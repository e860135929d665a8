#include "base/os_error.hpp"

#include <cstring>

namespace palvex {

std::string os_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r returns the message, which may or may not live in the buffer.
    const char* message = strerror_r(error_number, buffer, sizeof buffer);
    return os_error_text(message, error_number);
}

std::string os_error_text(const std::error_code& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_error_text(error.value());
    return error.message();
}

std::string os_error_text(std::string_view message, int error_number) {
    return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

} // namespace palvex
