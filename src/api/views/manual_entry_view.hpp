#pragma once

#include <optional>
#include <string_view>

#include "core/json/json_text.hpp"
#include "core/world/world.hpp"
#include "src/api/views/capability_view_context.hpp"

namespace karvo {

// The pin of a manually entered service: the text after "manual:" of its first such identity.
std::optional<std::string_view> manual_pin(const core::Capability& capability);

// The facts of the manual entry behind the pin: how its host is bound, whether it follows its
// device, its label, alias and URL, and whether a candidate created it. Null when the pin has
// no active manual observation in the world.
JsonValue manual_entry_json(const core::World& world, const core::Capability& capability,
                            std::string_view pin, const PinSet& candidate_pins);
// The same with the pin's observation looked up through the hosts' pin table when they have one.
JsonValue manual_entry_json(const core::World& world, const core::HostContext& hosts,
                            const core::Capability& capability, std::string_view pin,
                            const PinSet& candidate_pins);

}  // namespace karvo
