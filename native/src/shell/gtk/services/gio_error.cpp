// GIO hands system failures over in codes of its own (G_IO_ERROR_NOT_FOUND is 1, where the
// system said ENOENT, 2), and folds several system errors into one code (EPERM and EACCES both
// become PERMISSION_DENIED). Its message, though, quotes the system's own words whenever a
// system call failed. So the number shown is the system error that GLib turns into this code
// and whose words the message quotes. Where none fits, GIO made the error up itself ("No
// application is registered as handling this file"), and no number would be honest.
#include "shell/gtk/services/glib_util.hpp"

#include <optional>
#include <string_view>

#include <gio/gio.h>

#include "base/os_error.hpp"

namespace palvex::shell::gtk {
namespace {

// Linux's error numbers end well below this.
constexpr int last_error_number = 255;

int io_error_from_errno(int error_number) {
    return g_io_error_from_errno(error_number);
}
int file_error_from_errno(int error_number) {
    return g_file_error_from_errno(error_number);
}

std::optional<int> system_error_number(const GError& error) {
    int (*code_of)(int) = nullptr;
    if (error.domain == G_IO_ERROR && error.code != G_IO_ERROR_FAILED)
        code_of = io_error_from_errno;
    else if (error.domain == G_FILE_ERROR && error.code != G_FILE_ERROR_FAILED)
        code_of = file_error_from_errno;
    else
        return std::nullopt; // FAILED is GLib's word for "no code of ours fits"

    const std::string_view message = error.message ? error.message : "";
    std::optional<int> found;
    std::size_t longest = 0; // "No such device" must not win over "No such device or address"
    for (int number = 1; number <= last_error_number; ++number) {
        if (code_of(number) != error.code) continue;
        const std::string_view words = g_strerror(number);
        if (words.size() > longest && message.find(words) != std::string_view::npos) {
            found = number;
            longest = words.size();
        }
    }
    return found;
}

} // namespace

std::string gio_error_text(const GError* error) {
    if (!error) return "Unknown error";
    std::string message = error->message ? error->message : "Unknown error";
    if (auto number = system_error_number(*error)) return os_error_text(message, *number);
    return message;
}

} // namespace palvex::shell::gtk
