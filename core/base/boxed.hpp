#pragma once

#include <memory>
#include <utility>

namespace karvo::core {

// A value kept on the heap so that a variant holding it stays as small as its other kinds.
// Copies are deep and compare by value; a box is never empty except after being moved from,
// when it may only be assigned to or destroyed.
template <class T>
class Boxed {
  public:
    Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit
    Boxed(const Boxed& other) : value_(std::make_unique<T>(*other.value_)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this == &other) return *this;
        if (value_) {
            *value_ = *other.value_;
        } else {
            value_ = std::make_unique<T>(*other.value_);
        }
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    const T& get() const { return *value_; }
    T& get() { return *value_; }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }

    friend bool operator==(const Boxed& a, const Boxed& b) { return *a.value_ == *b.value_; }

  private:
    std::unique_ptr<T> value_;
};

// The value itself, boxed or not.
template <class T>
const T& unboxed(const T& value) {
    return value;
}
template <class T>
T& unboxed(T& value) {
    return value;
}
template <class T>
const T& unboxed(const Boxed<T>& box) {
    return *box;
}
template <class T>
T& unboxed(Boxed<T>& box) {
    return *box;
}

}  // namespace karvo::core
