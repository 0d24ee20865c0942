#pragma once

// Stands in for the world actor in route tests: answers the world channel on its own thread,
// applying commands to a plain World and publishing a snapshot before each answer.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/world/world.hpp"
#include "src/actor/world_messages.hpp"
#include "src/actor/world_snapshot.hpp"
#include "src/actor/world_snapshot_access.hpp"
#include "src/async/channel.hpp"

namespace karvo::testing {

class FakeWorldActor {
  public:
    using LaunchAnswer =
        std::function<std::optional<LaunchReply>(const WorldMessage::RecordLaunch&)>;

    // Publishes `world` at once, then serves until destroyed. `stop_tx` is a sender of the
    // same channel, used to wake the thread at the end.
    FakeWorldActor(ChannelReceiver<WorldMessage> rx, ChannelSender<WorldMessage> stop_tx,
                   std::shared_ptr<WorldSnapshotSlot> slot, core::World world = {})
        : stop_tx_(std::move(stop_tx)), slot_(std::move(slot)), world_(std::move(world)) {
        publish();
        thread_ = std::thread([this, rx = std::move(rx)]() mutable { serve(rx); });
    }
    FakeWorldActor(const FakeWorldActor&) = delete;
    FakeWorldActor& operator=(const FakeWorldActor&) = delete;
    ~FakeWorldActor() {
        // A bare refresh ends the fake; the real actor never gets one from these routes.
        stop_tx_.send(WorldMessage{WorldMessage::Refresh{}});
        thread_.join();
    }

    // How RecordLaunch is answered (nothing by default).
    void answer_launches(LaunchAnswer answer) {
        std::scoped_lock lock(mutex_);
        launch_answer_ = std::move(answer);
    }
    // Replies are dropped unanswered from now on, as by an actor that went away.
    void drop_replies() {
        std::scoped_lock lock(mutex_);
        drop_replies_ = true;
    }

    // Commands are applied but their saves fail from now on, with this text.
    void fail_saves(std::string text) {
        std::scoped_lock lock(mutex_);
        save_failure_ = std::move(text);
    }

    // Every change notice the commands produced, in order.
    std::vector<core::WorldChange> changes() const {
        std::scoped_lock lock(mutex_);
        return changes_;
    }
    // The launches received: capability and the scheme asked for.
    std::vector<std::pair<core::CapabilityId, std::optional<std::string>>> launches() const {
        std::scoped_lock lock(mutex_);
        return launches_;
    }

  private:
    void publish() {
        slot_->publish(std::make_shared<const WorldSnapshot>(WorldSnapshot{world_, {}}));
    }

    void serve(ChannelReceiver<WorldMessage>& rx) {
        while (auto message = rx.recv_blocking()) {
            if (std::holds_alternative<WorldMessage::Refresh>(message->body)) return;
            std::scoped_lock lock(mutex_);
            if (drop_replies_) continue;
            if (auto* command = std::get_if<WorldMessage::Command>(&message->body)) {
                handle(*command);
            } else if (auto* launch = std::get_if<WorldMessage::RecordLaunch>(&message->body)) {
                launches_.emplace_back(launch->capability, launch->scheme);
                auto reply = launch_answer_ ? launch_answer_(*launch) : std::nullopt;
                launch->reply.send(std::move(reply));
            }
        }
    }

    // Like the actor: a retraction of an observation it does not hold is refused.
    void handle(WorldMessage::Command& command) {
        if (const auto* decide = std::get_if<core::Decide>(&command.command)) {
            if (const auto* retract = std::get_if<core::Retract>(&decide->decision.action)) {
                if (!world_.observations.contains(retract->observation_id)) {
                    command.reply.send(std::unexpected(UnknownObservation{}));
                    return;
                }
            }
        }
        auto outcome = world_.apply(std::move(command.command));
        changes_.insert(changes_.end(), outcome.changes.begin(), outcome.changes.end());
        publish();
        if (save_failure_) {
            command.reply.send(std::unexpected(CommandRefusal{SaveFailed{*save_failure_}}));
            return;
        }
        command.reply.send(outcome.revision);
    }

    ChannelSender<WorldMessage> stop_tx_;
    std::shared_ptr<WorldSnapshotSlot> slot_;
    core::World world_;
    mutable std::mutex mutex_;
    LaunchAnswer launch_answer_;
    bool drop_replies_ = false;
    std::optional<std::string> save_failure_;
    std::vector<core::WorldChange> changes_;
    std::vector<std::pair<core::CapabilityId, std::optional<std::string>>> launches_;
    std::thread thread_;
};

}  // namespace karvo::testing
