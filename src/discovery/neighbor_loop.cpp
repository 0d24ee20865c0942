/*
 * Every 30 seconds, reads the kernel neighbour table and reports each entry as a "neighbor"
 * observation. Only the previous table is carried between passes, and it is diffed with the new
 * one, so vanished or changed entries are ended with lifetime 0 before current ones are renewed.
 */
#include "src/discovery/neighbor_loop.hpp"

#include <boost/asio/this_coro.hpp>
#include <chrono>

#include "src/async/interval.hpp"
#include "src/discovery/observation_send.hpp"

namespace karvo {

namespace {
// Three pass intervals, so a renewed entry stays live well past the next pass.
constexpr std::uint64_t kNeighborLifetime = 90;
}  // namespace

void neighbor_observation(const ChannelSender<WorldMessage>& sink, const core::IpAddr& address,
                          const ArpEntry& entry, std::uint64_t lifetime) {
    send_discovery_observation(
        sink, "neighbor",
        {core::attr::Address{address, core::AddressScope::Lan}, core::attr::Mac{entry.mac},
         core::attr::Extension{"iface", entry.device}},
        lifetime);
}

void neighbor_pass(const ChannelSender<WorldMessage>& sink, const NeighborTable& previous,
                   const NeighborTable& current) {
    for (const auto& [address, old_entry] : previous) {
        const auto it = current.find(address);
        // A changed MAC or device ends the old pairing under its old attributes; the new one is
        // sent in the loop below.
        if (it == current.end() || it->second != old_entry) {
            neighbor_observation(sink, address, old_entry, 0);
        }
    }
    for (const auto& [address, entry] : current) {
        neighbor_observation(sink, address, entry, kNeighborLifetime);
    }
}

boost::asio::awaitable<void> neighbor_loop(ChannelSender<WorldMessage> sink, KernelRoots roots) {
    Interval interval(co_await boost::asio::this_coro::executor, std::chrono::seconds(30),
                      FirstTick::at_once);
    NeighborTable previous;
    // The loop ends once tick reports false.
    while (co_await interval.tick()) {
        NeighborTable current = read_neighbor_table(roots);
        neighbor_pass(sink, previous, current);
        // Keeps the table just reported so the next pass diffs against it.
        previous = std::move(current);
    }
}

}  // namespace karvo
