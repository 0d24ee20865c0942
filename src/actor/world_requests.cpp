/*
 * Wraps the world actor's command and save messages as awaitable requests. Each request sends a
 * message that carries a one-shot reply sender, then awaits the matching receiver. A refused send
 * and an unanswered reply both become WorldStopped. save_world_within runs that save next to a
 * timer, and both report through one shared FirstAnswer, so the caller gets whichever answer
 * reaches it.
 */
#include "src/actor/world_requests.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <memory>
#include <utility>
#include <variant>

#include "src/async/first_answer.hpp"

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
    // std::visit rewraps whichever refusal the actor gave, unknown observation or failed save,
    // into the wider CommandFailure variant.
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
    // A failed save keeps the store's SaveFailed text; the success value carries nothing.
    if (!*answer) co_return std::unexpected(SaveFailure{answer->error()});
    co_return std::expected<void, SaveFailure>{};
}

boost::asio::awaitable<std::optional<bool>> save_world_within(
    ChannelSender<WorldMessage> world_tx, std::chrono::steady_clock::duration longest) {
    namespace asio = boost::asio;
    const auto executor = co_await asio::this_coro::executor;
    auto [done_tx, done_rx] = make_oneshot<std::optional<bool>>();
    // Shared by the spawned save and the timer handler, which both offer into it.
    auto done = std::make_shared<FirstAnswer<std::optional<bool>>>(std::move(done_tx));
    asio::co_spawn(
        executor,
        [done, world_tx = std::move(world_tx)]() -> asio::awaitable<void> {
            auto saved = co_await send_world_save(world_tx);
            done->offer(saved.has_value());
        },
        asio::detached);
    auto timer = std::make_shared<asio::steady_timer>(executor, longest);
    // The handler captures timer, which keeps the timer alive until the handler runs. A cancelled
    // wait sets ec and offers nothing.
    timer->async_wait([done, timer](const boost::system::error_code& ec) {
        if (!ec) done->offer(std::nullopt);
    });
    const std::optional<std::optional<bool>> outcome = co_await done_rx.recv();
    // Cancelling stops a still-pending timer once the answer is in.
    timer->cancel();
    // An empty outer optional means done_tx was dropped without an answer; it is reported the same
    // way as a timeout.
    if (!outcome) co_return std::nullopt;
    co_return *outcome;
}

}  // namespace karvo
