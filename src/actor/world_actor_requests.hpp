#pragma once

// How the manual-entry operations ask the world actor and await its answer.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <variant>

#include "src/actor/world_messages.hpp"
#include "src/actor/world_requests.hpp"
#include "src/async/channel.hpp"

namespace karvo {

using ManualEntryRequestFailure = std::variant<ManualEntryFailure, WorldStopped, SaveFailed>;

// Sends the operation and awaits the outcome, the world's refusal (with the revision),
// SaveFailed when the change could not be saved, or WorldStopped when the actor has ended or
// dropped the reply unanswered.
boost::asio::awaitable<std::expected<ManualEntryOutcome, ManualEntryRequestFailure>>
send_manual_entry(const ChannelSender<WorldMessage>& world_tx, ManualEntryOp op);

}  // namespace karvo
