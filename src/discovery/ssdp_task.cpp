/*
 * Runs SSDP discovery over two UDP sockets: one on a system-chosen port that multicasts the
 * M-SEARCH every 45 seconds and receives the unicast answers, and one bound to port 1900 in the
 * multicast group that receives announcements. Both receive loops share one SsdpState, so the
 * announcement lists and the fetch book are common to them. Each datagram goes to
 * ssdp_handle_message, which may call back to spawn a description fetch on a new strand; that
 * fetch keeps its own shared pointers and reports its end to the book.
 */
#include "src/discovery/ssdp_task.hpp"


#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "src/async/interval.hpp"
#include "src/discovery/ssdp_handle.hpp"
#include "src/discovery/ssdp_message.hpp"
#include "src/discovery/upnp_fetch.hpp"
#include "src/fetch/address_class.hpp"
#include "src/fetch/system_resolver.hpp"
#include "src/platform/close_on_exec.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

constexpr std::size_t kReceiveBuffer = 4096;

// Owned jointly by the receive loops through shared_ptr, so it lives as long as either loop does.
struct SsdpState {
    asio::any_io_executor base;  // for the fetch tasks, each on a strand of its own
    ChannelSender<WorldMessage> sink;
    SsdpAnnouncements announcements;
    std::shared_ptr<SsdpFetchBook> book = std::make_shared<SsdpFetchBook>();
    std::shared_ptr<const Resolver> resolver = std::make_shared<SystemResolver>(1);
};

void print_line(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

const udp::endpoint& group_endpoint() {
    // A function-local static, built once on first use and reused by the listener's group join and
    // by every search send.
    static const udp::endpoint group(asio::ip::make_address_v4("239.255.255.250"), 1900);
    return group;
}

boost::system::error_code open_listener(udp::socket& socket) {
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    if (ec) return ec;
    set_close_on_exec(socket.native_handle());
    // Lets the bind to port 1900 succeed while other processes on the host that set the same
    // option also hold that port.
    socket.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) socket.non_blocking(true, ec);
    if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), 1900), ec);
    if (!ec)
        socket.set_option(asio::ip::multicast::join_group(group_endpoint().address().to_v4()), ec);
    // After any failed step the socket is closed, so the caller never keeps a half-set-up socket
    // and only needs to read the returned code.
    if (ec) {
        boost::system::error_code ignored;
        socket.close(ignored);
    }
    return ec;
}

asio::awaitable<void> receive_loop(std::shared_ptr<udp::socket> socket,
                                   std::shared_ptr<SsdpState> state) {
    // One fixed 4096-byte buffer reused for every receive; only the first n bytes of each datagram
    // are handed on.
    std::array<char, kReceiveBuffer> buffer{};
    udp::endpoint sender;
    for (;;) {
        auto [ec, n] = co_await socket->async_receive_from(asio::buffer(buffer), sender,
                                                           asio::as_tuple(asio::use_awaitable));
        if (ec) {
            // Ignored; a short pause keeps a persistent error from spinning.
            asio::steady_timer pause(co_await asio::this_coro::executor,
                                     std::chrono::milliseconds(200));
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        // The spawned coroutine gets its own copies of the location, sink and shared pointers, so
        // it does not depend on this lambda or on the loop iteration once started.
        const auto start_fetch = [&state](const std::string& location, std::uint64_t max_age) {
            asio::co_spawn(asio::make_strand(state->base),
                           upnp_fetch_description(location, state->sink, max_age, state->book,
                                                  state->resolver),
                           asio::detached);
        };
        ssdp_handle_message(std::string_view(buffer.data(), n), to_ip_addr(sender.address()),
                            state->sink, state->announcements, *state->book, start_fetch,
                            SsdpFetchBook::Clock::now());
    }
}

}  // namespace

asio::awaitable<void> ssdp_search_listen(ChannelSender<WorldMessage> sink) {
    const auto executor = co_await asio::this_coro::executor;
    auto search = std::make_shared<udp::socket>(executor);
    boost::system::error_code ec;
    search->open(udp::v4(), ec);
    if (!ec) {
        set_close_on_exec(search->native_handle());
        // Port 0 lets the system pick the port; answers to the search come back to it, which is
        // why this socket also gets a receive loop.
        search->bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
    }
    if (ec) {
        print_line("ssdp: " + ec.message());
        co_return;
    }
    auto state = std::make_shared<SsdpState>();
    state->base = executor;
    state->sink = std::move(sink);
    asio::co_spawn(executor, receive_loop(search, state), asio::detached);
    auto listener = std::make_shared<udp::socket>(executor);
    // A failed listener is reported but not fatal: search answers still arrive on the search
    // socket.
    if (const auto listen_ec = open_listener(*listener)) {
        print_line("ssdp listen: " + listen_ec.message());
    } else {
        asio::co_spawn(executor, receive_loop(listener, state), asio::detached);
    }
    Interval interval(executor, std::chrono::seconds(45), FirstTick::at_once);
    while (co_await interval.tick()) {
        // Send errors are discarded; the next tick simply sends again.
        co_await search->async_send_to(asio::buffer(kSsdpSearchRequest), group_endpoint(),
                                       asio::as_tuple(asio::use_awaitable));
    }
}

}  // namespace karvo
