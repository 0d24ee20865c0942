#pragma once

#include <expected>
#include <string>

#include "core/json/json_text.hpp"
#include "core/world/world.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// The start page's pinned tiles resolved against `world` and the bookmarks:
// {"pins": [...], "revision": n}. A pin whose target moved to a new id is corrected in its
// stored row (without a new revision). A database failure gives its error text.
std::expected<JsonValue, std::string> get_launchpad(const AppState& state,
                                                    const core::World& world);

// Whether one of the capability's endpoints offers exactly this scheme.
bool capability_offers_scheme(const core::Capability& capability, std::string_view scheme);

}  // namespace karvo
