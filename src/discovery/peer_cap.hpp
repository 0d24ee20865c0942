#pragma once

// How many devices one peer address may hold in one discovery source at a time. A real device
// announces a handful of identities; a hostile or broken peer announcing thousands would crowd
// the world and the actor's intake. Beyond the cap, new devices from that address are dropped
// until some of its devices expire or say goodbye, and a line is written at most once a minute
// for each peer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ip_addr.hpp"

namespace karvo {

class PeerCap {
  public:
    using Clock = std::chrono::steady_clock;
    using WarnSink = std::function<void(std::string_view line)>;
    static constexpr std::size_t kMaxDevicesPerPeer = 64;
    static constexpr Clock::duration kWarningSpacing = std::chrono::minutes(1);

    // `source` names the source in the warning line, written to `warn` without its line feed
    // (standard error unless given). `limit` and `what` serve a cap on other things a peer
    // announces (the announcements of its devices, say).
    explicit PeerCap(std::string source, WarnSink warn = {}, std::size_t limit = kMaxDevicesPerPeer,
                     std::string what = "devices");

    // When a device reported now with a lifetime of `seconds` leaves, as far as a clock can say.
    static Clock::time_point hold_until(Clock::time_point now, std::uint64_t seconds);

    // True when `device` from `peer` may be reported: the peer holds it already, or holds fewer
    // than the limit. The device is then held at least until `until`.
    bool admit(const core::IpAddr& peer, const std::string& device, Clock::time_point until,
               Clock::time_point now);

    // The device said goodbye for good: its place is free at once.
    void release(const core::IpAddr& peer, const std::string& device);

    // The devices `peer` holds at `now`.
    std::size_t held(const core::IpAddr& peer, Clock::time_point now) const;

  private:
    struct Peer {
        std::map<std::string, Clock::time_point> devices;  // device -> held until
        std::optional<Clock::time_point> last_warning;
        std::uint64_t dropped = 0;  // since the last warning
    };

    void warn(const core::IpAddr& peer, Peer& state, Clock::time_point now);
    void sweep(Clock::time_point now);

    std::string source_;
    WarnSink warn_;
    std::size_t limit_;
    std::string what_;
    std::map<core::IpAddr, Peer> peers_;
    Clock::time_point next_sweep_{};
};

}  // namespace karvo
