#include "src/discovery/discovery_source.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "src/discovery/mdns_browse.hpp"
#include "src/discovery/neighbor_loop.hpp"
#include "src/discovery/ssdp_task.hpp"
#include "src/discovery/ws_task.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;

// The mDNS thread. It sends into the world channel from outside the runtime, so it is stopped
// and joined before the runtime goes: a send after that would wake a waiter whose executor is
// gone. One per process, like the socket it owns.
struct MdnsThread {
    std::atomic<bool> stop{false};
    std::thread thread;
    ~MdnsThread() {
        if (thread.joinable()) thread.detach();
    }
};

MdnsThread& mdns_thread() {
    static MdnsThread holder;
    return holder;
}

// A plain thread: its loop blocks between polls.
void start_mdns(const asio::any_io_executor& /*executor*/, ChannelSender<WorldMessage> sink) {
    try {
        MdnsThread& holder = mdns_thread();
        if (holder.thread.joinable()) return;
        holder.thread = std::thread(mdns_worker, std::move(sink), std::cref(holder.stop));
    } catch (const std::system_error& error) {
        const std::string line = std::string("failed to spawn thread: ") + error.what() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::exit(1);
    }
}

// A strand: the search, its answers and the announcements share the task's tables.
void start_ssdp(const asio::any_io_executor& executor, ChannelSender<WorldMessage> sink) {
    asio::co_spawn(asio::make_strand(executor), ssdp_search_listen(std::move(sink)),
                   asio::detached);
}

void start_neighbor(const asio::any_io_executor& executor, ChannelSender<WorldMessage> sink) {
    asio::co_spawn(executor, neighbor_loop(std::move(sink), KernelRoots{}), asio::detached);
}

// A strand shared with its receive tasks: they hand datagrams over through its inbox.
void start_ws_discovery(const asio::any_io_executor& executor, ChannelSender<WorldMessage> sink) {
    asio::co_spawn(asio::make_strand(executor), ws_discovery_task(std::move(sink)), asio::detached);
}

constexpr std::array<DiscoverySource, 4> kSources = {{
    {[] { return std::string_view("mdns"); }, start_mdns},
    {[] { return std::string_view("ssdp"); }, start_ssdp},
    {[] { return std::string_view("neighbor"); }, start_neighbor},
    {[] { return std::string_view("ws-discovery"); }, start_ws_discovery},
}};

}  // namespace

void stop_discovery_threads() {
    MdnsThread& holder = mdns_thread();
    holder.stop.store(true);
    if (holder.thread.joinable()) holder.thread.join();
}

std::span<const DiscoverySource> discovery_sources() {
    return kSources;
}

const DiscoverySource* find_discovery_source(std::string_view name) {
    const auto it =
        std::ranges::find_if(kSources, [&](const DiscoverySource& s) { return s.name() == name; });
    return it == kSources.end() ? nullptr : &*it;
}

}  // namespace karvo
