#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/identity_key.hpp"
#include "core/base/ids.hpp"
#include "core/base/run_jobs.hpp"
#include "core/base/shared_list.hpp"
#include "core/identity/ambiguity.hpp"
#include "core/identity/identity_indexes.hpp"
#include "core/observe/observation.hpp"
#include "core/world/capability_index.hpp"
#include "core/world/colocation_group.hpp"
#include "core/world/manual_entry.hpp"
#include "core/world/presence_schedule.hpp"
#include "core/world/presence_support.hpp"
#include "core/world/record_map.hpp"
#include "core/world/records.hpp"
#include "core/world/support_set.hpp"

namespace karvo::core {

// The whole in-memory world. A plain value: copying it makes a deep, independent clone. Every
// map and set iterates in ascending key order. The record maps and the support set remember
// what was written, so that a command costs what it touched (see PresenceSchedule).
struct World {
    u128 next_id = 1;  // shared by observations, entities, capabilities and endpoints
    std::uint64_t revision = 0;
    SharedList<AmbiguityRecord> ambiguities;  // oldest first
    RecordMap<EntityId, Entity> entities;
    // Also marked for the capability index.
    RecordMap<CapabilityId, Capability> capabilities =
        RecordMap<CapabilityId, Capability>::keeping_pending();
    RecordMap<ObservationId, Observation> observations;
    SupportSet support;
    Separations separations;  // smaller id first

    // Rebuilt at load, not saved.
    PersistentMap<std::pair<std::string, std::string>, ObservationId>
        active_index;  // (source, fingerprint)
    KeyOwners key_owners;
    EntityKeys entity_keys;
    EntityOrder entity_order;  // creation time in whole Unix seconds

    // The incremental engine's bookkeeping; not content.
    PresenceSchedule presence_schedule;
    // Run the whole-world passes on every command instead (the reference the tests compare
    // the incremental engine with).
    bool whole_world_passes = false;
    // Separated pairs added or removed since the world actor last asked.
    bool separations_touched = false;

    // The next id of the shared id space.
    u128 take_id() { return next_id++; }

    // Gives the key to the entity unless another entity owns it: binding never moves a key.
    // The entity's key list (when the entity exists) stays sorted and free of repeats.
    void bind_identity_key(EntityId entity, IdentityKey key);

    // Records an open conflict unless an equal record is already listed; the ids are sorted
    // and de-duplicated first. Pushes AmbiguityChanged exactly when it appends.
    void record_ambiguity(IdentityKey key, AmbiguityReason reason, std::vector<EntityId> entities,
                          std::vector<WorldChange>& changes);

    // Releases the entity's hold on the key: the owner entry only when it names this entity,
    // and the key in its entity_keys set (an emptied set stays). identity_keys is untouched.
    void unbind_identity_key(EntityId entity, const IdentityKey& key);

    // Folds one entity into the other: the older (by entity_order; none counts as 0) survives,
    // the first argument on a tie. Takes over its keys and capabilities, folds services seen
    // twice, marks it absorbed. Nothing happens for equal ids or differing kinds.
    void merge_entities(EntityId first, EntityId second, std::vector<WorldChange>& changes);

    // Folds the capability with the larger id into the one with the smaller id.
    void merge_capabilities(CapabilityId a, CapabilityId b, std::vector<WorldChange>& changes);

    // Pairs of one UPnP-only and one DNS-SD-only entity on the same LAN address with the same
    // name, one group per shared address. Reads only.
    std::vector<ColocationGroup> colocations(Timestamp now) const;

    // Records one observation, or refreshes the active one it repeats, and turns its facts into
    // entities, keys, names, capabilities, endpoints and support; ends with the presence pass
    // at the observation's last-seen time. Never fails; conflicts become ambiguity records.
    void ingest_observation(Observation observation, std::vector<WorldChange>& changes);

    // Drops the active-index entries whose observation is retracted or expired at `now`; an
    // entry naming a missing observation stays.
    void prune_active_index(const Timestamp& now);

    // Whether the subject's support edges still name a live observation; missing observations
    // do not count.
    SupportState support_lost_at(const SupportSubject& subject, const Timestamp& now) const;
    Presence presence_of(const SupportSubject& subject, const Timestamp& now) const;

    // Whether some edge names exactly this subject, whatever its observation's state.
    bool is_subject_supported(const SupportSubject& subject) const;

    // Brings locators, address keys and presence in line with the observations live at `now`,
    // then settles the entities that have been gone long enough. Appends entity presence, then
    // capability presence notices (each in id order), then what settling reports.
    void update_presence(const Timestamp& now, std::vector<WorldChange>& changes);
    // The same over the whole world: every locator, key and subject rebuilt.
    void update_presence_reference(const Timestamp& now, std::vector<WorldChange>& changes);

    // Carries out one command: an observation, a user decision or a tick. Raises the revision
    // by one whatever the command changed, and reports the notices in the order they arose.
    ApplyOutcome apply(WorldCommand command);

    // The periodic clean-up at `now`: ends the index entries of observations no longer live,
    // drops capabilities whose every endpoint the policy denies, settles entities known only
    // through denied announcements, then runs the presence pass.
    void tick(const Timestamp& now, std::vector<WorldChange>& changes);
    void tick_reference(const Timestamp& now, std::vector<WorldChange>& changes);

