#include "src/actor/world_requests.hpp"

#include <utility>

namespace karvo {

boost::asio::awaitable<std::expected<std::uint64_t, CommandFailure>> send_world_command(
    const ChannelSender<WorldMessage>& world_tx, core::WorldCommand command) {
    auto [reply_tx, reply_rx] = make_oneshot<std::expected<std::uint64_t, UnknownObservation>>();
    if (!world_tx.send(
            WorldMessage{WorldMessage::Command{std::move(command), std::move(reply_tx)}})) {
        co_return std::unexpected(CommandFailure{WorldStopped{}});
    }
    auto answer = co_await reply_rx.recv();
    if (!answer) co_return std::unexpected(CommandFailure{WorldStopped{}});
    if (!*answer) co_return std::unexpected(CommandFailure{answer->error()});
    co_return **answer;
}

}  // namespace karvo
