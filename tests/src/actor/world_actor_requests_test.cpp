/*
 * Tests send_manual_entry, the coroutine that puts a ManualEntry message on the world actor's
 * channel and awaits its reply. The fixture plays the actor. send spawns the coroutine and polls
 * once so that the message is posted. The test then takes the message from the channel and either
 * answers it or drops it, and result polls again so the coroutine can finish. A refusal is passed
 * through, while a reply dropped unanswered or a closed channel both become WorldStopped.
 */
#include "src/actor/world_actor_requests.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>

namespace karvo {
namespace {

namespace asio = boost::asio;
using Result = std::expected<ManualEntryOutcome, ManualEntryRequestFailure>;

// The test stands in for the world actor: it takes the message itself between two polls.
class SendManualEntry : public ::testing::Test {
  protected:
    void send() {
        got_.reset();
        asio::co_spawn(
            ctx_,
            [this]() -> asio::awaitable<void> {
                got_ = co_await send_manual_entry(
                    tx_, ManualEntryOp{ManualEntryOp::Retract{core::ObservationId(core::u128{4})}});
            },
            asio::detached);
        ctx_.poll();
        // After poll runs out of work the io_context counts as stopped, so it must be restarted or
        // the next poll would do nothing.
        ctx_.restart();
    }
    Result result() {
        ctx_.poll();
        ctx_.restart();
        EXPECT_TRUE(got_);
        // A missing result fails the test, and a default Result stands in so the comparison still
        // runs.
        return got_.value_or(Result{});
    }

    asio::io_context ctx_;
    Channel<WorldMessage> channel_ = make_channel<WorldMessage>();
    ChannelSender<WorldMessage>& tx_ = channel_.sender;
    std::optional<Result> got_;
};

TEST_F(SendManualEntry, PassesTheAnswerOnAndReportsAStoppedWorld) {
    const ManualEntryFailure refusal{{core::EntryErrorKind::Missing, std::nullopt}, 9};
    send();
    auto message = channel_.receiver.try_recv();
    ASSERT_TRUE(message);
    auto& entry = std::get<WorldMessage::ManualEntry>(message->body);
    EXPECT_TRUE(std::holds_alternative<ManualEntryOp::Retract>(entry.op.op));
    entry.reply.send(ManualEntryAnswer(std::unexpected(refusal)));
    EXPECT_EQ(result(), std::unexpected(ManualEntryRequestFailure{refusal}));

    send();
    { auto dropped = channel_.receiver.try_recv(); }  // taken and never answered
    EXPECT_EQ(result(), std::unexpected(ManualEntryRequestFailure{WorldStopped{}}));

    { auto gone = std::move(channel_.receiver); }  // the actor has ended
    send();
    EXPECT_EQ(result(), std::unexpected(ManualEntryRequestFailure{WorldStopped{}}));
}

}  // namespace
}  // namespace karvo
