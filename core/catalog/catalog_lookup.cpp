/*
 * Reads catalog rows and maps a client's or an endpoint's text to a catalog type.
 * catalog_entry_from_row turns the current statement row into a ServiceCatalogEntry. catalog_entry
 * uses it for an exact-type lookup, and resolve_catalog_type tries the lower-cased text and then
 * the normal form against catalog_entry. catalog_service_type picks an endpoint's type without
 * checking that the catalog holds its normal form, and uses the launch schemes only when the
 * endpoint's own type has no normal form.
 */
#include "core/catalog/catalog_lookup.hpp"

#include <vector>

#include "core/catalog/catalog_text.hpp"
#include "core/catalog/catalog_type.hpp"

namespace karvo::core {
namespace {

// The types whose launch scheme is `scheme`; nothing when the query fails.
std::optional<std::vector<std::string>> types_of_scheme(sqlite::Connection& connection,
                                                        std::string_view scheme) {
    // Collects every row with this launch scheme; the caller uses the list only when it holds
    // exactly one type.
    auto stmt =
        connection.prepare("SELECT service_type FROM service_catalog WHERE launch_scheme = ?1");
    if (!stmt || !stmt->bind(1, scheme)) return std::nullopt;
    std::vector<std::string> types;
    for (;;) {
        auto more = stmt->step();
        // A failed step throws away the types read so far instead of returning a partial list, so
        // a partial read can never pass for a single match.
        if (!more) return std::nullopt;
        if (!*more) return types;
        auto type = stmt->text(0);
        if (!type) return std::nullopt;
        types.push_back(std::move(*type));
    }
}

}  // namespace

// The columns are read in select order but placed in the struct's field order, where probe_kind
// comes before policy. Any nonzero seed or decided reads as true, and seen always starts false for
// the listing to set.
sqlite::Result<ServiceCatalogEntry> catalog_entry_from_row(const sqlite::Statement& stmt) {
    auto type = catalog_text(stmt, 0);
    if (!type) return std::unexpected(std::move(type.error()));
    auto scheme = catalog_text(stmt, 1);
    if (!scheme) return std::unexpected(std::move(scheme.error()));
    auto policy = catalog_text(stmt, 2);
    if (!policy) return std::unexpected(std::move(policy.error()));
    auto probe = catalog_text(stmt, 3);
    if (!probe) return std::unexpected(std::move(probe.error()));
    auto seed = stmt.integer(4);
    if (!seed) return std::unexpected(std::move(seed.error()));
    auto decided = stmt.integer(5);
    if (!decided) return std::unexpected(std::move(decided.error()));
    return ServiceCatalogEntry{std::move(*type),
                               std::move(*scheme),
                               std::move(*probe),
                               policy_from_stored(*policy),
                               *seed != 0,
                               *decided != 0,
                               false};
}

std::optional<ServiceCatalogEntry> catalog_entry(sqlite::Connection& connection,
                                                 std::string_view service_type) {
    auto stmt = connection.prepare(
        "SELECT service_type, launch_scheme, policy, probe_kind, seed, decided FROM "
        "service_catalog WHERE service_type = ?1");
    if (!stmt || !stmt->bind(1, service_type)) return std::nullopt;
    auto row = stmt->step();
    // A step error and an absent row both give nothing, so a caller cannot tell a missing type
    // from a failed query.
    if (!row || !*row) return std::nullopt;
    auto entry = catalog_entry_from_row(*stmt);
    if (!entry) return std::nullopt;
    return std::move(*entry);
}

std::expected<std::string, std::string> resolve_catalog_type(sqlite::Connection& connection,
                                                             std::string_view text) {
    // The exact form is tried first: for " HTTP._tcp " the lookup form "http._tcp" is tried, then
    // the normal form "_http._tcp". The exact try also lets a UPnP type, which has no normal form,
    // resolve when written in any case.
    std::string lowered = lookup_form(text);
    if (catalog_entry(connection, lowered)) return lowered;
    auto normal = normalize_catalog_type(text);
    if (normal && catalog_entry(connection, *normal)) return std::move(*normal);
    return std::unexpected(std::string(kInvalidServiceType));
}

std::string catalog_service_type(sqlite::Connection& connection, std::string_view service_type,
                                 std::string_view scheme) {
    // The endpoint's own type wins whenever it normalizes, even if the catalog lacks it. An empty
    // type, or a UPnP type whose ':' fails the character check, falls through to the scheme.
    if (auto normal = normalize_catalog_type(service_type)) return std::move(*normal);
    // A scheme shared by several types is ambiguous: "vnc" names both _rfb._tcp and _vnc._tcp in
    // the built-in rows, so it falls back to "_vnc._tcp". A failed query falls back the same way.
    if (auto types = types_of_scheme(connection, scheme); types && types->size() == 1) {
        return std::move(types->front());
    }
    return scheme_service_type(scheme);
}

}  // namespace karvo::core
