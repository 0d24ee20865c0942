#pragma once

// What the SSDP task does with one datagram: observations of alive devices, withdrawals on
// goodbye, and the description fetches a new (or ageing) LOCATION calls for.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/observe/attribute.hpp"
#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"
#include "src/discovery/peer_cap.hpp"

namespace karvo {

// The lists last sent per (USN, notification type); the oldest leave beyond 4096. Each sender
// address holds at most PeerCap's number of devices (UDNs, else USNs) at a time, and at most
// kMaxPairsPerPeer (USN, notification type) pairs: the part of a USN after its UDN, and the
// notification type, are the sender's to vary at will.
struct SsdpAnnouncements {
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr std::size_t kMaxPairsPerPeer = 16 * PeerCap::kMaxDevicesPerPeer;
    std::map<std::pair<std::string, std::string>, std::vector<core::Attribute>> lists;
    std::deque<std::pair<std::string, std::string>> order;
    PeerCap peers{"ssdp"};
    PeerCap pairs{"ssdp", {}, kMaxPairsPerPeer, "USN and type pairs"};
};

// Which LOCATIONs were described, which fetches run, and when a description is due again.
// Shared by the SSDP task and its fetch tasks.
class SsdpFetchBook {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxLocations = 4096;
    static constexpr std::size_t kMaxConcurrent = 8;

    // True when a fetch of `location` is to start now: never described, or its last description
    // passed half its lifetime; and a slot is free. The caller reports the end to finished().
    bool try_start(const std::string& location, Clock::time_point now);

    // A fetch ended; `lifetime` is that of the observation it sent, none when it gave up.
    void finished(const std::string& location, std::optional<std::uint64_t> lifetime,
                  Clock::time_point now);

  private:
    std::mutex mutex_;
    std::map<std::string, std::optional<Clock::time_point>> renew_at_;
    std::deque<std::string> order_;
    std::size_t active_ = 0;
};

// "ssdp" when the list holds an Ssdp attribute, else "upnp"; expires after `lifetime`.
void ssdp_observation(const ChannelSender<WorldMessage>& sink, std::vector<core::Attribute> list,
                      std::uint64_t lifetime);

using StartDescriptionFetch =
    std::function<void(const std::string& location, std::uint64_t max_age)>;

// `sender`: the datagram's source address.
void ssdp_handle_message(std::string_view datagram, const core::IpAddr& sender,
                         const ChannelSender<WorldMessage>& sink, SsdpAnnouncements& announcements,
                         SsdpFetchBook& book, const StartDescriptionFetch& start_fetch,
                         SsdpFetchBook::Clock::time_point now);

}  // namespace karvo
