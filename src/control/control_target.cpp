/*
 * Picks the endpoint to control for a capability according to its adapter. UpnpAv uses the best
 * live renderer announcement matching the entity's UDNs, IPP uses the first printer URI that
 * resolves to an address, and ONVIF uses the device URL. Named hosts are swapped for the entity's
 * current IP address through `with_entity_address`.
 */
#include "src/control/control_target.hpp"

#include "core/base/ip_addr.hpp"
#include "src/control/ipp_client.hpp"
#include "src/control/onvif_client.hpp"

namespace karvo {
namespace {

std::optional<control_target::UpnpAv> renderer_target(const core::World& world,
                                                      const core::Capability& capability,
                                                      const core::HostContext& hosts) {
    std::vector<std::string> udns = entity_udns(world, capability.entity_id);
    // An entity with no UDNs has no renderer target.
    if (udns.empty()) return std::nullopt;
    std::optional<RendererCandidate> best;
    for (const auto& [id, observation] : world.observations) {
        if (observation.retracted_at) continue;
        for (const core::Attribute& attribute : observation.payload) {
            auto candidate = match_renderer_announcement(udns, observation, attribute);
            // Every attribute of each live observation is tried; the winner follows
            // `renderer_candidate_better`, so of two equal candidates the one seen later in
            // iteration wins.
            if (candidate && (!best || renderer_candidate_better(*candidate, *best))) {
                best = std::move(candidate);
            }
        }
    }
    if (!best) return std::nullopt;
    std::string location = best->location;
    // An unparsable location is kept as announced; a parsed one is rewritten only if its host
    // changed.
    if (auto url = core::parse_url(location)) {
        const core::Url mended = with_entity_address(*url, hosts, world, capability.entity_id);
        if (mended != *url) location = mended.href();
    }
    return control_target::UpnpAv{std::move(location), std::move(udns)};
}

bool names_address(const core::Url& url) {
    const auto& host = url.record().host;
    return host && (std::holds_alternative<core::Ipv4Address>(*host) ||
                    std::holds_alternative<core::Ipv6Address>(*host));
}

}  // namespace

bool renderer_candidate_better(const RendererCandidate& later, const RendererCandidate& earlier) {
    // A media renderer beats any non-renderer regardless of time; otherwise the more recently seen
    // wins, with ties going to the later candidate. Example: A, a media renderer seen at 100,
    // beats B, not one, seen at 200.
    if (later.is_media_renderer != earlier.is_media_renderer) return later.is_media_renderer;
    return later.last_seen_at >= earlier.last_seen_at;
}

core::Url with_entity_address(const core::Url& url, const core::HostContext& hosts,
                              const core::World& world, core::EntityId entity) {
    // Only domain hosts are rewritten; IP literals and host-less URLs are returned unchanged, as
    // they are when no address is known or parsing fails.
    if (!url.record().host || !std::holds_alternative<core::DomainHost>(*url.record().host)) {
        return url;
    }
    const std::optional<core::IpAddr> address = core::entity_current_address(hosts, world, entity);
    if (!address) return url;
    const std::string text =
        address->is_v4() ? core::ip_text(*address) : "[" + core::ip_text(*address) + "]";
    auto host = core::parse_host(text);
    if (!host) return url;
    core::UrlRecord record = url.record();
    record.host = std::move(*host);
    return core::Url(std::move(record));
}

std::optional<ControlTarget> select_control_target(const core::World& world,
                                                   const core::Capability& capability,
                                                   ControlAdapter adapter,
                                                   const core::HostContext& hosts) {
    switch (adapter) {
        case ControlAdapter::UpnpAv:
            if (auto target = renderer_target(world, capability, hosts)) return *target;
            return std::nullopt;
        case ControlAdapter::Ipp:
            if (auto url = ipp_printer_uri(capability)) {
                // The first endpoint that gives an address: a literal as it stands, a name
                // through the entity's address. With none, the first one is tried and refused.
                for (const core::Url& each : ipp_printer_uris(capability)) {
                    core::Url reached =
                        with_entity_address(each, hosts, world, capability.entity_id);
                    if (names_address(reached)) return control_target::Ipp{std::move(reached)};
                }
                return control_target::Ipp{std::move(*url)};
            }
            return std::nullopt;
        case ControlAdapter::Onvif:
            if (auto url = onvif_device_url(world, capability)) {
                // ONVIF uses the rewritten URL even if it still names a domain.
                return control_target::Onvif{
                    with_entity_address(*url, hosts, world, capability.entity_id)};
            }
            return std::nullopt;
    }
    // Reached only for a value outside the enum's three cases.
    return std::nullopt;
}

}  // namespace karvo
