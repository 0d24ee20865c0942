/*
 * Loads every capability row and its endpoints into a map keyed by capability id. Capability rows
 * are read first because each endpoint row must find its owning capability already in the map;
 * endpoints are appended in row order and sorted by id once all rows are in. Any unreadable
 * column, bad id, unknown kind, presence, scope or locator text, endpoint without capability, or
 * port outside 0 to 65535 stops the load with that error.
 */
#include <fmt/core.h>

#include <array>
#include <limits>

#include "core/store/row_values.hpp"
#include "core/store/world_readers.hpp"
#include "core/world/sort_orders.hpp"

namespace karvo::core {
namespace {

// The identity texts: split at every line feed, empty pieces dropped.
std::vector<std::string> split_identities(std::string_view text) {
    // Example: "a\n\nb\n" yields "a", drops the empty piece between the two line feeds, then "b";
    // the trailing line feed leaves an empty view and the loop ends.
    std::vector<std::string> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto piece = text.substr(0, end);
        if (!piece.empty()) out.emplace_back(piece);
        // A last piece without a line feed is kept above, and npos here ends the loop so
        // remove_prefix is never given npos + 1.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

StoreResult<void> read_capabilities(sqlite::Connection& c,
                                    PersistentMap<CapabilityId, Capability>& capabilities) {
    return for_each_row(
        c, "SELECT id, entity_id, natural_key, kind, name, presence, identities FROM capabilities",
        [&](const sqlite::Statement& row) -> StoreResult<void> {
            std::array<std::string, 7> columns;
            // Every column, ids included, is read as text; the first column that fails aborts the
            // row and so the whole load.
            for (int i = 0; i < 7; ++i) {
                auto text = text_column(row, i);
                if (!text) return error_of(text);
                columns[static_cast<std::size_t>(i)] = std::move(*text);
            }
            // The bindings name elements of `columns`, so the moves below take the strings out of
            // the array without copying.
            auto& [id_column, entity_column, natural_key, kind_text, name, presence_text,
                   identities] = columns;

            auto id = read_id<CapabilityId>(id_column, "capability");
            if (!id) return error_of(id);
            auto identity_list = split_identities(identities);
            auto entity_id = read_id<EntityId>(entity_column, "capability entity");
            if (!entity_id) return error_of(entity_id);
            const auto kind = parse_capability_kind(kind_text);
            // The kind parser yields only present or absent, so the error message is built from
            // the raw text; the presence parser carries its own message.
            if (!kind) return std::unexpected(StoreError::message("capability " + kind_text));
            auto presence = parse_presence(presence_text);
            if (!presence) return std::unexpected(StoreError::message(presence.error()));

            Capability capability;
            capability.id = *id;
            capability.entity_id = *entity_id;
            capability.natural_key = std::move(natural_key);
            capability.kind = *kind;
            capability.name = std::move(name);
            capability.presence = *presence;
            capability.identities = std::move(identity_list);
            // insert_or_assign lets a later row with the same id replace an earlier one instead of
            // failing.
            capabilities.insert_or_assign(*id, std::move(capability));
            return {};
        });
}

StoreResult<void> read_endpoints(sqlite::Connection& c,
                                 PersistentMap<CapabilityId, Capability>& capabilities) {
    return for_each_row(
        c,
        "SELECT id, capability_id, scheme, service_type, host, port, path, scope, locator FROM "
        "endpoints",
        [&](const sqlite::Statement& row) -> StoreResult<void> {
            auto id_column = text_column(row, 0);
            if (!id_column) return error_of(id_column);
            auto capability_column = text_column(row, 1);
            if (!capability_column) return error_of(capability_column);
            auto scheme = text_column(row, 2);
            if (!scheme) return error_of(scheme);
            auto service_type = text_column(row, 3);
            if (!service_type) return error_of(service_type);
            auto host = text_column(row, 4);
            if (!host) return error_of(host);
            // Port is the only integer column and may be NULL, giving an endpoint without port;
            // path may also be NULL.
            auto port_value = lift(row.optional_integer(5));
            if (!port_value) return error_of(port_value);
            auto path = optional_text_column(row, 6);
            if (!path) return error_of(path);
            auto scope_text = text_column(row, 7);
            if (!scope_text) return error_of(scope_text);
            auto locator_text = text_column(row, 8);
            if (!locator_text) return error_of(locator_text);

            auto capability_id = read_id<CapabilityId>(*capability_column, "endpoint capability");
            if (!capability_id) return error_of(capability_id);
            // This lookup depends on read_capabilities having run first; an endpoint naming an
            // unknown capability fails the load rather than being dropped.
            const auto owner = capabilities.find(*capability_id);
            if (owner == capabilities.end()) {
                return std::unexpected(StoreError::message("endpoint for missing capability " +
                                                           id_text(*capability_id)));
            }
            std::optional<std::uint16_t> port;
            if (*port_value) {
                const std::int64_t number = **port_value;
                // Example: a stored 70000 exceeds 65535 and fails with "port 70000"; negative
                // values fail the same way.
                if (number < 0 || number > std::numeric_limits<std::uint16_t>::max()) {
                    return std::unexpected(StoreError::message(fmt::format("port {}", number)));
                }
                port = static_cast<std::uint16_t>(number);
            }
            auto id = read_id<EndpointId>(*id_column, "endpoint");
            if (!id) return error_of(id);
            auto scope = parse_address_scope(*scope_text);
            if (!scope) return std::unexpected(StoreError::message(scope.error()));
            // Only the texts "hostname" and "ip" are accepted; anything else, even a different
            // letter case, is an error.
            EndpointLocator locator = EndpointLocator::Hostname;
            if (*locator_text == "ip") {
                locator = EndpointLocator::Ip;
            } else if (*locator_text != "hostname") {
                return std::unexpected(StoreError::message("locator " + *locator_text));
            }

            owner->second.endpoints.push_back(Endpoint{*id, *capability_id, std::move(*scheme),
                                                       std::move(*service_type), std::move(*host),
                                                       port, std::move(*path), *scope, locator});
            return {};
        });
}

}  // namespace

StoreResult<PersistentMap<CapabilityId, Capability>> load_capabilities(
    sqlite::Connection& connection) {
    PersistentMap<CapabilityId, Capability> capabilities;
    if (auto read = read_capabilities(connection, capabilities); !read) return error_of(read);
    if (auto read = read_endpoints(connection, capabilities); !read) return error_of(read);
    // Endpoints arrive in table order, so each capability's list is sorted by endpoint id before
    // the map is returned.
    for (auto& [id, capability] : capabilities) sort_endpoints_by_id(capability.endpoints);
    return capabilities;
}

}  // namespace karvo::core
