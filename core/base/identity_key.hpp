#pragma once

#include <compare>
#include <string>

#include "core/base/enums.hpp"

namespace karvo::core {

// A (class, value) pair; the value is already normalised by fact derivation.
struct IdentityKey {
    KeyClass key_class = KeyClass::Pin;
    std::string value;

    friend bool operator==(const IdentityKey&, const IdentityKey&) = default;
    // Class code first, then the value byte by byte (a prefix first).
    friend std::strong_ordering operator<=>(const IdentityKey& a, const IdentityKey& b) {
        if (auto c = a.key_class <=> b.key_class; c != 0) return c;
        const int r = a.value.compare(b.value);
        return r < 0   ? std::strong_ordering::less
               : r > 0 ? std::strong_ordering::greater
                       : std::strong_ordering::equal;
    }
};

// "Hostname:nas.lan": the one-text form the world API writes.
std::string key_text(const IdentityKey& key);

}  // namespace karvo::core
