#pragma once

#include "core/world/records.hpp"
#include "src/control/control_adapter.hpp"
#include "src/control/control_shared.hpp"

namespace karvo {

// Whether the user left control of this capability through this adapter open: no row in
// control_blocks under "{device key}|{natural key}" and the adapter's text. Takes the control
// store's lock. A look-up that fails counts as blocked, so a broken store never opens control.
bool control_granted(const ControlShared& control, const core::Entity& entity,
                     const core::Capability& capability, ControlAdapter adapter);

}  // namespace karvo
