/*
 * Runs host lookups for fetches without blocking the io threads. resolve posts a blocking
 * getaddrinfo call to the resolver's own thread pool and awaits the answer through a oneshot
 * channel. lookup_host_blocking makes that call and turns the returned list into IPv4 and IPv6
 * addresses.
 */
#include "src/fetch/system_resolver.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <cstring>
#include <string>
#include <utility>

#include "src/async/oneshot.hpp"

namespace karvo {

namespace asio = boost::asio;
using LookupResult = std::expected<std::vector<core::IpAddr>, boost::system::error_code>;

SystemResolver::SystemResolver(unsigned threads)
    : pool_(std::make_unique<asio::thread_pool>(threads == 0 ? 1 : threads)) {}

SystemResolver::~SystemResolver() {
    // Lookups not yet started are dropped; their waiters learn the resolver has stopped.
    pool_->stop();
    // join blocks until the lookups already running on the pool return.
    pool_->join();
}

LookupResult lookup_host_blocking(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        // With EAI_SYSTEM the cause is in errno; other codes are reported in asio's addrinfo
        // category.
        if (rc == EAI_SYSTEM) {
            return std::unexpected(
                boost::system::error_code(errno, boost::system::system_category()));
        }
        return std::unexpected(boost::system::error_code(rc, asio::error::get_addrinfo_category()));
    }
    std::vector<core::IpAddr> out;
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        // The length check keeps the copy of a whole sockaddr within the entry; entries of other
        // families, or too short, are skipped.
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sa{};
            std::memcpy(&sa, ai->ai_addr, sizeof sa);
            core::Ipv4Bytes b{};
            std::memcpy(b.data(), &sa.sin_addr, 4);
            out.push_back(core::IpAddr::v4(b));
        } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
            sockaddr_in6 sa{};
            std::memcpy(&sa, ai->ai_addr, sizeof sa);
            core::Ipv6Bytes b{};
            std::memcpy(b.data(), &sa.sin6_addr, 16);
            out.push_back(core::IpAddr::v6(b));
        }
    }
    ::freeaddrinfo(list);
    return out;
}

asio::awaitable<LookupResult> SystemResolver::resolve(std::string host, std::uint16_t port) const {
    auto [reply_tx, reply_rx] = make_oneshot<LookupResult>();
    // The sender and the host name move into the task, so they stay valid on the pool thread after
    // this frame suspends.
    asio::post(*pool_, [tx = std::move(reply_tx), host = std::move(host), port]() mutable {
        tx.send(lookup_host_blocking(host, port));
    });
    std::optional<LookupResult> got = co_await reply_rx.recv();
    // A reply that never came arrives as nullopt and is reported as operation_aborted.
    if (!got)
        co_return std::unexpected(asio::error::make_error_code(asio::error::operation_aborted));
    co_return std::move(*got);
}

}  // namespace karvo
