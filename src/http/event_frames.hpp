#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "src/http/json_text.hpp"
#include "src/runtime/world_messages.hpp"
#include "src/runtime/broadcast.hpp"

namespace karvo {

// A comment line with no text: keeps idle connections and proxies from timing out.
inline constexpr std::string_view kKeepAliveFrame = ":\n\n";

// "event: {event}\ndata: {compact JSON, keys in byte order}\n\n"
std::string event_frame(std::string_view event, const JsonValue& data);

// The first frame of the world stream: "state" {"kind":"ready","revision":R}.
std::string world_ready_frame(std::uint64_t revision);
// The first frame of the start-page stream:
// "projection" {"appearance_revision":A,"kind":"ready","locale_revision":L}.
std::string start_page_ready_frame(std::uint64_t appearance_revision,
                                   std::uint64_t locale_revision);

// What one receive of a stream's broadcast gives: a frame to send, nothing, or the end.
struct NoFrame {};
struct EndOfStream {};
using FrameStep = std::variant<std::string, NoFrame, EndOfStream>;

template <class T>
using Received = std::expected<T, BroadcastError>;

// A world event as a "state" frame; a lag as {"kind":"entity.upsert","revision":0}, after
// which the receiver goes on with the oldest event still kept; the close ends the stream.
FrameStep world_event_frame(const Received<WorldEvent>& received);

// A notice as a "projection" frame {"kind":K,"revision":N}; a lag gives nothing; the close
// ends the stream.
FrameStep start_page_notice_frame(const Received<StartPageNotice>& received);

// The kind and revision a notice text names: its first white-space separated piece
// ("appearance" when there is none) and its second read as an unsigned 64-bit decimal with an
// optional "+" (0 when missing or not such a number).
struct NoticeParts {
    std::string kind;
    std::uint64_t revision = 0;
};
NoticeParts parse_start_page_notice(std::string_view notice);

}  // namespace karvo
