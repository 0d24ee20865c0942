#pragma once

#include <boost/asio/thread_pool.hpp>
#include <memory>

#include "src/fetch/resolver.hpp"

namespace karvo {

// The operating system's host lookup. getaddrinfo blocks, so it runs on a small pool of its
// own threads, never on the io threads; several lookups may run side by side.
class SystemResolver final : public Resolver {
  public:
    explicit SystemResolver(unsigned threads = 4);
    ~SystemResolver() override;

    boost::asio::awaitable<std::expected<std::vector<core::IpAddr>, boost::system::error_code>>
    resolve(std::string host, std::uint16_t port) const override;

  private:
    std::unique_ptr<boost::asio::thread_pool> pool_;
};

// Runs getaddrinfo for a TCP connection to `host` and `port` on the calling thread.
std::expected<std::vector<core::IpAddr>, boost::system::error_code> lookup_host_blocking(
    const std::string& host, std::uint16_t port);

}  // namespace karvo
