#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/url/url.hpp"
#include "core/world/host_selection.hpp"
#include "core/world/world.hpp"
#include "src/control/control_adapter.hpp"
#include "src/control/upnp_renderer.hpp"

namespace karvo {

namespace control_target {
struct UpnpAv {
    std::string location;
    std::vector<std::string> udns;
};
struct Ipp {
    core::Url printer;
};
struct Onvif {
    core::Url device;
};
}  // namespace control_target

// Where an adapter talks to; the variant is the adapter.
using ControlTarget =
    std::variant<control_target::UpnpAv, control_target::Ipp, control_target::Onvif>;

// A renderer announcement beats another one, then the later last_seen_at, then the later one met.
bool renderer_candidate_better(const RendererCandidate& later, const RendererCandidate& earlier);

// The URL with a host name replaced by the entity's current address (the control client never
// resolves names); unchanged when the host is an address or no single address is known.
core::Url with_entity_address(const core::Url& url, const core::HostContext& hosts,
                              const core::World& world, core::EntityId entity);

std::optional<ControlTarget> select_control_target(const core::World& world,
                                                   const core::Capability& capability,
                                                   ControlAdapter adapter,
                                                   const core::HostContext& hosts);

}  // namespace karvo
