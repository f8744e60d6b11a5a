#pragma once
// One reference to a GObject, given up when the holder goes: no GObject of the
// window is released by hand.
#include <glib-object.h>

#include <utility>

namespace halvorn::platform::gtk {

template <class T>
class ObjectRef {
public:
    ObjectRef() = default;
    // Takes over a reference the caller owns (what a `_new` function returns).
    static ObjectRef adopt(T* object) { return ObjectRef(object); }
    // Adds a reference of its own to an object owned elsewhere; a floating
    // reference (a widget not yet in a container) becomes this one.
    static ObjectRef share(T* object) {
        return ObjectRef(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
    }

    ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ObjectRef& operator=(ObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ~ObjectRef() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() {
        if (object_) g_object_unref(std::exchange(object_, nullptr));
    }

private:
    explicit ObjectRef(T* object) : object_(object) {}
    T* object_ = nullptr;
};

}  // namespace halvorn::platform::gtk
