/*
 * Runs WS-Discovery as one coroutine with a listener socket joined to the multicast group, one
 * probe socket per local interface, and receive coroutines that copy each datagram into a bounded
 * inbox. WsTask::run alternates between a 60 s tick and draining the inbox. The tick refreshes
 * interfaces, opens or closes probe sockets, sends untyped and typed Probes and prunes caches.
 * Each datagram goes through ws_handle_datagram, and the replies go out on the probe socket of the
 * interface they name.
 */
#include "src/discovery/ws_task.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/async/bounded_channel.hpp"
#include "src/async/interval.hpp"
#include "src/discovery/ws_handle.hpp"
#include "src/discovery/ws_messages.hpp"
#include "src/fetch/address_class.hpp"
#include "src/platform/close_on_exec.hpp"
#include "src/platform/local_addresses.hpp"
#include "src/platform/read_routes.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

// Capacity of the inbox that receive tasks offer datagrams to; a task stops only when an offer
// reports the channel closed.
constexpr std::size_t kInboxCapacity = 256;
// One byte over the largest document, so that a cut datagram reads as oversized.
constexpr std::size_t kWsReceiveBuffer = kWsMaxDocument + 1;
constexpr std::uint16_t kWsPort = 3702;

// Owns a copy of the bytes, so the receive buffer can be reused for the next datagram.
struct WsDatagram {
    std::vector<char> bytes;
    udp::endpoint source;
};

using SocketPtr = std::shared_ptr<udp::socket>;

const asio::ip::address_v4& group_address() {
    static const auto group = asio::ip::make_address_v4("239.255.255.250");
    return group;
}

// Shares the port through SO_REUSEADDR and SO_REUSEPORT, ignoring the latter's result. On any
// failure it closes the socket and returns the error.
boost::system::error_code open_ws_listener(udp::socket& socket) {
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    if (ec) return ec;
    set_close_on_exec(socket.native_handle());
    socket.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) {
        const int on = 1;
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        socket.non_blocking(true, ec);
    }
    if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), kWsPort), ec);
    if (!ec) {
        // Only the groups this socket joined, not every group of the host.
        const int off = 0;
        ::setsockopt(socket.native_handle(), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
        // Joins on the default interface; on_tick later joins the group on each interface address.
        socket.set_option(asio::ip::multicast::join_group(group_address()), ec);
    }
    if (ec) {
        boost::system::error_code ignored;
        socket.close(ignored);
    }
    return ec;
}

// Binds an ephemeral port on one interface address and sends multicast out that interface with one
// hop and no loopback copy; replies addressed to this socket come back on it.
boost::system::error_code open_probe_socket(udp::socket& socket,
                                            const asio::ip::address_v4& address) {
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    if (ec) return ec;
    set_close_on_exec(socket.native_handle());
    socket.non_blocking(true, ec);
    if (!ec) socket.bind(udp::endpoint(address, 0), ec);
    if (!ec) socket.set_option(asio::ip::multicast::outbound_interface(address), ec);
    if (!ec) socket.set_option(asio::ip::multicast::enable_loopback(false), ec);
    if (!ec) socket.set_option(asio::ip::multicast::hops(1), ec);
    if (ec) {
        boost::system::error_code ignored;
        socket.close(ignored);
    }
    return ec;
}

// Receives until the socket is closed or the receive is cancelled; after any other error it pauses
// 200 ms before trying again.
asio::awaitable<void> ws_receive_task(SocketPtr socket, BoundedSender<WsDatagram> inbox) {
    std::vector<char> buffer(kWsReceiveBuffer);
    udp::endpoint source;
    for (;;) {
        auto [ec, n] = co_await socket->async_receive_from(asio::buffer(buffer), source,
                                                           asio::as_tuple(asio::use_awaitable));
        // Checked before ec, so a socket closed by on_tick ends its task even when a receive had
        // completed.
        if (!socket->is_open() || ec == asio::error::operation_aborted) co_return;
        if (ec) {
            asio::steady_timer pause(co_await asio::this_coro::executor,
                                     std::chrono::milliseconds(200));
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        const OfferResult offered = inbox.offer(WsDatagram{
            std::vector<char>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)),
            source});
        // Any other offer result goes straight on to the next receive.
        if (offered == OfferResult::closed) co_return;
    }
}

class WsTask {
  public:
    WsTask(asio::any_io_executor executor, ChannelSender<WorldMessage> sink)
        : executor_(executor),
          sink_(std::move(sink)),
          inbox_(executor, kInboxCapacity),
          shared_(make_ws_shared()) {}

