#pragma once

#include <expected>
#include <string_view>

#include "core/codecs/pins_input.hpp"
#include "core/world/world.hpp"
#include "src/http/http_message.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// The body of a pin save checked in order (shape, count, duplicates, sections, section
// count), with every section trimmed; a refusal is the answer to send.
std::expected<core::PutInput, Response> check_pin_save(std::string_view body);

// Resolves the checked list against `world` and the bookmarks, stores it grouped by section
// with a new revision, publishes the "pins" notice and answers the fresh board. A save based on
// another revision than the stored one answers 409 and writes nothing.
Response save_pin_board(const AppState& state, const core::World& world,
                        const core::PutInput& input);

}  // namespace karvo
