#pragma once

// The record cache and question schedule of our own mDNS querier, without sockets: it takes
// parsed answers and the time, and hands out browse events and the questions to multicast.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "src/discovery/dns_packet.hpp"
#include "src/discovery/peer_cap.hpp"

namespace karvo {

// One TXT property: the key text and the value bytes, absent for a key without "=".
using TxtProperty = std::pair<std::string, std::optional<std::string>>;

struct MdnsResolved {
    std::string full_name;  // as the responder wrote it, presentation form
    std::string host;       // the SRV target
    std::uint16_t port = 0;
    std::vector<core::IpAddr> addresses;
    std::vector<TxtProperty> txt;  // record order
    friend bool operator==(const MdnsResolved&, const MdnsResolved&) = default;
};

namespace mdns_event {
struct Found {
    std::string service_type;
    std::string full_name;
};
struct Resolved {
    MdnsResolved instance;
};
struct Removed {
    std::string service_type;
    std::string full_name;
};
}  // namespace mdns_event

using MdnsEvent = std::variant<mdns_event::Found, mdns_event::Resolved, mdns_event::Removed>;

// TXT character-strings as properties: the key before the first "=", the rest the value.
std::vector<TxtProperty> txt_properties(const std::vector<std::string>& strings);

class MdnsCache {
  public:
    using Clock = std::chrono::steady_clock;

    // Bounds on what a LAN can make us hold.
    static constexpr std::size_t kMaxInstances = 4096;
    static constexpr std::size_t kMaxHosts = 4096;
    static constexpr std::size_t kMaxAddressesPerHost = 16;

    // `warn` takes the line about a peer that announces too many instances (standard error
    // unless given).
    explicit MdnsCache(PeerCap::WarnSink warn = {}) : peers_("mdns", std::move(warn)) {}

    // A receiver index for the type's events; a type is browsed once (the same index again).
    std::size_t browse(const std::string& service_type);

    // Answers of one response from `sender`; goodbyes (TTL 0) remove at once. A sender holds
    // at most PeerCap's number of service instances at a time; further new ones are ignored.
    void ingest(const DnsMessage& message, const core::IpAddr& sender, Clock::time_point now);

    // Drops expired records and queues the events they cause.
    void expire(Clock::time_point now);

    // The questions due now (browse PTRs with backoff, then resolution and refresh questions).
    std::vector<std::pair<std::string, DnsType>> due_questions(Clock::time_point now);

    std::optional<MdnsEvent> take_event(std::size_t receiver);

  private:
    struct Timed {
        Clock::time_point received;
        std::uint32_t ttl = 0;
        Clock::time_point expires() const { return received + std::chrono::seconds(ttl); }
        bool needs_refresh(Clock::time_point now) const {
            return now >= received + std::chrono::milliseconds(std::uint64_t{ttl} * 800);
        }
    };
    struct Instance {
        std::string full_name;
        Timed timed;
        core::IpAddr peer;  // whose pointer brought it
    };
    struct SrvEntry {
        dns::Srv srv;
        Timed timed;
    };
    struct TxtEntry {
        dns::Txt txt;
        Timed timed;
    };
    struct Browse {
        std::string service_type;
        std::deque<MdnsEvent> events;
        std::map<std::string, std::optional<MdnsResolved>> announced;  // by lower-case name
    };
    struct Pending {
        std::string name;
        Clock::time_point next;
        Clock::duration interval;
        Clock::time_point last_asked;
    };

    void settle();
    std::optional<MdnsResolved> resolution(const std::string& key, const Instance& instance) const;
    std::size_t instance_count() const;

    std::vector<Browse> browses_;
    std::map<std::string, std::size_t> browse_index_;  // lower-case type → index
    // lower-case type → lower-case instance name → instance
    std::map<std::string, std::map<std::string, Instance>> ptr_;
    std::map<std::string, SrvEntry> srv_;
    std::map<std::string, TxtEntry> txt_;
    std::map<std::string, std::map<core::IpAddr, Timed>> addresses_;
    std::map<std::pair<std::string, DnsType>, Pending> pending_;
    PeerCap peers_;
};

}  // namespace karvo
