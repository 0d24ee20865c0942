#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/world/records.hpp"
#include "core/world/world.hpp"

namespace karvo {

// The protocols a capability can be controlled through, in this order.
enum class ControlAdapter : std::uint8_t { UpnpAv, Ipp, Onvif };

// "upnp-av", "ipp", "onvif"
std::string_view control_adapter_text(ControlAdapter adapter);

// The adapter that controls the capability, if any. Reads only.
std::optional<ControlAdapter> pick_control_adapter(const core::World& world,
                                                   const core::Capability& capability);

}  // namespace karvo
