#include "core/store/load_world.hpp"

#include <fmt/core.h>

#include <functional>
#include <iterator>
#include <limits>
#include <vector>

#include "core/store/from_stored_rows.hpp"
#include "core/store/row_values.hpp"
#include "core/store/schema.hpp"
#include "core/store/schema_version.hpp"
#include "core/store/stored_ambiguities.hpp"
#include "core/store/world_readers.hpp"

namespace karvo::core {
namespace {

// Whether any evidence a world could be rebuilt from is stored.
StoreResult<bool> holds_evidence(sqlite::Connection& c) {
    auto query = lift(c.prepare(
        "SELECT EXISTS (SELECT 1 FROM observations) OR EXISTS (SELECT 1 FROM decisions)"));
    if (!query) return error_of(query);
    auto row = lift(query->step());
    if (!row) return error_of(row);
    if (!*row) return false;
    auto value = lift(query->integer(0));
    if (!value) return error_of(value);
    return *value != 0;
}

StoreResult<void> check_schema_version(sqlite::Connection& c) {
    auto version = read_schema_version(c);
    if (!version) return error_of(version);
    if (*version != SCHEMA_VERSION) {
        return std::unexpected(StoreError::message("数据库结构版本与程序不一致"));
    }
    return {};
}

StoreResult<WorldToRebuild> read_evidence(sqlite::Connection& c, LaunchStats usage) {
    auto observations = load_observations(c);
    if (!observations) return error_of(observations);
    auto decisions = load_decisions(c);
    if (!decisions) return error_of(decisions);
    return WorldToRebuild{std::move(*observations), std::move(*decisions), std::move(usage)};
}

}  // namespace

StoreResult<LaunchStats> load_usage(sqlite::Connection& connection) {
    LaunchStats usage;
    auto read = for_each_row(
        connection, "SELECT capability_id, last_used_at, use_count FROM usage",
        [&](const sqlite::Statement& row) -> StoreResult<void> {
            auto id_column = text_column(row, 0);
            if (!id_column) return error_of(id_column);
            auto used_text = text_column(row, 1);
            if (!used_text) return error_of(used_text);
            auto count = lift(row.integer(2));
            if (!count) return error_of(count);

            auto id = read_id<CapabilityId>(*id_column, "usage");
            if (!id) return error_of(id);
            // The counter is 32 bits wide, so a larger stored count is no count of ours.
            if (*count < 0 || *count > std::numeric_limits<std::uint32_t>::max()) {
                return std::unexpected(StoreError::message(fmt::format("use_count {}", *count)));
            }
            auto last_used_at = read_time(*used_text);
            if (!last_used_at) return error_of(last_used_at);
            usage.insert_or_assign(*id, Usage{*last_used_at, static_cast<std::uint32_t>(*count)});
            return {};
        });
    if (!read) return error_of(read);
    return usage;
}

StoreResult<World> load_snapshot(sqlite::Connection& connection, const MetaRows& meta,
                                 const Timestamp& now, const TableReaders& readers) {
    sqlite::Connection* const on[] = {readers.entities, readers.capabilities, readers.observations,
                                      readers.support};
    // A connection has one user at a time: tables that share one are read in turn.
    bool distinct = true;
    for (std::size_t i = 0; i < std::size(on); ++i) {
        for (std::size_t j = i + 1; j < std::size(on); ++j) distinct = distinct && on[i] != on[j];
    }
    StoreResult<PersistentMap<EntityId, Entity>> entities;
    StoreResult<PersistentMap<CapabilityId, Capability>> capabilities;
    StoreResult<PersistentMap<ObservationId, Observation>> observations;
    StoreResult<std::vector<SupportEdge>> support;
    const std::function<void()> reads[] = {
        [&] { entities = load_entities(*readers.entities); },
        [&] { capabilities = load_capabilities(*readers.capabilities); },
        [&] { observations = load_observation_map(*readers.observations); },
        [&] { support = load_support(*readers.support); },
    };
    if (distinct) {
        readers.run(reads);
    } else {
        run_in_turn(reads);
    }

    // The first value that does not read back, in the order the tables are read in turn.
    StoredRows rows;
    if (!entities) return error_of(entities);
    rows.entities = std::move(*entities);
    if (!capabilities) return error_of(capabilities);
    rows.capabilities = std::move(*capabilities);
    if (!observations) return error_of(observations);
    rows.observations = std::move(*observations);

    if (const auto revision = meta.find("revision"); revision != meta.end()) {
        auto parsed = parse_revision(revision->second);
        if (!parsed) return error_of(parsed);
        rows.revision = *parsed;
    }
    if (const auto next_id = meta.find("next_id"); next_id != meta.end()) {
        auto parsed = parse_id_text(next_id->second, "next_id");
        if (!parsed) return std::unexpected(StoreError::message(std::move(parsed.error())));
        rows.next_id = *parsed;
    }

    if (!support) return error_of(support);
    rows.support = std::move(*support);
    auto ambiguities = load_ambiguities(meta);
    if (!ambiguities) return error_of(ambiguities);
    rows.ambiguities = std::move(*ambiguities);
    auto separations = load_separations(connection);
    if (!separations) return error_of(separations);
    rows.separations = std::move(*separations);
    return from_stored_rows(std::move(rows), now, distinct ? readers.run : RunJobs(run_in_turn));
}

StoreResult<StoredWorld> read_stored_world(sqlite::Connection& connection, const Timestamp& now,
                                           const TableReaders* readers) {
    auto meta = read_meta_rows(connection);
    if (!meta) return error_of(meta);
    const auto policy = meta->find("policy_version");
    if (policy == meta->end()) {
        // No save ever wrote this `meta`. Stored evidence must not be lost to an empty world
        // that the next save would write over it.
        auto evidence = holds_evidence(connection);
        if (!evidence) return error_of(evidence);
        if (!*evidence) return LoadedWorld{};
    }
    auto usage = load_usage(connection);
    if (!usage) return error_of(usage);
    if (auto checked = check_schema_version(connection); !checked) return error_of(checked);

    if (policy != meta->end() && version_text_is(policy->second, POLICY_VERSION)) {
        const TableReaders one{&connection, &connection, &connection, &connection};
        auto world = load_snapshot(connection, *meta, now, readers ? *readers : one);
        if (!world) return error_of(world);
        return LoadedWorld{std::move(*world), std::move(*usage)};
    }
    auto evidence = read_evidence(connection, std::move(*usage));
    if (!evidence) return error_of(evidence);
    return std::move(*evidence);
}

StoreResult<LoadedWorld> Store::load_world(const Timestamp& now) {
    return load_world(now, run_in_turn);
}

StoreResult<LoadedWorld> Store::load_world(const Timestamp& now, const RunJobs& run) {
    // Further connections to the same file let the large tables be read at once. Nothing else
    // writes the world tables while the world loads: its store writer starts afterwards.
    std::vector<sqlite::Connection> extra = reader_connections(3);
    TableReaders readers{&connection_, &connection_, &connection_, &connection_, run};
    if (extra.size() == 3) {
        readers.capabilities = &extra[0];
        readers.observations = &extra[1];
        readers.support = &extra[2];
    }
    auto stored = read_stored_world(connection_, now, &readers);
    if (!stored) return error_of(stored);
    // The meta, decision, separation and usage rows may be in other forms than a save writes
    // (a version as "+2"): the first save after a load writes them whole.
    saved_derived_.reset();
    if (auto* loaded = std::get_if<LoadedWorld>(&*stored)) {
        // The tables hold these records' rows: the next save writes only what changed since.
        loaded_observations_ = loaded->world.observations;
        saved_observations_.reset();
        saved_support_ = loaded->world.support.edges();
        saved_records_ = saved_records(loaded->world);
        return std::move(*loaded);
    }
    // Saved at once so that the next start finds a snapshot of the current rules; the launch
    // statistics go back exactly as read.
    auto& evidence = std::get<WorldToRebuild>(*stored);
    World world =
        World::replay(std::move(evidence.observations), std::move(evidence.decisions), now, run);
    if (auto saved = save_snapshot(world, evidence.usage, now); !saved) return error_of(saved);
    return LoadedWorld{std::move(world), std::move(evidence.usage)};
}

}  // namespace karvo::core
