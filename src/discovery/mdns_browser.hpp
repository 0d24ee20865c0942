#pragma once

// Our own small mDNS querier: one UDP socket on the mDNS port, joined to 224.0.0.251 on every
// IPv4 interface, asking the browsed types and resolving what answers. No daemon needed.

#include <boost/asio/ip/address_v4.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <set>
#include <string>

#include "src/discovery/mdns_browse.hpp"
#include "src/discovery/mdns_cache.hpp"

namespace karvo {

class MdnsBrowser final : public MdnsEventSource {
  public:
    static std::expected<std::unique_ptr<MdnsBrowser>, std::string> create(std::uint16_t port);
    ~MdnsBrowser() override;
    MdnsBrowser(const MdnsBrowser&) = delete;
    MdnsBrowser& operator=(const MdnsBrowser&) = delete;

    std::expected<std::size_t, std::string> browse(const std::string& service_type) override;
    std::optional<MdnsEvent> take_event(std::size_t receiver) override;

    // Reads every waiting datagram, drops expired records and multicasts the due questions.
    void poll();

  private:
    explicit MdnsBrowser(int fd) : fd_(fd) {}
    void join_groups(std::chrono::steady_clock::time_point now);
    void send_questions(const std::vector<std::pair<std::string, DnsType>>& questions);

    int fd_;
    MdnsCache cache_;
    std::set<boost::asio::ip::address_v4> joined_;
    std::chrono::steady_clock::time_point next_join_{};
};

}  // namespace karvo
