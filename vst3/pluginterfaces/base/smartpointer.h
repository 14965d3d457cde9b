/*
 * Ties an object's reference count to C++ scope: copying adds a reference, moving hands it over
 * and destruction releases it.
 */
#pragma once

#include <utility>

namespace Steinberg {

// Holds one reference to a reference-counted object.
template <class I>
class IPtr {
public:
    IPtr() = default;
    IPtr(I* p, bool addRef = true) : ptr(p) {
        if (ptr && addRef) ptr->addRef();
    }
    IPtr(const IPtr& other) : ptr(other.ptr) {
        if (ptr) ptr->addRef();
    }
    template <class T>
    IPtr(const IPtr<T>& other) : ptr(other.get()) {
        if (ptr) ptr->addRef();
    }
    IPtr(IPtr&& other) noexcept : ptr(other.take()) {}
    ~IPtr() {
        if (ptr) ptr->release();
    }

    IPtr& operator=(I* p) {
        // The new reference is taken before the old one is dropped, so reassigning the held
        // pointer moves a count of 1 to 2 and back, never to 0.
        if (p) p->addRef();
        if (ptr) ptr->release();
        ptr = p;
        return *this;
    }
    IPtr& operator=(const IPtr& other) { return operator=(other.ptr); }
    IPtr& operator=(IPtr&& other) noexcept {
        // A self-move without this test would release the reference and then keep the pointer.
        if (this != &other) {
            if (ptr) ptr->release();
            ptr = other.take();
        }
        return *this;
    }

    I* operator->() const { return ptr; }
    operator I*() const { return ptr; }
    I* get() const { return ptr; }
    // Empties the pointer without releasing, so the caller now owes that release.
    I* take() {
        I* p = ptr;
        ptr = nullptr;
        return p;
    }
    void reset(I* p = nullptr) { operator=(p); }

protected:
    I* ptr = nullptr;
};

// Adopts the reference the caller already holds.
template <class I>
IPtr<I> owned(I* p) {
    return IPtr<I>(p, false);
}

// Adds a reference of its own.
template <class I>
IPtr<I> shared(I* p) {
    return IPtr<I>(p, true);
}

}  // namespace Steinberg
