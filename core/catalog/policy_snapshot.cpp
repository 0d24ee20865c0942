/*
 * Reads the catalog and override tables once into a PolicySnapshot and answers type and policy
 * questions from it without further queries, in the same way as catalog_service_type and
 * resolve_catalog_type. effective_policy answers the policy question directly against the database
 * instead. The snapshot readers skip unreadable rows rather than failing, so a snapshot can be
 * partial.
 */
#include "core/catalog/policy_snapshot.hpp"

#include "core/catalog/catalog_lookup.hpp"
#include "core/catalog/catalog_text.hpp"
#include "core/catalog/catalog_type.hpp"

namespace karvo::core {
namespace {

// Calls `read_row` for every row; a row it cannot read is skipped.
template <class ReadRow>
void for_each_text_row(sqlite::Connection& connection, std::string_view sql, ReadRow read_row) {
    auto stmt = connection.prepare(sql);
    if (!stmt) return;
    for (;;) {
        auto more = stmt->step();
        // A step error ends the read silently, keeping the rows gathered so far.
        if (!more || !*more) return;
        auto type = catalog_text(*stmt, 0);
        auto second = catalog_text(*stmt, 1);
        auto third = catalog_text(*stmt, 2);
        if (type && second && third) read_row(std::move(*type), std::move(*second), *third);
    }
}

}  // namespace

PolicySnapshot policy_snapshot(sqlite::Connection& connection) {
    PolicySnapshot snapshot;
    for_each_text_row(connection, "SELECT service_type, launch_scheme, policy FROM service_catalog",
                 [&](std::string type, std::string scheme, const std::string& policy) {
                     // A type present under two provider families is stored once in type_policies,
                     // with the later row winning, but is listed twice under its scheme.
                     snapshot.type_policies[type] = policy_from_stored(policy);
                     // UPnP rows, whose scheme reads as "", all collect under the empty scheme.
                     snapshot.scheme_types[std::move(scheme)].push_back(std::move(type));
                 });
    for_each_text_row(connection, "SELECT entity_id, service_type, policy FROM service_override",
                 [&](std::string entity, std::string type, const std::string& policy) {
                     // Keys use the entity id text as stored, so a lookup must build the same
                     // text; snapshot_policy builds it with id_text.
                     snapshot.override_policies[{std::move(entity), std::move(type)}] =
                         policy_from_stored(policy);
                 });
    return snapshot;
}

std::string snapshot_service_type(const PolicySnapshot& snapshot, std::string_view service_type,
                                  std::string_view scheme) {
    if (auto normal = normalize_catalog_type(service_type)) return std::move(*normal);
    // As in catalog_service_type, a scheme picks a type only when it names exactly one.
    if (auto it = snapshot.scheme_types.find(std::string(scheme));
        it != snapshot.scheme_types.end() && it->second.size() == 1) {
        return it->second.front();
    }
    return scheme_service_type(scheme);
}

ServicePolicy snapshot_policy(const PolicySnapshot& snapshot, EntityId entity,
                              std::string_view service_type) {
    // Unknown types give Ask. An override is looked up only for a type in the catalog, keyed by
    // the matched catalog type rather than the caller's text.
    std::string chosen = lookup_form(service_type);
    auto type = snapshot.type_policies.find(chosen);
    if (type == snapshot.type_policies.end()) {
        auto normal = normalize_catalog_type(service_type);
        if (!normal) return ServicePolicy::Ask;
        type = snapshot.type_policies.find(*normal);
        if (type == snapshot.type_policies.end()) return ServicePolicy::Ask;
    }
    const auto own = snapshot.override_policies.find({id_text(entity), type->first});
    // The device's override wins over the type's policy, whichever value it holds.
    return own != snapshot.override_policies.end() ? own->second : type->second;
}

ServicePolicy effective_policy(sqlite::Connection& connection, EntityId entity,
                               std::string_view service_type) {
    // A failed override prepare, bind or read falls through to the type's catalog policy.
    const auto resolved = resolve_catalog_type(connection, service_type);
    if (resolved) {
        auto stmt = connection.prepare(
            "SELECT policy FROM service_override WHERE entity_id = ?1 AND service_type = ?2");
        if (stmt && stmt->bind_all(id_text(entity), *resolved)) {
            auto row = stmt->step();
            if (row && *row) {
                if (auto policy = catalog_text(*stmt, 0)) return policy_from_stored(*policy);
            }
        }
    }
    // When the text does not resolve, the raw text is still looked up exactly, and a type found
    // nowhere gives Ask.
    const auto entry = catalog_entry(connection, resolved ? *resolved : std::string(service_type));
    return entry ? entry->policy : ServicePolicy::Ask;
}

}  // namespace karvo::core
