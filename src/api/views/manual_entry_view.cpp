/*
 * Describes the manual entry behind a manually entered capability. manual_pin takes the pin from
 * the capability's identities. manual_entry_json finds the pin's manual observation and folds its
 * attributes into EntryFacts. It then checks that any bound entity, followed through its
 * absorbers, is still the capability's owner, and returns the facts as an object. The overload
 * without hosts uses a default-constructed HostContext.
 */
#include "src/api/views/manual_entry_view.hpp"

#include <string>

#include "core/world/capability_index.hpp"
#include "core/world/endpoint_url.hpp"

namespace karvo {
namespace {

// An absorbed entity is followed to its absorber at most this many times.
constexpr int kMaxAbsorbMoves = 15;

// The defaults apply when the observation has no matching attribute: the host is bound by pin,
// following is on, and the rest is unset. A later attribute of the same sort overwrites an earlier
// one.
struct EntryFacts {
    std::string_view host = "pin";
    bool follow = true;
    std::optional<core::EntityId> bound_entity;
    std::optional<std::string> host_label;
    std::optional<std::string> alias;
    std::optional<std::string> url;
};

std::string_view host_key_binding(std::string_view value) {
    // The kind is the text before the first ':', or the whole value when there is no colon.
    // "mac:aa" gives "mac", while "serial:1" gives "pin".
    const std::string_view kind = value.substr(0, value.find(':'));
    if (kind == "hostname" || kind == "mac" || kind == "udn") return kind;
    return "pin";
}

void read_extension(EntryFacts& facts, const core::attr::Extension& extension) {
    if (extension.key == "site") {
        facts.host = "site";
    } else if (extension.key == "follow") {
        // Any value other than exactly "off" turns following on.
        facts.follow = extension.value != "off";
    } else if (extension.key == "host-key") {
        facts.host = host_key_binding(extension.value);
    } else if (extension.key == "bound-entity") {
        const auto id = core::parse_u128(extension.value);
        // An unparsable id clears any binding that an earlier extension set.
        facts.bound_entity = id ? std::optional(core::EntityId{*id}) : std::nullopt;
    }
}

EntryFacts read_entry_facts(const core::Observation& observation) {
    EntryFacts facts;
    for (const core::Attribute& attribute : observation.payload) {
        if (const auto* label = core::attribute_if<core::attr::UserLabel>(attribute)) {
            facts.host_label = label->label;
        } else if (const auto* alias = core::attribute_if<core::attr::UserAlias>(attribute)) {
            facts.alias = alias->alias;
        } else if (const auto* entry = core::attribute_if<core::attr::Entry>(attribute)) {
            facts.url = core::endpoint_url(entry->scheme, entry->host, entry->port, entry->path);
        } else if (const auto* extension = core::attribute_if<core::attr::Extension>(attribute)) {
            read_extension(facts, *extension);
        }
    }
    return facts;
}

// Whether the bound entity, followed through its absorbers, is the capability's live entity.
bool binding_holds(const core::World& world, core::EntityId bound, core::EntityId owner) {
    const core::Entity* entity = world.entity(bound);
    // Stops at an unknown id, a forgotten entity, an entity with no absorber, or after 15 moves,
    // whichever comes first.
    for (int moves = 0;
         entity && !entity->forgotten && entity->absorbed_by && moves < kMaxAbsorbMoves; ++moves) {
        entity = world.entity(*entity->absorbed_by);
    }
    // If 5 was absorbed by 7 and 7 is active and owns the capability, the binding holds. A chain
    // still absorbed after 15 moves ends on an absorbed entity.
    return entity && entity->is_active() && entity->id == owner;
}

JsonValue text_or_null(const std::optional<std::string>& text) {
    return text ? JsonValue(*text) : JsonValue(nullptr);
}

}  // namespace

std::optional<std::string_view> manual_pin(const core::Capability& capability) {
    for (const std::string& identity : capability.identities) {
        // The first matching identity wins. The returned view points into the capability's string,
        // so it is valid only while the capability is.
        if (identity.size() > 6 && std::string_view(identity).starts_with(core::kManualIdentityPrefix)) {
            return std::string_view(identity).substr(core::kManualIdentityPrefix.size());
        }
    }
    return std::nullopt;
}

JsonValue manual_entry_json(const core::World& world, const core::Capability& capability,
                            std::string_view pin, const PinSet& candidate_pins) {
    return manual_entry_json(world, core::HostContext{}, capability, pin, candidate_pins);
}

JsonValue manual_entry_json(const core::World& world, const core::HostContext& hosts,
                            const core::Capability& capability, std::string_view pin,
                            const PinSet& candidate_pins) {
    const auto observation_id = core::manual_observation_for_pin(hosts, world, pin);
    // Null when the pin has no manual observation, or its id is no longer among the world's
    // observations.
    if (!observation_id) return nullptr;
    const auto it = world.observations.find(*observation_id);
    if (it == world.observations.end()) return nullptr;
    const EntryFacts facts = read_entry_facts(it->second);
    const bool ok =
        !facts.bound_entity || binding_holds(world, *facts.bound_entity, capability.entity_id);

    JsonValue object = JsonValue::object();
    object["alias"] = text_or_null(facts.alias);
    object["follow"] = facts.follow;
    object["host"] = facts.host;
    object["host_binding"] = ok ? "ok" : "needs_confirmation";
    object["host_label"] = text_or_null(facts.host_label);
    object["observation_id"] = core::id_text(*observation_id);
    // "candidate" when a candidate's pin set holds this pin, otherwise "user".
    object["origin"] = candidate_pins.contains(pin) ? "candidate" : "user";
    object["url"] = text_or_null(facts.url);
    return object;
}

}  // namespace karvo
