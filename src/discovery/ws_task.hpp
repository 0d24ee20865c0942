#pragma once

#include <boost/asio/awaitable.hpp>

#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"

namespace karvo {

// The WS-Discovery source: the listening socket on port 3702, one probe socket per interface,
// Probes every 60 s (the first at once), and the datagram handler. Runs on a strand of its own
// (with its receive tasks) until the process ends.
boost::asio::awaitable<void> ws_discovery_task(ChannelSender<WorldMessage> sink);

}  // namespace karvo
