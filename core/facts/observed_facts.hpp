#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/enums.hpp"
#include "core/base/identity_key.hpp"
#include "core/base/ip_addr.hpp"
#include "core/facts/endpoint_locator.hpp"

namespace karvo::core {

// One address at which the observed device was seen.
struct LocatorFact {
    IpAddr ip;
    AddressScope scope = AddressScope::Lan;
    friend bool operator==(const LocatorFact&, const LocatorFact&) = default;
};

// The lowest scope code among the locators; Lan for none.
AddressScope best_scope(std::span<const LocatorFact> locators);

struct EndpointFact {
    std::string scheme;
    std::string service_type;  // a DNS-SD service type, or empty
    std::string host;          // host name or address literal, letter case as received
    std::optional<std::string> path;
    std::optional<std::uint16_t> port;
    EndpointLocator locator = EndpointLocator::Hostname;
    AddressScope scope = AddressScope::Lan;
    friend bool operator==(const EndpointFact&, const EndpointFact&) = default;
};

struct CapabilityFact {
    std::string natural_key;  // identifies the capability within its entity
    std::string name;
    std::vector<EndpointFact> endpoints;
    CapabilityKind kind = CapabilityKind::Unknown;
    friend bool operator==(const CapabilityFact&, const CapabilityFact&) = default;
};

// What one observation tells about the world.
struct ObservedFacts {
    std::vector<IdentityKey> keys;  // sorted, no repeats
    std::vector<LocatorFact> locators;
    std::vector<std::string> aliases;
    std::vector<CapabilityFact> capabilities;
    std::vector<IdentityKey> asserted_keys;  // insertion order, no repeats
    std::vector<CapabilityFact> manual_capabilities;
    std::optional<std::string> label_hint;          // priority 4
    std::optional<std::string> friendly_name_hint;  // priority 3
    std::optional<std::string> service_name_hint;   // priority 2
    std::optional<std::string> hostname_hint;       // priority 1
    std::optional<std::string> site_host;
    bool user_pin = false;
    friend bool operator==(const ObservedFacts&, const ObservedFacts&) = default;
};

struct NameHint {
    std::uint8_t priority = 1;  // 1 (host name) .. 4 (user label)
    std::string text;
    friend bool operator==(const NameHint&, const NameHint&) = default;
};

// Two endpoints are the same endpoint when their keys are equal; the host takes no part.
struct EndpointKey {
    unsigned __int128 owner = 0;
    std::string scheme;
    std::string path;        // always starts with "/"
    std::uint16_t port = 0;  // 0: unknown
    friend bool operator==(const EndpointKey&, const EndpointKey&) = default;
    friend auto operator<=>(const EndpointKey&, const EndpointKey&) = default;
};

}  // namespace karvo::core
