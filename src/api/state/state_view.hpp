#pragma once

#include <expected>
#include <string>

#include "core/store/usage.hpp"
#include "core/world/world.hpp"
#include "src/http/json_text.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// Everything the browser draws from, as one object with the keys "ambiguities", "bookmarks",
// "capabilities", "capability_names", "colocations", "device_groups", "device_names",
// "entities", "overrides", "policies", "recent", "revision", "tips", "update", "version".
// Store reads that fail give empty parts (a line on standard error where their readers print
// one). Only a catalog listing that cannot be read fails the view, with the database's error
// text. May add catalog rows for service types the world produced.
std::expected<JsonValue, std::string> state_json(const AppState& state, const core::World& world,
                                                 const core::LaunchStats& usage);

}  // namespace karvo
