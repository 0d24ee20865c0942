/*
 * Applies a user's policy decision either to one device's override or to a whole catalog type.
 * apply_policy_change routes by the trimmed entity id. A device change needs the type to resolve
 * in the catalog and refreshes only the policy registry. A type change may insert a new catalog
 * row and refreshes both registries.
 */
#include "core/catalog/policy_change.hpp"

#include "core/base/ids.hpp"
#include "core/base/unicode.hpp"
#include "core/catalog/catalog_lookup.hpp"
#include "core/catalog/catalog_refresh.hpp"
#include "core/catalog/catalog_type.hpp"

namespace karvo::core {
namespace {

std::expected<void, std::string> change_device(sqlite::Connection& connection, u128 entity,
                                               const PolicyChange& change) {
    auto type = resolve_catalog_type(connection, change.service_type);
    if (!type) return std::unexpected(std::move(type.error()));
    const std::string id = u128_text(entity);  // "+042" is stored as "42"
    // Ask is the default, so it is stored as the absence of an override row; deleting a row that
    // does not exist still succeeds.
    auto done =
        change.policy == ServicePolicy::Ask
            ? connection.execute(
                  "DELETE FROM service_override WHERE entity_id = ?1 AND service_type = ?2", id,
                  *type)
            : connection.execute(
                  "INSERT INTO service_override (entity_id, service_type, policy) VALUES (?1, "
                  "?2, ?3) ON CONFLICT(entity_id, service_type) DO UPDATE SET policy = "
                  "excluded.policy",
                  id, *type, policy_text(change.policy));
    if (!done) return std::unexpected(std::move(done.error().message));
    refresh_service_policy(connection);
    return {};
}

std::expected<void, std::string> change_type(sqlite::Connection& connection,
                                             const PolicyChange& change) {
    // Unlike resolve_catalog_type, an unknown type is not an error here. When neither the lookup
    // form nor the normal form is in the catalog, the normal form becomes the new row's type. Only
    // text with no normal form, such as an unknown UPnP type, fails.
    std::string target = lookup_form(change.service_type);
    auto entry = catalog_entry(connection, target);
    if (!entry) {
        auto normal = normalize_catalog_type(change.service_type);
        if (!normal) return std::unexpected(std::string(kInvalidServiceType));
        target = std::move(*normal);
        entry = catalog_entry(connection, target);
    }
    // A new row gets the bare name as its scheme and "tcp" as its probe: "Foo" becomes "_foo._tcp"
    // with scheme "foo". An existing row keeps its own values.
    const std::string scheme = entry ? entry->launch_scheme : bare_service_name(target);
    const std::string probe = entry ? entry->probe_kind : std::string("tcp");
    // On a conflict only policy and decided change, and decided = 1 then keeps later seed merges
    // from overwriting this policy. The family comes from provider_family_of, so the conflict only
    // hits when that family matches the stored row's.
    auto done = connection.execute(
        "INSERT INTO service_catalog (provider_family, service_type, policy, classifier, "
        "launch_scheme, probe_kind, seed, decided) VALUES (?1, ?2, ?3, 'unknown', ?4, ?5, 0, 1) "
        "ON CONFLICT(provider_family, service_type) DO UPDATE SET policy = excluded.policy, "
        "decided = 1",
        provider_family_of(target), target, policy_text(change.policy), scheme, probe);
    if (!done) return std::unexpected(std::move(done.error().message));
    refresh_service_catalog(connection);
    return {};
}

}  // namespace

std::expected<void, std::string> apply_policy_change(sqlite::Connection& connection,
                                                     const PolicyChange& change) {
    const std::string_view entity =
        change.entity_id ? trim_white_space(*change.entity_id) : std::string_view();
    // A missing, empty or all-white-space id means a type decision.
    if (entity.empty()) return change_type(connection, change);
    const auto id = parse_u128(entity);
    if (!id) return std::unexpected(std::string(kInvalidDevice));
    return change_device(connection, *id, change);
}

}  // namespace karvo::core
