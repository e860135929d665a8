#pragma once
// Ownership of GLib reference-counted objects, so no path through the backend forgets an unref.
#include <memory>
#include <utility>

#include <glib-object.h>

namespace palvex::shell::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

// Owns one reference of a GObject. `adopt` takes a reference the caller already owns (what
// *_new functions return); `ref` takes a new one.
template <class T> class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr ref(T* object) {
        if (object) g_object_ref(object);
        return GObjectPtr(object);
    }
    // Floating references (GtkWidget, JSC values) are sunk into an owned one.
    static GObjectPtr sink(T* object) {
        if (object) g_object_ref_sink(object);
        return GObjectPtr(object);
    }

    T* get() const noexcept { return ptr_.get(); }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }
    T* release() noexcept { return ptr_.release(); }
    void reset() noexcept { ptr_.reset(); }

private:
    explicit GObjectPtr(T* object) : ptr_(object) {}
    std::unique_ptr<T, GObjectUnref> ptr_;
};

} // namespace palvex::shell::gtk
