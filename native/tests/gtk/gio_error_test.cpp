#include <gtest/gtest.h>

#include <cerrno>

#include <gio/gio.h>

#include "shell/gtk/services/glib_util.hpp"

using palvex::shell::gtk::ErrorPtr;
using palvex::shell::gtk::gio_error_text;

namespace {

// A GLib error as GIO makes one from a failed system call: a lead-in, then the system's words.
std::string quoting(int error_number) {
    return std::string("Error doing it: ") + g_strerror(error_number);
}

struct Case {
    GQuark domain;
    int code;
    std::string message;
    int expected_number; // 0: the message alone
};

TEST(GioErrorText, GivesTheSystemsNumberBehindGiosCode) {
    const Case cases[] = {
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, quoting(ENOENT), ENOENT},
        {G_IO_ERROR, G_IO_ERROR_EXISTS, quoting(EEXIST), EEXIST},
        {G_IO_ERROR, G_IO_ERROR_IS_DIRECTORY, quoting(EISDIR), EISDIR},
        {G_IO_ERROR, G_IO_ERROR_NOT_DIRECTORY, quoting(ENOTDIR), ENOTDIR},
        {G_IO_ERROR, G_IO_ERROR_NOT_EMPTY, quoting(ENOTEMPTY), ENOTEMPTY},
        {G_IO_ERROR, G_IO_ERROR_NO_SPACE, quoting(ENOSPC), ENOSPC},
        {G_IO_ERROR, G_IO_ERROR_READ_ONLY, quoting(EROFS), EROFS},
        {G_IO_ERROR, G_IO_ERROR_FILENAME_TOO_LONG, quoting(ENAMETOOLONG), ENAMETOOLONG},
        {G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, quoting(EINVAL), EINVAL},
        {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, quoting(EOPNOTSUPP), EOPNOTSUPP},
        {G_IO_ERROR, G_IO_ERROR_TOO_MANY_OPEN_FILES, quoting(EMFILE), EMFILE},
        // One GIO code for several system errors: the message tells which it was.
        {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, quoting(EACCES), EACCES},
        {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, quoting(EPERM), EPERM},
        {G_IO_ERROR, G_IO_ERROR_TOO_MANY_LINKS, quoting(ELOOP), ELOOP},
        {G_IO_ERROR, G_IO_ERROR_TOO_MANY_LINKS, quoting(EMLINK), EMLINK},
        {G_IO_ERROR, G_IO_ERROR_BUSY, quoting(EBUSY), EBUSY},
        {G_IO_ERROR, G_IO_ERROR_BUSY, quoting(ETXTBSY), ETXTBSY},
        {G_IO_ERROR, G_IO_ERROR_NO_SPACE, quoting(ENOMEM), ENOMEM},
        // GLib's plain file errors have codes of their own too (ACCES is 2).
        {G_FILE_ERROR, G_FILE_ERROR_ACCES, g_strerror(EACCES), EACCES},
        {G_FILE_ERROR, G_FILE_ERROR_NOENT, g_strerror(ENOENT), ENOENT},
        // Errors GIO makes up itself: no system error behind them.
        {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "No application is registered as handling this file",
         0},
        {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
         "Trashing on system internal mounts is not supported", 0},
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, quoting(EACCES), 0}, // words of another code
        // FAILED and other domains: GLib found no code for it, or it is no system error.
        {G_IO_ERROR, G_IO_ERROR_FAILED, quoting(EIO), 0},
        {G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_NOT_FOUND, "Key file does not have group “x”", 0},
    };
    for (const auto& c : cases) {
        ErrorPtr error(g_error_new_literal(c.domain, c.code, c.message.c_str()));
        std::string expected =
            c.expected_number ? c.message + " (os error " + std::to_string(c.expected_number) + ")"
                              : c.message;
        EXPECT_EQ(gio_error_text(error.get()), expected)
            << g_quark_to_string(c.domain) << " " << c.code;
    }
    EXPECT_EQ(gio_error_text(nullptr), "Unknown error");
}

} // namespace
