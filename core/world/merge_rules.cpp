/*
 * Decides whether two capabilities of one entity are one service reported through different
 * discovery families, and refreshes a capability from a new observation. capabilities_match
 * applies its tests in turn: both sides have identities, no source family is shared, both kinds
 * are known and agree, and the two have an endpoint in common once each endpoint is turned into a
 * key under the same entity. The family and gateway tests rest only on prefix and substring checks
 * of identity texts. Both refresh_capability overloads go through one helper, so a std::map and a
 * RecordMap follow the same rules.
 */
#include "core/world/merge_rules.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "core/facts/endpoint_facts.hpp"
#include "core/text/ascii.hpp"

namespace karvo::core {

namespace {

// Several identities of one family give a single entry; a capability without identities gives an
// empty set, which shares nothing with any other.
std::set<std::string_view> families_of(const Capability& c) {
    std::set<std::string_view> out;
    for (const auto& identity : c.identities) out.insert(source_family(identity));
    return out;
}

bool shares_family(const Capability& a, const Capability& b) {
    const auto fa = families_of(a);
    const auto fb = families_of(b);
    // Example: identities "dnssd:x" and "upnp:y" against "upnp-device:z" give {dns-sd, upnp} and
    // {upnp}; "upnp" is in both, so the pair is not matched.
    return std::any_of(fa.begin(), fa.end(), [&](std::string_view f) { return fb.contains(f); });
}

// Only a gateway's administration page and a plain web application may differ in kind.
bool kinds_agree(const Capability& a, const Capability& b) {
    if (a.kind == b.kind) return true;
    const Capability* admin = nullptr;
    const Capability* app = nullptr;
    if (a.kind == CapabilityKind::Administration && b.kind == CapabilityKind::Application) {
        admin = &a;
        app = &b;
    } else if (a.kind == CapabilityKind::Application && b.kind == CapabilityKind::Administration) {
        admin = &b;
        app = &a;
    } else {
        // Any other pair of differing kinds fails here, including Unknown paired with anything.
        return false;
    }
    const bool gateway =
        std::any_of(admin->identities.begin(), admin->identities.end(),
                    [](const std::string& t) { return is_gateway_device_type(t); });
    // The emptiness test is needed because all_of on an empty endpoint list would be true.
    const bool web =
        !app->endpoints.empty() &&
        std::all_of(app->endpoints.begin(), app->endpoints.end(),
                    [](const Endpoint& e) { return e.scheme == "http" || e.scheme == "https"; });
    return gateway && web;
}

EndpointKey key_of(EntityId entity, const Endpoint& e) {
    std::optional<std::string_view> path;
    if (e.path) path = *e.path;
    return build_endpoint(entity.value, e.scheme, e.port, path);
}

}  // namespace

std::string_view source_family(std::string_view identity) {
    if (identity.starts_with("dnssd:")) return "dns-sd";
    if (identity.starts_with("upnp:")) return "upnp";
    // "upnp-device:" does not start with "upnp:" (the fifth character differs), so it needs its
    // own test to land in the same family.
    if (identity.starts_with("upnp-device:")) return "upnp";
    if (identity.starts_with("manual:")) return "manual";
    return "other";
}

bool is_gateway_device_type(std::string_view text) {
    static constexpr std::array<std::string_view, 4> kWords = {"internetgateway", "wanipconnection",
                                                               "wanpppconnection", "wanconnection"};
    // Lowercasing first lets a full UPnP type text in any letter case match by plain substring
    // search.
    const std::string lower = ascii_lowercase(text);
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

void promote_manual_identity(Capability& capability) {
    auto& ids = capability.identities;
    auto it = std::find_if(ids.begin(), ids.end(),
                           [](const std::string& t) { return t.starts_with("manual:"); });
    if (it == ids.end()) return;
    // The found identity goes to the front and the ones before it shift back one place in order,
    // e.g. [a, b, manual:c, d] becomes [manual:c, a, b, d].
    std::rotate(ids.begin(), it, it + 1);
    capability.natural_key = ids.front();
}

namespace {

bool refresh(Capability& c, const CapabilityFact& observed) {
    // The old values are copied before any write so the result can report a real change, including
    // a natural key changed only by the promotion.
    const std::string name = c.name;
    const CapabilityKind kind = c.kind;
    const std::string natural_key = c.natural_key;
    // The name is always taken as observed; the kind only when the observation knows it.
    c.name = observed.name;
    if (observed.kind != CapabilityKind::Unknown) c.kind = observed.kind;
    promote_manual_identity(c);
    return c.name != name || c.kind != kind || c.natural_key != natural_key;
}

}  // namespace

bool refresh_capability(std::map<CapabilityId, Capability>& capabilities, CapabilityId id,
                        const CapabilityFact& observed) {
    auto it = capabilities.find(id);
    return it != capabilities.end() && refresh(it->second, observed);
}

bool refresh_capability(RecordMap<CapabilityId, Capability>& capabilities, CapabilityId id,
                        const CapabilityFact& observed) {
    auto it = capabilities.find(id);
    return it != capabilities.end() && refresh(it->second, observed);
}

bool capabilities_match(EntityId entity, const Capability& a, const Capability& b) {
    if (a.identities.empty() || b.identities.empty()) return false;
    // Two sightings through the same discovery family are never one service.
    if (shares_family(a, b)) return false;
    if (a.kind == CapabilityKind::Unknown || b.kind == CapabilityKind::Unknown) return false;
    if (!kinds_agree(a, b)) return false;
    // Only a is tested here; an empty b makes the any_of below false anyway.
    if (a.endpoints.empty()) return false;
    std::vector<EndpointKey> keys_a;
    // Both sides are keyed with the same entity, so two endpoints compare equal exactly when
    // build_endpoint renders their scheme, port and path alike.
    for (const auto& e : a.endpoints) keys_a.push_back(key_of(entity, e));
    // Hosts take no part: both capabilities belong to the same entity.
    return std::any_of(b.endpoints.begin(), b.endpoints.end(), [&](const Endpoint& e) {
        return std::find(keys_a.begin(), keys_a.end(), key_of(entity, e)) != keys_a.end();
    });
}

}  // namespace karvo::core
