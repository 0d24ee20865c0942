#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/reader.hpp"

namespace karvo {

// The body of PUT /api/device-names and PUT /api/capability-names.
struct NameInput {
    std::string key;
    std::optional<std::string> name;  // null and absent alike: remove the name
};

// The body of PUT /api/device-groups.
struct GroupInput {
    std::string key;
    std::optional<std::string> group;  // null and absent alike: remove the group
};

// Strict reads of a whole body: unknown or repeated keys, other value types and anything but
// white space after the object are refused.
core::json::Result<NameInput> read_name_input(std::string_view body);
core::json::Result<GroupInput> read_group_input(std::string_view body);

}  // namespace karvo
