#pragma once

#include <boost/asio/awaitable.hpp>

#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"

namespace karvo {

// The SSDP source: searches every 45 s (the first at once), reads answers and announcements,
// and starts the description fetches. Runs on a strand of its own until the process ends, or
// ends at once when its search socket cannot be bound ("ssdp: {}").
boost::asio::awaitable<void> ssdp_search_listen(ChannelSender<WorldMessage> sink);

}  // namespace karvo
