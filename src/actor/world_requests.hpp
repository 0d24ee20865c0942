#pragma once

// How request handlers ask the world actor and await its answer.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>

#include "core/world/records.hpp"
#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"

namespace karvo {

// The actor has ended, or dropped the reply without answering.
struct WorldStopped {
    friend bool operator==(const WorldStopped&, const WorldStopped&) = default;
};

using CommandFailure = std::variant<UnknownObservation, WorldStopped, SaveFailed>;

// Sends a user's command and awaits the revision after it, given once the change is saved.
boost::asio::awaitable<std::expected<std::uint64_t, CommandFailure>> send_world_command(
    const ChannelSender<WorldMessage>& world_tx, core::WorldCommand command);

using SaveFailure = std::variant<SaveFailed, WorldStopped>;

// Asks the actor to save the world as it stands and awaits the end of that save.
boost::asio::awaitable<std::expected<void, SaveFailure>> send_world_save(
    const ChannelSender<WorldMessage>& world_tx);

// The same save, awaited at most `longest`: true once it committed, false when it failed or the
// actor has stopped, nothing when no answer came in time.
boost::asio::awaitable<std::optional<bool>> save_world_within(
    ChannelSender<WorldMessage> world_tx, std::chrono::steady_clock::duration longest);

}  // namespace karvo
