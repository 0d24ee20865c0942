/*
 * Loads a stored world's entities from three SQLite tables into one map keyed by entity id. The
 * entities table is read first and creates each Entity. Identity keys and locators are then
 * attached to entities already in the map, so that read order is required, and a key or locator
 * row naming an absent entity fails the load. In every row, each column is read as text before any
 * value is parsed. The first column or value that does not read back ends the load with its error.
 */
#include <fmt/core.h>

#include "core/store/row_values.hpp"
#include "core/store/world_readers.hpp"
#include "core/world/sort_orders.hpp"

namespace karvo::core {
namespace {

// If a second row has an id already in the map, insert_or_assign makes it replace the first.
StoreResult<void> read_entities(sqlite::Connection& c, PersistentMap<EntityId, Entity>& entities) {
    return for_each_row(
        c,
        "SELECT id, display_name, presence, created_at, forgotten_at, absorbed_by, kind FROM "
        "entities",
        [&](const sqlite::Statement& row) -> StoreResult<void> {
            // Columns 0 to 6 follow the SELECT list. forgotten_at and absorbed_by are the nullable
            // ones, read as optionals.
            auto id_column = text_column(row, 0);
            if (!id_column) return error_of(id_column);
            auto display_name = text_column(row, 1);
            if (!display_name) return error_of(display_name);
            auto presence_text = text_column(row, 2);
            if (!presence_text) return error_of(presence_text);
            auto created_text = text_column(row, 3);
            if (!created_text) return error_of(created_text);
            auto forgotten_text = optional_text_column(row, 4);
            if (!forgotten_text) return error_of(forgotten_text);
            auto absorbed_text = optional_text_column(row, 5);
            if (!absorbed_text) return error_of(absorbed_text);
            auto kind_text = text_column(row, 6);
            if (!kind_text) return error_of(kind_text);

            // The id is parsed before the kind so that a bad kind's message can name the entity it
            // belongs to.
            auto id = read_id<EntityId>(*id_column, "entity");
            if (!id) return error_of(id);
            const auto kind = parse_entity_kind(*kind_text);
            if (!kind) {
                return std::unexpected(StoreError::message(
                    fmt::format("entity {} kind {}", id_text(*id), *kind_text)));
            }
            auto presence = parse_presence(*presence_text);
            if (!presence) return std::unexpected(StoreError::message(presence.error()));
            auto created_at = read_time(*created_text);
            if (!created_at) return error_of(created_at);
            // A NULL absorbed_by leaves the field empty. A non-NULL one must parse as an entity
            // id, but nothing here checks that the absorber is in the map.
            std::optional<EntityId> absorbed_by;
            if (*absorbed_text) {
                auto absorber = read_id<EntityId>(**absorbed_text, "absorbed_by");
                if (!absorber) return error_of(absorber);
                absorbed_by = *absorber;
            }

            Entity entity;
            entity.id = *id;
            entity.kind = *kind;
            entity.display_name = std::move(*display_name);
            entity.presence = *presence;
            entity.created_at = *created_at;
            // Only whether forgotten_at is NULL matters here: its time text is neither parsed nor
            // kept.
            entity.forgotten = forgotten_text->has_value();
            entity.absorbed_by = absorbed_by;
            entities.insert_or_assign(*id, std::move(entity));
            return {};
        });
}

// Appends each key to its entity's list, so read_entities must already have filled the same map.
StoreResult<void> read_identity_keys(sqlite::Connection& c,
                                     PersistentMap<EntityId, Entity>& entities) {
    auto read = for_each_row(
        c, "SELECT class, value, entity_id FROM identity_keys",
        [&](const sqlite::Statement& row) -> StoreResult<void> {
            auto class_text = text_column(row, 0);
            if (!class_text) return error_of(class_text);
            auto value = text_column(row, 1);
            if (!value) return error_of(value);
            auto entity_text = text_column(row, 2);
            if (!entity_text) return error_of(entity_text);

            auto entity_id = read_id<EntityId>(*entity_text, "identity key");
            if (!entity_id) return error_of(entity_id);
            const auto entity = entities.find(*entity_id);
            // A key for an id that was not loaded fails the whole read rather than being dropped.
            if (entity == entities.end()) {
                return std::unexpected(
                    StoreError::message("identity key for missing entity " + display(*entity_id)));
            }
            auto key_class = parse_key_class(*class_text);
            if (!key_class) return std::unexpected(StoreError::message(key_class.error()));
            // Keys are appended in the order rows arrive. The sort after the table restores each
            // entity's key order.
            entity->second.identity_keys.push_back(IdentityKey{*key_class, std::move(*value)});
            return {};
        });
    // On failure, the keys appended so far stay unsorted, but load_entities discards the whole map
    // along with them.
    if (!read) return read;
    // Sorting once after the table gives the same stable order as keeping each list sorted.
    for (auto& [id, entity] : entities) sort_identity_keys(entity.identity_keys);
    return {};
}

// Follows the same missing-entity rule as identity keys. Locators are appended in the order rows
// arrive and are not sorted here.
StoreResult<void> read_locators(sqlite::Connection& c, PersistentMap<EntityId, Entity>& entities) {
    return for_each_row(c, "SELECT entity_id, ip, scope, expires_at FROM locators",
                        [&](const sqlite::Statement& row) -> StoreResult<void> {
                            auto entity_text = text_column(row, 0);
                            if (!entity_text) return error_of(entity_text);
                            auto ip_text = text_column(row, 1);
                            if (!ip_text) return error_of(ip_text);
                            auto scope_text = text_column(row, 2);
                            if (!scope_text) return error_of(scope_text);
                            auto expires_text = text_column(row, 3);
                            if (!expires_text) return error_of(expires_text);

                            auto entity_id = read_id<EntityId>(*entity_text, "locator");
                            if (!entity_id) return error_of(entity_id);
                            const auto entity = entities.find(*entity_id);
                            if (entity == entities.end()) {
                                return std::unexpected(StoreError::message(
                                    "locator for missing entity " + id_text(*entity_id)));
                            }
                            auto ip = read_ip(*ip_text);
                            // The message carries both the stored text and the parser's reason.
                            if (!ip) {
                                return std::unexpected(StoreError::message(
                                    fmt::format("ip {}: {}", *ip_text, ip.error())));
                            }
                            auto scope = parse_address_scope(*scope_text);
                            if (!scope) return std::unexpected(StoreError::message(scope.error()));
                            auto expires_at = read_time(*expires_text);
                            if (!expires_at) return error_of(expires_at);
                            entity->second.locators.push_back(Locator{*ip, *scope, *expires_at});
                            return {};
                        });
}

}  // namespace

// Entities, keys and locators must be read in this order, since each later read looks up the
// entities the first one inserted. Any failure returns only the error, never a partly filled map.
StoreResult<PersistentMap<EntityId, Entity>> load_entities(sqlite::Connection& connection) {
    PersistentMap<EntityId, Entity> entities;
    if (auto read = read_entities(connection, entities); !read) return error_of(read);
    if (auto read = read_identity_keys(connection, entities); !read) return error_of(read);
    if (auto read = read_locators(connection, entities); !read) return error_of(read);
    return entities;
}

}  // namespace karvo::core
