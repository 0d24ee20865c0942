#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>

#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"
#include "src/discovery/neighbor_table.hpp"

namespace karvo {

// One "neighbor" observation: Address (Lan), Mac, Extension "iface".
void neighbor_observation(const ChannelSender<WorldMessage>& sink, const core::IpAddr& address,
                          const ArpEntry& entry, std::uint64_t lifetime);

// One pass: ends every pair of `previous` that `current` no longer holds unchanged, then
// repeats every pair of `current` with a 90-second lifetime.
void neighbor_pass(const ChannelSender<WorldMessage>& sink, const NeighborTable& previous,
                   const NeighborTable& current);

// Every 30 seconds, the first pass at once; runs until the runtime stops.
boost::asio::awaitable<void> neighbor_loop(ChannelSender<WorldMessage> sink, KernelRoots roots);

}  // namespace karvo
