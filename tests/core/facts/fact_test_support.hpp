/*
 * Shared builders that turn short test text into observation attributes: addresses parsed through
 * the world builders' ip, DNS-SD records with an optional TXT map, and extension key/value pairs.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "core/observe/attribute.hpp"
#include "tests/core/world/world_builders.hpp"

namespace karvo::core::testing {

// One helper for both namespaces: files that use both would otherwise see two overloads.
using test::ip;

// The scope defaults to Lan, the one most fact tests want.
inline attr::Address address(std::string_view text, AddressScope scope = AddressScope::Lan) {
    return attr::Address{ip(text), scope};
}

inline attr::DnsSd dnssd(std::string instance, std::string type, std::string host,
                         std::uint16_t port, std::map<std::string, std::string> txt = {}) {
    return attr::DnsSd{std::move(instance), std::move(type), std::move(host), port, std::move(txt)};
}

inline attr::Extension extension(std::string key, std::string value) {
    return attr::Extension{std::move(key), std::move(value)};
}

}  // namespace karvo::core::testing
