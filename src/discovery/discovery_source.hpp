#pragma once

// The four discovery sources behind one small table of operations. A source is started once,
// with a sender of the world channel that belongs to it alone, and runs until the process ends;
// it only ever sends observations.

#include <boost/asio/any_io_executor.hpp>
#include <span>
#include <string_view>

#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"

namespace karvo {

struct DiscoverySource {
    std::string_view (*name)();
    // Starts the source's thread or task with `sink` and returns at once.
    void (*start)(const boost::asio::any_io_executor& executor, ChannelSender<WorldMessage> sink);
};

// "mdns", "ssdp", "neighbor", "ws-discovery", in the order they start.
std::span<const DiscoverySource> discovery_sources();

// Stops and joins the sources that run on threads of their own; called once the runtime's work is
// done and before the runtime is destroyed.
void stop_discovery_threads();

// The source of that name; none for any other name.
const DiscoverySource* find_discovery_source(std::string_view name);

}  // namespace karvo
