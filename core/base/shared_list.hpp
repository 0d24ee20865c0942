#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/persistent_map.hpp"

namespace karvo::core {

// A short list in insertion order that copies share: a copy costs one pointer, and the first
// write after it clones the list. For lists that readers' copies hold and that change rarely.
// Reading gives the plain vector; writing goes through `edit()` (or the helpers below), so that
// a read never clones.
template <class T>
class SharedList {
  public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using size_type = std::size_t;

    SharedList() = default;
    SharedList(std::vector<T> items) : items_(std::make_shared<std::vector<T>>(std::move(items))) {}
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

    const std::vector<T>& items() const { return items_ ? *items_ : none(); }
    operator const std::vector<T>&() const { return items(); }

    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    size_type size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    const T& operator[](size_type i) const { return items()[i]; }
    const T& front() const { return items().front(); }
    const T& back() const { return items().back(); }

    // The list to write, cloned first when another copy still holds it.
    std::vector<T>& edit() {
        if (!items_) {
            items_ = std::make_shared<std::vector<T>>();
        } else if (!persistent_detail::sole_owner(items_)) {
            items_ = std::make_shared<std::vector<T>>(*items_);
        }
        return *items_;
    }
    void push_back(T value) { edit().push_back(std::move(value)); }
    void clear() { items_.reset(); }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.items_ == b.items_ || a.items() == b.items();
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.items() == b; }

  private:
    static const std::vector<T>& none() {
        static const std::vector<T> nothing;
        return nothing;
    }

    std::shared_ptr<std::vector<T>> items_;
};

// Erases the items that match; clones the list only when one does.
template <class T, class Pred>
std::size_t erase_if(SharedList<T>& list, Pred pred) {
    if (std::none_of(list.begin(), list.end(), pred)) return 0;
    return std::erase_if(list.edit(), pred);
}

}  // namespace karvo::core
