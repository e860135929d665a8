#pragma once
// GLib ownership and error texts shared by the services. Internal to this folder.
#include <memory>
#include <string>

#include <glib-object.h>

namespace palvex::shell::gtk {

struct GErrorFree {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(void* p) const noexcept { g_free(p); }
};
using CharsPtr = std::unique_ptr<char, GFree>;

struct GObjectUnref {
    void operator()(void* p) const noexcept { g_object_unref(p); }
};
template <class T> using ObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Collects a GError out-parameter: `call(..., error.out())`.
class ErrorSlot {
public:
    GError** out() noexcept { return &raw_; }
    ~ErrorSlot() { if (raw_) g_error_free(raw_); }
    const GError* get() const noexcept { return raw_; }
    explicit operator bool() const noexcept { return raw_ != nullptr; }

private:
    GError* raw_ = nullptr;
};

// A GLib failure as the program shows system failures: GLib's message, then the system's
// error number in parentheses where a system error lies behind it; else the message alone.
std::string gio_error_text(const GError* error);

} // namespace palvex::shell::gtk
