// The world actor's manual-entry operations: the checks on the live world, the operation
// itself and the outcome that names the entry's observation and capability.

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/world/ingest_entry_pins.hpp"
#include "src/actor/world_actor.hpp"
#include "src/actor/world_actor_events.hpp"

namespace karvo {

ManualEntryOutcome manual_entry_outcome(const core::World& world,
                                        std::optional<core::ObservationId> observation_id) {
    // Starts with the given id, no capability and the current revision. Each early return leaves
    // `capability_id` empty.
    ManualEntryOutcome outcome{observation_id, std::nullopt, world.revision};
    if (!observation_id) return outcome;
    const auto observation = world.observations.find(*observation_id);
    if (observation == world.observations.end()) return outcome;
    const std::optional<std::string> pin = core::first_entry_pin(observation->second);
    if (!pin) return outcome;
    const std::string identity = "manual:" + *pin;
    // Scans capabilities in map order and keeps the first one whose identities contain the built
    // identity.
    for (const auto& [id, capability] : world.capabilities) {
        if (std::ranges::find(capability.identities, identity) != capability.identities.end()) {
            outcome.capability_id = id;
            break;
        }
    }
    return outcome;
}

std::optional<core::EntryError> manual_entry_refusal(const core::World& world,
                                                     core::ObservationId observation_id) {
    // Checks run in order: missing first, then not manual or without a pin, then retracted. The
    // first check that fails decides the error.
    const auto found = world.observations.find(observation_id);
    if (found == world.observations.end()) {
        return core::EntryError{core::EntryErrorKind::Missing, std::nullopt};
    }
    const core::Observation& observation = found->second;
    const std::optional<std::string> pin = core::first_entry_pin(observation);
    if (observation.source != "manual" || !pin) {
        return core::EntryError{core::EntryErrorKind::NotManual, std::nullopt};
    }
    if (observation.retracted_at) {
        return core::EntryError{core::EntryErrorKind::Superseded,
                                world.manual_observation_for_pin(*pin)};
    }
    return std::nullopt;
}

void WorldActor::on_manual_entry(WorldMessage::ManualEntry& message) {
    // Checked on the live world: a refusal here changes, publishes and sends nothing.
    const std::optional<core::EntryError> refusal = std::visit(
        [this](const auto& op) -> std::optional<core::EntryError> {
            using T = std::decay_t<decltype(op)>;
            // A create is checked by previewing its match against the live world. Edits and
            // retractions share `manual_entry_refusal`.
            if constexpr (std::is_same_v<T, ManualEntryOp::Create>) {
                auto preview = world_.preview_manual_match(op.observation);
                if (!preview) return preview.error();
                return std::nullopt;
            } else {
                return manual_entry_refusal(world_, op.observation_id);
            }
        },
        message.op.op);
    if (refusal) {
        message.reply.send(
            ManualEntryAnswer(std::unexpected(ManualEntryFailure{*refusal, world_.revision})));
        return;
    }

    ManualEntryAnswer answer = carry_out(message.op);
    // The browsers reload the entries whatever the engine reported.
    publish();
    send(bare_world_event(world_.revision));
    // The revision is set after publication, so both success and failure answers carry the world's
    // final revision.
    if (answer) {
        answer->revision = world_.revision;
    } else {
        answer.error().revision = world_.revision;
    }
    // A spaced operation is answered at once; its content reaches the database through `dirty_`
    // and the timer.
    if (message.op.saving == ManualEntryOp::Saving::Spaced) {
        message.reply.send(std::move(answer));
        return;
    }
    // A user action is answered once the save holding it committed.
    queue_save([reply = std::move(message.reply),
                answer = std::move(answer)](const SaveResult& saved) mutable {
        if (saved) {
            reply.send(std::move(answer));
        } else {
            reply.send(std::unexpected(SaveFailed{saved.error()}));
        }
    });
}

ManualEntryAnswer WorldActor::carry_out(ManualEntryOp& op) {
    // A retraction goes through Decide and a create through Observe, both via `apply_and_publish`.
    // An edit calls the engine directly and then runs `publish_changes` itself.
    if (auto* retract = std::get_if<ManualEntryOp::Retract>(&op.op)) {
        apply_and_publish(core::Decide{
            core::Decision{core::Timestamp::now(), core::Retract{retract->observation_id}}});
        return ManualEntryOutcome{std::nullopt, std::nullopt, world_.revision};
    }
    if (auto* create = std::get_if<ManualEntryOp::Create>(&op.op)) {
        // The pins are read before the observation is moved into the command.
        const std::vector<std::string> pins = core::entry_pins(create->observation.payload);
        apply_and_publish(core::Observe{std::move(create->observation)});
        if (pins.empty()) return ManualEntryOutcome{std::nullopt, std::nullopt, world_.revision};
        // Looks up the observation the world now holds for the first pin and reports it with its
        // capability.
        return manual_entry_outcome(world_, world_.manual_observation_for_pin(pins.front()));
    }
    auto& edit = std::get<ManualEntryOp::Edit>(op.op);
    auto edited = world_.edit_manual_observation(edit.observation_id, std::move(edit.observation));
    if (!edited) {
        // A failed edit still runs `publish_changes`, with no notices, so record changes,
        // announcements and the dirty check are still handled.
        publish_changes({}, world_.revision);
        return std::unexpected(ManualEntryFailure{edited.error(), world_.revision});
    }
    publish_changes(edited->changes, edited->revision);
    return manual_entry_outcome(world_, edited->observation_id);
}

}  // namespace karvo