    // A listener failure is printed but does not stop the task, and the probe sockets still
    // receive replies. The interval fires at once, so the first tick opens the sockets before any
    // datagram is handled.
    asio::awaitable<void> run() {
        listener_ = std::make_shared<udp::socket>(executor_);
        if (const auto ec = open_ws_listener(*listener_)) {
            shared_.print("ws-discovery listen: " + ec.message());
            listener_.reset();
        } else {
            asio::co_spawn(executor_, ws_receive_task(listener_, inbox_.sender()), asio::detached);
        }
        Interval interval(executor_, std::chrono::seconds(60), FirstTick::at_once);
        for (;;) {
            // A due tick is served before queued datagrams, so a steady flow of datagrams cannot
            // hold off probing; with nothing due, it waits for a datagram or the deadline.
            if (Interval::Clock::now() >= interval.deadline()) {
                // A false tick ends the task.
                if (!co_await interval.tick()) co_return;
                co_await on_tick();
            } else if (auto datagram = inbox_.try_recv()) {
                co_await on_datagram(std::move(*datagram));
            } else {
                co_await inbox_.wait(interval.deadline());
            }
        }
    }

  private:
    asio::awaitable<void> send(udp::socket& socket, const std::string& text,
                               const udp::endpoint& to) {
        // The send result is ignored, so a failed send is dropped silently.
        co_await socket.async_send_to(asio::buffer(text), to, asio::as_tuple(asio::use_awaitable));
    }

    asio::awaitable<void> on_tick() {
        const std::vector<WsInterface> interfaces =
            ws_interfaces(local_ipv4_addrs(), read_routes());
        // Closes and removes probe sockets whose address is no longer local; closing them ends
        // their receive tasks.
        for (auto it = probes_.begin(); it != probes_.end();) {
            const bool kept = std::ranges::any_of(interfaces, [&](const WsInterface& i) {
                return i.address == it->first.to_bytes();
            });
            if (kept) {
                ++it;
                continue;
            }
            boost::system::error_code ignored;
            it->second->close(ignored);  // its receive task ends
            it = probes_.erase(it);
        }
        for (const WsInterface& iface : interfaces) {
            const asio::ip::address_v4 address(iface.address);
            if (listener_) {
                boost::system::error_code ignored;
                // The join's error is ignored, so repeating it each tick takes in interfaces that
                // appear later.
                listener_->set_option(asio::ip::multicast::join_group(group_address(), address),
                                      ignored);
            }
            if (probes_.contains(address)) continue;
            auto socket = std::make_shared<udp::socket>(executor_);
            // The failure is noted with rate limiting and retried on the next tick, since no
            // socket was stored.
            if (const auto ec = open_probe_socket(*socket, address)) {
                ws_note(shared_, "probe socket " + address.to_string() + ": " + ec.message(),
                        WsClock::now());
                continue;
            }
            asio::co_spawn(executor_, ws_receive_task(socket, inbox_.sender()), asio::detached);
            probes_.emplace(address, std::move(socket));
        }
        // The handler's interface list changes only after the probe sockets are set up.
        shared_.interfaces = interfaces;
        const udp::endpoint group(group_address(), kWsPort);
        for (const auto& [address, socket] : probes_) {
            // Each probe socket sends an untyped and a typed Probe to the group; a message that
            // fails to build is skipped.
            if (auto untyped = ws_probe_message(std::nullopt))
                co_await send(*socket, *untyped, group);
            if (auto typed = ws_probe_message(kWsTypedProbe)) co_await send(*socket, *typed, group);
        }
        ws_prune(shared_, WsClock::now());
    }

    asio::awaitable<void> on_datagram(WsDatagram datagram) {
        // The datagram source is converted to core::IpAddr, and the time is taken per datagram.
        const std::vector<WsOutgoing> outgoing = ws_handle_datagram(
            shared_, sink_, std::string_view(datagram.bytes.data(), datagram.bytes.size()),
            to_ip_addr(datagram.source.address()), WsClock::now());
        for (const WsOutgoing& message : outgoing) {
            const auto it = probes_.find(asio::ip::address_v4(message.via));
            // Replies for an interface that has no probe socket are dropped.
            if (it == probes_.end()) continue;
            const SocketPtr socket = it->second;  // the table may change while this send waits
            co_await send(*socket, message.text,
                          udp::endpoint(to_asio_address(message.destination), message.port));
        }
    }

    asio::any_io_executor executor_;
    ChannelSender<WorldMessage> sink_;
    BoundedReceiver<WsDatagram> inbox_;
    WsShared shared_;
    SocketPtr listener_;
    std::map<asio::ip::address_v4, SocketPtr> probes_;
};

}  // namespace

// The WsTask lives in this coroutine's frame until run returns.
asio::awaitable<void> ws_discovery_task(ChannelSender<WorldMessage> sink) {
    WsTask task(co_await asio::this_coro::executor, std::move(sink));
    co_await task.run();
}

}  // namespace karvo
