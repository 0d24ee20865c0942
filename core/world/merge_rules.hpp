#pragma once

#include <map>
#include <string_view>

#include "core/base/ids.hpp"
#include "core/facts/observed_facts.hpp"
#include "core/world/record_map.hpp"
#include "core/world/records.hpp"

namespace karvo::core {

// The discovery family of a capability identity text, by its exact prefix: "dns-sd",
// "upnp", "manual" or "other".
std::string_view source_family(std::string_view identity);

// Whether a UPnP device or service type names an internet gateway (any ASCII letter case).
bool is_gateway_device_type(std::string_view text);

// The first "manual:" identity moves to the front and becomes the natural key.
void promote_manual_identity(Capability& capability);

// Takes the observed name and (unless unknown) kind. True when the name, kind or natural key
// changed; false as well when the capability is missing.
bool refresh_capability(std::map<CapabilityId, Capability>& capabilities, CapabilityId id,
                        const CapabilityFact& observed);
bool refresh_capability(RecordMap<CapabilityId, Capability>& capabilities, CapabilityId id,
                        const CapabilityFact& observed);

// Whether two capabilities of one entity are one service reported through different discovery
// families: no shared family, known kinds (equal, or a gateway's administration page with a
// web application), and an endpoint in common by scheme, effective port and path. Symmetric.
bool capabilities_match(EntityId entity, const Capability& a, const Capability& b);

}  // namespace karvo::core
