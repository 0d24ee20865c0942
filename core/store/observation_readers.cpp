/*
 * Loads the observations table and the observation_support table into memory, as a list, an
 * id-keyed map or a list of support edges. read_observations decodes one row at a time and hands
 * each finished Observation to a sink, so the list and the map loaders share the decoding and
 * neither builds the other's container. Any bad column stops the whole read with that column's
 * error.
 */
#include <fmt/core.h>

#include "core/observe/payload_json.hpp"
#include "core/store/row_values.hpp"
#include "core/store/world_readers.hpp"

namespace karvo::core {
namespace {

// Turns a support row's kind and subject text into a SupportSubject: entity, capability and
// endpoint subjects are plain ids, a locator subject is an entity id and an IP address joined by
// '|', and any other kind fails with a message naming it.
StoreResult<SupportSubject> read_subject(const std::string& kind, const std::string& subject) {
    if (kind == "entity") return read_id<EntityId>(subject, "support entity");
    if (kind == "capability") return read_id<CapabilityId>(subject, "support capability");
    if (kind == "endpoint") return read_id<EndpointId>(subject, "support endpoint");
    if (kind != "locator") return std::unexpected(StoreError::message("subject " + kind));
    // The split is at the first bar; everything after it is handed to read_ip as the address.
    const auto bar = subject.find('|');
    if (bar == std::string::npos) return std::unexpected(StoreError::message("locator " + subject));
    auto entity = read_id<EntityId>(std::string_view(subject).substr(0, bar), "support locator");
    if (!entity) return error_of(entity);
    const std::string_view address = std::string_view(subject).substr(bar + 1);
    auto ip = read_ip(address);
    if (!ip) {
        return std::unexpected(
            StoreError::message(fmt::format("locator ip {}: {}", address, ip.error())));
    }
    return LocatorSubject{*entity, *ip};
}

// Hands each stored observation to `take`, in the order the database returns them.
template <class Take>
StoreResult<void> read_observations(sqlite::Connection& connection, Take take) {
    // Each row's seven columns are read as text first and parsed afterwards; expires_at and
    // retracted_at are read as optional text.
    return for_each_row(
        connection,
        "SELECT id, source, first_seen_at, last_seen_at, expires_at, retracted_at, payload\n"
        "         FROM observations",
        [&](const sqlite::Statement& row) -> StoreResult<void> {
            auto id_column = text_column(row, 0);
            if (!id_column) return error_of(id_column);
            auto source = text_column(row, 1);
            if (!source) return error_of(source);
            auto first_text = text_column(row, 2);
            if (!first_text) return error_of(first_text);
            auto last_text = text_column(row, 3);
            if (!last_text) return error_of(last_text);
            auto expires_text = optional_text_column(row, 4);
            if (!expires_text) return error_of(expires_text);
            auto retracted_text = optional_text_column(row, 5);
            if (!retracted_text) return error_of(retracted_text);
            auto payload_text = text_column(row, 6);
            if (!payload_text) return error_of(payload_text);

            // A payload that fails to parse is reported with a "payload: " prefix before its own
            // reason.
            auto payload = read_payload_json(*payload_text);
            if (!payload)
                return std::unexpected(StoreError::message("payload: " + payload.error()));
            auto id = read_id<ObservationId>(*id_column, "observation");
            if (!id) return error_of(id);
            auto first_seen_at = read_time(*first_text);
            if (!first_seen_at) return error_of(first_seen_at);
            auto last_seen_at = read_time(*last_text);
            if (!last_seen_at) return error_of(last_seen_at);
            auto expires_at = read_optional_time(*expires_text);
            if (!expires_at) return error_of(expires_at);
            auto retracted_at = read_optional_time(*retracted_text);
            if (!retracted_at) return error_of(retracted_at);

            // The sink gets the observation as an rvalue and may move it away.
            take(Observation{*id, std::move(*source), std::move(*payload), *first_seen_at,
                             *last_seen_at, *expires_at, *retracted_at});
            return {};
        });
}

}  // namespace

// Keeps the observations in the order the database returned them, with no sorting and no check for
// repeated ids.
StoreResult<std::vector<Observation>> load_observations(sqlite::Connection& connection) {
    std::vector<Observation> observations;
    auto read = read_observations(
        connection, [&](Observation&& o) { observations.push_back(std::move(o)); });
    if (!read) return error_of(read);
    return observations;
}

StoreResult<PersistentMap<ObservationId, Observation>> load_observation_map(
    sqlite::Connection& connection) {
    // Straight into the map: a list of every observation first would be a second block as
    // large, only to be dropped.
    PersistentMap<ObservationId, Observation> observations;
    auto read = read_observations(connection, [&](Observation&& o) {
        // The id is copied out before the record is moved, since the order in which the two call
        // arguments are evaluated is unspecified.
        const ObservationId id = o.id;
        // A repeated id replaces the earlier observation, so the map keeps the last row read for
        // it.
        observations.insert_or_assign(id, std::move(o));
    });
    if (!read) return error_of(read);
    return observations;
}

// Each observation_support row becomes one SupportEdge of its subject and observation id, kept in
// read order.
StoreResult<std::vector<SupportEdge>> load_support(sqlite::Connection& connection) {
    // A plain list, one block: the support set sorts and indexes the edges as it takes them.
    std::vector<SupportEdge> support;
    auto read = for_each_row(
        connection, "SELECT observation_id, subject_kind, subject_id FROM observation_support",
        [&](const sqlite::Statement& row) -> StoreResult<void> {
            auto observation_column = text_column(row, 0);
            if (!observation_column) return error_of(observation_column);
            auto kind = text_column(row, 1);
            if (!kind) return error_of(kind);
            auto subject_column = text_column(row, 2);
            if (!subject_column) return error_of(subject_column);

            auto observation = read_id<ObservationId>(*observation_column, "support");
            if (!observation) return error_of(observation);
            auto subject = read_subject(*kind, *subject_column);
            if (!subject) return error_of(subject);
            support.push_back(SupportEdge{std::move(*subject), *observation});
            return {};
        });
    if (!read) return error_of(read);
    return support;
}

}  // namespace karvo::core
