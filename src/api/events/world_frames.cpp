#include "src/api/events/world_frames.hpp"

#include <array>
#include <cstddef>
#include <optional>

namespace karvo {

std::string world_ready_frame(std::uint64_t revision) {
    JsonValue data = JsonValue::object();
    data["kind"] = "ready";
    data["revision"] = revision;
    return event_frame("state", data);
}

namespace {

std::string state_frame(const WorldEvent& event) {
    JsonValue data = JsonValue::object();
    data["revision"] = event.revision;
    data["kind"] = event.kind;
    if (event.entity_id) data["entity_id"] = json_id(*event.entity_id);
    if (event.capability_id) data["capability_id"] = json_id(*event.capability_id);
    if (event.absorbed_by) data["absorbed_by"] = json_id(*event.absorbed_by);
    return event_frame("state", data);
}

// Every open stream turns the same event into the same frame: each thread keeps the frames of
// the last few events it built, so that an event becomes JSON once per thread, not once per
// stream.
const std::string& shared_state_frame(const WorldEvent& event) {
    struct Built {
        WorldEvent event;
        std::string frame;
    };
    constexpr std::size_t kKept = 8;
    thread_local std::array<std::optional<Built>, kKept> kept;
    thread_local std::size_t next = 0;
    for (const std::optional<Built>& built : kept) {
        if (built && built->event == event) return built->frame;
    }
    std::optional<Built>& slot = kept[next];
    next = (next + 1) % kKept;
    slot.emplace(Built{event, state_frame(event)});
    return slot->frame;
}

}  // namespace

FrameStep world_event_frame(const Received<WorldEvent>& received) {
    if (received) return shared_state_frame(*received);
    switch (received.error().kind) {
        case BroadcastError::Kind::closed:
            return EndOfStream{};
        case BroadcastError::Kind::empty:
            return NoFrame{};
        case BroadcastError::Kind::lagged:
            break;
    }
    // The client reloads the whole state on this, so what was lost does not matter.
    WorldEvent replacement;
    replacement.kind = "entity.upsert";
    return shared_state_frame(replacement);
}

Response world_event_stream(const boost::asio::any_io_executor& executor, std::uint64_t revision,
                            BroadcastReceiver<WorldEvent> receiver,
                            std::chrono::steady_clock::duration keep_alive) {
    return event_stream_reply(std::make_shared<EventStream<WorldEvent>>(
        executor, world_ready_frame(revision), std::move(receiver), &world_event_frame,
        keep_alive));
}

}  // namespace karvo
