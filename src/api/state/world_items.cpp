/*
 * Builds the JSON objects for ambiguity records and colocation groups. Each one copies its id list
 * in its stored order, and the ambiguity reason is written by its enumerator name rather than by
 * any stored text.
 */
#include "src/api/state/world_items.hpp"

#include <string_view>

namespace karvo {

namespace {

// The reason by its type name, which the browser reads (not the stored text).
std::string_view reason_name(core::AmbiguityReason reason) {
    switch (reason) {
        case core::AmbiguityReason::HostnameCollision:
            return "HostnameCollision";
        case core::AmbiguityReason::ConflictingStrongKeys:
            return "ConflictingStrongKeys";
    }
    // Reached only for a value outside the two listed enumerators, which is then reported as a
    // hostname collision.
    return "HostnameCollision";
}

}  // namespace

JsonValue ambiguity_json(const core::AmbiguityRecord& record) {
    JsonValue entities = JsonValue::array();
    for (const core::EntityId id : record.entities) entities.push_back(json_id(id));
    JsonValue item = JsonValue::object();
    item["entities"] = std::move(entities);
    item["key"] = core::key_text(record.key());
    item["reason"] = reason_name(record.reason);
    return item;
}

JsonValue colocation_json(const core::ColocationGroup& group) {
    JsonValue members = JsonValue::array();
    for (const core::EntityId id : group.members) members.push_back(json_id(id));
    JsonValue item = JsonValue::object();
    item["members"] = std::move(members);
    item["name"] = group.name;
    item["primary"] = json_id(group.primary);
    return item;
}

}  // namespace karvo
