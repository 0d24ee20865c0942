/*
 * Turns a manual-entry operation into a world message and unwraps its one-shot reply, layer by
 * layer, into one outcome or one failure variant.
 */
#include "src/actor/world_actor_requests.hpp"

#include <utility>

namespace karvo {

boost::asio::awaitable<std::expected<ManualEntryOutcome, ManualEntryRequestFailure>>
send_manual_entry(const ChannelSender<WorldMessage>& world_tx, ManualEntryOp op) {
    auto [reply_tx, reply_rx] = make_oneshot<ManualEntryReply>();
    if (!world_tx.send(
            WorldMessage{WorldMessage::ManualEntry{std::move(op), std::move(reply_tx)}})) {
        co_return std::unexpected(ManualEntryRequestFailure{WorldStopped{}});
    }
    auto answer = co_await reply_rx.recv();
    // An empty receive means the reply sender was dropped unanswered.
    if (!answer) co_return std::unexpected(ManualEntryRequestFailure{WorldStopped{}});
    // The outer layer is the save's result; the inner one is the world's refusal.
    if (!*answer) co_return std::unexpected(ManualEntryRequestFailure{answer->error()});
    if (!**answer) co_return std::unexpected(ManualEntryRequestFailure{(*answer)->error()});
    co_return ***answer;
}

}  // namespace karvo
