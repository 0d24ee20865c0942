#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/enums.hpp"
#include "core/base/ip_addr.hpp"
#include "core/base/enums.hpp"
#include "core/base/ip_addr.hpp"
#include "core/facts/observed_facts.hpp"
#include "core/observe/attribute.hpp"

namespace karvo::core {

// A printer's administration URL, kept until every address of the observation is known.
struct DeferredAdminUrl {
    std::string url;
    std::string host;
    std::string instance;
};

// The facts of one derivation while the attributes are visited.
struct FactDerivation {
    ObservedFacts facts;
    std::vector<DeferredAdminUrl> admin_urls;
    std::optional<std::string> path_extension;
};

// The capability rules of the service-bearing attributes, applied after their key rules.
void add_dnssd_capability(FactDerivation& d, const attr::DnsSd& a);
void add_ws_discovery_capabilities(FactDerivation& d, const attr::WsDiscovery& a);
void add_upnp_device_capability(FactDerivation& d, const attr::UpnpDevice& a);
void add_upnp_service_capability(FactDerivation& d, const attr::UpnpService& a);
void add_manual_capability(FactDerivation& d, const attr::Entry& a, std::string pin);

// The passes after the attribute loop: manual scope under a site, printer administration
// pages, the path extension, endpoint scopes with one endpoint per address, UPnP pruning.
void finish_capability_facts(FactDerivation& d);

// The scope a manually entered address gets: private ranges are the local network, the
// link-local ranges link-local, anything else unknown.
AddressScope manual_address_scope(const IpAddr& ip);

}  // namespace karvo::core
