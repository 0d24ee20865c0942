#include "src/actor/world_requests.hpp"

#include <utility>
#include <variant>

namespace karvo {

boost::asio::awaitable<std::expected<std::uint64_t, CommandFailure>> send_world_command(
    const ChannelSender<WorldMessage>& world_tx, core::WorldCommand command) {
    auto [reply_tx, reply_rx] = make_oneshot<CommandAnswer>();
    if (!world_tx.send(
            WorldMessage{WorldMessage::Command{std::move(command), std::move(reply_tx)}})) {
        co_return std::unexpected(CommandFailure{WorldStopped{}});
    }
    auto answer = co_await reply_rx.recv();
    if (!answer) co_return std::unexpected(CommandFailure{WorldStopped{}});
    if (!*answer) {
        co_return std::unexpected(std::visit(
            [](auto& refusal) { return CommandFailure{std::move(refusal)}; }, answer->error()));
    }
    co_return **answer;
}

boost::asio::awaitable<std::expected<void, SaveFailure>> send_world_save(
    const ChannelSender<WorldMessage>& world_tx) {
    auto [reply_tx, reply_rx] = make_oneshot<std::expected<void, SaveFailed>>();
    if (!world_tx.send(WorldMessage{WorldMessage::Save{std::move(reply_tx)}})) {
        co_return std::unexpected(SaveFailure{WorldStopped{}});
    }
    auto answer = co_await reply_rx.recv();
    if (!answer) co_return std::unexpected(SaveFailure{WorldStopped{}});
    if (!*answer) co_return std::unexpected(SaveFailure{answer->error()});
    co_return std::expected<void, SaveFailure>{};
}

}  // namespace karvo
