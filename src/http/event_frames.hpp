#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/json_text.hpp"
#include "src/async/broadcast.hpp"

namespace karvo {

// A comment line with no text: keeps idle connections and proxies from timing out.
inline constexpr std::string_view kKeepAliveFrame = ":\n\n";

// "event: {event}\ndata: {compact JSON, keys in byte order}\n\n"
std::string event_frame(std::string_view event, const JsonValue& data);

// What one receive of a stream's broadcast gives: a frame to send, nothing, or the end.
struct NoFrame {};
struct EndOfStream {};
using FrameStep = std::variant<std::string, NoFrame, EndOfStream>;

template <class T>
using Received = std::expected<T, BroadcastError>;

}  // namespace karvo
