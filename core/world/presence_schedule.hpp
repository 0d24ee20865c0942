#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "core/base/identity_key.hpp"
#include "core/base/ids.hpp"
#include "core/base/ip_addr.hpp"
#include "core/base/persistent_map.hpp"
#include "core/base/timestamp.hpp"
#include "core/world/records.hpp"

namespace karvo::core {

// What the engine keeps between commands so that a command costs what it touched: the records
// written since the last presence pass, and the next moments at which something changes
// without a new report. Not part of the world's content; never saved. A world that is not
// `ready` (new or loaded), or asked about a time before what it remembers, gets a whole-world
// pass that fills it.
struct PresenceSchedule {
    bool ready = false;
    Timestamp now;  // of the last pass

    // When an observation expires, and when a subject whose support ended turns from stale to
    // absent. Entries due by `now` have been handed to a pass; they stay for `kRecallSeconds`
    // (entries a pass met already due are added too), so that a command dated a little before
    // the last pass (a report stamped just before a Tick that the actor took first) can look
    // at them again instead of at the whole world. Complete for every moment after
    // `recall_from`. Each queue is shared by copies of the world.
    PersistentSet<std::pair<Timestamp, ObservationId>> expiries;
    PersistentSet<std::pair<Timestamp, SupportSubject>> turning_absent;
    Timestamp recall_from;
    // When an entity without present capabilities becomes due for settling; entries leave
    // when due (a settled entity stays settled whatever the clock does next).
    PersistentSet<std::pair<Timestamp, EntityId>> settling;

    // Gathered from the records' marks, waiting for the next pass.
    std::set<ObservationId> observations;
    std::set<EntityId> entities;
    std::set<CapabilityId> capabilities;
    std::set<SupportSubject> subjects;
    std::set<EntityId> keyed;    // keys bound or released outside a pass
    std::set<IpAddr> addresses;  // address keys bound or released outside a pass
    std::set<EntityId> settle_candidates;
    // Repeats live at the last pass that stay live: only their times moved, so what they
    // support keeps its presence and its addresses their holders; only locators, which carry
    // the expiry, are made again.
    std::set<ObservationId> refreshed;
    bool in_pass = false;  // the pass's own key bindings mark nothing

    // What the next Tick's policy checks must look at again, and the policy it last saw.
    std::set<EntityId> tick_entities;
    std::set<CapabilityId> tick_capabilities;
    std::optional<std::uint64_t> tick_policy;
};

// How far before the last pass a command may be dated and still cost only what it touched.
inline constexpr std::int64_t kRecallSeconds = 60;

// Marks a key bound to or released from an entity outside a pass: the entity's keys, and for
// an address key its address, are looked at again by the next pass.
void note_key_change(PresenceSchedule& schedule, EntityId entity, const IdentityKey& key);

}  // namespace karvo::core
