#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "src/actor/world_messages.hpp"
#include "src/http/event_frames.hpp"
#include "src/http/event_stream.hpp"

namespace karvo {

// The first frame of the world stream: "state" {"kind":"ready","revision":R}.
std::string world_ready_frame(std::uint64_t revision);

// A world event as a "state" frame; a lag as {"kind":"entity.upsert","revision":0}, after
// which the receiver goes on with the oldest event still kept; the close ends the stream.
FrameStep world_event_frame(const Received<WorldEvent>& received);

// The world stream's answer: `revision` is that of the snapshot read before subscribing; the
// client loads the state on the first frame, so a change between the two is not lost to it.
Response world_event_stream(const boost::asio::any_io_executor& executor, std::uint64_t revision,
                            BroadcastReceiver<WorldEvent> receiver,
                            std::chrono::steady_clock::duration keep_alive = kKeepAlivePeriod);

}  // namespace karvo
