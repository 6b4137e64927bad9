// An owning handle over the server allocator: the block is given back with
// Xfree when the handle goes, unless release() handed it on first.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "base/xalloc.h"

template <typename T> class XPtr {
  public:
    XPtr() = default;
    XPtr(std::nullptr_t) {}
    explicit XPtr(T* p) : p_(p) {}
    XPtr(const XPtr&) = delete;
    XPtr& operator=(const XPtr&) = delete;
    XPtr(XPtr&& other) noexcept : p_(other.release()) {}
    XPtr& operator=(XPtr&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~XPtr() { Free(p_); }

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // The block is the caller's (or a record's) from here on.
    [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }

    // Takes p and frees what was held before.
    void reset(T* p = nullptr) {
        T* old = std::exchange(p_, p);
        if (old != p) Free(old);
    }

    std::add_lvalue_reference_t<T> operator*() const { return *p_; }
    T* operator->() const { return p_; }
    std::add_lvalue_reference_t<T> operator[](std::size_t i) const { return p_[i]; }

  private:
    static void Free(T* p) { Xfree(const_cast<std::remove_cv_t<T>*>(p)); }

    T* p_ = nullptr;
};

// n elements of T, the size checked as XallocArray does (null on overflow).
template <typename T> inline XPtr<T> XPtrArray(unsigned long n) {
    return XPtr<T>(XallocArray<T>(n));
}
template <typename T> inline XPtr<T> XPtrCallocArray(unsigned long n) {
    return XPtr<T>(XcallocArray<T>(n));
}
