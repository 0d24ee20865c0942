#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/service_policy_value.hpp"
#include "core/store/sqlite.hpp"

namespace karvo::core {

// A user's policy decision: for the whole type, or for one device when `entity_id` is given
// and not blank.
struct PolicyChange {
    std::string service_type;
    ServicePolicy policy = ServicePolicy::Ask;
    std::optional<std::string> entity_id;
};

// The error text of an entity id that is not a 128-bit decimal number.
inline constexpr std::string_view kInvalidDevice = "设备无效";

// Stores the decision and refreshes the registries. A device decision needs a type the catalog
// holds and "ask" removes the device's override; a type decision may add the type to the
// catalog and marks it decided. The error is the text to answer with: kInvalidDevice,
// kInvalidServiceType or the database error's text; nothing is changed then. The caller holds
// the catalog lock.
std::expected<void, std::string> apply_policy_change(sqlite::Connection& connection,
                                                     const PolicyChange& change);

}  // namespace karvo::core
