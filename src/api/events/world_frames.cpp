#include "src/api/events/world_frames.hpp"

namespace karvo {

std::string world_ready_frame(std::uint64_t revision) {
    JsonValue data = JsonValue::object();
    data["kind"] = "ready";
    data["revision"] = revision;
    return event_frame("state", data);
}

FrameStep world_event_frame(const Received<WorldEvent>& received) {
    WorldEvent replacement;
    const WorldEvent* event = nullptr;
    if (received) {
        event = &*received;
    } else {
        switch (received.error().kind) {
            case BroadcastError::Kind::closed:
                return EndOfStream{};
            case BroadcastError::Kind::empty:
                return NoFrame{};
            case BroadcastError::Kind::lagged:
                // The client reloads the whole state on this, so what was lost does not matter.
                replacement.kind = "entity.upsert";
                event = &replacement;
                break;
        }
    }
    JsonValue data = JsonValue::object();
    data["revision"] = event->revision;
    data["kind"] = event->kind;
    if (event->entity_id) data["entity_id"] = json_id(*event->entity_id);
    if (event->capability_id) data["capability_id"] = json_id(*event->capability_id);
    if (event->absorbed_by) data["absorbed_by"] = json_id(*event->absorbed_by);
    return event_frame("state", data);
}

Response world_event_stream(const boost::asio::any_io_executor& executor, std::uint64_t revision,
                            BroadcastReceiver<WorldEvent> receiver,
                            std::chrono::steady_clock::duration keep_alive) {
    return event_stream_reply(std::make_shared<EventStream<WorldEvent>>(
        executor, world_ready_frame(revision), std::move(receiver), &world_event_frame,
        keep_alive));
}

}  // namespace karvo
