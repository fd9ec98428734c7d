#pragma once

// Reference counting shared by every toolkit object. An object starts with one reference held by
// whoever created it; remember() adds one, forget() drops one and deletes the object at zero.
// Main (GUI) thread only: the counts are plain integers.

#include <cstdint>
#include <utility>

namespace VSTGUI {

using CCoord = double;
using int32_t = std::int32_t;
using uint32_t = std::uint32_t;

class CBaseObject {
public:
    CBaseObject() = default;
    virtual ~CBaseObject() = default;
    CBaseObject(const CBaseObject&) : refCount(1) {}
    CBaseObject& operator=(const CBaseObject&) { return *this; }

    void remember() { ++refCount; }
    void forget() {
        if (--refCount == 0) delete this;
    }
    int32_t getNbReference() const { return refCount; }

private:
    int32_t refCount = 1;
};

// Holds one reference on a CBaseObject (or anything with remember/forget).
template <class T>
class SharedPointer {
public:
    SharedPointer() = default;
    SharedPointer(std::nullptr_t) {}
    // Takes a reference of its own unless `remember` is false (adopts the caller's).
    SharedPointer(T* p, bool remember = true) : ptr(p) {
        if (ptr && remember) ptr->remember();
    }
    SharedPointer(const SharedPointer& o) : ptr(o.ptr) {
        if (ptr) ptr->remember();
    }
    SharedPointer(SharedPointer&& o) noexcept : ptr(std::exchange(o.ptr, nullptr)) {}
    template <class U>
    SharedPointer(const SharedPointer<U>& o) : ptr(o.get()) {
        if (ptr) ptr->remember();
    }
    ~SharedPointer() {
        if (ptr) ptr->forget();
    }
    SharedPointer& operator=(const SharedPointer& o) {
        if (o.ptr) o.ptr->remember();
        if (ptr) ptr->forget();
        ptr = o.ptr;
        return *this;
    }
    SharedPointer& operator=(SharedPointer&& o) noexcept {
        if (this != &o) {
            if (ptr) ptr->forget();
            ptr = std::exchange(o.ptr, nullptr);
        }
        return *this;
    }
    SharedPointer& operator=(T* p) {
        if (p) p->remember();
        if (ptr) ptr->forget();
        ptr = p;
        return *this;
    }
    SharedPointer& operator=(std::nullptr_t) {
        if (ptr) ptr->forget();
        ptr = nullptr;
        return *this;
    }

    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    operator T*() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }

    template <class U>
    SharedPointer<U> cast() const {
        return SharedPointer<U>(dynamic_cast<U*>(ptr));
    }

private:
    T* ptr = nullptr;
};

// Wraps a freshly created object without adding a reference: the pointer takes over the
// creator's reference.
template <class T>
SharedPointer<T> owned(T* p) {
    return SharedPointer<T>(p, false);
}

template <class T, class... Args>
SharedPointer<T> makeOwned(Args&&... args) {
    return SharedPointer<T>(new T(std::forward<Args>(args)...), false);
}

} // namespace VSTGUI
