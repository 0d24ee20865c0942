/*
 * Turns each received WS-Discovery datagram into observations for the world channel and into
 * Resolve and directed Probe messages to send back. ws_handle_datagram keeps only IPv4 senders
 * that are not a local address and fall inside a known interface subnet. read_message parses the
 * envelope into Records, and the WsShared caches (endpoints, macs, resolves, directed_probes,
 * peers) then decide what to end, observe or resolve. Actions are collected while the caches are
 * updated and carried out afterwards in recorded order. ws_prune must be called periodically to
 * age cache entries out, and ws_note counts drops while printing at most one note per
 * kNoteSpacing.
 */
#include "src/discovery/ws_handle.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <expected>
#include <set>
#include <variant>

#include "core/base/unicode.hpp"
#include "core/url/url.hpp"
#include "src/discovery/neighbor_table.hpp"
#include "src/discovery/observation_send.hpp"

namespace karvo {
namespace {


// Caps the match items read per message and the list pieces looked at per list, bounding the work
// done for one datagram.
constexpr std::size_t kMaxItems = 32;
constexpr std::size_t kMaxListPieces = 32;
// The lifetime sent with each Observe; an End is sent with lifetime 0.
constexpr std::uint64_t kObserveLifetime = 200;
constexpr auto kNoteSpacing = std::chrono::seconds(600);
constexpr auto kResolveSpacing = std::chrono::seconds(600);
constexpr auto kDirectedProbeSpacing = std::chrono::seconds(300);
// Age after which ws_prune drops an endpoint entry; it is also the expiry passed to PeerCap on
// admission.
constexpr auto kEndpointAge = std::chrono::seconds(200);

// Hello and Bye carry one record taken from the first body element; the two match kinds may carry
// several.
enum class Kind { Hello, Bye, ProbeMatch, ResolveMatch };

// One endpoint as read from a message item; types are expanded through namespace prefixes, and
// metadata_version is empty when absent or not a plain decimal.
struct Record {
    std::string address;
    std::vector<std::string> types;
    std::vector<std::string> scopes;
    std::vector<std::string> xaddrs;
    std::optional<std::uint64_t> metadata_version;
};

// A step deferred until all records are read: End withdraws attributes, Observe announces them,
// and Resolve, the only type using endpoint, asks for one endpoint address.
struct Action {
    enum class Type { End, Observe, Resolve } type;
    std::vector<core::Attribute> attributes;
    std::string endpoint;
};

// Trims white space and one leading '+', then requires only digits; empty text, any other
// character or overflow give none. " +42 " gives 42, while "18446744073709551616" fails at its
// last digit because 1844674407370955161 exceeds (UINT64_MAX - 6) / 10.
std::optional<std::uint64_t> parse_ws_u64(std::string_view text) {
    text = core::trim_white_space(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + digit <= UINT64_MAX before computing it, so the product never wraps.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Returns only the first direct child with that name, or null; later duplicates are ignored.
const WsXmlElement* first_child(const WsXmlElement& element, std::string_view name) {
    for (const auto& child : element.children) {
        if (child.name == name) return &child;
    }
    return nullptr;
}

// Subnet matching compares this word against the route words in WsInterface's network and netmask.
std::uint32_t word_of(const core::IpAddr& a) {
    return core::route_word(a.v4_bytes());
}

// Rewrites "prefix:local" as namespace + "#" + local using the prefixes declared on the Types
// element. Declarations are searched from the back, so a later binding of the same prefix wins. A
// piece without a colon looks up the empty prefix, and an unknown prefix leaves the piece as it
// was. With dn bound to N, "dn:NetworkVideoTransmitter" becomes "N#NetworkVideoTransmitter".
std::string expand_type(const std::string& piece, const WsXmlElement& types) {
    const auto colon = piece.find(':');
    const std::string prefix = colon == std::string::npos ? "" : piece.substr(0, colon);
    const std::string local = colon == std::string::npos ? piece : piece.substr(colon + 1);
    for (auto it = types.namespaces.rbegin(); it != types.namespaces.rend(); ++it) {
        if (it->first == prefix) return it->second + "#" + local;
    }
    return piece;
}

// An item without non-blank EndpointReference/Address text yields none and is skipped; every other
// element is optional.
std::optional<Record> read_record(const WsXmlElement& item) {
    const WsXmlElement* reference = first_child(item, "EndpointReference");
    const WsXmlElement* address = reference ? first_child(*reference, "Address") : nullptr;
    if (!address) return std::nullopt;
    Record record;
    record.address = std::string(core::trim_white_space(address->text));
    if (record.address.empty()) return std::nullopt;
    if (const WsXmlElement* types = first_child(item, "Types")) {
        for (const std::string& piece : ws_split_list(types->text)) {
            record.types.push_back(expand_type(piece, *types));
        }
    }
    if (const WsXmlElement* scopes = first_child(item, "Scopes"))
        record.scopes = ws_split_list(scopes->text);
    if (const WsXmlElement* xaddrs = first_child(item, "XAddrs"))
        record.xaddrs = ws_split_list(xaddrs->text);
    if (const WsXmlElement* version = first_child(item, "MetadataVersion")) {
        // A version that is not a plain decimal is stored as none, the same as an absent one.
        record.metadata_version = parse_ws_u64(version->text);
    }
    return record;
}

// The transport addresses that name the sender itself over http or https, serialised.
std::vector<std::string> accepted_xaddrs(const std::vector<std::string>& pieces,
                                         const core::IpAddr& sender) {
    // Each piece must parse as a URL, use http or https, carry no credentials and have an IPv4
    // literal host equal to the sender's address. Duplicate hrefs are dropped and the first order
    // is kept.
    std::vector<std::string> accepted;
    for (const std::string& piece : pieces) {
        const auto url = core::parse_url(piece);
        if (!url || (url->scheme() != "http" && url->scheme() != "https")) continue;
        if (!url->username().empty() || !url->password().empty()) continue;
        // Name hosts and IPv6 hosts are refused here, before the text comparison.
        if (!url->record().host || !std::holds_alternative<core::Ipv4Address>(*url->record().host))
            continue;
        if (url->hostname() != core::ipv4_text(sender.v4_bytes())) continue;
        std::string href = url->href();
        if (std::ranges::find(accepted, href) == accepted.end())
            accepted.push_back(std::move(href));
    }
    return accepted;
}

struct Parsed {
    Kind kind;
    std::optional<std::uint64_t> instance_id;
    std::vector<Record> records;
};

// Nothing for a message that is not ours to read (silently); an error text for a bad one.
std::expected<std::optional<Parsed>, std::string> read_message(std::string_view bytes) {
    // Malformed XML, a root other than Envelope, or a missing Body are errors the caller notes; an
    // empty body or an unknown first body element gives an empty optional that the caller ignores.
    auto root = ws_parse_xml(bytes);
    if (!root) return std::unexpected(root.error());
    if (root->name != "Envelope") return std::unexpected("not a SOAP envelope");
    const WsXmlElement* body = first_child(*root, "Body");
    if (!body) return std::unexpected("no body");
    // Hello is only a starting value; kind is set below before any return that carries a message.
    Parsed parsed{Kind::Hello, std::nullopt, {}};
    if (const WsXmlElement* header = first_child(*root, "Header")) {
        if (const WsXmlElement* sequence = first_child(*header, "AppSequence")) {
            // An InstanceId that is not a plain decimal leaves instance_id empty, which turns off
            // the sequence check in ws_handle_datagram.
            if (auto id = ws_find_instance_id(sequence->attributes))
                parsed.instance_id = parse_ws_u64(*id);
        }
    }
    if (body->children.empty()) return std::optional<Parsed>{};
    // Only the first body element decides the kind; its siblings are ignored.
    const WsXmlElement& first = body->children.front();
    std::vector<const WsXmlElement*> items;
    if (first.name == "Hello" || first.name == "Bye") {
        parsed.kind = first.name == "Hello" ? Kind::Hello : Kind::Bye;
        items.push_back(&first);
    } else if (first.name == "ProbeMatches") {
        parsed.kind = Kind::ProbeMatch;
        items = ws_children_named(first, "ProbeMatch");
    } else if (first.name == "ResolveMatches") {
        parsed.kind = Kind::ResolveMatch;
        items = ws_children_named(first, "ResolveMatch");
    } else {
        return std::optional<Parsed>{};
    }
    // Items past kMaxItems are dropped unread, so a message with 40 ProbeMatch children has only
    // its first 32 read.
    if (items.size() > kMaxItems) items.resize(kMaxItems);
    for (const WsXmlElement* item : items) {
        if (auto record = read_record(*item)) parsed.records.push_back(std::move(*record));
    }
    // A recognised message with no usable record counts as bad, so it is noted rather than
    // ignored.
    if (parsed.records.empty()) return std::unexpected("no endpoint reference");
    return std::optional<Parsed>{std::move(parsed)};
}

}  // namespace

WsShared make_ws_shared() {
    WsShared shared;
    shared.lookup_mac = [](const core::IpAddr& address) { return lookup_neighbor_mac(address); };
    shared.print = [](const std::string& line) {
        const std::string text = line + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
    };
    return shared;
}

// Every call counts as a drop, including the one that prints. Drops at 0 s, 10 s and 20 s print
// "(1 dropped…)" first and then only count; a call at 700 s prints "(3 dropped since last note)"
// and resets the counter.
void ws_note(WsShared& shared, std::string_view message, WsClock::time_point now) {
    ++shared.dropped;
    if (shared.last_note && now - *shared.last_note < kNoteSpacing) return;
    if (shared.print) {
        shared.print("ws-discovery: " + std::string(message) + " (" +
                     std::to_string(shared.dropped) + " dropped since last note)");
    }
    shared.last_note = now;
    shared.dropped = 0;
}

// Matches the local part after the last colon, so any prefix or none is accepted; the first match
// wins and its value is returned unparsed.
std::optional<std::string> ws_find_instance_id(
    const std::vector<std::pair<std::string, std::string>>& attributes) {
    for (const auto& [name, value] : attributes) {
        const auto colon = name.rfind(':');
        const std::string_view local = colon == std::string::npos
                                           ? std::string_view(name)
                                           : std::string_view(name).substr(colon + 1);
        if (local == "InstanceId") return value;
    }
    return std::nullopt;
}

// The pointers point into element.children and hold only while element lives unchanged.
std::vector<const WsXmlElement*> ws_children_named(const WsXmlElement& element,
                                                   std::string_view name) {
    std::vector<const WsXmlElement*> found;
    for (const auto& child : element.children) {
        if (child.name == name) found.push_back(&child);
    }
    return found;
}

std::vector<std::string> ws_split_list(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t looked = 0;
    std::size_t i = 0;
    std::size_t start = 0;
    // looked counts every non-empty piece, duplicates included, so the cap limits pieces looked
    // at, not pieces kept: "a a b" looks at three and keeps "a" and "b".
    const auto take = [&](std::size_t end) {
        if (end > start && looked < kMaxListPieces) {
            ++looked;
            std::string piece(text.substr(start, end - start));
            if (std::ranges::find(pieces, piece) == pieces.end())
                pieces.push_back(std::move(piece));
        }
    };
    while (i < text.size()) {
        const std::size_t at = i;
        UChar32 c = 0;
        std::int32_t pos = static_cast<std::int32_t>(i);
        // U8_NEXT steps over one code point, or over an ill-formed sequence while setting c
        // negative; a negative c is never a separator, so such bytes stay inside the current
        // piece.
        U8_NEXT(text.data(), pos, static_cast<std::int32_t>(text.size()), c);
        i = static_cast<std::size_t>(pos);
        if (c >= 0 && core::is_white_space(static_cast<char32_t>(c))) {
            // Ends the piece before the white space and restarts after it; a run of white space
            // yields empty spans that take skips.
            take(at);
            start = i;
        }
    }
    // Flushes the last piece, so empty or all-blank text gives no pieces.
    take(text.size());
    return pieces;
}

void ws_observation(const ChannelSender<WorldMessage>& sink, std::vector<core::Attribute> list,
                    std::uint64_t lifetime) {
    send_discovery_observation(sink, "ws-discovery", std::move(list), lifetime);
}

std::vector<WsOutgoing> ws_handle_datagram(WsShared& shared,
                                           const ChannelSender<WorldMessage>& sink,
                                           std::string_view bytes, const core::IpAddr& sender,
                                           WsClock::time_point now) {
    // Datagrams from a local interface address are dropped, and so is any sender outside every
    // interface subnet, in both cases with no note.
    if (!sender.is_v4()) return {};
    const auto own = std::ranges::any_of(
        shared.interfaces, [&](const WsInterface& i) { return i.address == sender.v4_bytes(); });
    if (own) return {};
    const auto iface = std::ranges::find_if(shared.interfaces, [&](const WsInterface& i) {
        // When subnets overlap, the first interface in shared.interfaces wins.
        return (word_of(sender) & i.netmask) == i.network;
    });
    if (iface == shared.interfaces.end()) return {};
    const WsInterface interface = *iface;

    auto parsed = read_message(bytes);
    if (!parsed) {
        ws_note(shared,
                "dropped packet from " + core::ipv4_text(sender.v4_bytes()) + ": " + parsed.error(),
                now);
        return {};
    }
    // A message that is not ours is neither noted nor counted.
    if (!*parsed) return {};
    const Parsed& message = **parsed;

    // A MAC found by lookup is cached per sender; a failed lookup is not cached, so it is retried
    // on the next datagram.
    std::optional<std::string> mac;
    if (const auto it = shared.macs.find(sender); it != shared.macs.end()) {
        mac = it->second;
    } else if (shared.lookup_mac) {
        mac = shared.lookup_mac(sender);
        if (mac) shared.macs.emplace(sender, *mac);
    }

    std::vector<Action> actions;
    // A Bye ends an endpoint only when its cached entry came from this same sender; it also
    // releases that sender's PeerCap slot.
    if (message.kind == Kind::Bye) {
        for (const Record& record : message.records) {
            const auto it = shared.endpoints.find(record.address);
            if (it == shared.endpoints.end() || it->second.sender != sender) continue;
            shared.peers.release(sender, record.address);
            actions.push_back({Action::Type::End, std::move(it->second.attributes), {}});
            shared.endpoints.erase(it);
        }
    } else {
        for (const Record& record : message.records) {
            const auto entry = shared.endpoints.find(record.address);
            const bool same_sender =
                entry != shared.endpoints.end() && entry->second.sender == sender;
            // Skips a record when this message and the same sender's cached entry both carry
            // instance ids and the cached one is larger: with 5 cached, a message with 4 is
            // skipped, while 5, 6 or no id is processed.
            if (message.instance_id && same_sender && entry->second.app_instance &&
                *entry->second.app_instance > *message.instance_id) {
                continue;
            }
            // A record PeerCap refuses is skipped without a note.
            if (!shared.peers.admit(sender, record.address, now + kEndpointAge, now)) continue;
            std::vector<std::string> xaddrs = accepted_xaddrs(record.xaddrs, sender);
            // Without usable XAddrs, the cached ones are reused when the sender and the metadata
            // version match, two absent versions counting as equal. Otherwise a Resolve is queued
            // unless this message is itself a ResolveMatch, and the record is still observed with
            // an empty list.
            if (xaddrs.empty()) {
                if (same_sender && entry->second.metadata_version == record.metadata_version) {
                    xaddrs = entry->second.xaddrs;
                } else if (message.kind != Kind::ResolveMatch) {
                    actions.push_back({Action::Type::Resolve, {}, record.address});
                }
            }
            // Attributes go in the order Address, then Mac when known, then WsDiscovery; the
            // comparison below sees the same order.
            std::vector<core::Attribute> attributes;
            attributes.push_back(core::attr::Address{sender, interface.scope});
            if (mac) attributes.push_back(core::attr::Mac{*mac});
            attributes.push_back(core::attr::WsDiscovery{
                record.address, record.types, record.scopes, xaddrs, record.metadata_version,
                message.instance_id, core::IpAddr::v4(interface.address)});
            // Any change, such as a new MAC, instance id or sender, ends the old attribute set
            // before the new one is observed.
            if (entry != shared.endpoints.end() && entry->second.attributes != attributes) {
                actions.push_back({Action::Type::End, entry->second.attributes, {}});
            }
            // Each accepted record rewrites its entry, restarting its age for ws_prune.
            shared.endpoints.insert_or_assign(
                record.address, WsEndpointEntry{message.instance_id, record.metadata_version,
                                                attributes, xaddrs, now, sender});
            actions.push_back({Action::Type::Observe, std::move(attributes), {}});
        }
    }

    std::vector<WsOutgoing> outgoing;
    for (Action& action : actions) {
        switch (action.type) {
            case Action::Type::End:
                ws_observation(sink, std::move(action.attributes), 0);
                break;
            case Action::Type::Observe:
                ws_observation(sink, std::move(action.attributes), kObserveLifetime);
                break;
            case Action::Type::Resolve: {
                const auto it = shared.resolves.find(action.endpoint);
                // A Resolve is sent at most once per kResolveSpacing for each endpoint address;
                // the time is recorded before the message is built, so a failed build also counts.
                if (it != shared.resolves.end() && now - it->second < kResolveSpacing) break;
                shared.resolves.insert_or_assign(action.endpoint, now);
                if (auto text = ws_resolve_message(action.endpoint)) {
                    // Goes out through the interface the sender matched; the caller drops it when
                    // that interface has no probe socket.
                    outgoing.push_back({core::IpAddr::v4({239, 255, 255, 250}), 3702,
                                        interface.address, std::move(*text)});
                }
                break;
            }
        }
    }
    // A sender whose MAC is unknown gets an untyped unicast Probe, at most once per
    // kDirectedProbeSpacing for each sender.
    if (message.kind != Kind::Bye && !mac) {
        const auto it = shared.directed_probes.find(sender);
        if (it == shared.directed_probes.end() || now - it->second >= kDirectedProbeSpacing) {
            shared.directed_probes.insert_or_assign(sender, now);
            if (auto text = ws_probe_message(std::nullopt)) {
                outgoing.push_back({sender, 3702, interface.address, std::move(*text)});
            }
        }
    }
    return outgoing;
}

// Entries are erased once their age is reached; a dropped endpoint gets no End observation here.
void ws_prune(WsShared& shared, WsClock::time_point now) {
    std::erase_if(shared.endpoints,
                  [&](const auto& e) { return now - e.second.time >= kEndpointAge; });
    std::erase_if(shared.resolves,
                  [&](const auto& e) { return now - e.second >= kResolveSpacing; });
    std::erase_if(shared.directed_probes,
                  [&](const auto& e) { return now - e.second >= kDirectedProbeSpacing; });
}

}  // namespace karvo
