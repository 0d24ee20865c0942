/*
 * Tracks, per peer address, which devices it holds and until when, and refuses new ones beyond the
 * limit. admit sweeps quiet peers at most once per kWarningSpacing, then extends a device already
 * held or, after dropping that peer's expired entries, counts the rest against limit_. A refusal
 * goes through warn, which counts drops and writes at most one line per peer per spacing. release
 * frees a place at once, and held counts live devices without changing anything.
 */
#include "src/discovery/peer_cap.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace karvo {
namespace {

void drop_expired(std::map<std::string, PeerCap::Clock::time_point>& devices,
                  PeerCap::Clock::time_point now) {
    // A device whose time equals now counts as gone, matching admit's `> now` test for a device
    // still held.
    std::erase_if(devices, [&](const auto& device) { return device.second <= now; });
}

void write_stderr(std::string_view line) {
    // The line and its feed go out in a single fwrite.
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

PeerCap::PeerCap(std::string source, WarnSink warn, std::size_t limit, std::string what)
    : source_(std::move(source)),
      warn_(warn ? std::move(warn) : WarnSink(write_stderr)),
      limit_(limit),
      what_(std::move(what)) {}

PeerCap::Clock::time_point PeerCap::hold_until(Clock::time_point now, std::uint64_t seconds) {
    // Ten years stand for "longer than the process runs" and keep the sum in range.
    constexpr std::uint64_t kLongest = 10ULL * 365 * 24 * 3600;
    // A max-age of 1800 gives now + 1800 s; any lifetime above kLongest is cut to it.
    return now + std::chrono::seconds(std::min(seconds, kLongest));
}

bool PeerCap::admit(const core::IpAddr& peer, const std::string& device, Clock::time_point until,
                    Clock::time_point now) {
    sweep(now);
    Peer& state = peers_[peer];
    if (auto it = state.devices.find(device); it != state.devices.end() && it->second > now) {
        // A device reported under several lifetimes (the USNs of one UDN) stays as long as the
        // longest.
        it->second = std::max(it->second, until);
        return true;
    }
    drop_expired(state.devices, now);
    // Only unexpired devices count here: with limit 64 and 64 live devices a 65th is refused,
    // while a renewal of any of those 64 was already let through above.
    if (state.devices.size() >= limit_) {
        warn(peer, state, now);
        return false;
    }
    state.devices.emplace(device, until);
    return true;
}

void PeerCap::release(const core::IpAddr& peer, const std::string& device) {
    if (auto it = peers_.find(peer); it != peers_.end()) it->second.devices.erase(device);
}

std::size_t PeerCap::held(const core::IpAddr& peer, Clock::time_point now) const {
    const auto it = peers_.find(peer);
    if (it == peers_.end()) return 0;
    std::size_t n = 0;
    for (const auto& [device, until] : it->second.devices) n += until > now ? 1 : 0;
    return n;
}

void PeerCap::warn(const core::IpAddr& peer, Peer& state, Clock::time_point now) {
    ++state.dropped;
    // Drops inside the spacing are only counted, and the next line reports them: five drops within
    // the minute after a warning, then one more after it, print 6.
    if (state.last_warning && now - *state.last_warning < kWarningSpacing) return;
    warn_(source_ + ": " + core::ip_text(peer) + " announces more than " + std::to_string(limit_) +
          " " + what_ + "; new ones are ignored (" + std::to_string(state.dropped) +
          " since the last warning)");
    state.last_warning = now;
    state.dropped = 0;
}

// Peers that went quiet would otherwise keep their expired devices for the life of the process.
void PeerCap::sweep(Clock::time_point now) {
    if (now < next_sweep_) return;
    next_sweep_ = now + kWarningSpacing;
    for (auto it = peers_.begin(); it != peers_.end();) {
        Peer& peer = it->second;
        drop_expired(peer.devices, now);
        const bool warned_lately = peer.last_warning && now - *peer.last_warning < kWarningSpacing;
        // A peer with no devices left is kept while it warned lately, so its warning spacing is
        // not reset by the sweep.
        it = peer.devices.empty() && !warned_lately ? peers_.erase(it) : std::next(it);
    }
}

}  // namespace karvo
