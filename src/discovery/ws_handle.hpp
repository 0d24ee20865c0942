#pragma once

// WS-Discovery datagram handling: the sender filter, reading Hello, Bye, ProbeMatches and
// ResolveMatches, the endpoint caches, the observations, and the Resolves and directed Probes
// to send back.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/observe/attribute.hpp"
#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"
#include "src/discovery/peer_cap.hpp"
#include "src/discovery/ws_messages.hpp"
#include "src/discovery/ws_xml.hpp"

namespace karvo {

using WsClock = std::chrono::steady_clock;

struct WsEndpointEntry {
    std::optional<std::uint64_t> app_instance;
    std::optional<std::uint64_t> metadata_version;
    std::vector<core::Attribute> attributes;
    std::vector<std::string> xaddrs;
    WsClock::time_point time;
    core::IpAddr sender;
};

struct WsOutgoing {
    core::IpAddr destination;
    std::uint16_t port = 3702;
    core::Ipv4Bytes via{};  // the interface address whose probe socket sends it
    std::string text;
};

struct WsShared {
    std::vector<WsInterface> interfaces;
    std::uint64_t dropped = 0;
    std::optional<WsClock::time_point> last_note;
    std::map<std::string, WsEndpointEntry> endpoints;
    std::map<core::IpAddr, std::string> macs;
    std::map<std::string, WsClock::time_point> resolves;
    std::map<core::IpAddr, WsClock::time_point> directed_probes;
    // Each sender holds at most PeerCap's number of endpoints at a time.
    PeerCap peers{"ws-discovery"};
    // Replaceable for tests: the neighbour lookup and where notes are printed.
    std::function<std::optional<std::string>(const core::IpAddr&)> lookup_mac;
    std::function<void(const std::string&)> print;
};

// A WsShared with the kernel's neighbour table and standard error.
WsShared make_ws_shared();

// The rate-limited note: printed at most once in 600 s, with the count since the last one.
void ws_note(WsShared& shared, std::string_view message, WsClock::time_point now);

std::optional<std::string> ws_find_instance_id(
    const std::vector<std::pair<std::string, std::string>>& attributes);
std::vector<const WsXmlElement*> ws_children_named(const WsXmlElement& element,
                                                   std::string_view name);
std::vector<std::string> ws_split_list(std::string_view text);

void ws_observation(const ChannelSender<WorldMessage>& sink, std::vector<core::Attribute> list,
                    std::uint64_t lifetime);

std::vector<WsOutgoing> ws_handle_datagram(WsShared& shared,
                                           const ChannelSender<WorldMessage>& sink,
                                           std::string_view bytes, const core::IpAddr& sender,
                                           WsClock::time_point now);

// Drops cache entries past their ages (endpoints 200 s, Resolves 600 s, directed Probes 300 s).
void ws_prune(WsShared& shared, WsClock::time_point now);

}  // namespace karvo
