#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/url/url.hpp"
#include "src/control/device_call.hpp"

namespace karvo {

// The most a device reply may take, head included.
inline constexpr std::size_t kDeviceReplyLimit = 262144;

using DeviceHeaders = std::vector<std::pair<std::string, std::string>>;

// The request head, byte for byte: request line, Host (port only when not the default),
// "Connection: close", the user agent, the given headers, and Content-Length unless GET.
std::string device_request_head(const core::Url& url, std::string_view method,
                                const DeviceHeaders& headers, std::size_t body_size);

// The chunked body's data; none when it is malformed or ends before the zero-size chunk.
std::optional<std::string> decode_chunked_reply(std::string_view body);

// Whether the reply read so far is whole before the end of stream: its head is in, and so is
// the body its Content-Length declares or the chunked body's last chunk (or the chunked body
// is already malformed). A reply that declares neither is whole only at the end of stream.
bool device_reply_whole(std::string_view raw);

// Splits a whole reply into status and body; bytes past a declared Content-Length are dropped.
std::expected<DeviceReply, DeviceCallError> read_device_reply(std::string_view raw);

}  // namespace karvo
