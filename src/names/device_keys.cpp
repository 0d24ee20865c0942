/*
 * Derives the keys under which user-given device and capability names are looked up, from an
 * entity's identity keys and locators. device_key picks one key by a fixed order of key classes.
 * candidate_keys lists, best first, every key a name may have been stored under. Both alias
 * lookups walk that list in order against a NamesMap and answer the first hit. Each value carries
 * a kind prefix such as "mac:" or "ip:", so keys of different classes stay distinct.
 */
#include "src/names/device_keys.hpp"

#include <vector>

#include "core/base/ip_addr.hpp"
#include "core/text/ascii.hpp"

namespace karvo {
namespace {

// The smallest value of the class, whatever order the keys are held in.
const std::string* first_key_of(const core::Entity& entity, core::KeyClass key_class) {
    // Strings compare in plain byte order, so the result does not depend on how identity_keys is
    // ordered; nullptr when no key has the class.
    const std::string* best = nullptr;
    for (const auto& key : entity.identity_keys) {
        if (key.key_class == key_class && (best == nullptr || key.value < *best)) {
            best = &key.value;
        }
    }
    return best;
}

std::string ip_key(const core::Locator& locator) {
    return "ip:" + core::ip_text(locator.ip);
}

// Mac keys in the entity's order, the device key, then every locator's ip key.
std::vector<std::string> candidate_keys(const core::Entity& entity) {
    std::vector<std::string> keys;
    for (const auto& key : entity.identity_keys) {
        if (key.key_class == core::KeyClass::Mac) keys.push_back("mac:" + key.value);
    }
    // When the entity has a mac, device_key repeats one of the mac keys already pushed, which only
    // costs one more lookup.
    keys.push_back(device_key(entity));
    for (const auto& locator : entity.locators) keys.push_back(ip_key(locator));
    return keys;
}

}  // namespace

std::string device_key(const core::Entity& entity) {
    static constexpr std::pair<core::KeyClass, std::string_view> kPreferred[] = {
        {core::KeyClass::Mac, "mac:"},
        {core::KeyClass::Udn, "udn:"},
        {core::KeyClass::Site, "site:"},
        {core::KeyClass::Hostname, "host:"},
    };
    // The order of kPreferred is the preference: an entity with both a udn and a hostname gets
    // "udn:" and its smallest udn.
    for (const auto& [key_class, prefix] : kPreferred) {
        if (const std::string* value = first_key_of(entity, key_class)) {
            return std::string(prefix) + *value;
        }
    }
    if (!entity.locators.empty()) {
        for (const auto& locator : entity.locators) {
            if (locator.ip.is_v4()) return ip_key(locator);
        }
        return ip_key(entity.locators.front());
    }
    // Only an entity with no identity of the four classes and no locator falls back to its id.
    return "entity:" + core::id_text(entity.id);
}

std::string endpoint_name_key(const core::Endpoint& endpoint) {
    std::string key = core::ascii_lowercase(endpoint.scheme);
    // A scheme "HTTP" with port 8080 gives "http:8080"; without a port it gives "http".
    if (endpoint.port) key += ":" + std::to_string(*endpoint.port);
    return key;
}

std::optional<std::string_view> device_alias(const core::Entity& entity, const NamesMap& names) {
    // An empty map answers at once, before any candidate keys are built.
    if (names.empty()) return std::nullopt;
    for (const auto& key : candidate_keys(entity)) {
        if (auto found = names.find(key); found != names.end()) return found->second;
    }
    return std::nullopt;
}

std::optional<CapabilityAlias> capability_alias(const core::Entity& entity,
                                                std::span<const core::Endpoint> endpoints,
                                                const NamesMap& names) {
    if (names.empty() || endpoints.empty()) return std::nullopt;
    // Device keys form the outer loop. With keys [mac:a, ip:b] and endpoints [http:80, ssh:22],
    // both "mac:a|..." keys are tried before "ip:b|http:80".
    for (const auto& device : candidate_keys(entity)) {
        for (const auto& endpoint : endpoints) {
            std::string key = device + "|" + endpoint_name_key(endpoint);
            if (auto found = names.find(key); found != names.end()) {
                // The name is a view into `names`, so it is valid only while that map lives
                // unchanged.
                return CapabilityAlias{found->second, std::move(key)};
            }
        }
    }
    return std::nullopt;
}

}  // namespace karvo
