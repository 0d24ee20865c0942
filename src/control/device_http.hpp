#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>

#include "core/url/url.hpp"
#include "src/control/device_call.hpp"
#include "src/control/device_reply.hpp"
#include "src/fetch/fetch_context.hpp"

namespace karvo {

struct DeviceText {
    std::uint16_t status = 0;
    std::string body;  // invalid UTF-8 replaced by U+FFFD
};

// One HTTP/1.1 exchange on a connection of its own with a LAN device named by an IP literal:
// 2 s to connect, 5 s from then to the whole reply (the declared body, else the end of stream),
// at most 262,144 bytes. Names are never resolved and redirections are returned as they are.
boost::asio::awaitable<std::expected<DeviceReply, DeviceCallError>> raw_http_exchange(
    FetchContext ctx, core::Url url, std::string method, DeviceHeaders headers, std::string body);

boost::asio::awaitable<std::expected<DeviceText, DeviceCallError>> raw_http_text(
    FetchContext ctx, core::Url url, std::string method, DeviceHeaders headers, std::string body);

}  // namespace karvo
