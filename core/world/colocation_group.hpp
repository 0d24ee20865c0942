#pragma once

#include <string>
#include <vector>

#include "core/base/ids.hpp"

namespace karvo::core {

// Two entities shown as one device.
struct ColocationGroup {
    EntityId primary;
    std::vector<EntityId> members;  // exactly two, the smaller id first
    std::string name;
    friend bool operator==(const ColocationGroup&, const ColocationGroup&) = default;
};

}  // namespace karvo::core
