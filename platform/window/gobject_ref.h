// An owning reference to a GObject: copying takes another reference, destruction
// drops one.
#pragma once

#include <glib-object.h>

#include <utility>

namespace platform {

template <class T> class GRef {
public:
    GRef() = default;
    GRef(const GRef& other) : m_p(other.m_p) {
        if (m_p)
            g_object_ref(m_p);
    }
    GRef(GRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    GRef& operator=(GRef other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~GRef() {
        if (m_p)
            g_object_unref(m_p);
    }

    // Takes over a reference that the caller owns (a "transfer full" result).
    static GRef Adopt(T* p) {
        GRef ref;
        ref.m_p = p;
        return ref;
    }
    // Takes a new reference on an object that the caller does not own.
    static GRef Share(T* p) {
        if (p)
            g_object_ref(p);
        return Adopt(p);
    }

    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

} // namespace platform
