#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/enums.hpp"
#include "core/base/identity_key.hpp"
#include "core/base/ids.hpp"
#include "core/base/ip_addr.hpp"
#include "core/base/timestamp.hpp"
#include "core/facts/endpoint_locator.hpp"
#include "core/observe/observation.hpp"

namespace karvo::core {

// Whether an endpoint's host is a host name or an IP address text.
// An address at which an entity was seen.
struct Locator {
    IpAddr ip;
    AddressScope scope = AddressScope::Lan;
    Timestamp expires_at;
    friend bool operator==(const Locator&, const Locator&) = default;
};

struct Endpoint {
    EndpointId id;
    CapabilityId capability_id;  // the owner; whoever moves the endpoint updates it
    std::string scheme;          // lower case
    std::string service_type;    // may be empty
    std::string host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> path;
    AddressScope scope = AddressScope::Lan;
    EndpointLocator locator = EndpointLocator::Hostname;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

struct Capability {
    CapabilityId id;
    EntityId entity_id;
    std::string natural_key;
    CapabilityKind kind = CapabilityKind::Unknown;
    std::string name;
    Presence presence = Presence::Current;
    std::vector<std::string> identities;  // "manual:..." marks one a manual entry made
    std::vector<Endpoint> endpoints;
    friend bool operator==(const Capability&, const Capability&) = default;
};

struct Entity {
    EntityId id;
    EntityKind kind = EntityKind::Device;
    std::string display_name;
    Presence presence = Presence::Current;
    Timestamp created_at;
    bool forgotten = false;
    std::optional<EntityId> absorbed_by;
    std::vector<IdentityKey> identity_keys;  // identity-key order, no repeats
    std::vector<Locator> locators;
    std::vector<std::string> aliases;  // not saved; rebuilt from UserAlias facts at load

    // Neither forgotten nor absorbed.
    bool is_active() const { return !forgotten && !absorbed_by; }
    friend bool operator==(const Entity&, const Entity&) = default;
};

// What an observation supports. The variant's index is the subject kind code.
struct LocatorSubject {
    EntityId entity;
    IpAddr ip;
    friend bool operator==(const LocatorSubject&, const LocatorSubject&) = default;
    friend std::strong_ordering operator<=>(const LocatorSubject&, const LocatorSubject&) = default;
};
using SupportSubject = std::variant<EntityId, CapabilityId, EndpointId, LocatorSubject>;
std::string_view subject_kind_text(const SupportSubject& s);  // "entity", ... "locator"

// Ordered by observation id first, then subject (kind code, then id; for a locator the entity,
// then the address).
struct SupportEdge {
    SupportSubject subject;
    ObservationId observation;

    friend bool operator==(const SupportEdge&, const SupportEdge&) = default;
    friend std::strong_ordering operator<=>(const SupportEdge& a, const SupportEdge& b) {
        if (auto c = a.observation <=> b.observation; c != 0) return c;
        return a.subject <=> b.subject;
    }
};

// A user's decision. The variant's index is its kind code.
struct Retract {
    ObservationId observation_id;
    friend bool operator==(const Retract&, const Retract&) = default;
};
struct Forget {
    EntityId entity_id;
    friend bool operator==(const Forget&, const Forget&) = default;
};
struct Separate {
    EntityId a;
    EntityId b;
    friend bool operator==(const Separate&, const Separate&) = default;
};
struct Decision {
    Timestamp at;
    std::variant<Retract, Forget, Separate> action;
    friend bool operator==(const Decision&, const Decision&) = default;
};
std::string_view decision_kind_text(const Decision& d);  // "retract", "forget", "separate"

// The pair stored for a separation: smaller id first; none for an entity with itself.
std::optional<std::pair<EntityId, EntityId>> separation_pair(EntityId a, EntityId b);

struct Observe {
    Observation observation;
};
struct Decide {
    Decision decision;
};
struct Tick {
    Timestamp now;
};
using WorldCommand = std::variant<Observe, Decide, Tick>;

enum class WorldChangeKind : std::uint8_t {
    EntityUpserted,
    EntityPresence,
    EntityMerged,
    EntityForgotten,
    CapabilityUpserted,
    CapabilityPresence,
    AmbiguityChanged,
    ObservationRecorded,
};
// "entity.upsert", "entity.presence", ... "observation.recorded"
std::string_view event_name(WorldChangeKind kind);

// A change notice: its kind and the ids that kind carries (the others stay 0).
struct WorldChange {
    WorldChangeKind kind = WorldChangeKind::AmbiguityChanged;
    EntityId entity;
    EntityId absorbed_by;  // EntityMerged: the survivor
    CapabilityId capability;
    ObservationId observation;

    static WorldChange of(WorldChangeKind kind) {
        WorldChange c;
        c.kind = kind;
        return c;
    }
    static WorldChange entity_upserted(EntityId e) {
        return with_entity(WorldChangeKind::EntityUpserted, e);
    }
    static WorldChange entity_presence(EntityId e) {
        return with_entity(WorldChangeKind::EntityPresence, e);
    }
    static WorldChange entity_merged(EntityId e, EntityId survivor) {
        WorldChange c = with_entity(WorldChangeKind::EntityMerged, e);
        c.absorbed_by = survivor;
        return c;
    }
    static WorldChange entity_forgotten(EntityId e) {
        return with_entity(WorldChangeKind::EntityForgotten, e);
    }
    static WorldChange capability_upserted(CapabilityId id) {
        WorldChange c = of(WorldChangeKind::CapabilityUpserted);
        c.capability = id;
        return c;
    }
    static WorldChange capability_presence(CapabilityId id) {
        WorldChange c = of(WorldChangeKind::CapabilityPresence);
        c.capability = id;
        return c;
    }
    static WorldChange ambiguity_changed() { return of(WorldChangeKind::AmbiguityChanged); }
    static WorldChange observation_recorded(ObservationId id) {
        WorldChange c = of(WorldChangeKind::ObservationRecorded);
        c.observation = id;
        return c;
    }

    friend bool operator==(const WorldChange&, const WorldChange&) = default;

  private:
    static WorldChange with_entity(WorldChangeKind kind, EntityId e) {
        WorldChange c = of(kind);
        c.entity = e;
        return c;
    }
};

struct ApplyOutcome {
    std::vector<WorldChange> changes;  // in the order pushed; repeats possible
    std::uint64_t revision = 0;        // the world's revision after the command
};

}  // namespace karvo::core