    // Carries out one user decision. Retract and Forget end with the presence pass at the
    // decision's time; a decision naming a missing row does what it can.
    void apply_decision(const Decision& decision, std::vector<WorldChange>& changes);

    // Applies a copy of every observation live at `now` again (each a command of its own, its
    // notices dropped). True when the identity bindings changed.
    bool reingest_live_observations(const Timestamp& now);
    // The same, each observation's facts derived ahead by jobs of `run`, which may run at once.
    bool reingest_live_observations(const Timestamp& now, const RunJobs& run);

    // The first endpoint in list order that an observation live at `now` backs.
    std::optional<Endpoint> first_supported_endpoint(const std::vector<Endpoint>& endpoints,
                                                     const Timestamp& now) const;

    // Each active entity with its keys as "class:value" texts, in id order; for change checks.
    std::vector<std::pair<EntityId, std::vector<std::string>>> identity_bindings() const;

    // Takes the entity and everything derived for it out of the world for good.
    void settle_entity(EntityId entity, bool drop_orphaned_observations,
                       std::vector<WorldChange>& changes);

    // Rebuilds the world from the stored observations and decisions, applied in replay order,
    // then one Tick at `now`. Notices are dropped.
    static World replay(std::vector<Observation> observations, std::vector<Decision> decisions,
                        const Timestamp& now);
    // The same, each observation's fingerprint and facts made ahead by jobs of `run`, which may
    // run them at once.
    static World replay(std::vector<Observation> observations, std::vector<Decision> decisions,
                        const Timestamp& now, const RunJobs& run);

    // Start-up pass: a capability of unknown kind whose endpoints' service types agree on one
    // kind takes it. No notices, revision unchanged. True when a kind changed.
    bool reclassify_unknown_capabilities();

    // Start-up pass: drops capability support that the observation no longer derives (manual
    // observations exempt) and capabilities left without support unless manual. No notices;
    // the revision rises by one when something was removed. True then.
    bool startup_repair();
    // The same, the observations' facts derived by jobs of `run`, which may run at once.
    bool startup_repair(const RunJobs& run);

    // The capabilities by owner, "manual:" identity and endpoint, brought up to date with
    // every capability written since the last look. The reference stays valid until the next
    // call.
    const CapabilityIndex& capability_index();
    // For a world just assembled from its rows: indexes every capability at once and drops
    // the write marks that the index would otherwise take one by one.
    void index_all_capabilities();

    // The entity itself, absorbed or not; absorbed_by is not followed.
    const Entity* entity(EntityId id) const;

    // The endpoint to open: among the supported ones (all when none is), the best by scope,
    // host name before IP, https before http before others, then the smaller id.
    std::optional<Endpoint> choose_endpoint(const Capability& capability,
                                            const Timestamp& now) const;
    // The same choice with the live-supported endpoints gathered beforehand, for callers that
    // choose for many capabilities at once: one pass over the support edges in all.
    std::optional<Endpoint> choose_endpoint(const Capability& capability,
                                            const std::set<EndpointId>& live) const;
    // The endpoints that an observation live at `now` backs (only those of `only` when given).
    std::set<EndpointId> live_supported_endpoints(const Timestamp& now,
                                                  const Capability* only = nullptr) const;

    // The first unretracted manual observation, by id, whose entry pins hold the pin.
    std::optional<ObservationId> manual_observation_for_pin(std::string_view pin) const;

    // Whether the manual entry could be stored: tied to exactly one kind of host. Reads only.
    std::expected<void, EntryError> preview_manual_match(const Observation& observation) const;

    // Replaces the stored manual observation by its new version: ingests it and retracts the
    // old one at the new last-seen time, raising the revision by one. An unchanged fingerprint
    // stores nothing.
    std::expected<ManualEditOutcome, EntryError> edit_manual_observation(ObservationId old_id,
                                                                         Observation next);

  private:
    // Moves the records' write marks into the schedule (and into what the next Tick checks).
    void collect_touched();
    void whole_presence_pass(const Timestamp& now, std::vector<WorldChange>& changes);
    void incremental_presence_pass(const Timestamp& now, std::vector<WorldChange>& changes);
    void rebind_address(const IpAddr& ip, const Timestamp& now);
    void rebuild_locators(EntityId id, const Timestamp& now);
    void drop_pass_marks();
    void incremental_tick(const Timestamp& now, std::vector<WorldChange>& changes);

    CapabilityIndex capability_index_;
};

// A copy for readers (publication, saves): the same content with a fresh schedule. The schedule
// is the engine's pending work, which no reader looks at, and copying its sets would cost each
// publication everything the commands since the last Tick touched. A copy that is applied to
// later starts with a whole pass, as a loaded world does. `world` is left as it was.
World copy_for_readers(World& world);

// The active entities that update_presence hands to settling at `now`, in id order: every
// capability absent, and support ended two stale periods ago (or never there, a day after
// creation).
std::vector<EntityId> entities_due_for_settling(const World& world, const Timestamp& now);

}  // namespace karvo::core
