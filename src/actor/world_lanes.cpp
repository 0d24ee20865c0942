/*
 * Sorts each world message into a lane of the world channel and gives it a replacement key where
 * one applies, so a newer waiting message can take an older one's place.
 */
#include <string>
#include <utility>
#include <variant>

#include "core/observe/fingerprint.hpp"
#include "src/actor/world_messages.hpp"

namespace karvo {

LaneItem<WorldMessage> world_lane_item(WorldMessage message) {
    if (const auto* apply = std::get_if<WorldMessage::Apply>(&message.body)) {
        if (const auto* observe = std::get_if<core::Observe>(&apply->command)) {
            // The world, too, tells a repeat by its source and fingerprint.
            std::string key = observe->observation.source;
            // The newline keeps the source and the fingerprint apart within the key.
            key += '\n';
            key += core::observation_fingerprint(observe->observation.payload);
            return {Lane::second, std::move(key), std::move(message)};
        }
        if (std::holds_alternative<core::Tick>(apply->command)) {
            // Every tick shares the key "tick", so a waiting tick is replaced by the newer one.
            return {Lane::first, std::string("tick"), std::move(message)};
        }
    }
    // Everything else goes to the first lane with no key, so nothing replaces it.
    return {Lane::first, std::nullopt, std::move(message)};
}

}  // namespace karvo
