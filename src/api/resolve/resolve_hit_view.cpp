/*
 * Turns one ranked resolve hit into the JSON sent to the browser. The endpoint is the first one
 * matching a typed scheme word, otherwise the one the world chooses. Launchability then follows
 * from the capability's kind, any manual identity and the policy snapshot. A hit that cannot be
 * launched is kept only when a typed word matched it, and names use the user's aliases before the
 * world's names.
 */
#include "src/api/resolve/resolve_hit_view.hpp"

#include <algorithm>
#include <string_view>
#include <variant>

#include "core/catalog/policy_snapshot.hpp"
#include "core/resolve/resolve_rank.hpp"
#include "core/text/ascii.hpp"
#include "core/world/capability_index.hpp"
#include "core/world/endpoint_url.hpp"

namespace karvo {
namespace {

// Each typed word matches the scheme itself or its partner from scheme_alias; an empty partner
// means the word has none. Example: the word "smb" matches the scheme "cifs" through its partner.
bool typed_scheme_matches(std::span<const std::string> words, std::string_view scheme) {
    return std::ranges::any_of(words, [&](const std::string& word) {
        const std::string_view pair = core::scheme_alias(word);
        return scheme == word || (!pair.empty() && scheme == pair);
    });
}

// Codes below Presence say a typed word matched; the rest are bonuses every hit can earn.
bool is_text_reason(core::MatchReason reason) {
    // This depends on every text reason being declared before Presence in MatchReason.
    return reason < core::MatchReason::Presence;
}

// Returns a pointer into the map, or null when the id is absent; the pointer is valid while the
// map lives.
template <class Map, class Id>
const std::string* find_alias(const Map& aliases, Id id) {
    const auto it = aliases.find(id);
    return it == aliases.end() ? nullptr : &it->second;
}

}  // namespace

std::vector<std::string> query_scheme_words(const core::ResolveQuery& query) {
    std::vector<std::string> words;
    for (const auto& token : query.tokens) {
        if (const auto* scheme = std::get_if<core::SchemeToken>(&token)) {
            words.push_back(scheme->text);
        }
    }
    return words;
}

std::optional<core::Endpoint> resolve_endpoint(const core::World& world,
                                               const core::Capability& capability,
                                               std::span<const std::string> scheme_words,
                                               core::Timestamp now) {
    // Typed schemes take precedence over the world's choice, and endpoint order decides among
    // several matches.
    if (!scheme_words.empty()) {
        for (const core::Endpoint& endpoint : capability.endpoints) {
            if (typed_scheme_matches(scheme_words, core::ascii_lowercase(endpoint.scheme))) {
                return endpoint;
            }
        }
    }
    return world.choose_endpoint(capability, now);
}

bool hit_launchable(const core::PolicySnapshot& policy, core::EntityId entity,
                    const core::Capability* capability,
                    const std::optional<core::Endpoint>& endpoint) {
    if (capability == nullptr) return false;
    // Example: an Unknown-kind capability with no endpoint is launchable, while a capability of
    // any other kind with no endpoint is not.
    if (!endpoint) return capability->kind == core::CapabilityKind::Unknown;
    if (core::has_manual_identity(*capability)) return true;
    // The policy is keyed by the service type that the snapshot derives from the endpoint's type
    // and scheme, and it is looked up for this entity. Any value other than Allow refuses.
    const std::string service_type =
        core::snapshot_service_type(policy, endpoint->service_type, endpoint->scheme);
    return core::snapshot_policy(policy, entity, service_type) == core::ServicePolicy::Allow;
}

std::optional<JsonValue> resolve_hit_json(const ResolveHitContext& context,
                                          const core::ResolveHit& hit) {
    const auto cap_it = context.world.capabilities.find(hit.capability);
    const core::Capability* capability =
        cap_it == context.world.capabilities.end() ? nullptr : &cap_it->second;
    const auto entity_it = context.world.entities.find(hit.entity);
    const core::Entity* entity =
        entity_it == context.world.entities.end() ? nullptr : &entity_it->second;

    std::optional<core::Endpoint> endpoint;
    if (capability != nullptr) {
        endpoint = resolve_endpoint(context.world, *capability, context.scheme_words, context.now);
    }
    const bool launchable = hit_launchable(context.policy, hit.entity, capability, endpoint);
    // Example: a hit whose only reasons are bonuses, such as Presence, and which cannot be
    // launched is dropped.
    if (!launchable && std::ranges::none_of(hit.reasons, is_text_reason)) return std::nullopt;

    JsonValue url = nullptr;
    JsonValue scheme = nullptr;
    // The endpoint is set only when the capability is non-null, so dereferencing it here holds.
    // Without an endpoint, url and scheme stay null.
    if (endpoint) {
        scheme = endpoint->scheme;
        url = endpoint_url(
            core::entity_host_text(context.hosts, context.world, *capability, *endpoint));
    }

    std::string name;
    // The alias comes first, then the world's name; the name is empty when the capability is gone.
    if (const auto* alias = find_alias(context.capability_aliases, hit.capability)) {
        name = *alias;
    } else if (capability != nullptr) {
        name = capability->name;
    }
    std::string entity_name;
    if (const auto* alias = find_alias(context.device_aliases, hit.entity)) {
        entity_name = *alias;
    } else if (entity != nullptr) {
        entity_name = entity->display_name;
    }

    JsonValue reasons = JsonValue::array();
    for (const core::MatchReason reason : hit.reasons) {
        reasons.push_back(std::string(core::match_reason_text(reason)));
    }

    JsonValue view = JsonValue::object();
    view["capability_id"] = core::id_text(hit.capability);
    view["entity_id"] = core::id_text(hit.entity);
    view["entity_name"] = std::move(entity_name);
    // A missing capability reports kind Unknown.
    view["kind"] = std::string(core::stored_text(
        capability != nullptr ? capability->kind : core::CapabilityKind::Unknown));
    view["launchable"] = launchable;
    view["name"] = std::move(name);
    view["reasons"] = std::move(reasons);
    view["scheme"] = std::move(scheme);
    view["score"] = hit.score;
    view["url"] = std::move(url);
    return view;
}

}  // namespace karvo
